// The picture decoders (ImageMagick, libvips), loaded by the program for a folder of pictures
// that holds no slides.
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/content/picture_to_slide.h"
#include "host/content/slide_bmp.h"
#include "host/program/modules.h"

namespace sndshow {
namespace {

constexpr std::size_t slide_count = 10;

// Decodes the pictures in order and returns those that raised PictureError, with their reasons. It
// throws if no slide came out of them; exceptions of other types pass straight through.
std::vector<LeftOutPicture> make_slides(const std::vector<std::filesystem::path>& pictures, const std::filesystem::path& folder)
{
    static std::once_flag started;
    // Runs once however often make_slides is called; if it throws, the next call tries again.
    std::call_once(started, [] {
        std::error_code error;
        std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        start_picture_decoding(error ? "sndshow" : program.c_str());
    });
    std::vector<Slide> slides;
    std::vector<LeftOutPicture> left_out;
    for (const auto& picture : pictures) {
        try {
            slides.push_back(picture_to_slide(picture, SlideOptions{}).slide);
        } catch (const PictureError& error) {
            left_out.push_back({picture, error.what()});
        }
    }
    if (slides.empty())
        throw std::runtime_error(left_out.empty() ? "no pictures" : left_out.front().reason);
    // Slides repeat to fill all ten files: three slides go out as 0, 1, 2, 0, 1, 2, 0, 1, 2, 0.
    // The check above keeps the divisor from being zero.
    for (std::size_t n = 0; n < slide_count; ++n)
        write_slide_bmp(folder / slide_file_name(n), slides[n % slides.size()]);
    return left_out;
}

}  // namespace
}  // namespace sndshow

extern "C" __attribute__((visibility("default"))) const sndshow::PicturesModule sndshow_pictures_module = {sndshow::make_slides};
