/*
 * Settles where the show's slides come from when a folder may hold ordinary pictures instead of
 * 0.BMP to 9.BMP. prepare_slides first tries slides_made_from_pictures, which converts up to ten
 * pictures through the pictures module and keeps the set in a cache folder named by a hash of
 * their contents, so the same pictures need not be converted again. When the folder has slides of
 * its own they are used as they are, with a warning on standard error about those that would be
 * shown wrong. A set that cannot be made is reported by throwing.
 */
#include "host/program/picture_folder.h"
#include "host/content/slide_bmp.h"
#include "host/program/shell_quote.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "host/content/slide_check.h"
#include "host/machine/dos_names.h"
#include "host/program/modules.h"
#include "sndshow/version.h"

namespace sndshow {
namespace {

// One slide for each digit, 0.BMP to 9.BMP; also the most pictures a set is made from.
constexpr std::size_t slide_count = 10;

std::string lower(std::string text)
{
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A single slide is enough to count: such a folder is taken as a slide folder and its pictures are
// not converted.
bool holds_a_slide(const std::filesystem::path& folder)
{
    for (std::size_t n = 0; n < slide_count; ++n)
        if (find_dos_file(folder, slide_file_name(n)))
            return true;
    return false;
}

// The folder's pictures by the extensions the decoders take, sorted by name.
std::vector<std::filesystem::path> pictures_in(const std::filesystem::path& folder)
{
    static const std::array<const char*, 10> extensions = {".jpg", ".jpeg", ".png", ".gif", ".bmp",
                                                           ".tif", ".tiff", ".webp", ".jxl", ".heic"};
    std::vector<std::filesystem::path> pictures;
    // With an error code, a folder that cannot be opened gives an empty walk instead of an
    // exception, so it looks like one without pictures.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        // Lowered so that "A.JPG" matches; extension() keeps the dot, as the table does.
        std::string extension = lower(entry.path().extension().string());
        if (entry.is_regular_file(ignored) &&
            std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            pictures.push_back(entry.path());
    }
    // A directory is walked in no settled order. Sorting fixes which ten pictures are used and the
    // order they are hashed in. The comparison is by characters, so "10.jpg" comes before "2.jpg".
    std::sort(pictures.begin(), pictures.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    return pictures;
}

// 64-bit FNV-1a over the pictures' bytes in order, each closed by its length, and the version
// of the converter: the same pictures give the same slides.
std::string contents_key(const std::vector<std::filesystem::path>& pictures)
{
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&](const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // The cast keeps a byte above 127 from being sign-extended over the upper bits of the
            // hash.
            hash ^= static_cast<unsigned char>(bytes[i]);
            hash *= 1099511628211ull;
        }
    };
    std::vector<char> buffer(1 << 16);
    for (const auto& picture : pictures) {
        std::ifstream in(picture, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + shell_quoted(picture.string()));
        std::uint64_t length = 0;
        while (in) {
            // The last read comes up short and ends the loop, yet gcount still tells how many
            // bytes it brought, and they are hashed.
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            auto got = static_cast<std::size_t>(in.gcount());
            add(buffer.data(), got);
            length += got;
        }
        // Without the lengths, files holding "ab" and "c" would hash like files holding "a" and
        // "bc".
        add(reinterpret_cast<const char*>(&length), sizeof length);
    }
    // A new version changes the key, so slides made by an older converter are not reused.
    add(SNDSHOW_VERSION, sizeof SNDSHOW_VERSION);
    // Sixteen hexadecimal digits, padded with zeros, and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// $XDG_CACHE_HOME/sndshow/slides, or ~/.cache/sndshow/slides; a folder of this user's in the
// temporary folder when there is no home.
std::filesystem::path cache_folder()
{
    // A variable that is unset, empty or a relative path is passed over, so the cache does not
    // depend on the current folder.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/')
        return std::filesystem::path(cache) / "sndshow" / "slides";
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::filesystem::path(home) / ".cache" / "sndshow" / "slides";
    return std::filesystem::temp_directory_path() / ("sndshow-" + std::to_string(::getuid())) / "slides";
}

// Asks for all ten files under their exact names; one that is missing or cannot be examined makes
// the set incomplete.
bool whole_set(const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::size_t n = 0; n < slide_count; ++n)
        if (!std::filesystem::is_regular_file(folder / slide_file_name(n), error))
            return false;
    return true;
}

// The pictures the slides were made of, as a message names them: "its 3 pictures in turn
// (a.jpg to c.jpg)".
std::string pictures_named(const std::vector<std::string>& names)
{
    // The list must not be empty, as front() is used below. Two names give "its 2 pictures in turn
    // (a.jpg and b.jpg)".
    std::string which = names.size() == slide_count ? "its first ten pictures"
                        : names.size() == 1         ? "its one picture"
                                                    : "its " + std::to_string(names.size()) + " pictures in turn";
    std::string range = names.front();
    if (names.size() == 2)
        range += " and " + names.back();
    else if (names.size() > 2)
        range += " to " + names.back();
    return which + " (" + range + ")";
}

// Beside a set of slides, the names of the pictures they were made of, one a line: some of
// the folder's pictures may have been left out.
constexpr const char* made_from_file = "made-from.txt";

// A missing list reads as an empty one, which the caller replaces with the names of the pictures
// at hand.
std::vector<std::string> names_made_from(const std::filesystem::path& slides)
{
    std::vector<std::string> names;
    std::ifstream in(slides / made_from_file);
    for (std::string name; std::getline(in, name);)
        if (!name.empty())
            names.push_back(name);
    return names;
}

}  // namespace

std::optional<std::filesystem::path> slides_made_from_pictures(const std::filesystem::path& folder)
{
    if (holds_a_slide(folder))
        return std::nullopt;
    std::vector<std::filesystem::path> pictures = pictures_in(folder);
    if (pictures.empty())
        return std::nullopt;
    // Cut before hashing, so pictures sorted after the tenth do not affect the key.
    if (pictures.size() > slide_count)
        pictures.resize(slide_count);
    const std::filesystem::path slides = cache_folder() / contents_key(pictures);
    const std::string where = folder == "." ? "the current folder" : shell_quoted(folder.string());
    if (whole_set(slides)) {
        std::vector<std::string> names = names_made_from(slides);
        if (names.empty())  // a set kept before the names were
            for (const auto& picture : pictures)
                names.push_back(picture.filename().string());
        std::fprintf(stderr, "sndshow: %s holds no slides: showing those made before from %s, kept in %s\n", where.c_str(),
                     pictures_named(names).c_str(), slides.c_str());
        return slides;
    }
    // Made beside their place and moved there whole, so that a set is never seen half made.
    std::error_code error;
    // Returns false when the folder already exists, so the error code is tested and not the
    // result.
    std::filesystem::create_directories(slides.parent_path(), error);
    if (error)
        throw std::runtime_error("cannot make slides of the pictures in " + where + ": cannot make the folder they are kept in, " +
                                 shell_quoted(slides.parent_path().string()) + ": " + error.message() +
                                 " (XDG_CACHE_HOME can name another)");
    std::filesystem::path partial = slides;
    // A sibling of the final folder, so that the rename stays within one file system; the process
    // number keeps two runs at once apart.
    partial += "." + std::to_string(::getpid()) + ".partial";
    // Clears what an earlier process of the same number may have left, because create_directory
    // below counts an existing folder as a failure.
    std::filesystem::remove_all(partial, error);
    if (!std::filesystem::create_directory(partial, error))
        throw std::runtime_error("cannot make slides of the pictures in " + where + ": cannot write " + shell_quoted(partial.string()) +
                                 ": " + error.message());
    std::vector<LeftOutPicture> left_out;
    try {
        // The module is loaded here, on first use, so a run that finds its set in the cache does
        // not need it. A failed load and a failed conversion are cleaned up alike.
        left_out = pictures_module().make_slides(pictures, partial);
    } catch (const std::exception& failure) {
        std::filesystem::remove_all(partial, error);
        throw std::runtime_error("cannot make slides of the pictures in " + where + ": " + failure.what());
    }
    std::vector<std::string> names;
    for (const auto& picture : pictures)
        if (std::none_of(left_out.begin(), left_out.end(), [&](const LeftOutPicture& out) { return out.picture == picture; }))
            names.push_back(picture.filename().string());
    {
        // The inner block closes the stream, and so writes the names out, before the folder is
        // moved into place.
        std::ofstream made_from(partial / made_from_file);
        for (const std::string& name : names)
            made_from << name << '\n';
    }
    // Renaming onto a folder that has files in it fails. The name comes from the pictures'
    // contents, so a set found there was made from the same ones and is used instead.
    std::filesystem::rename(partial, slides, error);
    if (error)
        std::filesystem::remove_all(partial, error);  // another run made them meanwhile
    for (const LeftOutPicture& out : left_out)
        std::fprintf(stderr, "sndshow: warning: %s; the slides are made without it\n", out.reason.c_str());
    std::fprintf(stderr, "sndshow: %s holds no slides: made them from %s, as sndshow-slides does, kept in %s\n", where.c_str(),
                 pictures_named(names).c_str(), slides.c_str());
    return slides;
}

// Advice only: it changes nothing and does not stop the show.
void warn_of_slides_shown_wrong(const std::filesystem::path& folder)
{
    std::vector<SlideFinding> findings;
    try {
        findings = check_slide_folder(folder);
    } catch (const std::runtime_error&) {
        return;  // the show says what it cannot read when it reads it
    }
    std::string wrong;
    std::string first_problem;
    std::size_t count = 0;
    for (const SlideFinding& finding : findings) {
        // Findings without a file or without problems have nothing to name here.
        if (!finding.file || finding.problems.empty())
            continue;
        wrong += (wrong.empty() ? "" : ", ") + finding.file->filename().string();
        ++count;
        if (first_problem.empty())
            first_problem = finding.problems.front();
    }
    if (count == 0)
        return;
    // The sentence then reads "will not show any of 0.BMP to 9.BMP right" instead of listing ten
    // names.
    if (count == slide_count)
        wrong = "any of 0.BMP to 9.BMP";
    // This goes into a command the user can type, so the current folder stays "." and other paths
    // are quoted for the shell.
    std::string where = folder == "." ? "." : shell_quoted(folder.string());
    std::fprintf(stderr,
                 "sndshow: warning: the show will not show %s right (%s); sndshow-slides --check %s says why, and "
                 "sndshow-slides makes slides it shows right\n",
                 wrong.c_str(), first_problem.c_str(), where.c_str());
}

std::optional<std::filesystem::path> prepare_slides(const std::filesystem::path& folder)
{
    if (auto made = slides_made_from_pictures(folder))
        return made;
    // None also comes back for a folder with neither slides nor pictures, and checking that would
    // warn about nothing useful.
    if (holds_a_slide(folder))
        warn_of_slides_shown_wrong(folder);
    return std::nullopt;
}

}  // namespace sndshow
