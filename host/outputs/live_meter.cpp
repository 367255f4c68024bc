#include "host/outputs/live_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/machine/decibels.h"

namespace sndshow {
namespace {

constexpr int meter_cells = 20;
constexpr double meter_floor_db = -60;

}  // namespace

std::string level_title(double input_peak, MixerGain gain)
{
    double peak = input_peak * factor_of_db(gain.db);
    double db = peak > 0 ? 20 * std::log10(peak) : meter_floor_db;
    db = std::clamp(db, meter_floor_db, 0.0);
    int lit = static_cast<int>((db - meter_floor_db) / -meter_floor_db * meter_cells + 0.5);
    std::string bar(static_cast<std::size_t>(lit), '#');
    bar.resize(meter_cells, '-');
    char figure[32];
    if (peak >= 1.0)
        std::snprintf(figure, sizeof figure, "CLIP");
    else if (db <= meter_floor_db)
        std::snprintf(figure, sizeof figure, "silent");
    else  // rounded to whole dB first, so that a level just under full scale reads 0, not -0
        std::snprintf(figure, sizeof figure, "%ld dB", std::lround(db));
    char gain_figure[32];
    double whole_db = std::round(gain.db);
    // A gain that rounds to nothing reads "0 dB", never "+0" or "-0".
    std::snprintf(gain_figure, sizeof gain_figure, whole_db == 0 ? "gain %s0 dB" : "gain %s%+.0f dB",
                  gain.automatic ? "auto " : "", whole_db);
    return "sndshow  input [" + bar + "]  " + figure + "  " + gain_figure;
}

}  // namespace sndshow
