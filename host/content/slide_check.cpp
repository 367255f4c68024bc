/*
 * Tests slide files against the fixed layout and describes each mismatch in words. The folder
 * check looks up the ten names in turn and passes the first bytes and the size of each file it
 * finds to the header check, which gathers messages instead of stopping at the first. Colour and
 * pixel values are not examined. A folder that cannot be listed throws, while a slide that is
 * missing or unreadable is reported in its own finding.
 */
#include "host/content/slide_check.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "host/content/slide_bmp.h"
#include "host/machine/dos_names.h"

namespace sndshow {
namespace {

// Does no bounds check: the caller must make sure that at + 1 lies inside the span.
std::uint32_t read16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return bytes[at] | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return read16(bytes, at) | read16(bytes, at + 2) << 16;
}

}  // namespace

std::vector<std::string> slide_problems(std::span<const std::uint8_t> start, std::uintmax_t file_size)
{
    std::vector<std::string> problems;
    constexpr std::size_t header_bytes = 54;
    auto too_short = [&] {
        return "file too short: " + std::to_string(file_size) + " bytes, needs " + std::to_string(slide_file_bytes);
    };
    // An empty or one-byte file cannot be tested for its signature and counts as too short. Either
    // message ends the check, because the fields below are read from as far as byte 49.
    if (start.size() >= 2 && (start[0] != 'B' || start[1] != 'M'))
        problems.push_back("not a BMP file");
    else if (start.size() < header_bytes)
        problems.push_back(too_short());
    if (!problems.empty())
        return problems;

    std::uint32_t info_size = read32(start, 14);
    if (info_size != 40) {
        // Other headers put the colour table elsewhere (or give it 3-byte entries), so the show
        // would take header bytes for colours.
        problems.push_back("picture header of " + std::to_string(info_size) +
                           " bytes, needs the 40-byte Windows 3 header (BMP3)");
        // A smaller header, such as the 12-byte one, arranges its fields differently, so the
        // offsets below would yield nonsense. Larger ones begin with the same 40 bytes, and
        // checking goes on.
        if (info_size < 40)
            return problems;
    }
    // Both are signed in the format: a height stored as 4,294,967,096 becomes -200, which marks
    // rows stored top-down.
    auto width = static_cast<std::int32_t>(read32(start, 18));
    auto height = static_cast<std::int32_t>(read32(start, 22));
    std::uint32_t bits = read16(start, 28);
    std::uint32_t compression = read32(start, 30);
    std::uint32_t colours_used = read32(start, 46);
    std::uint32_t pixel_offset = read32(start, 10);

    if (width != slide_width || (height != slide_height && height != -slide_height))
        problems.push_back("size " + std::to_string(width) + " x " + std::to_string(height < 0 ? -height : height) +
                           ", needs 320 x 200");
    else if (height < 0)
        problems.push_back("rows stored top-down (height -200): the show would put the picture upside down");
    if (bits != 8)
        problems.push_back(std::to_string(bits) + " bits a pixel, needs 8");
    if (compression != 0)
        problems.push_back("compressed (method " + std::to_string(compression) + "), needs uncompressed");
    // Zero stands for the full 256 entries at 8 bits a pixel, so it passes.
    if (bits == 8 && colours_used != 0 && colours_used != 256)
        problems.push_back("colour table of " + std::to_string(colours_used) + " entries, needs 256");
    if (pixel_offset != slide_pixel_offset)
        problems.push_back("pixel data at offset " + std::to_string(pixel_offset) + ", needs 1078");
    if (file_size < slide_file_bytes)
        problems.push_back(too_short());
    return problems;
}

std::vector<SlideFinding> check_slide_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    // The listing is never walked; opening it shows whether the folder can be read at all.
    std::filesystem::directory_iterator listing(folder, error);
    if (error)
        throw std::runtime_error("cannot read the folder '" + folder.string() + "': " + error.message());

    std::vector<SlideFinding> findings;
    for (int number = 0; number < 10; ++number) {
        SlideFinding finding{slide_file_name(number), find_dos_file(folder, slide_file_name(number)), {}};
        if (finding.file) {
            std::ifstream file(*finding.file, std::ios::binary);
            std::vector<std::uint8_t> start(slide_pixel_offset);
            file.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
            // A short file makes the read fail but still counts the bytes that came, so the span's
            // size tells the header check how much is real.
            start.resize(static_cast<std::size_t>(file.gcount()));
            std::uintmax_t size = std::filesystem::file_size(*finding.file, error);
            if (!file.is_open() || error)
                finding.problems.push_back("cannot be read");
            else
                finding.problems = slide_problems(start, size);
        }
        // Missing slides are added too, without problems, so the finding at index n is always
        // slide n.
        findings.push_back(std::move(finding));
    }
    return findings;
}

}  // namespace sndshow
