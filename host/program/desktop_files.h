// The files a desktop run writes: PNG frames, the last screen as a PNG, and a video through
// the encoders, wherever they are linked (the video module for a headless run, the window's
// own module for a window run).
#pragma once

#include "host/program/show_platform.h"

namespace sndshow {

class DesktopFiles final : public FileOutputs {
public:
    using RecordVideo = std::unique_ptr<VideoRecording> (*)(const VideoRequest& request);
    explicit DesktopFiles(RecordVideo record_video) : record_video_(record_video) {}

    std::unique_ptr<FrameSink> frames(const std::filesystem::path& folder) const override;
    std::uint64_t frames_written(const FrameSink& frames) const override;
    void screenshot(const std::filesystem::path& file, const Screen& screen) const override;
    std::unique_ptr<VideoRecording> video(const VideoRequest& request) const override { return record_video_(request); }

private:
    RecordVideo record_video_;
};

}  // namespace sndshow
