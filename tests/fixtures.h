// Small files the tests make for themselves: slides and 8-bit WAVs.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "host/content/slide_bmp.h"
#include "tests/files.h"

namespace sndshow::testing {

// Picture n: every pixel and colour different from the other pictures'.
inline Slide test_slide(int n)
{
    Slide slide;
    for (int e = 0; e < 256; ++e)
        slide.colours[e] = {std::uint8_t(e), std::uint8_t(255 - e), std::uint8_t(e * 7 + n * 29)};
    for (int y = 0; y < slide_height; ++y)
        for (int x = 0; x < slide_width; ++x)
            slide.pixels[y * slide_width + x] = std::uint8_t(x + 3 * y + n * 17);
    return slide;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes 0.BMP to 9.BMP and returns their bytes.
inline std::vector<std::vector<std::uint8_t>> write_test_slides(const std::filesystem::path& folder)
{
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int n = 0; n < 10; ++n) {
        pictures.push_back(encode_slide_bmp(test_slide(n)));
        write_bytes(folder / (std::to_string(n) + ".BMP"), pictures.back());
    }
    return pictures;
}

// An unsigned 8-bit mono WAV: each byte is the sample the card hands over at 0 dB.
inline void write_u8_wav(const std::filesystem::path& path, const std::vector<std::uint8_t>& samples, int rate = 2000)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<short> levels;
    for (std::uint8_t s : samples)
        levels.push_back(static_cast<short>((s - 128) * 256));
    sf_write_short(file, levels.data(), static_cast<sf_count_t>(levels.size()));
    sf_close(file);
}

}  // namespace sndshow::testing
