// The PC's I/O port space: 65,536 byte-wide ports. A port that no device decodes reads 0xFF.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sndshow {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual std::uint8_t read_port(std::uint16_t port) = 0;
    virtual void write_port(std::uint16_t port, std::uint8_t value) = 0;
};

class Bus {
public:
    static constexpr std::uint8_t open_bus = 0xFF;

    // The device answers ports first to first + count - 1 (wrapping at 65,536). The bus keeps
    // only its address: nothing may reach the port through the bus once the device is gone
    // (the machine's devices go before its bus, once the show has ended).
    void attach(PortDevice& device, std::uint16_t first, std::uint16_t count);

    // Inline: the show reaches a port several times for every sample.
    std::uint8_t read(std::uint16_t port)
    {
        PortDevice* device = devices_[port];
        return device ? device->read_port(port) : open_bus;
    }
    void write(std::uint16_t port, std::uint8_t value)
    {
        if (PortDevice* device = devices_[port])
            device->write_port(port, value);
        else if (!first_open_write_)
            first_open_write_ = port;
    }

    // The first port written that no device decodes, if one was: where the show sought a
    // device that is not there.
    std::optional<std::uint16_t> first_open_write() const { return first_open_write_; }

private:
    std::array<PortDevice*, 65536> devices_{};
    std::optional<std::uint16_t> first_open_write_;
};

}  // namespace sndshow
