// Turning any picture into a slide: fitted to the 4:3 screen, scaled to 320 x 200 (so that its
// pixels, 1.2 times as tall as wide on the screen, give back the picture's proportions), and
// reduced to 256 colours with dithering.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tools/slide_bmp.h"

namespace sndshow {

enum class Fit {
    crop,  // fill the screen, cutting the picture's overhang at both sides equally
    pad,   // show all of the picture, with black bars
};

struct PictureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Call once before picture_to_slide, with the program's argv[0].
void start_picture_decoding(const char* program_path);

// Throws PictureError, with a message that names the file, when it cannot be read or decoded.
Slide picture_to_slide(const std::filesystem::path& picture, Fit fit);

}  // namespace sndshow
