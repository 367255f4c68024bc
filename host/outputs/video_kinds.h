// The kinds of video file sndshow writes, chosen by the file's extension: the container, the
// encoders and their settings.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sndshow {

// The encoders for each kind of file. The circles cost nearly all the bits (196 kB a frame
// against 3.5 for the slides at the old settings): their one-pixel rings change all over the
// picture every frame, and come back to where they were a few frames before. H.264 at x264's
// veryfast preset with four reference frames, mixed, finds them there: at a constant quantiser
// of 32 (2 lower for chroma, which evens the planes out) the demo's video is 14.5 Mbit/s at
// 1440x1080 with the circles' worst frame at 37.3 dB luma PSNR. Weighted prediction and the
// choice of B-frames by look-ahead cost a seventh of the CPU time for 0.1 Mbit/s: off.
// Ultrafast at 26 made 50 Mbit/s for 41 dB in a quarter of the CPU time, and CRF with x264's
// look-ahead spent its bits on the pictures that hold, not on the circles (docs/bench.md). VP9 at libvpx's fastest real-time
// speed, 9 ("speed" is the option's old name, which still takes 9 where "cpu-used" stops at 8),
// tuned for screen content (which keeps the file as small as at speed 8), with no frames held
// back, rows in parallel and as many tile columns as the width allows (libvpx clamps the 6
// asked for: 4 at 1440); at CRF 36 the demo is 31.6 Mbit/s with the circles at 37.7 dB
// (CRF 24 made 49 Mbit/s; CRF 50, the small one, 15.7).
struct VideoKind {
    const char* extension;
    const char* muxer;
    const char* video_encoder;
    const char* audio_encoder;
    std::vector<std::pair<const char*, const char*>> video_options;
    // The encoder's option that sets how much it keeps, and its value for each VideoQuality:
    // small, normal, high.
    const char* quality_option;
    std::array<const char*, 3> quality_values;
    int audio_bit_rate;
};

// The kind for a file, by its extension regardless of case. Throws std::runtime_error with a
// message for the user when there is none.
const VideoKind& video_kind_of(const std::filesystem::path& file);

// The extensions, for the help and for messages: ".mp4, .mkv, .webm".
std::string video_kinds();

}  // namespace sndshow
