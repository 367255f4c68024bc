#include "host/outputs/sharp_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sndshow {
namespace {

// Blends two 32-bit pixels byte by byte; weight 0 gives a, 256 gives b.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight)
{
    std::uint32_t keep = 256 - weight;
    std::uint32_t even = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    std::uint32_t odd = ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight)) & 0xFF00FF00u;
    return even | odd;
}

}  // namespace

std::vector<SharpScaler::Tap> SharpScaler::taps(int sources, int targets)
{
    // The whole-pixel upscale: each source pixel repeated `factor` times, at least the target's
    // size. A target pixel's centre samples it linearly, as a GPU's texture filter does.
    int factor = std::max(1, (targets + sources - 1) / sources);
    double upscaled = static_cast<double>(sources) * factor;
    std::vector<Tap> result(static_cast<std::size_t>(targets));
    for (int i = 0; i < targets; ++i) {
        double position = std::clamp((i + 0.5) * upscaled / targets - 0.5, 0.0, upscaled - 1);
        auto left = static_cast<int>(position);
        int right = std::min(left + 1, static_cast<int>(upscaled) - 1);
        Tap& tap = result[static_cast<std::size_t>(i)];
        tap.first = static_cast<std::uint16_t>(left / factor);
        if (right / factor != left / factor)
            tap.next_weight = static_cast<std::uint16_t>(std::lround((position - left) * 256));
        if (tap.next_weight == 256) {
            tap.first = static_cast<std::uint16_t>(tap.first + 1);
            tap.next_weight = 0;
        }
    }
    return result;
}

std::vector<SharpScaler::Run> SharpScaler::runs(const std::vector<Tap>& taps)
{
    std::vector<Run> result;
    for (Tap tap : taps) {
        if (!result.empty() && result.back().tap.first == tap.first && result.back().tap.next_weight == tap.next_weight)
            ++result.back().count;
        else
            result.push_back({tap, 1});
    }
    return result;
}

void SharpScaler::resize(int width, int height)
{
    columns_ = taps(screen_columns, std::max(1, width));
    rows_ = taps(screen_rows, std::max(1, height));
    column_runs_ = runs(columns_);
    scaled_rows_.assign(static_cast<std::size_t>(screen_rows) * columns_.size(), 0);
}

void SharpScaler::draw(std::span<const std::uint8_t, screen_pixels> pixels, std::span<const std::uint32_t, 256> colours,
                       std::uint8_t* target, std::size_t pitch)
{
    const std::size_t width = columns_.size();
    // Each screen row once at the area's width, then every window row from one or two of them.
    for (int y = 0; y < screen_rows; ++y) {
        const std::uint8_t* source = &pixels[static_cast<std::size_t>(y) * screen_columns];
        std::uint32_t* scaled = &scaled_rows_[static_cast<std::size_t>(y) * width];
        for (const Run& run : column_runs_) {
            std::uint32_t colour = colours[source[run.tap.first]];
            if (run.tap.next_weight)
                colour = blend(colour, colours[source[run.tap.first + 1]], run.tap.next_weight);
            scaled = std::fill_n(scaled, run.count, colour);
        }
    }
    for (std::size_t y = 0; y < rows_.size(); ++y) {
        Tap tap = rows_[y];
        std::uint8_t* out = target + y * pitch;
        const auto* first = reinterpret_cast<const std::uint8_t*>(&scaled_rows_[tap.first * width]);
        if (!tap.next_weight) {
            std::memcpy(out, first, width * sizeof(std::uint32_t));
            continue;
        }
        // Byte by byte, as the compiler's vector code likes it; the same as blend() per pixel.
        const std::uint8_t* next = first + width * sizeof(std::uint32_t);
        const std::uint16_t weight = tap.next_weight;
        const std::uint16_t keep = static_cast<std::uint16_t>(256 - weight);
        for (std::size_t i = 0; i < width * sizeof(std::uint32_t); ++i)
            out[i] = static_cast<std::uint8_t>((first[i] * keep + next[i] * weight) >> 8);
    }
}

}  // namespace sndshow
