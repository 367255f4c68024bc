/*
 * Moves show time forward, stopping at each frame's due time to hand the screen, or word of text
 * mode, to the sink.
 */
#include "host/machine/timeline.h"

namespace sndshow {

void Timeline::advance_to(Nanoseconds moment)
{
    for (;;) {
        Nanoseconds due = next_frame_due_;
        // A frame due exactly at the moment is left for a later advance.
        if (due >= moment)
            break;
        clock_.wait_until(due, due);
        if (frames_ && vga_.in_graphics_mode()) {
            vga_.copy_screen(frame_);
            frames_->show_frame(next_frame_, frame_);
        } else if (frames_) {
            frames_->show_text_mode(next_frame_);
        }
        ++next_frame_;
        next_frame_due_ = frame_time(next_frame_);
    }
    clock_.wait_until(moment, next_frame_due_);
}

}  // namespace sndshow
