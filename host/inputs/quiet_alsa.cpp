#include "host/inputs/quiet_alsa.h"

#include <alsa/asoundlib.h>

namespace sndshow {
namespace {

extern "C" void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_alsa_errors()
{
    // SDL loads the same libasound, so the handler applies to its calls as well.
    snd_lib_error_set_handler(ignore_alsa_error);
}

}  // namespace sndshow
