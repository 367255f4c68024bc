// The input level in the window's title.
#include <gtest/gtest.h>

#include "host/live_meter.h"

namespace sndshow {
namespace {

TEST(LevelTitle, ShowsThePeakInWholeDecibels)
{
    struct Case {
        double peak;
        const char* figure;
    };
    const Case cases[] = {
        {0.0, "silent"}, {0.0009, "silent"}, {0.0011, "-59 dB"}, {0.5, "-6 dB"}, {0.97, "0 dB"}, {0.9999, "0 dB"}, {1.0, "CLIP"},
    };
    for (const Case& c : cases) {
        std::string title = level_title(c.peak);
        EXPECT_TRUE(title.ends_with(std::string("]  ") + c.figure)) << c.peak << ": " << title;
    }
}

}  // namespace
}  // namespace sndshow
