/*
 * Passes each port access to the device attached there; the table holds plain pointers, so a
 * device must outlive its attachment.
 */
#include "host/bus.h"

namespace sndshow {

void Bus::attach(PortDevice& device, std::uint16_t first, std::uint16_t count)
{
    // The port number wraps at 16 bits: first 0xFFFF with count 2 covers ports 0xFFFF and 0.
    for (std::uint32_t i = 0; i < count; ++i)
        devices_[static_cast<std::uint16_t>(first + i)] = &device;
}

void Bus::detach(std::uint16_t first, std::uint16_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        devices_[static_cast<std::uint16_t>(first + i)] = nullptr;
}

std::uint8_t Bus::read(std::uint16_t port)
{
    PortDevice* device = devices_[port];
    return device ? device->read_port(port) : open_bus;
}

void Bus::write(std::uint16_t port, std::uint8_t value)
{
    if (PortDevice* device = devices_[port])
        device->write_port(port, value);
}

}  // namespace sndshow
