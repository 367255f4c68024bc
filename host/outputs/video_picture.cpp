/*
 * Turns a paletted screen into the Y, U and V planes of a video frame, with U and V at half size
 * both ways. The constructor works out once where the 4:3 picture sits and which screen pixels
 * each output column and row comes from. Each draw then goes in two passes: screen rows are
 * widened into row buffers through a converted palette, and those rows are blended down the frame.
 * Drawing touches only the picture's area, so the bars around it hold whatever the planes had
 * before, such as the fill from draw_black. The buffers and the palette belong to the object, so
 * its draws must not overlap.
 */
#include "host/outputs/video_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace sndshow {
namespace {

// The same values to_yuv gives for 0, 0, 0, so the bars match black pixels in the picture.
constexpr std::uint8_t black_y = 16, black_chroma = 128;

// The weight is b's share in 256ths, and 128 rounds to nearest: 100 and 200 at weight 64 give
// 32128 >> 8 = 125.
std::uint8_t blend(std::uint8_t a, std::uint8_t b, unsigned weight)
{
    return static_cast<std::uint8_t>((a * (256 - weight) + b * weight + 128) >> 8);
}

// Halves round up: 10 and 13 give 12.
std::uint8_t mean(std::uint8_t a, std::uint8_t b)
{
    return static_cast<std::uint8_t>((a + b + 1) / 2);
}

// Rows go 8 samples at a time in a vector register, widened to 16 bits for the arithmetic.
constexpr int block = 8;
using Bytes = std::uint8_t __attribute__((vector_size(block)));
using Words = std::uint16_t __attribute__((vector_size(2 * block)));

Words load(const std::uint8_t* from)
{
    Bytes bytes;
    // A copy rather than a pointer cast, since a row may start at any address.
    std::memcpy(&bytes, from, sizeof bytes);
    return __builtin_convertvector(bytes, Words);
}

void store(std::uint8_t* to, Words words)
{
    // Keeps only the low byte of each word, so the words must already be at most 255.
    Bytes bytes = __builtin_convertvector(words, Bytes);
    std::memcpy(to, &bytes, sizeof bytes);
}

// Two rows of the same length blended into `out`, as the window blends screen rows.
void blend_rows(const std::uint8_t* first, const std::uint8_t* next, unsigned weight, std::uint8_t* out, int count)
{
    // With weight 0 the next row is never read, which matters for the last screen row: no row
    // follows it.
    if (!weight) {
        std::memcpy(out, first, static_cast<std::size_t>(count));
        return;
    }
    // With a weight of at most 256 the largest sum is 255 * 256 + 128 = 65408, which still fits
    // the 16-bit words.
    const auto keep = static_cast<std::uint16_t>(256 - weight), give = static_cast<std::uint16_t>(weight);
    int i = 0;
    for (; i + block <= count; i += block)
        store(out + i, (load(first + i) * keep + load(next + i) * give + 128) >> 8);
    // The samples left over when count is no multiple of 8. Nothing is written past count, as
    // `out` may lie in the caller's plane.
    for (; i < count; ++i)
        out[i] = static_cast<std::uint8_t>((first[i] * keep + next[i] * give + 128) >> 8);
}

// The mean of two rows of the same length.
void mean_rows(const std::uint8_t* first, const std::uint8_t* second, std::uint8_t* out, int count)
{
    int i = 0;
    for (; i + block <= count; i += block)
        store(out + i, (load(first + i) + load(second + i) + 1) >> 1);
    for (; i < count; ++i)
        out[i] = mean(first[i], second[i]);
}

// Runs are filled in 8-byte stores: a row's buffer has this much room after its last sample.
constexpr std::size_t fill_slack = 8;

// Fills `count` bytes from `out` with `value`, and up to 7 bytes after them (the next run's,
// or the slack).
void fill_run(std::uint8_t* out, std::uint8_t value, int count)
{
    // The multiplication repeats the value in all eight bytes. Since a store can spill over, runs
    // must be filled left to right and rows top to bottom, so that each later run overwrites the
    // spill.
    const std::uint64_t eight = value * 0x0101010101010101ull;
    for (int i = 0; i < count; i += 8)
        std::memcpy(out + i, &eight, sizeof eight);
}

int even_down(int n)
{
    return n & ~1;
}

}  // namespace

// Y spans 16 to 235, U and V 16 to 240 around 128. The divisors scale each colour difference to at
// most a half either way: pure red has luma 0.299, so V is 128 + 224 * 0.701 / 1.402 = 240.
YuvColour to_yuv(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return {byte(16 + 219 * luma), byte(128 + 224 * (b - luma) / 1.772), byte(128 + 224 * (r - luma) / 1.402)};
}

// The largest 4:3 area that fits, centred: 1920x1080 gives 1440x1080 at x = 240, and 640x640 gives
// 640x480 at y = 80.
PictureArea picture_area(int frame_width, int frame_height)
{
    PictureArea area;
    if (frame_width * 3 > frame_height * 4) {
        area.height = frame_height;
        area.width = std::min(frame_width, even_down((frame_height * 4 + 1) / 3));
    } else {
        area.width = frame_width;
        area.height = std::min(frame_height, even_down((frame_width * 3 + 2) / 4));
    }
    // Even offsets keep the area on whole chroma samples, each of which covers two pixels both
    // ways.
    area.x = even_down((frame_width - area.width) / 2);
    area.y = even_down((frame_height - area.height) / 2);
    return area;
}

VideoPicture::VideoPicture(int width, int height) : width_(width), height_(height)
{
    if (width < 2 || height < 2 || width % 2 || height % 2)
        throw std::invalid_argument("a video picture's sides must be even");
    area_ = picture_area(width, height);
    rows_ = SharpScaler::taps(screen_rows, area_.height);
    auto same = [](SharpScaler::Tap a, SharpScaler::Tap b) { return a.first == b.first && a.next_weight == b.next_weight; };
    std::vector<SharpScaler::Tap> columns = SharpScaler::taps(screen_columns, area_.width);
    // Neighbouring columns with the same tap become one run, so draw computes their sample once.
    for (SharpScaler::Tap tap : columns) {
        if (!column_runs_.empty() && same(column_runs_.back().tap, tap))
            ++column_runs_.back().count;
        else
            column_runs_.push_back({tap, 1});
    }
    // A chroma run needs both columns of its pairs to match: taps A A A B make the pairs A A and A
    // B, hence two runs. The area's width is even, so no column is left out.
    for (std::size_t x = 0; x + 1 < columns.size(); x += 2) {
        SharpScaler::Tap left = columns[x], right = columns[x + 1];
        if (!chroma_runs_.empty() && same(chroma_runs_.back().left, left) && same(chroma_runs_.back().right, right))
            ++chroma_runs_.back().count;
        else
            chroma_runs_.push_back({left, right, 1});
    }
    auto area_width = static_cast<std::size_t>(area_.width);
    rows_y_.resize(static_cast<std::size_t>(screen_rows) * area_width + fill_slack);
    rows_u_.resize(static_cast<std::size_t>(screen_rows) * (area_width / 2) + fill_slack);
    rows_v_.resize(rows_u_.size());
    chroma_pair_.resize(area_width);
}

void VideoPicture::draw_black(const YuvPlanes& planes) const
{
    // Plane 0 is Y at full size, the other two are halved. Rows are stepped by the pitch, which
    // may exceed the width.
    for (int p = 0; p < 3; ++p) {
        int rows = p ? height_ / 2 : height_, columns = p ? width_ / 2 : width_;
        for (int y = 0; y < rows; ++y)
            std::memset(planes.data[p] + static_cast<std::ptrdiff_t>(y) * planes.pitch[p], p ? black_chroma : black_y,
                        static_cast<std::size_t>(columns));
    }
}

// The palette changes far less often than the pixels: its 256 colours are converted once for
// each DAC they come from.
void VideoPicture::convert_palette(const Screen& screen)
{
    // The flag forces the first conversion, even if the first DAC happens to equal the stored one.
    if (converted_ && screen.dac == converted_dac_)
        return;
    for (std::size_t c = 0; c < 256; ++c) {
        const std::uint8_t* rgb = &screen.dac[c * 3];
        YuvColour colour = to_yuv(dac_to_8bit(rgb[0]), dac_to_8bit(rgb[1]), dac_to_8bit(rgb[2]));
        palette_y_[c] = colour.y;
        palette_u_[c] = colour.u;
        palette_v_[c] = colour.v;
    }
    converted_dac_ = screen.dac;
    converted_ = true;
}

void VideoPicture::draw(const Screen& screen, const YuvPlanes& planes)
{
    convert_palette(screen);

    // Each screen row once at the area's width: Y per pixel, U and V per pair of pixels (the
    // mean of the pair's two), each run of equal samples filled at once.
    const int aw = area_.width, half = aw / 2;
    for (int y = 0; y < screen_rows; ++y) {
        const std::uint8_t* source = &screen.pixels[static_cast<std::size_t>(y) * screen_columns];
        // Colours are looked up before blending, because palette indices can't be averaged. The
        // next pixel is read only when it has weight, so a tap on the last column doesn't run into
        // the following row.
        auto sample = [source](const std::array<std::uint8_t, 256>& palette, SharpScaler::Tap tap) {
            std::uint8_t value = palette[source[tap.first]];
            return tap.next_weight ? blend(value, palette[source[tap.first + 1]], tap.next_weight) : value;
        };
        std::uint8_t* out_y = &rows_y_[static_cast<std::size_t>(y) * static_cast<std::size_t>(aw)];
        for (const Run& run : column_runs_) {
            fill_run(out_y, sample(palette_y_, run.tap), run.count);
            out_y += run.count;
        }
        std::uint8_t* out_u = &rows_u_[static_cast<std::size_t>(y) * static_cast<std::size_t>(half)];
        std::uint8_t* out_v = &rows_v_[static_cast<std::size_t>(y) * static_cast<std::size_t>(half)];
        for (const ChromaRun& run : chroma_runs_) {
            fill_run(out_u, mean(sample(palette_u_, run.left), sample(palette_u_, run.right)), run.count);
            fill_run(out_v, mean(sample(palette_v_, run.left), sample(palette_v_, run.right)), run.count);
            out_u += run.count;
            out_v += run.count;
        }
    }

    // Every frame row from one or two of them; a chroma row is the mean of its two frame rows.
    for (int r = 0; r < area_.height; ++r) {
        SharpScaler::Tap tap = rows_[static_cast<std::size_t>(r)];
        const std::uint8_t* first = &rows_y_[static_cast<std::size_t>(tap.first) * static_cast<std::size_t>(aw)];
        // Two buffered rows lie exactly `aw` samples apart, so first + aw is the screen row below.
        blend_rows(first, first + aw, tap.next_weight,
                   planes.data[0] + static_cast<std::ptrdiff_t>(area_.y + r) * planes.pitch[0] + area_.x, aw);
    }
    const std::vector<std::uint8_t>* chroma_rows[2] = {&rows_u_, &rows_v_};
    std::uint8_t* upper = chroma_pair_.data();
    std::uint8_t* lower = upper + half;
    for (int p = 0; p < 2; ++p) {
        const std::vector<std::uint8_t>& rows = *chroma_rows[p];
        auto row = [&](SharpScaler::Tap tap) { return &rows[static_cast<std::size_t>(tap.first) * static_cast<std::size_t>(half)]; };
        for (int r = 0; r < area_.height / 2; ++r) {
            // U goes to plane 1 and V to plane 2; the halved offsets are exact because the area
            // starts on even coordinates.
            std::uint8_t* out = planes.data[p + 1] + static_cast<std::ptrdiff_t>(area_.y / 2 + r) * planes.pitch[p + 1] + area_.x / 2;
            SharpScaler::Tap top = rows_[static_cast<std::size_t>(2 * r)], bottom = rows_[static_cast<std::size_t>(2 * r + 1)];
            if (top.first == bottom.first && top.next_weight == bottom.next_weight) {
                blend_rows(row(top), row(top) + half, top.next_weight, out, half);  // the mean of a row and itself
                continue;
            }
            // The two frame rows have different taps, so each is blended into its own half of
            // chroma_pair_ before they are averaged.
            blend_rows(row(top), row(top) + half, top.next_weight, upper, half);
            blend_rows(row(bottom), row(bottom) + half, bottom.next_weight, lower, half);
            mean_rows(upper, lower, out, half);
        }
    }
}

}  // namespace sndshow
