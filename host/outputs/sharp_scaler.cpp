#include "host/outputs/sharp_scaler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Two rows blended byte by byte, as the compiler's vector code likes it; the same as blend() per
// pixel. The window's pixels are stored plainly: the display server, which reads them next,
// takes them from this processor's cache faster than from memory (stores that passed the cache
// by cost both sides more, measured with bench/window_bench).
[[gnu::always_inline]] inline void blend_loop(const std::uint8_t* first, const std::uint8_t* next, std::uint16_t weight,
                                              std::uint8_t* out, std::size_t bytes)
{
    const auto keep = static_cast<std::uint16_t>(256 - weight);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>((first[i] * keep + next[i] * weight) >> 8);
}

// Two rows' pixels blended, as blend() does each: four pixels a step where the processor has
// SSE2 (every x86-64 does), the way a short stretch costs least.
[[gnu::always_inline]] inline void blend_pixels(const std::uint8_t* first, const std::uint8_t* next, std::uint16_t weight,
                                                std::uint8_t* out, std::size_t bytes)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - weight)), take = _mm_set1_epi16(static_cast<short>(weight));
    for (; bytes >= 16; bytes -= 16, first += 16, next += 16, out += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
        // Each byte as a 16-bit lane: a * keep + b * weight is at most 255 * 256.
        __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), keep), _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), take));
        __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), keep), _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), take));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8)));
    }
#endif
    for (; bytes >= 4; bytes -= 4, first += 4, next += 4, out += 4) {
        std::uint32_t a, b;
        std::memcpy(&a, first, 4);
        std::memcpy(&b, next, 4);
        std::uint32_t blended = blend(a, b, weight);
        std::memcpy(out, &blended, 4);
    }
}

// A window row's runs written from its screen row's scaled pixels, or blended from those of two
// rows (`next` bytes on, with the second's weight). Inline, so that each copy and blend is a few
// vector instructions rather than a call: a frame of circles has thousands of short runs.
[[gnu::always_inline]] inline void write_row_loop(std::span<const ColumnRun> runs, const std::uint8_t* first, std::size_t next,
                                                  std::uint16_t weight, std::uint8_t* out)
{
    for (ColumnRun run : runs) {
        const std::size_t offset = static_cast<std::size_t>(run.begin) * sizeof(std::uint32_t);
        std::size_t bytes = static_cast<std::size_t>(run.end - run.begin) * sizeof(std::uint32_t);
        const std::uint8_t* in = first + offset;
        std::uint8_t* to = out + offset;
        if (weight) {
            // Long stretches as the compiler's vector code for the processor does them.
            if (bytes >= 256)
                blend_loop(in, in + next, weight, to, bytes);
            else
                blend_pixels(in, in + next, weight, to, bytes);
            continue;
        }
        if (bytes >= 256) {
            std::memcpy(to, in, bytes);
            continue;
        }
        for (; bytes >= 32; bytes -= 32, in += 32, to += 32)
            std::memcpy(to, in, 32);
        if (bytes & 16)
            std::memcpy(to, in, 16), in += 16, to += 16;
        if (bytes & 8)
            std::memcpy(to, in, 8), in += 8, to += 8;
        if (bytes & 4)
            std::memcpy(to, in, 4);
    }
}

void write_row_plain(std::span<const ColumnRun> runs, const std::uint8_t* first, std::size_t next, std::uint16_t weight,
                     std::uint8_t* out)
{
    write_row_loop(runs, first, next, weight, out);
}

#if defined(__x86_64__) || defined(__i386__)
// Twice the bytes a step where the processor has AVX2. Chosen at the first call rather than by
// the loader (target_clones): a resolver run at relocation comes before the sanitizers are set up.
[[gnu::target("avx2")]] void write_row_avx2(std::span<const ColumnRun> runs, const std::uint8_t* first, std::size_t next,
                                            std::uint16_t weight, std::uint8_t* out)
{
    write_row_loop(runs, first, next, weight, out);
}
#endif

void write_row(std::span<const ColumnRun> runs, const std::uint8_t* first, std::size_t next, std::uint16_t weight, std::uint8_t* out)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return write_row_avx2(runs, first, next, weight, out);
#endif
    write_row_plain(runs, first, next, weight, out);
}

}  // namespace

std::vector<SharpScaler::Tap> SharpScaler::taps(int sources, int targets)
{
    // The whole-pixel upscale: each source pixel repeated `factor` times, at least the target's
    // size. A target pixel's centre samples it linearly, as a GPU's texture filter does.
    int factor = upscale_factor(sources, targets);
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

namespace {

// Of each source (and one past the last): the first target whose tap reads it or a later one,
// and the first that reads only later ones.
template <std::size_t sources>
void reaches(const std::vector<SharpScaler::Tap>& taps, std::array<std::uint16_t, sources + 1>& begin,
             std::array<std::uint16_t, sources + 1>& end)
{
    std::size_t first_reading = 0, first_after = 0;
    for (std::size_t source = 0; source <= sources; ++source) {
        while (first_reading < taps.size() && taps[first_reading].first + (taps[first_reading].next_weight ? 1u : 0u) < source)
            ++first_reading;
        while (first_after < taps.size() && taps[first_after].first < source)
            ++first_after;
        begin[source] = static_cast<std::uint16_t>(first_reading);
        end[source] = static_cast<std::uint16_t>(first_after);
    }
}

// Kept screen pixels between two changed ones of a row that are scaled again with them rather
// than ending the run, where the width blends columns; where each screen pixel is only repeated,
// as many as make up kept_in_a_copy window pixels.
constexpr int kept_in_a_blending_run = 4;
// Kept window pixels between two runs of a row that are copied with them rather than copied
// apart: each stretch copied costs about as much as copying so many pixels more.
constexpr int kept_in_a_copy = 96;
// Kept window pixels that a rectangle of changed rows takes in rather than be two: a display
// server's cost of a rectangle is about that of copying so many pixels.
constexpr long kept_in_a_part = 2000;
// More rectangles than this and the frame is given as the one rectangle around them.
constexpr std::size_t most_parts = 4096;

}  // namespace

void SharpScaler::resize(int width, int height)
{
    columns_ = taps(screen_columns, std::max(1, width));
    rows_ = taps(screen_rows, std::max(1, height));
    reaches<screen_columns>(columns_, column_begin_, column_end_);
    reaches<screen_rows>(rows_, row_begin_, row_end_);
    blend_columns_.clear();
    blends_before_.assign(columns_.size() + 1, 0);
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        blends_before_[x] = static_cast<std::uint16_t>(blend_columns_.size());
        if (columns_[x].next_weight)
            blend_columns_.push_back(static_cast<std::uint16_t>(x));
    }
    blends_before_[columns_.size()] = static_cast<std::uint16_t>(blend_columns_.size());
    bool blends = !blend_columns_.empty();
    int factor = static_cast<int>(columns_.size()) / screen_columns;
    whole_factor_ = !blends && columns_.size() == static_cast<std::size_t>(factor) * screen_columns ? factor : 0;
    kept_in_a_run_ = whole_factor_ ? std::max(1, kept_in_a_copy / whole_factor_) : kept_in_a_blending_run;
    scaled_rows_.clear();  // made by the first draw() that needs them
    runs_.assign(static_cast<std::size_t>(screen_rows) * row_runs, Run{});
    run_counts_.fill(0);
    changed_top_ = changed_bottom_ = 0;
    parts_.clear();
    drawn_ = false;
}

namespace {

// Screen pixels [from, to) of a row, each as `factor` window pixels.
template <int factor>
void repeat_pixels(const std::uint8_t* row, int from, int to, std::span<const std::uint32_t, 256> colours, std::uint32_t* out)
{
    for (int i = from; i < to; ++i) {
        std::uint32_t colour = colours[row[i]];
        for (int k = 0; k < factor; ++k)
            out[i * factor + k] = colour;
    }
}

}  // namespace

void SharpScaler::scale_columns(int y, std::span<const std::uint32_t, 256> colours, int begin, int end)
{
    auto* out = reinterpret_cast<std::uint32_t*>(scaled_ + static_cast<std::size_t>(y) * scaled_pitch_);
    const std::uint8_t* row = &drawn_pixels_[static_cast<std::size_t>(y) * screen_columns];
    // A width of whole multiples has no blends: runs begin and end at a screen pixel's block.
    switch (whole_factor_) {
    case 1: return repeat_pixels<1>(row, begin, end, colours, out);
    case 2: return repeat_pixels<2>(row, begin / 2, end / 2, colours, out);
    case 3: return repeat_pixels<3>(row, begin / 3, end / 3, colours, out);
    case 4: return repeat_pixels<4>(row, begin / 4, end / 4, colours, out);
    default: break;
    }
    // Any other width: each screen pixel's colour across the columns that take it first (its
    // block, and the blended column after it), then the few columns that blend two.
    const Tap* taps = columns_.data();
    for (int i = taps[begin].first, last = taps[end - 1].first; i <= last; ++i) {
        int x = std::max(begin, static_cast<int>(column_end_[static_cast<std::size_t>(i)]));
        int x_end = std::min(end, static_cast<int>(column_end_[static_cast<std::size_t>(i) + 1]));
        std::uint32_t colour = colours[row[i]];
#if defined(__SSE2__)
        // Eight pixels a step; what a step writes past the block is the next pixels' to write.
        const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
        for (; x < x_end && x + 8 <= end; x += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), four);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), four);
        }
#endif
        for (; x < x_end; ++x)
            out[x] = colour;
    }
    for (std::size_t b = blends_before_[static_cast<std::size_t>(begin)]; b < blend_columns_.size() && blend_columns_[b] < end; ++b) {
        Tap tap = taps[blend_columns_[b]];
        // From the colours, not read back from the row just stored (that stalls the load).
        out[blend_columns_[b]] = blend(colours[row[tap.first]], colours[row[tap.first + 1u]], tap.next_weight);
    }
}

std::span<const SharpScaler::Run> SharpScaler::row_changes(Tap tap, std::array<Run, 2 * row_runs>& both) const
{
    auto of = [&](int y) {
        if (y < changed_top_ || y >= changed_bottom_)
            return std::span<const Run>();
        return std::span<const Run>(&runs_[static_cast<std::size_t>(y) * row_runs], run_counts_[static_cast<std::size_t>(y)]);
    };
    std::span<const Run> first = of(tap.first);
    if (!tap.next_weight)
        return first;
    std::span<const Run> next = of(tap.first + 1);
    if (first.empty() || next.empty())
        return first.empty() ? next : first;
    // The two rows' runs merged in order, runs that touch or overlap made one.
    std::size_t count = 0, i = 0, j = 0;
    while (i < first.size() || j < next.size()) {
        Run run = j == next.size() || (i < first.size() && first[i].begin <= next[j].begin) ? first[i++] : next[j++];
        if (count > 0 && run.begin <= both[count - 1].end)
            both[count - 1].end = std::max(both[count - 1].end, run.end);
        else
            both[count++] = run;
    }
    return {both.data(), count};
}

AreaRect SharpScaler::draw(std::span<const std::uint8_t, screen_pixels> pixels, std::span<const std::uint32_t, 256> colours,
                           std::uint8_t* target, std::size_t pitch, std::optional<ScreenArea> part)
{
    if (scaled_rows_.size() != static_cast<std::size_t>(screen_rows) * columns_.size())
        scaled_rows_.assign(static_cast<std::size_t>(screen_rows) * columns_.size(), 0);
    return draw_into(pixels, colours, part, reinterpret_cast<std::uint8_t*>(scaled_rows_.data()), columns_.size() * sizeof(std::uint32_t),
                     target, pitch, nullptr);
}

AreaRect SharpScaler::draw_rows(std::span<const std::uint8_t, screen_pixels> pixels, std::span<const std::uint32_t, 256> colours,
                                std::uint8_t* rows, std::uint8_t* blends, std::size_t pitch, std::optional<ScreenArea> part)
{
    return draw_into(pixels, colours, part, rows, pitch, nullptr, 0, blends);
}

AreaRect SharpScaler::draw_into(std::span<const std::uint8_t, screen_pixels> pixels, std::span<const std::uint32_t, 256> colours,
                                std::optional<ScreenArea> part, std::uint8_t* scaled, std::size_t scaled_pitch, std::uint8_t* target,
                                std::size_t pitch, std::uint8_t* blends)
{
    bool same_colours = drawn_ && std::equal(colours.begin(), colours.end(), drawn_colours_.begin());
    // Without a part, before a whole frame at this size, in other colours, or into other rows,
    // every window pixel is drawn.
    bool whole = !part || !drawn_ || !same_colours || scaled != scaled_;
    ScreenArea changed = whole ? ScreenArea{} : *part;
    drawn_ = true;
    scaled_ = scaled;
    scaled_pitch_ = scaled_pitch;
    parts_.clear();
    blend_parts_.clear();
    if (changed.empty()) {
        changed_top_ = changed_bottom_ = 0;
        return {};
    }
    std::copy(colours.begin(), colours.end(), drawn_colours_.begin());
    const std::size_t width = columns_.size();
    const auto area_width = static_cast<std::uint16_t>(width);

    // Each screen row's changed pixels found and scaled at the area's width, in runs...
    changed_top_ = changed.top;
    changed_bottom_ = changed.bottom;
    for (int y = changed.top; y < changed.bottom; ++y) {
        const std::uint8_t* source = &pixels[static_cast<std::size_t>(y) * screen_columns];
        std::uint8_t* before = &drawn_pixels_[static_cast<std::size_t>(y) * screen_columns];
        Run* runs = &runs_[static_cast<std::size_t>(y) * row_runs];
        std::uint16_t& count = run_counts_[static_cast<std::size_t>(y)];
        count = 0;
        if (whole) {
            std::memcpy(before, source, screen_columns);
            scale_columns(y, colours, 0, static_cast<int>(width));
            runs[count++] = {0, area_width};
            continue;
        }
        // A run of screen pixels [from, to) ends: its window columns, joined to the run before
        // where they meet.
        auto end_run = [&](int from, int to) {
            Run run{column_begin_[static_cast<std::size_t>(from)], column_end_[static_cast<std::size_t>(to)]};
            if (count > 0 && run.begin <= runs[count - 1].end + kept_in_a_copy) {
                // The kept columns between are as scaled before.
                run.begin = std::max(run.begin, runs[count - 1].end);
                runs[count - 1].end = run.end;
            } else {
                runs[count++] = run;
            }
            if (run.begin < run.end)
                scale_columns(y, colours, run.begin, run.end);
        };
        int from = -1, to = -1;
        for (int x = 0; x < screen_columns; x += 8) {
            std::uint64_t now_word, before_word;
            std::memcpy(&now_word, source + x, 8);
            std::memcpy(&before_word, before + x, 8);
            std::uint64_t differs = now_word ^ before_word;
            if (!differs)
                continue;
            if constexpr (std::endian::native == std::endian::big)
                differs = __builtin_bswap64(differs);  // the first pixel in the lowest byte
            std::memcpy(before + x, source + x, 8);
            // The word's first and last changed pixels (those between are scaled again too).
            int first = x + std::countr_zero(differs) / 8, last = x + 7 - std::countl_zero(differs) / 8;
            if (from >= 0 && first - to <= kept_in_a_run_) {
                to = last + 1;
                continue;
            }
            if (from >= 0)
                end_run(from, to);
            from = first, to = last + 1;
        }
        if (from >= 0)
            end_run(from, to);
    }

    // ...then every window row they reach, with its changed runs copied or blended (for a
    // server that stretches rows, only blended), and the rows' changed extents gathered into
    // rectangles.
    int y0 = row_begin_[static_cast<std::size_t>(changed.top)], y1 = row_end_[static_cast<std::size_t>(changed.bottom)];
    std::array<Run, 2 * row_runs> both;
    for (int y = y0; y < y1; ++y) {
        Tap tap = rows_[static_cast<std::size_t>(y)];
        std::span<const Run> runs = row_changes(tap, both);
        if (runs.empty())
            continue;
        const std::uint8_t* first = scaled_ + tap.first * scaled_pitch_;
        if (!blends)
            write_row(runs, first, scaled_pitch_, tap.next_weight, target + static_cast<std::size_t>(y) * pitch);
        else if (tap.next_weight)
            write_row(runs, first, scaled_pitch_, tap.next_weight, blends + tap.first * scaled_pitch_);
        if (blends) {
            // Each run a rectangle (runs closer than kept_in_a_copy are one already), and those
            // of a screen row's copies, one below the other, as one.
            std::vector<AreaRect>& parts = tap.next_weight ? blend_parts_ : parts_;
            bool below = !tap.next_weight && y > 0 && rows_[static_cast<std::size_t>(y) - 1].first == tap.first &&
                         !rows_[static_cast<std::size_t>(y) - 1].next_weight && !parts.empty() && parts.back().y + parts.back().height == y;
            if (below && parts.size() >= runs.size()) {
                for (std::size_t k = parts.size() - runs.size(); k < parts.size(); ++k)
                    ++parts[k].height;
            } else {
                for (Run run : runs)
                    parts.push_back({run.begin, y, run.end - run.begin, 1});
            }
            continue;
        }
        // A row joins the rectangle above when that adds fewer kept pixels than a rectangle
        // costs.
        std::vector<AreaRect>& parts = parts_;
        int begin = runs.front().begin, end = runs.back().end;
        if (!parts.empty() && parts.back().y + parts.back().height == y) {
            AreaRect& above = parts.back();
            int left = std::min(above.x, begin), right = std::max(above.x + above.width, end);
            long kept = static_cast<long>(right - left) * (above.height + 1) - static_cast<long>(above.width) * above.height - (end - begin);
            if (kept <= kept_in_a_part) {
                above.x = left, above.width = right - left, ++above.height;
                continue;
            }
        }
        parts.push_back({begin, y, end - begin, 1});
    }
    int x0 = column_begin_[static_cast<std::size_t>(changed.left)], x1 = column_end_[static_cast<std::size_t>(changed.right)];
    AreaRect bounds{x0, y0, x1 - x0, y1 - y0};
    if (parts_.empty() && blend_parts_.empty())
        return {};
    // One rectangle for all of it, where that costs less; not when the rows' kinds must stay
    // apart (at most a rectangle a row then).
    if (!blends && (whole || parts_.size() > most_parts))
        parts_.assign(1, bounds);
    return bounds;
}

}  // namespace sndshow
