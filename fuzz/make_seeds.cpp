// Writes the picture seeds that are too large to keep in the source tree: whole slides in the
// form the show reads, and the same with bytes after the end.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/content/slide_bmp.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    sndshow::Slide slide;
    for (int n = 0; n < 256; ++n)
        slide.colours[n] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n), static_cast<std::uint8_t>(n * 7)};
    for (std::size_t i = 0; i < slide.pixels.size(); ++i)
        slide.pixels[i] = static_cast<std::uint8_t>(i % 320 ^ i / 320);
    std::vector<std::uint8_t> bytes = sndshow::encode_slide_bmp(slide);

    auto write = [&](const char* name, std::size_t length, std::size_t extra) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
        for (std::size_t i = 0; i < extra; ++i)
            out.put(static_cast<char>(i));
    };
    write("whole.bmp", bytes.size(), 0);
    write("long.bmp", bytes.size(), 3000);
    write("half-rows.bmp", 1078 + 32000, 0);
    return 0;
}
