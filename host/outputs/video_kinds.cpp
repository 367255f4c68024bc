/*
 * Looks up a video's container, encoders and options by the file's extension. One table, built on
 * first use, serves both the lookup and the list of extensions in its error message, so a new row
 * appears in both. The lookup returns a reference into that table, which lasts as long as the
 * program runs.
 */
#include "host/outputs/video_kinds.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sndshow {
namespace {

const std::vector<VideoKind>& video_kind_table()
{
    using Options = std::vector<std::pair<const char*, const char*>>;
    static const Options x264 = {{"preset", "veryfast"}, {"x264-params", "ref=4:mixed-refs=1:weightp=0:b-adapt=0:chroma-qp-offset=-2"}};
    // In the order of VideoQuality: small, normal, high. A higher quantiser keeps less, so the
    // numbers fall as the quality rises.
    static const std::array<const char*, 3> x264_quality = {"36", "32", "27"};
    static const Options vp9 = {{"deadline", "realtime"}, {"cpu-used", "8"},       {"speed", "9"},
                                {"tune-content", "1"},    {"lag-in-frames", "0"}, {"row-mt", "1"},
                                {"tile-columns", "6"},    {"b", "0"}};
    static const std::array<const char*, 3> vp9_quality = {"50", "36", "24"};
    // Each row copies the options above, so they must be declared before it. The order of the rows
    // is the order in which video_kinds() lists them.
    static const std::vector<VideoKind> kinds = {
        {".mp4", "mp4", "libx264", "aac", x264, "qp", x264_quality, 160'000},
        {".mkv", "matroska", "libx264", "aac", x264, "qp", x264_quality, 160'000},
        {".webm", "webm", "libvpx-vp9", "libopus", vp9, "crf", vp9_quality, 128'000},
    };
    return kinds;
}

std::string lower(std::string text)
{
    // The cast to unsigned char matters: std::tolower is undefined for a negative char, as a byte
    // of a UTF-8 name can be.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const VideoKind& video_kind_of(const std::filesystem::path& file)
{
    // "show.MP4" gives ".mp4", dot included, as the table has it. A file named just ".mp4" has no
    // extension to std::filesystem and gets the first message below.
    std::string extension = lower(file.extension().string());
    const auto& kinds = video_kind_table();
    auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const VideoKind& k) { return extension == k.extension; });
    if (kind == kinds.end())
        throw std::runtime_error(
            (extension.empty() ? std::string("a video file needs an extension") : "unknown kind of video file '" + extension + "'") +
            " (sndshow writes " + video_kinds() + ")");
    return *kind;
}

std::string video_kinds()
{
    std::string text;
    for (const VideoKind& kind : video_kind_table())
        text += (text.empty() ? "" : ", ") + std::string(kind.extension);
    return text;
}

}  // namespace sndshow
