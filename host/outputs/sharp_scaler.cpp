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

// Copies into the window's surface with stores that pass the cache by: what is written is read
// next by the display server, on another processor, and never again by this thread.
void stream_bytes(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes)
{
#if defined(__SSE2__)
    std::size_t head = std::min(bytes, static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(out) & 15));
    std::memcpy(out, in, head);
    out += head, in += head, bytes -= head;
    for (; bytes >= 16; bytes -= 16, in += 16, out += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
#endif
    std::memcpy(out, in, bytes);
}

// Two rows blended byte by byte, as the compiler's vector code likes it; the same as blend() per
// pixel.
[[gnu::always_inline]] inline void blend_loop(const std::uint8_t* first, const std::uint8_t* next, std::uint16_t weight,
                                              std::uint8_t* out, std::size_t bytes)
{
    const auto keep = static_cast<std::uint16_t>(256 - weight);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>((first[i] * keep + next[i] * weight) >> 8);
}

#if defined(__x86_64__) || defined(__i386__)
// Twice the bytes a step where the processor has AVX2. Chosen at the first call rather than by
// the loader (target_clones): a resolver run at relocation comes before the sanitizers are set up.
[[gnu::target("avx2")]] void blend_bytes_avx2(const std::uint8_t* first, const std::uint8_t* next, std::uint16_t weight,
                                              std::uint8_t* out, std::size_t bytes)
{
    blend_loop(first, next, weight, out, bytes);
}
#endif

void blend_bytes(const std::uint8_t* first, const std::uint8_t* next, std::uint16_t weight, std::uint8_t* out,
                 std::size_t bytes)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return blend_bytes_avx2(first, next, weight, out, bytes);
#endif
    blend_loop(first, next, weight, out, bytes);
}

// The blend a piece at a time, each streamed out of the cache while it is still near.
void blend_rows(const std::uint8_t* first, const std::uint8_t* next, std::uint16_t weight, std::uint8_t* out, std::size_t bytes)
{
    alignas(64) std::uint8_t blended[1024];
    for (std::size_t done = 0; done < bytes; done += sizeof blended) {
        std::size_t part = std::min(sizeof blended, bytes - done);
        blend_bytes(first + done, next + done, weight, blended, part);
        stream_bytes(out + done, blended, part);
    }
}

// Whether a piece's screen pixels, and the one after it that its blends read, are as before.
template <int columns>
bool same_piece(const std::uint8_t* now, const std::uint8_t* before, bool last)
{
    // A fixed size, which the compiler compares inline.
    return std::memcmp(now, before, columns) == 0 && (last || now[columns] == before[columns]);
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
    scaled_rows_.assign(static_cast<std::size_t>(screen_rows) * columns_.size(), 0);
    column_offsets_.assign(columns_.size(), 0);
    blends_.clear();
    pieces_.assign(pieces, Piece{});
    // A column belongs to the piece of its first screen pixel; a blend may read the first pixel
    // of the next piece as well.
    std::size_t x = 0;
    for (int piece = 0; piece < pieces; ++piece) {
        Piece& p = pieces_[static_cast<std::size_t>(piece)];
        p.x = static_cast<int>(x);
        p.first_blend = blends_.size();
        int from = piece * piece_columns;
        for (; x < columns_.size() && columns_[x].first < from + piece_columns; ++x) {
            auto offset = static_cast<std::uint8_t>(columns_[x].first - from);
            column_offsets_[x] = offset;
            if (columns_[x].next_weight)
                blends_.push_back({static_cast<std::uint16_t>(x), offset, columns_[x].next_weight});
        }
        p.end_x = static_cast<int>(x);
        p.end_blend = blends_.size();
    }
    int factor = static_cast<int>(columns_.size()) / screen_columns;
    whole_factor_ = blends_.empty() && columns_.size() == static_cast<std::size_t>(factor) * screen_columns ? factor : 0;
    drawn_ = false;
}

namespace {

// Each of a piece's screen pixels as `factor` window pixels.
template <int factor>
void repeat_pixels(const std::uint8_t* source, int count, std::span<const std::uint32_t, 256> colours, std::uint32_t* scaled)
{
    for (int i = 0; i < count; ++i) {
        std::uint32_t colour = colours[source[i]];
        for (int k = 0; k < factor; ++k)
            scaled[i * factor + k] = colour;
    }
}

}  // namespace

void SharpScaler::scale_piece(const Piece& piece, const std::uint8_t* source, std::span<const std::uint32_t, 256> colours,
                              std::uint32_t* scaled) const
{
    constexpr int count = piece_columns;
    switch (whole_factor_) {
    case 1: return repeat_pixels<1>(source, count, colours, scaled);
    case 2: return repeat_pixels<2>(source, count, colours, scaled);
    case 3: return repeat_pixels<3>(source, count, colours, scaled);
    case 4: return repeat_pixels<4>(source, count, colours, scaled);
    default: break;
    }
    // Any other width: the piece's colours once, then each window column's, then the blends.
    std::array<std::uint32_t, piece_columns + 1> piece_colours;
    const std::uint8_t* offsets = &column_offsets_[static_cast<std::size_t>(piece.x)];
    for (int i = 0; i < piece_columns; ++i)
        piece_colours[static_cast<std::size_t>(i)] = colours[source[i]];
    // The last piece's columns blend nothing beyond the screen's edge.
    bool last_piece = &piece == &pieces_.back();
    piece_colours[piece_columns] = last_piece ? piece_colours[piece_columns - 1] : colours[source[piece_columns]];
    for (int x = 0; x < piece.end_x - piece.x; ++x)
        scaled[x] = piece_colours[offsets[x]];
    for (std::size_t b = piece.first_blend; b < piece.end_blend; ++b) {
        const Blend& blended = blends_[b];
        scaled[blended.x - piece.x] = blend(piece_colours[blended.offset], piece_colours[blended.offset + 1u], blended.weight);
    }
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
            if (same_colours && same_piece<piece_columns>(source + from, before + from, piece + 1 == pieces))
                continue;
            changed_pieces[static_cast<std::size_t>(y)] |= 1u << piece;
            scale_piece(pieces_[static_cast<std::size_t>(piece)], source + from, colours, row + pieces_[piece].x);
        }
        std::memcpy(before, source, screen_columns);
    }
    // ...then, in every window row it reaches, the pieces that changed in its one or two rows.
    for (int y = y0; y < y1; ++y) {
        Tap tap = rows_[static_cast<std::size_t>(y)];
        std::uint32_t mask = changed_pieces[tap.first] | (tap.next_weight ? changed_pieces[tap.first + 1u] : 0);
        while (mask) {
            // A stretch of neighbouring changed pieces at a time.
            int first_piece = std::countr_zero(mask);
            int end_piece = first_piece + std::countr_one(mask >> first_piece);
            mask &= end_piece < 32 ? ~0u << end_piece : 0u;
            int from = std::max(x0, pieces_[first_piece].x), to = std::min(x1, pieces_[static_cast<std::size_t>(end_piece - 1)].end_x);
            if (from >= to)
                continue;
            const std::size_t span = static_cast<std::size_t>(to - from) * sizeof(std::uint32_t);
            std::uint8_t* out = target + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(from) * sizeof(std::uint32_t);
            const auto* first = reinterpret_cast<const std::uint8_t*>(&scaled_rows_[tap.first * width + static_cast<std::size_t>(from)]);
            if (!tap.next_weight) {
                stream_bytes(out, first, span);
                continue;
            }
            blend_rows(first, first + width * sizeof(std::uint32_t), tap.next_weight, out, span);
        }
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed stores seen before the display server is told of them
#endif
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace sndshow
