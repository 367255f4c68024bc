// After the show has failed: what happened and what to do, in one line of English for the user,
// beside the show's own message (which stays as the show wrote it).
#pragma once

#include <string>

#include "host/machine.h"
#include "host/options.h"

namespace sndshow {

// The text for standard error after a show that ended with the failure status: a line break
// first when the show left its line open, then one line. Empty for any other status.
std::string explain_show_failure(int status, const Options& options, const Machine& machine);

}  // namespace sndshow
