#include "host/outputs/video_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace sndshow {
namespace {

constexpr std::uint8_t black_y = 16, black_chroma = 128;

std::uint8_t blend(std::uint8_t a, std::uint8_t b, unsigned weight)
{
    return static_cast<std::uint8_t>((a * (256 - weight) + b * weight + 128) >> 8);
}

// Two rows of the same length blended into `out`, as the window blends screen rows.
void blend_rows(const std::uint8_t* first, const std::uint8_t* next, unsigned weight, std::uint8_t* out, int count)
{
    if (!weight) {
        std::memcpy(out, first, static_cast<std::size_t>(count));
        return;
    }
    const unsigned keep = 256 - weight;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>((first[i] * keep + next[i] * weight + 128) >> 8);
}

int even_down(int n)
{
    return n & ~1;
}

}  // namespace

YuvColour to_yuv(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return {byte(16 + 219 * luma), byte(128 + 224 * (b - luma) / 1.772), byte(128 + 224 * (r - luma) / 1.402)};
}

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
    for (SharpScaler::Tap tap : SharpScaler::taps(screen_columns, area_.width)) {
        if (!column_runs_.empty() && column_runs_.back().tap.first == tap.first &&
            column_runs_.back().tap.next_weight == tap.next_weight)
            ++column_runs_.back().count;
        else
            column_runs_.push_back({tap, 1});
    }
    auto area_width = static_cast<std::size_t>(area_.width);
    rows_y_.resize(static_cast<std::size_t>(screen_rows) * area_width);
    rows_u_.resize(rows_y_.size() / 2);
    rows_v_.resize(rows_y_.size() / 2);
    row_u_.resize(area_width);
    row_v_.resize(area_width);
    chroma_pair_.resize(area_width);
}

void VideoPicture::draw_black(const YuvPlanes& planes) const
{
    for (int p = 0; p < 3; ++p) {
        int rows = p ? height_ / 2 : height_, columns = p ? width_ / 2 : width_;
        for (int y = 0; y < rows; ++y)
            std::memset(planes.data[p] + static_cast<std::ptrdiff_t>(y) * planes.pitch[p], p ? black_chroma : black_y,
                        static_cast<std::size_t>(columns));
    }
}

void VideoPicture::draw(const Screen& screen, const YuvPlanes& planes)
{
    std::array<YuvColour, 256> colours;
    for (int c = 0; c < 256; ++c) {
        const std::uint8_t* rgb = &screen.dac[static_cast<std::size_t>(c) * 3];
        colours[static_cast<std::size_t>(c)] = to_yuv(dac_to_8bit(rgb[0]), dac_to_8bit(rgb[1]), dac_to_8bit(rgb[2]));
    }

    // Each screen row once at the area's width: Y per pixel, U and V per pair of pixels.
    const int aw = area_.width, half = aw / 2;
    for (int y = 0; y < screen_rows; ++y) {
        const std::uint8_t* source = &screen.pixels[static_cast<std::size_t>(y) * screen_columns];
        std::uint8_t* out_y = &rows_y_[static_cast<std::size_t>(y) * static_cast<std::size_t>(aw)];
        std::uint8_t* out_u = row_u_.data();
        std::uint8_t* out_v = row_v_.data();
        for (const Run& run : column_runs_) {
            YuvColour a = colours[source[run.tap.first]];
            if (run.tap.next_weight) {
                YuvColour b = colours[source[run.tap.first + 1]];
                unsigned w = run.tap.next_weight;
                a = {blend(a.y, b.y, w), blend(a.u, b.u, w), blend(a.v, b.v, w)};
            }
            auto count = static_cast<std::size_t>(run.count);
            std::memset(out_y, a.y, count);
            std::memset(out_u, a.u, count);
            std::memset(out_v, a.v, count);
            out_y += count;
            out_u += count;
            out_v += count;
        }
        std::uint8_t* half_u = &rows_u_[static_cast<std::size_t>(y) * static_cast<std::size_t>(half)];
        std::uint8_t* half_v = &rows_v_[static_cast<std::size_t>(y) * static_cast<std::size_t>(half)];
        for (int x = 0; x < half; ++x) {
            half_u[x] = static_cast<std::uint8_t>((row_u_[2 * x] + row_u_[2 * x + 1] + 1) / 2);
            half_v[x] = static_cast<std::uint8_t>((row_v_[2 * x] + row_v_[2 * x + 1] + 1) / 2);
        }
    }

    // Every frame row from one or two of them; a chroma row is the mean of its two frame rows.
    for (int r = 0; r < area_.height; ++r) {
        SharpScaler::Tap tap = rows_[static_cast<std::size_t>(r)];
        const std::uint8_t* first = &rows_y_[static_cast<std::size_t>(tap.first) * static_cast<std::size_t>(aw)];
        blend_rows(first, first + aw, tap.next_weight,
                   planes.data[0] + static_cast<std::ptrdiff_t>(area_.y + r) * planes.pitch[0] + area_.x, aw);
    }
    const std::vector<std::uint8_t>* chroma_rows[2] = {&rows_u_, &rows_v_};
    std::uint8_t* upper = chroma_pair_.data();
    std::uint8_t* lower = upper + half;
    for (int p = 0; p < 2; ++p) {
        const std::vector<std::uint8_t>& rows = *chroma_rows[p];
        for (int r = 0; r < area_.height / 2; ++r) {
            std::uint8_t* out = planes.data[p + 1] + static_cast<std::ptrdiff_t>(area_.y / 2 + r) * planes.pitch[p + 1] + area_.x / 2;
            for (int k = 0; k < 2; ++k) {
                SharpScaler::Tap tap = rows_[static_cast<std::size_t>(2 * r + k)];
                const std::uint8_t* first = &rows[static_cast<std::size_t>(tap.first) * static_cast<std::size_t>(half)];
                blend_rows(first, first + half, tap.next_weight, k ? lower : upper, half);
            }
            for (int i = 0; i < half; ++i)
                out[i] = static_cast<std::uint8_t>((upper[i] + lower[i] + 1) / 2);
        }
    }
}

}  // namespace sndshow
