// The built-in demo beat: a minute at about 120 beats a minute, a kick on every beat and a
// loud clap on every second one, over quiet hi-hats. Every clap starts with a steep rise that
// the show takes for a loud sound at any conversion rate from 1,000 a second up; nothing else
// in it rises fast enough.
#pragma once

#include "host/inputs/sampled_input.h"

namespace sndshow {

SampledSound make_demo_beat();

}  // namespace sndshow
