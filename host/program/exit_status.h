// The program's own failure, beside the show's (show_failure_status, pc/pc.h) and a bad
// command line (2, parse_options): a machine that cannot come up, such as no display for the
// window, an input that cannot be read or a video that cannot be written.
#pragma once

namespace sndshow {

inline constexpr int machine_failure = 1;

}  // namespace sndshow
