/*
 * Enters a device in the port table; a later attach takes over ports already held.
 */
#include "host/machine/bus.h"

namespace sndshow {

void Bus::attach(PortDevice& device, std::uint16_t first, std::uint16_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        devices_[static_cast<std::uint16_t>(first + i)] = &device;
}

}  // namespace sndshow
