// Screens as indexed 8-bit 320 x 200 PNG files whose palette is the DAC.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/machine/timeline.h"
#include "host/machine/vga.h"

namespace sndshow {

enum class PngSpeed { small, fast };

// How frame files come to be: unnamed until whole and then linked into the folder where the
// filesystem can make such files, else (or always, with named_partial) written under a
// partial name and renamed.
enum class FrameFiles { unnamed_where_possible, named_partial };

// The whole PNG file of a screen. The same screen and speed always give the same bytes.
std::vector<std::uint8_t> encode_screen_png(const Screen& screen, PngSpeed speed = PngSpeed::small);

// Throws std::runtime_error when the file cannot be written; a file is either whole or absent.
void write_screen_png(const std::filesystem::path& path, const Screen& screen, PngSpeed speed = PngSpeed::small);

// Writes every frame it is shown as DIR/NNNNNN.png, numbered by frame, as fast PNGs. Frames
// are encoded on a few worker threads and put in place strictly in order, so that the folder
// always holds whole frames from the first one on; a run of equal frames is encoded once. At most a few
// frames wait in memory: showing a frame waits when the workers are that far behind.
class PngFrameWriter final : public FrameSink {
public:
    // workers 0: as many as there are processors, up to 4.
    explicit PngFrameWriter(std::filesystem::path folder, unsigned workers = 0,
                            FrameFiles files = FrameFiles::unnamed_where_possible);
    ~PngFrameWriter() override;
    PngFrameWriter(const PngFrameWriter&) = delete;
    PngFrameWriter& operator=(const PngFrameWriter&) = delete;

    // Throws what writing an earlier frame failed with.
    void show_frame(std::uint64_t index, const Screen& screen) override;
    // Waits until every frame shown so far is in place, then says how many are; throws what
    // writing one of them failed with.
    std::uint64_t frames_written() const;

private:
    class Pipeline;
    std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace sndshow
