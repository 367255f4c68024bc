// What a video is to be: its file, its size and rate, its sound, how it is encoded.
#pragma once

#include <filesystem>

namespace sndshow {

// How much the encoder keeps of the pictures: a smaller file, the default, or a better picture.
enum class VideoQuality { small, normal, high };

struct VideoSettings {
    std::filesystem::path file;            // its extension chooses the container and codecs
    int width = 1440, height = 1080;       // both even; the 4:3 picture is centred in them
    int frames_per_second = 60;            // 1 to 70: each frame is the screen at its moment
    VideoQuality quality = VideoQuality::normal;
    int sound_rate = 48000;                // frames a second that the sound tap hears
    int sound_channels = 1;                // 1 or 2, interleaved
    unsigned threads = 0;                  // encoder threads; 0: the processors this process may use
    // A live run never waits for the encoder: a frame it cannot take in time repeats the one
    // before, and is counted.
    bool live = false;
};

}  // namespace sndshow
