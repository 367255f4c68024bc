/*
 * Gathers a setup's frame sinks into the single one the machine takes, builds the machine and runs
 * the show on it. Borrowed sinks come before owned outputs, and the run keeps the outputs alive
 * because the machine holds plain pointers to them.
 */
#include "host/program/show_run.h"

#include <utility>

namespace sndshow {
namespace {

std::vector<std::string> with_program_name(const std::vector<std::string>& show_arguments)
{
    std::vector<std::string> command_line = {"SNDSHOW"};
    command_line.insert(command_line.end(), show_arguments.begin(), show_arguments.end());
    return command_line;
}

}  // namespace

ShowRun::ShowRun(Clock& clock, Console& console, ShowSetup setup) : signals_hold_escape_(setup.signals_hold_escape)
{
    std::vector<FrameSink*> sinks = std::move(setup.frame_sinks);
    outputs_ = std::move(setup.outputs);
    for (const auto& output : outputs_)
        sinks.push_back(output.get());
    FrameSink* frames = nullptr;
    // A lone sink is handed over directly; without any, the machine gets null.
    if (sinks.size() == 1) {
        frames = sinks.front();
    } else if (sinks.size() > 1) {
        fan_out_ = std::make_unique<FrameFanOut>(std::move(sinks));
        frames = fan_out_.get();
    }
    machine_ = std::make_unique<Machine>(clock, setup.input, setup.settings, console, frames);
    if (setup.input)
        machine_->keyboard.end_with(*setup.input);
}

ShowRun::~ShowRun() = default;

int ShowRun::run(const std::vector<std::string>& show_arguments)
{
    // Its destructor lets go of the keyboard on return and also when enter_show throws.
    std::optional<SignalsHoldEscape> signals;
    if (signals_hold_escape_)
        signals.emplace(machine_->keyboard);
    return enter_show(*machine_, with_program_name(show_arguments));
}

SignalsHoldEscape::SignalsHoldEscape(KeyboardController& keyboard)
{
    hold_escape_on_signals(keyboard);
}

SignalsHoldEscape::~SignalsHoldEscape()
{
    stop_holding_escape_on_signals();
}

}  // namespace sndshow
