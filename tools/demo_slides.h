// The ten demo pictures: patterns over colour ramps, each with its number large in the middle.
// Nothing depends on the clock or on chance: the same slide every time.
#pragma once

#include "tools/slide_bmp.h"

namespace sndshow {

// number 0 to 9
Slide draw_demo_slide(int number);

}  // namespace sndshow
