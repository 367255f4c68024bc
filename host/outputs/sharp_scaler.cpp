#include "host/outputs/sharp_scaler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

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

ScreenArea changed_area(const Screen& before, const Screen& after)
{
    if (before.dac != after.dac)
        return {};
    ScreenArea area{screen_columns, screen_rows, 0, 0};
    for (int y = 0; y < screen_rows; ++y) {
        const std::uint8_t* old_row = &before.pixels[static_cast<std::size_t>(y) * screen_columns];
        const std::uint8_t* new_row = &after.pixels[static_cast<std::size_t>(y) * screen_columns];
        if (std::memcmp(old_row, new_row, screen_columns) == 0)
            continue;
        int left = 0, right = screen_columns;
        while (old_row[left] == new_row[left])
            ++left;
        while (old_row[right - 1] == new_row[right - 1])
            --right;
        area.left = std::min(area.left, left);
        area.right = std::max(area.right, right);
        area.top = std::min(area.top, y);
        area.bottom = y + 1;
    }
    return area.empty() ? ScreenArea{0, 0, 0, 0} : area;
}

void SharpScaler::resize(int width, int height)
{
    columns_ = taps(screen_columns, std::max(1, width));
    rows_ = taps(screen_rows, std::max(1, height));
    column_runs_ = runs(columns_);
    scaled_rows_.assign(static_cast<std::size_t>(screen_rows) * columns_.size(), 0);
    // A run's pixels share a tap, so each run lies in one piece.
    pieces_.assign(pieces, Piece{});
    std::size_t run = 0;
    int x = 0;
    for (int piece = 0; piece < pieces; ++piece) {
        pieces_[piece].first_run = run;
        pieces_[piece].x = x;
        while (run < column_runs_.size() && column_runs_[run].tap.first < (piece + 1) * piece_columns)
            x += static_cast<int>(column_runs_[run++].count);
        pieces_[piece].end_run = run;
    }
    drawn_ = false;
}

std::pair<int, int> SharpScaler::reach(const std::vector<Tap>& taps, int from, int to)
{
    auto begin = std::find_if(taps.begin(), taps.end(), [&](Tap tap) { return tap.first + (tap.next_weight ? 1 : 0) >= from; });
    auto end = std::find_if(begin, taps.end(), [&](Tap tap) { return tap.first >= to; });
    return {static_cast<int>(begin - taps.begin()), static_cast<int>(end - taps.begin())};
}

AreaRect SharpScaler::draw(std::span<const std::uint8_t, screen_pixels> pixels, std::span<const std::uint32_t, 256> colours,
                           std::uint8_t* target, std::size_t pitch, std::optional<ScreenArea> part)
{
    bool same_colours = drawn_ && std::equal(colours.begin(), colours.end(), drawn_colours_.begin());
    // Without a part, or before a whole frame at this size, every window pixel is drawn.
    bool whole = !part || !drawn_;
    ScreenArea changed = whole ? ScreenArea{} : *part;
    drawn_ = true;
    if (changed.empty())
        return {};
    std::copy(colours.begin(), colours.end(), drawn_colours_.begin());
    const std::size_t width = columns_.size();
    auto [x0, x1] = reach(columns_, changed.left, changed.right);
    auto [y0, y1] = reach(rows_, changed.top, changed.bottom);
    // Each changed piece of a screen row once at the area's width (a piece's window pixels read
    // its screen pixels and the one after)...
    std::array<std::uint32_t, screen_rows> changed_pieces{};
    static_assert(pieces < 32);
    if (whole)
        changed_pieces.fill((1u << pieces) - 1);
    for (int y = changed.top; y < changed.bottom; ++y) {
        const std::uint8_t* source = &pixels[static_cast<std::size_t>(y) * screen_columns];
        std::uint8_t* before = &drawn_pixels_[static_cast<std::size_t>(y) * screen_columns];
        std::uint32_t* row = &scaled_rows_[static_cast<std::size_t>(y) * width];
        for (int piece = 0; piece < pieces; ++piece) {
            int from = piece * piece_columns;
            int reads = std::min(piece_columns + 1, screen_columns - from);
            if (same_colours && std::memcmp(source + from, before + from, static_cast<std::size_t>(reads)) == 0)
                continue;
            changed_pieces[static_cast<std::size_t>(y)] |= 1u << piece;
            std::uint32_t* scaled = row + pieces_[piece].x;
            for (std::size_t r = pieces_[piece].first_run; r < pieces_[piece].end_run; ++r) {
                const Run& run = column_runs_[r];
                std::uint32_t colour = colours[source[run.tap.first]];
                if (run.tap.next_weight)
                    colour = blend(colour, colours[source[run.tap.first + 1]], run.tap.next_weight);
                scaled = std::fill_n(scaled, run.count, colour);
            }
        }
        std::memcpy(before, source, screen_columns);
    }
    // ...then, in every window row it reaches, the pieces that changed in its one or two rows.
    auto piece_end = [&](int piece) { return piece + 1 < pieces ? pieces_[piece + 1].x : static_cast<int>(width); };
    for (int y = y0; y < y1; ++y) {
        Tap tap = rows_[static_cast<std::size_t>(y)];
        std::uint32_t mask = changed_pieces[tap.first] | (tap.next_weight ? changed_pieces[tap.first + 1u] : 0);
        while (mask) {
            // A stretch of neighbouring changed pieces at a time.
            int first_piece = std::countr_zero(mask);
            int end_piece = first_piece + std::countr_one(mask >> first_piece);
            mask &= end_piece < 32 ? ~0u << end_piece : 0u;
            int from = std::max(x0, pieces_[first_piece].x), to = std::min(x1, piece_end(end_piece - 1));
            if (from >= to)
                continue;
            const std::size_t span = static_cast<std::size_t>(to - from) * sizeof(std::uint32_t);
            std::uint8_t* out = target + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(from) * sizeof(std::uint32_t);
            const auto* first = reinterpret_cast<const std::uint8_t*>(&scaled_rows_[tap.first * width + static_cast<std::size_t>(from)]);
            if (!tap.next_weight) {
                std::memcpy(out, first, span);
                continue;
            }
            // Byte by byte, as the compiler's vector code likes it; the same as blend() per pixel.
            const std::uint8_t* next = first + width * sizeof(std::uint32_t);
            const std::uint16_t weight = tap.next_weight;
            const std::uint16_t keep = static_cast<std::uint16_t>(256 - weight);
            for (std::size_t i = 0; i < span; ++i)
                out[i] = static_cast<std::uint8_t>((first[i] * keep + next[i] * weight) >> 8);
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace sndshow
