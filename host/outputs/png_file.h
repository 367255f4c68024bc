// Every frame as a PNG file in a folder (--frames); and, through png_encoder.h, any screen as
// one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "host/machine/timeline.h"
#include "host/machine/vga.h"
#include "host/outputs/frame_folder.h"
#include "host/outputs/png_encoder.h"

namespace sndshow {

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
