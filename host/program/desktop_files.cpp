/*
 * Hands each picture output of a desktop run to the PNG writer.
 */
#include "host/program/desktop_files.h"

#include "host/outputs/png_file.h"

namespace sndshow {

std::unique_ptr<FrameSink> DesktopFiles::frames(const std::filesystem::path& folder) const
{
    return std::make_unique<PngFrameWriter>(folder);
}

std::uint64_t DesktopFiles::frames_written(const FrameSink& frames) const
{
    // The cast is unchecked, so the sink must be one that frames() made.
    return static_cast<const PngFrameWriter&>(frames).frames_written();
}

void DesktopFiles::screenshot(const std::filesystem::path& file, const Screen& screen) const
{
    write_screen_png(file, screen);
}

}  // namespace sndshow
