// The demo's own pictures, drawn by the program: slides 0 to 9, the same on every run.
#pragma once

#include "host/content/slide_bmp.h"

namespace sndshow {

// number: 0 to 9.
Slide draw_demo_slide(int number);

}  // namespace sndshow
