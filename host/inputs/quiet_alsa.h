// ALSA's library prints its own errors to standard error when SDL tries it and finds no device;
// sndshow says in one line of its own what it could not open.
#pragma once

namespace sndshow {

void quiet_alsa_errors();

}  // namespace sndshow
