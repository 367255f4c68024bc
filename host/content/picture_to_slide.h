// Turning any picture into a slide: fitted to the 4:3 screen, scaled to 320 x 200 (so that its
// pixels, 1.2 times as tall as wide on the screen, give back the picture's proportions), and
// reduced to 256 colours with dithering.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/content/slide_bmp.h"

namespace sndshow {

enum class Fit {
    crop,  // fill the screen, cutting the picture's overhang at both sides equally
    pad,   // show all of the picture, with black bars
};

struct SlideOptions {
    Fit fit = Fit::crop;
    bool accept_damaged = false;  // make a slide of what a damaged picture still holds
};

// The largest pictures converted: a side of up to 65,535 pixels and 250 megapixels in all.
// Larger ones would take minutes to decode, and a file that declares more is most likely a
// decompression bomb.
constexpr std::uint64_t largest_picture_side = 65'535;
constexpr std::uint64_t largest_picture_area = 250'000'000;

struct PictureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ConvertedPicture {
    Slide slide;
    std::optional<std::string> damage;  // what the decoder found wrong, when it was accepted
};

// Call once before picture_to_slide, with the program's argv[0].
void start_picture_decoding(const char* program_path);

// Throws PictureError, with a message that names the file, when it cannot be read or decoded,
// or when its decoder reports damage and options.accept_damaged is not set.
ConvertedPicture picture_to_slide(const std::filesystem::path& picture, const SlideOptions& options);

}  // namespace sndshow
