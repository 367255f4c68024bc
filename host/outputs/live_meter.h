// The input level as a line of text, for the window's title and the page.
#pragma once

#include <string>

#include "host/machine/sound_card.h"

namespace sndshow {

// "sndshow  input [########------------]  -18 dB  gain auto +7 dB" from a peak as
// MeteredInput::take_peak gives it: the meter shows the level after the gain, as the card hears
// it (0 dB or more clips).
std::string level_title(double peak, MixerGain gain);

}  // namespace sndshow
