// A headless machine for tests that call the show's procedures directly, with what it writes
// to the console kept in memory.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/program/show_run.h"

namespace sndshow::testing {

// Captures one stream of console output.
class MemoryStream {
public:
    MemoryStream() : file_(open_memstream(&data_, &size_)) {}
    ~MemoryStream()
    {
        std::fclose(file_);
        std::free(data_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::FILE* file() { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

struct TestMachine {
    explicit TestMachine(SoundInput* input = nullptr, MachineSettings settings = {})
        : console(out.file(), err.file(), ""),
          show(clock, console, {.input = input, .settings = std::move(settings)}),
          machine(show.machine()),
          scope(machine)
    {
    }

    SimulatedClock clock;
    MemoryStream out;
    MemoryStream err;
    Console console;
    ShowRun show;
    Machine& machine;
    SeamScope scope;
};

// A device that answers reads from a function and records every access.
struct PortAccess {
    bool write;
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortAccess&) const = default;
};

class RecordingDevice final : public PortDevice {
public:
    explicit RecordingDevice(std::function<std::uint8_t(std::uint16_t)> answer) : answer_(std::move(answer)) {}

    std::uint8_t read_port(std::uint16_t port) override
    {
        std::uint8_t value = answer_(port);
        accesses.push_back({false, port, value});
        return value;
    }
    void write_port(std::uint16_t port, std::uint8_t value) override { accesses.push_back({true, port, value}); }

    std::size_t reads_of(std::uint16_t port) const
    {
        std::size_t count = 0;
        for (const PortAccess& access : accesses)
            count += !access.write && access.port == port;
        return count;
    }

    std::vector<PortAccess> accesses;

private:
    std::function<std::uint8_t(std::uint16_t)> answer_;
};

// A steady level for the card's input.
class SteadyInput final : public SoundInput {
public:
    explicit SteadyInput(std::int16_t level) : level_(level) {}
    std::int16_t level_at(Nanoseconds) override { return level_; }
    std::optional<Nanoseconds> length() const override { return std::nullopt; }

private:
    std::int16_t level_;
};

}  // namespace sndshow::testing
