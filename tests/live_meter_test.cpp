// The window title's meter and gain: what a user reads while setting up.
#include <gtest/gtest.h>

#include "host/live_meter.h"

namespace sndshow {
namespace {

TEST(LiveMeter, TitleShowsTheLevelAfterTheGainAndTheGainInUse)
{
    struct Case {
        double input_peak;
        MixerGain gain;
        std::string title;
    };
    // Each mark of the bar stands for 3 dB above -60 dB: a peak of 0.125 is -18.06 dB, and 42 / 3
    // gives 14 marks. The gain is added first, so 0.5 (-6 dB) at +7 dB passes full scale and reads
    // CLIP. A gain of -0.4 dB rounds to 0 and must show no minus sign.
    const Case cases[] = {
        {0.125, {0, false}, "sndshow  input [##############------]  -18 dB  gain 0 dB"},
        {0.125, {6.02, true}, "sndshow  input [################----]  -12 dB  gain auto +6 dB"},
        {0.5, {-0.4, true}, "sndshow  input [##################--]  -6 dB  gain auto 0 dB"},
        {0.5, {7, true}, "sndshow  input [####################]  CLIP  gain auto +7 dB"},
        {0, {-12, false}, "sndshow  input [--------------------]  silent  gain -12 dB"},
        {0.0011, {0, false}, "sndshow  input [--------------------]  -59 dB  gain 0 dB"},
        {0.97, {0, false}, "sndshow  input [####################]  0 dB  gain 0 dB"},  // -0.26 dB
    };
    for (const Case& c : cases)
        EXPECT_EQ(level_title(c.input_peak, c.gain), c.title);
}

}  // namespace
}  // namespace sndshow
