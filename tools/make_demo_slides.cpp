// sndshow-demo-slides DIR: draws the ten demo pictures 0.BMP to 9.BMP into DIR.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/content/demo_slides.h"
#include "host/content/slide_bmp.h"
#include "sndshow/version.h"

// Checks its one argument, makes sure the folder exists, then draws and writes the pictures for
// numbers 0 to 9 one after another. The exit status is 0 on success and for help or version, 2 for
// a wrong command line, and 1 when the folder or a picture fails. Nothing here removes the
// pictures written before a failure.
int main(int argc, char** argv)
{
    std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "-h" || first == "--help")) {
        std::printf("Usage: sndshow-demo-slides DIR\n"
                    "Draws the demo pictures 0.BMP to 9.BMP into DIR (made if missing).\n\n"
                    "  -h, --help     show this help\n"
                    "      --version  show the version\n");
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::printf("sndshow-demo-slides %s\n", SNDSHOW_VERSION);
        return 0;
    }
    // A lone "-" is taken as a folder name; "-x", no argument or two arguments end here with
    // status 2.
    if (argc != 2 || (first.size() > 1 && first[0] == '-')) {
        std::fprintf(stderr, "Usage: sndshow-demo-slides DIR (see sndshow-demo-slides --help)\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Kept apart from error, so that the checks below cannot overwrite the reason
    // create_directories gave, which is printed further down.
    std::error_code ignored;
    if (error || !std::filesystem::is_directory(folder, ignored)) {
        // A name taken by a file, or a folder that cannot be made where it is asked for.
        std::string why = std::filesystem::exists(folder, ignored)
                              ? "a file of that name is in the way"
                              : error.message();
        std::fprintf(stderr, "sndshow-demo-slides: cannot make the folder '%s': %s; name a folder you can write to\n",
                     folder.c_str(), why.c_str());
        return 1;
    }
    try {
        for (int number = 0; number < 10; ++number)
            sndshow::write_slide_bmp(folder / sndshow::slide_file_name(number), sndshow::draw_demo_slide(number));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sndshow-demo-slides: %s\n", error.what());
        return 1;
    }
    return 0;
}
