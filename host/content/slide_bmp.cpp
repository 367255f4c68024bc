/*
 * Lays the whole file out in a single buffer in memory: header fields are patched in by byte
 * offset, then the colours and rows follow. Numbers go in low byte first, whatever the byte order
 * of the host. Nothing reaches the disk until the image is complete.
 */
#include "host/content/slide_bmp.h"

#include <cstring>

#include "host/machine/whole_file.h"

namespace sndshow {
namespace {

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> encode_slide_bmp(const Slide& slide)
{
    constexpr std::uint32_t header_bytes = 54;
    constexpr std::uint32_t table_bytes = 256 * 4;
    constexpr std::uint32_t pixel_offset = header_bytes + table_bytes;
    constexpr std::uint32_t pixel_bytes = slide_width * slide_height;
    // The zero fill matters: the reserved header bytes 6 to 9 and the fourth byte of each colour
    // entry are not written again. The size comes to 54 + 1,024 + 64,000 = 65,078 bytes, which
    // must agree with slide_file_bytes in slide_check.h.
    std::vector<std::uint8_t> out(pixel_offset + pixel_bytes, 0);

    out[0] = 'B', out[1] = 'M';
    put32(out, 2, pixel_offset + pixel_bytes);
    put32(out, 10, pixel_offset);
    put32(out, 14, 40);  // BITMAPINFOHEADER
    put32(out, 18, slide_width);
    put32(out, 22, slide_height);  // positive: rows bottom-up
    put16(out, 26, 1);
    put16(out, 28, 8);
    put32(out, 30, 0);  // BI_RGB, no compression
    put32(out, 34, pixel_bytes);
    put32(out, 38, 2835);  // 72 dpi
    put32(out, 42, 2835);
    put32(out, 46, 256);
    put32(out, 50, 256);

    for (int n = 0; n < 256; ++n) {
        out[header_bytes + n * 4 + 0] = slide.colours[n].blue;
        out[header_bytes + n * 4 + 1] = slide.colours[n].green;
        out[header_bytes + n * 4 + 2] = slide.colours[n].red;
    }
    for (int row = 0; row < slide_height; ++row) {
        // File row 0 takes picture row 199, and file row 199 takes picture row 0. BMP rows are
        // padded to a multiple of four bytes; 320 already is one.
        const std::uint8_t* source = &slide.pixels[static_cast<std::size_t>(slide_height - 1 - row) * slide_width];
        std::memcpy(&out[pixel_offset + static_cast<std::size_t>(row) * slide_width], source, slide_width);
    }
    return out;
}

void write_slide_bmp(const std::filesystem::path& path, const Slide& slide)
{
    write_whole_file(path, encode_slide_bmp(slide));
}

}  // namespace sndshow
