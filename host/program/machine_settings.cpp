/*
 * Turns the parsed options into the settings a machine is built from. The card, disk and clock
 * values are copied across, then choose_pictures settles where the disk's pictures come from: the
 * given folder, the one prepare_slides made from it, or pictures drawn into memory. Its checks run
 * in order and the first that decides returns, so moving one changes which source wins.
 */
#include "host/program/machine_settings.h"
#include "host/content/slide_bmp.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <future>
#endif

#include "host/content/demo_slides.h"

namespace sndshow {
namespace {

// The demo's own pictures, for the disk to serve in place of the folder's. Each takes some
// milliseconds to draw; where there are threads, they are drawn side by side.
MemoryFiles demo_pictures()
{
    MemoryFiles pictures;
#if defined(__EMSCRIPTEN__)
    for (int number = 0; number < 10; ++number)
        pictures[slide_file_name(number)] = encode_slide_bmp(draw_demo_slide(number));
#else
    std::vector<std::future<std::vector<std::uint8_t>>> drawn;
    // Each task takes its number by value, as the loop moves on while it draws, and returns its
    // bytes, so only this thread touches the map.
    for (int number = 0; number < 10; ++number)
        drawn.push_back(std::async(std::launch::async, [number] { return encode_slide_bmp(draw_demo_slide(number)); }));
    // get() waits for each picture in turn and rethrows here whatever its drawing threw.
    for (int number = 0; number < 10; ++number)
        pictures[slide_file_name(number)] = drawn[static_cast<std::size_t>(number)].get();
#endif
    return pictures;
}

// The folder the disk serves, which must be one; where it holds none of the pictures, the
// demo's own, as own_pictures says; and for any run given --slides demo.
void choose_pictures(const Options& options, OwnPictures own_pictures, std::FILE* messages,
                     const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>& prepare_slides,
                     MachineSettings& settings)
{
    // Comes before the folder is looked at, so --slides demo works even where the slides folder
    // does not exist.
    if (options.demo_slides) {
        settings.memory_files = demo_pictures();
        return;
    }
    const std::filesystem::path& folder = options.slides_folder;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw std::runtime_error("cannot take the slides from '" + folder.string() + "': " +
                                 (std::filesystem::exists(folder, error) ? "not a folder" : "no such folder"));
    settings.folder = folder;
    if (prepare_slides) {
        // A folder made here is taken as it is, without the search for pictures below; with none
        // made, the original folder stays and the search goes on.
        if (auto made = prepare_slides(folder)) {
            settings.folder = *made;
            return;
        }
    }
    if (own_pictures == OwnPictures::for_the_demo && !options.demo)
        return;
    // One picture is enough to keep the folder: with only 3.BMP there, the loop returns at number
    // 3 and no demo picture fills the other nine places.
    for (int number = 0; number < 10; ++number)
        if (folder_holds_file(folder, slide_file_name(number)))
            return;
    if (own_pictures == OwnPictures::for_the_demo) {
        std::string where = folder == "." ? std::string("the current folder") : "'" + folder.string() + "'";
        std::fprintf(messages, "sndshow: %s holds none of 0.BMP to 9.BMP: the demo shows pictures of its own\n", where.c_str());
    }
    settings.memory_files = demo_pictures();
}

}  // namespace

MachineSettings machine_settings(const Options& options, OwnPictures own_pictures, std::FILE* messages,
                                 const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>& prepare_slides)
{
    MachineSettings settings;
    settings.card.base = options.card_base;
    settings.card.conversions_per_second = options.rate;
    settings.card.gain_db = options.gain_db;
    settings.card.pace_seconds = options.pace_seconds.value_or(AutomaticGainLimits::default_pace_seconds);
    settings.disk_bytes_per_second = options.disk_rate;
    // Without a given clock, the calendar starts at the host's present time in seconds.
    settings.calendar_start = options.clock ? *options.clock : static_cast<std::uint32_t>(std::time(nullptr));
    choose_pictures(options, own_pictures, messages, prepare_slides, settings);
    return settings;
}

}  // namespace sndshow
