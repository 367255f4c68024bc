// One show on one machine, put together in this one place for every kind of run (headless, in a
// window, the soak, the tests and the fuzzers): a clock, an input and extra frame sinks in; the
// show's status and the machine's outputs out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/machine/machine.h"
#include "host/machine/timeline.h"

namespace sndshow {

struct ShowSetup {
    SoundInput* input = nullptr;  // none: the machine has no sound card
    MachineSettings settings;
    std::vector<FrameSink*> frame_sinks;  // shown every frame, in this order
    // Shown every frame after those, and owned by the run: they outlive the machine, so that
    // what they write is finished whatever way the show ends (PNG frames, a video).
    std::vector<std::unique_ptr<FrameSink>> outputs;
    bool signals_hold_escape = false;  // SIGINT and SIGTERM hold Esc while the show runs
};

class ShowRun {
public:
    // The end of an input that has one holds Esc: once show time reaches it, the show ends.
    ShowRun(Clock& clock, Console& console, ShowSetup setup);
    ~ShowRun();
    ShowRun(const ShowRun&) = delete;
    ShowRun& operator=(const ShowRun&) = delete;

    // Runs the show with its own arguments (the program's name comes first, as SNDSHOW) until it
    // ends the program; returns the status. What the machine throws passes through, with the
    // signals no longer pointed at its keyboard.
    int run(const std::vector<std::string>& show_arguments = {});

    Machine& machine() { return *machine_; }
    const Machine& machine() const { return *machine_; }
    // The output of that kind, when the setup had one.
    template <typename Output>
    const Output* output() const
    {
        for (const auto& output : outputs_)
            if (auto* found = dynamic_cast<const Output*>(output.get()))
                return found;
        return nullptr;
    }

private:
    // Declared before the machine, whose timeline shows them frames: they outlive it.
    std::vector<std::unique_ptr<FrameSink>> outputs_;
    std::unique_ptr<FrameFanOut> fan_out_;
    std::unique_ptr<Machine> machine_;
    bool signals_hold_escape_;
};

// The signals pointed at a keyboard for as long as this lives; ignored after it.
class SignalsHoldEscape {
public:
    explicit SignalsHoldEscape(KeyboardController& keyboard);
    ~SignalsHoldEscape();
    SignalsHoldEscape(const SignalsHoldEscape&) = delete;
    SignalsHoldEscape& operator=(const SignalsHoldEscape&) = delete;
};

}  // namespace sndshow
