/*
 * Turns a Screen into an indexed PNG, in memory or as a file. The small way hands rows to libpng,
 * which picks filters and passes its output to append_bytes; the fast way builds the chunks itself
 * in a buffer sized once and reused for each screen. Both widen the DAC's 6-bit components to 8
 * bits for the palette. Failures come out as exceptions, also from inside libpng.
 */
#include "host/outputs/png_encoder.h"

#include <libdeflate.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "host/machine/whole_file.h"

namespace sndshow {
namespace {

[[noreturn]] void png_failed(png_structp, png_const_charp message)
{
    // libpng must not return from its error handler; unwinding is safe in C++ code above it.
    throw std::runtime_error(message);
}

void append_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

void flush_nothing(png_structp) {}

std::vector<std::uint8_t> encode_with_libpng(const Screen& screen)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(16384);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, nullptr);
    if (!png)
        throw std::runtime_error("out of memory for PNG");
    png_infop info = png_create_info_struct(png);
    // Frees libpng's structures on return and when png_failed throws. It holds the addresses of
    // both pointers, and info may still be null.
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_write_struct(png, info); }
    } release{&png, &info};
    if (!info)
        throw std::runtime_error("out of memory for PNG");

    png_set_write_fn(png, &bytes, append_bytes, flush_nothing);
    png_set_IHDR(png, info, screen_columns, screen_rows, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 256> palette{};
    for (int i = 0; i < 256; ++i)
        palette[i] = {dac_to_8bit(screen.dac[i * 3]), dac_to_8bit(screen.dac[i * 3 + 1]), dac_to_8bit(screen.dac[i * 3 + 2])};
    png_set_PLTE(png, info, palette.data(), 256);
    png_write_info(png, info);
    for (int y = 0; y < screen_rows; ++y)
        png_write_row(png, &screen.pixels[static_cast<std::size_t>(y) * screen_columns]);
    png_write_end(png, nullptr);
    return bytes;
}

void put_u32(std::uint8_t* out, std::uint32_t value)
{
    // PNG stores integers with the high byte first: 320 becomes 0, 0, 1, 64.
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// A chunk whose data already stands at out + 8: its length, type and check.
void finish_chunk(std::uint8_t* out, const char* type, std::size_t length)
{
    put_u32(out, static_cast<std::uint32_t>(length));
    std::memcpy(out + 4, type, 4);
    // The check covers the type and the data but not the length, so the type must be in place
    // before this.
    put_u32(out + 8 + length, libdeflate_crc32(0, out + 4, 4 + length));
}

void put_chunk(std::uint8_t* out, const char* type, const std::uint8_t* data, std::size_t length)
{
    if (length)
        std::memcpy(out + 8, data, length);
    finish_chunk(out, type, length);
}

}  // namespace

FastPngEncoder::FastPngEncoder()
{
    // IDAT starts at 813: 33 bytes of signature and IHDR, then 12 + 768 of PLTE. After it come the
    // worst case for the 64,200 bytes of rows and 12 bytes of framing each for IDAT and IEND.
    bytes_.resize(image_data_start + Deflater::bound(rows_.size()) + 12 + 12);
}

std::span<const std::uint8_t> FastPngEncoder::encode(const Screen& screen)
{
    for (std::size_t y = 0; y < screen_rows; ++y) {
        // Each PNG row opens with a filter byte, so a row takes 321 bytes and its pixels start at
        // offset 1.
        rows_[y * row_bytes] = 0;  // filter: none
        std::memcpy(&rows_[y * row_bytes + 1], &screen.pixels[y * screen_columns], screen_columns);
    }
    std::uint8_t* out = bytes_.data();
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::memcpy(out, signature, sizeof signature);
    std::uint8_t header[13] = {};
    put_u32(header, screen_columns);
    put_u32(header + 4, screen_rows);
    header[8] = 8;  // bits per index
    header[9] = 3;  // indexed colour
    put_chunk(out + 8, "IHDR", header, sizeof header);
    std::uint8_t* palette = out + palette_start + 8;
    for (std::size_t i = 0; i < screen.dac.size(); ++i)
        palette[i] = dac_to_8bit(screen.dac[i]);
    finish_chunk(out + palette_start, "PLTE", screen.dac.size());
    std::uint8_t* data = out + image_data_start;
    // What remains after the framing of IDAT and IEND is exactly Deflater::bound of the rows.
    std::size_t room = bytes_.size() - image_data_start - 12 - 12;
    std::size_t deflated = deflater_.deflate(rows_.data(), rows_.size(), data + 8, room);
    if (deflated == 0)
        throw std::runtime_error("PNG image data does not fit");
    finish_chunk(data, "IDAT", deflated);
    // IEND follows the actual deflated length, so the file usually ends before the buffer does.
    std::uint8_t* end = data + 12 + deflated;
    put_chunk(end, "IEND", nullptr, 0);
    return {out, static_cast<std::size_t>(end + 12 - out)};
}

std::vector<std::uint8_t> encode_screen_png(const Screen& screen, PngSpeed speed)
{
    if (speed == PngSpeed::small)
        return encode_with_libpng(screen);
    // On the heap because the encoder holds its 64,200 bytes of rows within itself. The bytes are
    // copied out below, before it is destroyed.
    auto encoder = std::make_unique<FastPngEncoder>();
    std::span<const std::uint8_t> bytes = encoder->encode(screen);
    return {bytes.begin(), bytes.end()};
}

void write_screen_png(const std::filesystem::path& path, const Screen& screen, PngSpeed speed)
{
    // Encoding finishes before the path is touched, so a failure there leaves an existing file as
    // it was.
    write_whole_file(path, encode_screen_png(screen, speed));
}

}  // namespace sndshow
