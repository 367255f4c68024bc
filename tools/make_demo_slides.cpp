// sndshow-demo-slides DIR: draws the ten demo pictures 0.BMP to 9.BMP into DIR.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/demo_slides.h"

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr, "Usage: sndshow-demo-slides DIR\nDraws the demo pictures 0.BMP to 9.BMP into DIR.\n");
        return argc == 2 ? 0 : 2;
    }
    try {
        std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (int number = 0; number < 10; ++number)
            sndshow::write_slide_bmp(folder / (std::to_string(number) + ".BMP"), sndshow::draw_demo_slide(number));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sndshow-demo-slides: %s\n", error.what());
        return 1;
    }
    return 0;
}
