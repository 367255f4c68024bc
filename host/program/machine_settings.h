// The machine as the command line sets it up: the card, its mixer, the disk and the clock. The
// pictures' folder is each run's own choice (a folder, or pictures held in memory).
#pragma once

#include <cstdint>
#include <ctime>

#include "host/machine/machine.h"
#include "host/program/options.h"

namespace sndshow {

inline MachineSettings machine_settings_without_pictures(const Options& options)
{
    MachineSettings settings;
    settings.card.base = options.card_base;
    settings.card.conversions_per_second = options.rate;
    settings.card.gain_db = options.gain_db;
    settings.card.pace_seconds = options.pace_seconds.value_or(AutomaticGainLimits::default_pace_seconds);
    settings.disk_bytes_per_second = options.disk_rate;
    settings.calendar_start = options.clock ? *options.clock : static_cast<std::uint32_t>(std::time(nullptr));
    return settings;
}

}  // namespace sndshow
