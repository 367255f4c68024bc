// Screens as indexed 8-bit 320 x 200 PNG files whose palette is the DAC.
#pragma once

#include <filesystem>

#include "host/timeline.h"
#include "host/vga.h"

namespace sndshow {

enum class PngSpeed { small, fast };

// Throws std::runtime_error when the file cannot be written; a file is either whole or absent.
void write_screen_png(const std::filesystem::path& path, const Screen& screen, PngSpeed speed = PngSpeed::small);

// Writes every frame it is shown as DIR/NNNNNN.png, numbered by frame.
class PngFrameWriter final : public FrameSink {
public:
    explicit PngFrameWriter(std::filesystem::path folder);
    void show_frame(std::uint64_t index, const Screen& screen) override;
    std::uint64_t frames_written() const { return written_; }

private:
    std::filesystem::path folder_;
    std::uint64_t written_ = 0;
};

}  // namespace sndshow
