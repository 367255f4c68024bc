/*
 * Encodes a screen as a palette PNG through libpng and puts it in place under its final name only
 * once it is complete. Errors from libpng become exceptions, which release the encoder's
 * structures and remove the partial file on their way out. The frame writer uses the same path for
 * numbered files, with the faster settings.
 */
#include "host/png_file.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace sndshow {
namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message)
{
    // libpng must not return from its error handler; unwinding is safe in C++ code above it.
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message;
    throw std::runtime_error(message);
}

void encode(std::FILE* file, const Screen& screen, PngSpeed speed)
{
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_failed, nullptr);
    if (!png)
        throw std::runtime_error("out of memory for PNG");
    png_infop info = png_create_info_struct(png);
    // Declared before info is checked, so that png is freed even when info could not be made. It
    // holds the addresses of both pointers, as libpng's destroy call wants them.
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_write_struct(png, info); }
    } release{&png, &info};
    if (!info)
        throw std::runtime_error("out of memory for PNG");

    png_init_io(png, file);
    // Light compression and unfiltered rows give larger files for less work per frame.
    if (speed == PngSpeed::fast) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(png, info, screen_columns, screen_rows, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 256> palette{};
    // The DAC holds three components per colour: entry 5 comes from bytes 15 to 17. The pixels are
    // indices into this palette and are written unchanged.
    for (int i = 0; i < 256; ++i)
        palette[i] = {dac_to_8bit(screen.dac[i * 3]), dac_to_8bit(screen.dac[i * 3 + 1]), dac_to_8bit(screen.dac[i * 3 + 2])};
    png_set_PLTE(png, info, palette.data(), 256);
    png_write_info(png, info);
    for (int y = 0; y < screen_rows; ++y)
        png_write_row(png, &screen.pixels[static_cast<std::size_t>(y) * screen_columns]);
    png_write_end(png, nullptr);
}

}  // namespace

void write_screen_png(const std::filesystem::path& path, const Screen& screen, PngSpeed speed)
{
    // Written beside the target and renamed into place, so that no half-written file is left.
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::unique_ptr<std::FILE, CloseFile> file(std::fopen(partial.c_str(), "wb"));
        if (!file)
            throw std::runtime_error("cannot write '" + path.string() + "': " + std::generic_category().message(errno));
        try {
            encode(file.get(), screen, speed);
        } catch (...) {
            // Closes the file before its name is removed; the caller still gets the encoder's own
            // exception.
            file.reset();
            std::filesystem::remove(partial);
            throw;
        }
        // Closing flushes what is still buffered, so a full disk may show only here. release()
        // gives up ownership first, or the deleter would close the file a second time.
        if (std::fclose(file.release()) != 0) {
            std::filesystem::remove(partial);
            throw std::runtime_error("cannot write '" + path.string() + "'");
        }
    }
    std::filesystem::rename(partial, path);
}

PngFrameWriter::PngFrameWriter(std::filesystem::path folder) : folder_(std::move(folder))
{
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    // The folder's presence decides, not the error code, so one that already exists will do.
    if (!std::filesystem::is_directory(folder_))
        throw std::runtime_error("cannot make the frames folder '" + folder_.string() + "'");
}

void PngFrameWriter::show_frame(std::uint64_t index, const Screen& screen)
{
    // Frame 42 becomes 000042.png. Numbers above six digits just widen the name, and the longest
    // 64-bit one still fits.
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
    write_screen_png(folder_ / name, screen, PngSpeed::fast);
    // Reached only when the write did not throw, so failed frames are not counted.
    ++written_;
}

}  // namespace sndshow
