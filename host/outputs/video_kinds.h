// The kinds of video file sndshow writes, chosen by the file's extension: the container, the
// encoders and their settings.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sndshow {

// The encoders for each kind of file. H.264 at x264's fastest preset, which codes with CAVLC:
// at the 50 Mbit/s this content takes, CABAC cost a third of the encoder's time for a file 8 %
// smaller. A constant quantiser, 26 (and 2 lower for chroma, which evens the planes out), keeps
// the one-pixel detail of the circles above 37 dB PSNR in luma and chroma alike; CRF 16 spent
// more bits on the pictures that hold and fewer on the circles (37 dB there), and took a fifth
// more CPU time (its lookahead analyses every frame). VP9 at libvpx's fastest real-time speed, 9 ("speed"
// is the option's old name, which still takes 9 where "cpu-used" stops at 8), tuned for screen
// content (which keeps the file as small as at speed 8), with no frames held back, rows in
// parallel and as many tile columns as the width allows (libvpx clamps the 6 asked for: 4 at
// 1440).
struct VideoKind {
    const char* extension;
    const char* muxer;
    const char* video_encoder;
    const char* audio_encoder;
    std::vector<std::pair<const char*, const char*>> video_options;
    int audio_bit_rate;
};

// The kind for a file, by its extension regardless of case. Throws std::runtime_error with a
// message for the user when there is none.
const VideoKind& video_kind_of(const std::filesystem::path& file);

// The extensions, for the help and for messages: ".mp4, .mkv, .webm".
std::string video_kinds();

}  // namespace sndshow
