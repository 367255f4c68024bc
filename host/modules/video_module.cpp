// The video writer, loaded by the program for a headless run with --video.
#include "host/outputs/show_video.h"
#include "host/program/modules.h"

namespace sndshow {
namespace {

// The video with its sound from the sampled input and, on a terminal, the progress line.
class Recording final : public VideoRecording {
public:
    Recording(const VideoSettings& settings, const SampledSound& sound, bool loop, std::optional<Nanoseconds> length)
        : video_(settings, sound, loop, length, true)
    {
    }
    FrameSink& frames() override { return video_.frames(); }
    void finish(Nanoseconds end) override { video_.finish(end); }

private:
    ShowVideo video_;
};

std::unique_ptr<VideoRecording> record(const VideoSettings& settings, const SampledSound& sound, bool loop,
                                       std::optional<Nanoseconds> length)
{
    return std::make_unique<Recording>(settings, sound, loop, length);
}

}  // namespace
}  // namespace sndshow

extern "C" __attribute__((visibility("default"))) const sndshow::VideoModule sndshow_video_module = {sndshow::record};
