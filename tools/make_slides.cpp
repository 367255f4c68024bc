// sndshow-slides: makes the show's ten slides 0.BMP to 9.BMP from any pictures, and checks a
// folder of slides.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/content/picture_to_slide.h"
#include "host/content/slide_bmp.h"
#include "host/machine/dos_names.h"
#include "host/machine/whole_file.h"
#include "sndshow/version.h"
#include "host/content/slide_check.h"

namespace sndshow {
namespace {

// Runs in one of two modes: checking a folder of slides, or converting pictures and writing them
// as slides. parse fills a CommandLine or throws UsageError, and main picks the mode from it.
// make_slides converts all pictures in memory before write_slides touches the folder. A slide's
// place in the vector is its number, so the pictures' order decides the file names. Status 2
// stands for a wrong command line, 1 for failed work or a folder not wholly good.
constexpr int slide_count = 10;

constexpr char usage[] =
    "Usage: sndshow-slides [--pad] [--accept-damaged] PICTURE... -o DIR\n"
    "       sndshow-slides --check DIR\n"
    "Makes the slides 0.BMP to 9.BMP for sndshow in DIR from up to ten pictures (JPEG, PNG, GIF,\n"
    "BMP, TIFF, WebP, ...), in the order given: each fitted to the 4:3 screen, scaled to 320 x 200\n"
    "and reduced to 256 colours.\n"
    "\n"
    "  -o, --output DIR  the folder for the slides (made if missing)\n"
    "      --pad         show the whole picture with black bars, instead of cutting off\n"
    "                    what overhangs 4:3 at both sides\n"
    "      --accept-damaged  make a slide of what a damaged picture still holds (a file\n"
    "                    cut short, bad data), with a warning, instead of refusing it\n"
    "      --check DIR   tell for each of 0.BMP to 9.BMP in DIR whether the show shows it right;\n"
    "                    exit status 0 when all ten are good\n"
    "  -h, --help        show this help\n"
    "      --version     show the version\n";

// output and check stay unset until their option is seen, which is how a second use is noticed.
// When parse returns without help or version, exactly one of the two is set.
struct CommandLine {
    std::vector<std::filesystem::path> pictures;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> check;
    SlideOptions slide_options;
    bool help = false, version = false;
};

// Not derived from std::exception, so it is the handler around parse that takes it and gives
// status 2, not 1.
struct UsageError {
    std::string message;
};

// Goes through the arguments once; checks on combinations wait until the loop is done, so options
// and pictures may come in any order.
CommandLine parse(int argc, char** argv)
{
    CommandLine line;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Advances the loop's own i, so the folder is not read again as a picture. It takes
        // whatever follows, even a word with a dash: "-o --pad" names a folder "--pad".
        auto value = [&](const std::string& option) -> std::filesystem::path {
            if (i + 1 >= argc)
                throw UsageError{"option '" + option + "' needs a folder"};
            return argv[++i];
        };
        auto once = [&](std::optional<std::filesystem::path>& slot, const std::string& option, std::filesystem::path path) {
            if (slot)
                throw UsageError{"option '" + option + "' given twice"};
            if (path.empty())
                throw UsageError{"option '" + option + "' needs a folder"};
            slot = std::move(path);
        };
        // After "--" each argument is a picture, so a file named "-x.png" can be given. A lone "-"
        // and an empty argument count as pictures too.
        if (options_end || arg.empty() || arg[0] != '-' || arg == "-")
            line.pictures.emplace_back(arg);
        else if (arg == "--")
            options_end = true;
        else if (arg == "-o" || arg == "--output")
            once(line.output, arg, value(arg));
        else if (arg.starts_with("--output="))
            once(line.output, "--output", arg.substr(9));
        else if (arg.starts_with("-o") && arg.size() > 2)
            once(line.output, "-o", arg.substr(2));
        else if (arg == "--check")
            once(line.check, arg, value(arg));
        else if (arg.starts_with("--check="))
            once(line.check, "--check", arg.substr(8));
        else if (arg == "--pad")
            line.slide_options.fit = Fit::pad;
        else if (arg == "--accept-damaged")
            line.slide_options.accept_damaged = true;
        else if (arg == "-h" || arg == "--help")
            line.help = true;
        else if (arg == "--version")
            line.version = true;
        else
            throw UsageError{"unknown option '" + arg + "'"};
    }
    // Help and version win over missing or clashing options, but not over an unknown one, which
    // has already thrown in the loop.
    if (line.help || line.version)
        return line;
    if (line.check && (line.output || !line.pictures.empty() || line.slide_options.fit == Fit::pad ||
                       line.slide_options.accept_damaged))
        throw UsageError{"--check takes a folder and nothing else"};
    // An output folder without pictures passes here; make_slides turns that down with status 1.
    if (!line.check && !line.output)
        throw UsageError{line.pictures.empty() ? "no pictures and no output folder given" : "no output folder given (-o DIR)"};
    return line;
}

// Returns the exit status: 0 only when the good findings number slide_count. A missing file does
// not end the loop, so the slides after it are still checked and reported.
int check_folder(const std::filesystem::path& folder)
{
    std::vector<SlideFinding> findings = check_slide_folder(folder);
    int good = 0;
    bool missing_seen = false;
    for (const SlideFinding& finding : findings) {
        std::string shown = finding.file ? finding.file->filename().string() : finding.name;
        if (!finding.file) {
            std::printf("%s: missing: the show ends here with its message that it cannot open %s (status 1)\n",
                        finding.name.c_str(), finding.name.c_str());
            missing_seen = true;
            continue;
        }
        // With 3.BMP missing, a good 4.BMP is printed as good with this note, and still counts
        // towards the total.
        std::string note = missing_seen ? " (but never shown: an earlier slide is missing)" : "";
        if (finding.problems.empty()) {
            ++good;
            std::printf("%s: good%s\n", shown.c_str(), note.c_str());
            continue;
        }
        std::string reasons;
        for (const std::string& problem : finding.problems)
            reasons += (reasons.empty() ? "" : "; ") + problem;
        std::printf("%s: not shown right: %s%s\n", shown.c_str(), reasons.c_str(), note.c_str());
    }
    if (good == slide_count) {
        std::printf("All ten slides are good.\n");
        return 0;
    }
    std::printf("%d of 10 slides are good.\n", good);
    return 1;
}

bool is_slide_name(const std::string& name, int number)
{
    return same_name_ignoring_case(name, slide_file_name(number));
}

// Old slides of numbers not written now would be shown after the new ones; the same number in
// another case (0.bmp beside 0.BMP) is a second picture for one slide, and one file on DOS.
// They are named in a warning, never deleted.
std::vector<std::filesystem::path> stale_slides(const std::filesystem::path& folder, std::size_t written)
{
    std::vector<std::filesystem::path> stale;
    // When the folder cannot be opened, the iterator starts at its end and the list comes back
    // empty.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (entry.is_directory(error))
            continue;
        // With 3 slides written, 0.BMP to 2.BMP are the new ones and are passed over, while 0.bmp
        // (another case) and 3.BMP (a number not written) are both listed.
        for (int n = 0; n < slide_count; ++n)
            if (is_slide_name(name, n) && (n >= static_cast<int>(written) || name != slide_file_name(n)))
                stale.push_back(entry.path());
    }
    std::sort(stale.begin(), stale.end());
    return stale;
}

// All slides are written under temporary names first and renamed once all of them are, so that
// a failed write leaves the folder as it was.
void write_slides_into(const std::filesystem::path& folder, const std::vector<Slide>& slides)
{
    auto slide_path = [&](std::size_t n) { return folder / slide_file_name(n); };
    std::vector<PartialFile> partials;
    for (std::size_t n = 0; n < slides.size(); ++n) {
        // Two try blocks tell the failures apart: one at opening the partial file names the
        // folder, one at writing it names the slide.
        try {
            partials.emplace_back(slide_path(n));
        } catch (const std::exception& error) {
            throw std::runtime_error("cannot write to '" + folder.string() + "': " + error.what());
        }
        try {
            partials.back().write(encode_slide_bmp(slides[n]));
        } catch (const std::exception& error) {
            throw std::runtime_error("cannot write '" + slide_path(n).string() + "': " + error.what());
        }
    }

    // Taken before put_in_place, so the list describes the folder as it was found; the warnings
    // are printed only once all slides are in place.
    std::vector<std::filesystem::path> stale = stale_slides(folder, slides.size());
    for (PartialFile& partial : partials) {
        try {
            partial.put_in_place();
        } catch (const std::exception& error) {
            throw std::runtime_error("cannot write '" + partial.target().string() + "': " + error.what());
        }
    }
    // Files the user did not ask to replace are kept; the user is told what they will do.
    for (const auto& old : stale)
        std::fprintf(stderr, "sndshow-slides: warning: %s is left from before and the show may show it; delete it if it should not\n",
                     old.string().c_str());
}

// The folder is made where it is missing, and removed again (with any folders made above it) when
// the slides cannot be written: a full disk leaves nothing behind.
void write_slides(const std::filesystem::path& folder, const std::vector<Slide>& slides)
{
    std::error_code error;
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error))
        throw std::runtime_error("cannot write to '" + folder.string() + "': not a folder");
    // For out/a/b with only out present, this holds out/a/b, then out/a. The walk ends at the
    // first path that exists, or at the empty parent of a relative path.
    std::vector<std::filesystem::path> made;  // deepest first
    for (std::filesystem::path missing = folder; !missing.empty() && !std::filesystem::exists(missing, error);
         missing = missing.parent_path())
        made.push_back(missing);
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("cannot write to '" + folder.string() + "': " + error.message());
    try {
        write_slides_into(folder, slides);
    } catch (...) {
        // The order matters: a folder can go only after the one inside it is gone. remove leaves a
        // folder with content alone, and passing the error code keeps a failure here from
        // replacing the exception that is rethrown.
        for (const auto& path : made)
            std::filesystem::remove(path, error);  // only while empty
        throw;
    }
}

// A picture that fails with PictureError does not end the loop, so one run names all such
// pictures, but it keeps anything from being written. Other exceptions go straight to main.
int make_slides(const CommandLine& line)
{
    // A copy, because line is const and the list may be cut to ten below.
    std::vector<std::filesystem::path> pictures = line.pictures;
    if (pictures.empty()) {
        std::fprintf(stderr, "sndshow-slides: no pictures given\n");
        return 1;
    }
    if (pictures.size() > slide_count) {
        std::fprintf(stderr, "sndshow-slides: warning: %zu pictures given; the show has ten slides, so only the first ten are used\n",
                     pictures.size());
        pictures.resize(slide_count);
    }

    std::vector<Slide> slides;
    bool failed = false;
    for (const auto& picture : pictures) {
        try {
            ConvertedPicture converted = picture_to_slide(picture, line.slide_options);
            // Damage reported this way only brings a warning; the slide is still used and the run
            // can succeed.
            if (converted.damage)
                std::fprintf(stderr, "sndshow-slides: warning: '%s' is damaged (\"%s\"); its slide shows what could be read\n",
                             picture.string().c_str(), converted.damage->c_str());
            slides.push_back(converted.slide);
        } catch (const PictureError& error) {
            std::fprintf(stderr, "sndshow-slides: %s\n", error.what());
            failed = true;
        }
    }
    if (failed) {
        std::fprintf(stderr, "sndshow-slides: no slides written\n");
        return 1;
    }
    write_slides(*line.output, slides);
    // pictures[n] belongs to slides[n] because a picture that gave no slide has already ended the
    // run above.
    for (std::size_t n = 0; n < slides.size(); ++n)
        std::printf("%s <- %s\n", (*line.output / slide_file_name(n)).string().c_str(), pictures[n].string().c_str());
    // The hint is left out when stale_slides finds older files, which may fill the missing
    // numbers. As numbering starts at 0, the count is also the first missing number: 7 slides end
    // at 6.BMP, and the show stops at 7.BMP.
    if (slides.size() < slide_count && stale_slides(*line.output, slides.size()).empty())
        std::printf("Only %zu slide%s: the show stops with status 1 when it reaches %zu.BMP, which it cannot open,\n"
                    "before its circles. Give ten pictures for the whole show; the same ones twice serve as well.\n",
                    slides.size(), slides.size() == 1 ? "" : "s", slides.size());
    return 0;
}

}  // namespace
}  // namespace sndshow

int main(int argc, char** argv)
{
    using namespace sndshow;
    CommandLine line;
    try {
        line = parse(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "sndshow-slides: %s\nTry 'sndshow-slides --help'.\n", error.message.c_str());
        return 2;
    }
    // Tested before version, so help is what is printed when both are given.
    if (line.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("sndshow-slides %s\n", SNDSHOW_VERSION);
        return 0;
    }
    try {
        if (line.check)
            return check_folder(*line.check);
        // Must come before make_slides converts its first picture; a check has returned above
        // without it.
        start_picture_decoding(argv[0]);
        return make_slides(line);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sndshow-slides: %s\n", error.what());
        return 1;
    }
}
