// The ten demo pictures. Each is a pattern over a colour ramp of its own with the slide's number
// large in the middle. Everything is worked out in screen units, in which a pixel is 1 wide and
// 1.2 tall (the 320 x 200 mode fills a 4:3 screen), so that circles come out round. Nothing
// depends on the clock or on chance, so every run draws the same pictures.
#include "host/content/demo_slides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace sndshow {
namespace {

using std::numbers::pi;

constexpr double pixel_aspect = 1.2;  // a screen pixel's height over its width

// Colour table: 0..111 the pattern's ramp, 112..223 the same ramp in shadow, 224 the digit's
// outline, 240..255 its edge from outline to white.
constexpr int ramp_colours = 112;
constexpr int shadow_base = ramp_colours;
constexpr int outline_index = 224;
constexpr int edge_base = 240;

struct Point {
    double x, y;
};

// ---- the ten patterns, each giving a place on its ramp for a point on the screen ----

// A stretch of the ramp, `count` colours from `first`, and a place on it from 0 to 1. Patterns
// of several parts give each part its own stretch, so that dithering never mixes them.
struct Tone {
    int first, count;
    double t;
};

// Deterministic integer hash for stars, tiles and noise.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ h >> 15;
}

double value_noise(double x, double y, std::uint32_t seed)
{
    double fx = std::floor(x), fy = std::floor(y);
    double u = x - fx, v = y - fy;
    u = u * u * (3 - 2 * u), v = v * v * (3 - 2 * v);
    auto corner = [&](int dx, int dy) {
        return (hash(static_cast<std::uint32_t>(static_cast<int>(fx) + dx), static_cast<std::uint32_t>(static_cast<int>(fy) + dy), seed) &
                0xFFFF) / 65535.0;
    };
    double top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u;
    double bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u;
    return top + (bottom - top) * v;
}

// The whole ramp, cyclic: 0 and 1 are neighbours.
Tone wrap(double t)
{
    return {0, ramp_colours, (t - std::floor(t)) * ramp_colours / (ramp_colours - 1)};
}

Tone span(double t, int first = 0, int count = ramp_colours)
{
    return {first, count, std::clamp(t, 0.0, 1.0)};
}

// p: screen units from the centre; row, column: the pixel.
Tone pattern(int number, Point p, int column, int row)
{
    // The polar place, for the patterns that use it.
    auto r = [&] { return std::hypot(p.x, p.y); };
    auto angle = [&] { return std::atan2(p.y, p.x); };
    switch (number) {
    case 0: {  // plasma
        double v = std::sin(p.x / 23) + std::sin(p.y / 17 + std::sin(p.x / 41) * 2) + std::sin((p.x + p.y) / 29) +
                   std::sin(std::hypot(p.x + 60, p.y - 40) / 13);
        return wrap(v / 6);
    }
    case 1: {  // ripples from two stones
        double a = std::hypot(p.x + 75, p.y + 25), b = std::hypot(p.x - 85, p.y - 35);
        return span((std::sin(a / 7) + std::sin(b / 7) + 2) / 4);
    }
    case 2:  // spiral arms
        return wrap(angle() * 5 / (2 * pi) - std::log(r() + 8) * 1.6);
    case 3: {  // a sun over a grid floor at dusk
        constexpr double horizon = 40;
        if (p.y < horizon) {
            double sun = std::hypot(p.x, p.y + 20);
            bool stripe = p.y > 0 && std::fmod(p.y + 60, 12) < (p.y + 10) / 6;
            if (sun < 95 && !stripe)
                return span((p.y + 115) / 155, 64, 16);
            return span((p.y + 120) / (horizon + 120), 0, 64);
        }
        double depth = 60 / (p.y - horizon + 1);
        double across = p.x * depth / 40;
        double along = depth * 6;
        double line = std::min(std::abs(across - std::round(across)) / depth, std::abs(along - std::round(along)) / depth / 3);
        double glow = std::clamp(1 - line * 12, 0.0, 1.0) * std::clamp(1.6 - depth, 0.15, 1.0);
        return span(glow, 80, 32);
    }
    case 4: {  // northern lights over stars
        double centre = -30 + 25 * std::sin(p.x / 55) + 9 * std::sin(p.x / 17 + 1);
        double width = 32 + 12 * std::sin(p.x / 31);
        double fall = (p.y - centre) / width;
        double rays = 0.7 + 0.3 * std::sin(p.x / 3.5 + std::sin(p.x / 37) * 6);
        double curtain = std::exp(-fall * fall * (fall < 0 ? 0.5 : 6)) * rays * (0.65 + 0.35 * std::sin(p.x / 70 + 1));
        double sky = (p.y + 120) / 240 * 0.12;
        if (curtain < 0.1 && hash(static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row), 4) % 131 == 0)
            return {ramp_colours - 1, 1, 0};  // a star
        return span(std::max(sky, curtain * 0.95));
    }
    case 5: {  // sunburst
        double radius = r();
        bool ray = std::sin(angle() * 12 + radius / 90) > 0;
        return span(radius / 200, ray ? 56 : 0, 56);
    }
    case 6: {  // Truchet tiles of quarter circles
        constexpr double tile = 40;
        double gx = p.x + 160, gy = p.y + 120;
        int tx = static_cast<int>(gx / tile), ty = static_cast<int>(gy / tile);
        double u = gx - tx * tile, v = gy - ty * tile;
        if (hash(static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 6) & 1)
            u = tile - u;
        double d = std::min(std::abs(std::hypot(u, v) - tile / 2), std::abs(std::hypot(u - tile, v - tile) - tile / 2));
        constexpr double tube = 7;
        if (d < tube)
            return span(std::sqrt(1 - (d / tube) * (d / tube)), 56, 56);
        return span((gx + gy) / 560, 0, 56);
    }
    case 7: {  // lava lamp blobs
        constexpr std::array<std::array<double, 3>, 6> blobs{{
            {-110, -60, 38}, {-40, 50, 46}, {70, -70, 34}, {120, 40, 50}, {10, -10, 24}, {-130, 80, 30}}};
        double field = 0;
        for (auto [bx, by, radius] : blobs)
            field += radius * radius / ((p.x - bx) * (p.x - bx) + (p.y - by) * (p.y - by) + 1);
        if (field < 1)
            return span((p.y + 120) / 240 + field * 0.3, 0, 48);
        return span((field - 1) / 2.5, 48, 64);
    }
    case 8: {  // chequered tunnel
        double radius = r();
        double u = angle() / (2 * pi) * 16, v = 900 / (radius + 12);
        bool light = (static_cast<int>(std::floor(u)) + static_cast<int>(std::floor(v))) & 1;
        return span((radius - 8) / 190, light ? 56 : 0, 56);
    }
    default: {  // marble
        double turbulence = 0, scale = 1;
        for (int octave = 0; octave < 5; ++octave, scale *= 2)
            turbulence += value_noise(p.x * scale / 60 + 50, p.y * scale / 60 + 50, 9 + octave) / scale;
        double v = std::sin(p.x / 25 + p.y / 40 + turbulence * 7);
        return span(std::pow((v + 1) / 2, 0.6));
    }
    }
}

// ---- the ramps: a + b cos(2 pi (c t + d)) per component, or a list of stops ----

struct Cosine {
    std::array<double, 3> a, b, c, d;
};

SlideColour from_unit(double red, double green, double blue)
{
    auto level = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return {level(red), level(green), level(blue)};
}

SlideColour cosine(const Cosine& ramp, double t)
{
    double v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = ramp.a[i] + ramp.b[i] * std::cos(2 * pi * (ramp.c[i] * t + ramp.d[i]));
    return from_unit(v[0], v[1], v[2]);
}

struct Stop {
    double at;
    std::uint32_t rgb;
};

SlideColour stops(std::initializer_list<Stop> list, double t)
{
    const Stop* low = list.begin();
    for (const Stop* s = list.begin(); s != list.end(); ++s)
        if (s->at <= t)
            low = s;
    const Stop* high = low + 1 < list.end() ? low + 1 : low;
    double f = high->at > low->at ? (t - low->at) / (high->at - low->at) : 0;
    auto channel = [&](int shift) {
        double a = (low->rgb >> shift & 0xFF) / 255.0, b = (high->rgb >> shift & 0xFF) / 255.0;
        return a + (b - a) * f;
    };
    return from_unit(channel(16), channel(8), channel(0));
}

// Ramp colour n (0..111) of slide `number`.
SlideColour ramp_colour(int number, int n)
{
    double t = n / 111.0;
    auto part = [&](int first, int last) { return std::clamp((n - first) / static_cast<double>(last - first), 0.0, 1.0); };
    switch (number) {
    case 0: return cosine({{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {1, 1, 1}, {0.0, 0.33, 0.67}}, n / 112.0);
    case 1: return stops({{0, 0x02103A}, {0.45, 0x0A5C9E}, {0.75, 0x2FC4D8}, {1, 0xF0FFFF}}, t);
    case 2: return cosine({{0.6, 0.35, 0.5}, {0.4, 0.35, 0.4}, {1, 1, 1}, {0.0, 0.15, 0.25}}, n / 112.0);
    case 3:
        if (n < 64)
            return stops({{0, 0x0B0630}, {0.5, 0x5A1A7A}, {0.85, 0xE0457B}, {1, 0xFF9A5A}}, part(0, 63));
        if (n < 80)
            return stops({{0, 0xFFF27A}, {1, 0xFF3D7F}}, part(64, 79));
        return stops({{0, 0x12042A}, {0.6, 0x7A1FA2}, {1, 0x3FF6FF}}, part(80, 111));
    case 4: return stops({{0, 0x020814}, {0.12, 0x06162E}, {0.35, 0x0A6A5A}, {0.7, 0x38E08A}, {0.9, 0xC8FFB0}, {1, 0xFFFFFF}}, t);
    case 5:
        if (n < 56)
            return stops({{0, 0xFFF6B0}, {1, 0xE07A00}}, part(0, 55));
        return stops({{0, 0xFFB347}, {1, 0x8A1500}}, part(56, 111));
    case 6:
        if (n < 56)
            return stops({{0, 0x0B2E33}, {1, 0x1E6F73}}, part(0, 55));
        return stops({{0, 0x7A1E2C}, {0.6, 0xF06A4A}, {1, 0xFFE3C0}}, part(56, 111));
    case 7:
        if (n < 48)
            return stops({{0, 0x2A0A3A}, {1, 0x6A1A4A}}, part(0, 47));
        return stops({{0, 0xC0201A}, {0.5, 0xFF7A10}, {1, 0xFFF080}}, part(48, 111));
    case 8:
        if (n < 56)
            return stops({{0, 0x000000}, {1, 0x1A2A8A}}, part(0, 55));
        return stops({{0, 0x000000}, {0.4, 0x0A8A3A}, {1, 0xA0FF60}}, part(56, 111));
    default: return stops({{0, 0x14284A}, {0.25, 0x4A6A9A}, {0.6, 0xD8DCE4}, {1, 0xFBF8F0}}, t);
    }
}

// ---- the digit: strokes of a round-cornered hand, drawn by distance ----

// Digits in a box 60 wide and 100 tall around their centre, y down.
using Strokes = std::vector<std::vector<Point>>;

std::vector<Point> arc(double cx, double cy, double rx, double ry, double from_degrees, double to_degrees)
{
    std::vector<Point> points;
    int steps = std::max(4, static_cast<int>(std::abs(to_degrees - from_degrees) / 8));
    for (int i = 0; i <= steps; ++i) {
        double a = (from_degrees + (to_degrees - from_degrees) * i / steps) * pi / 180;
        points.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return points;
}

Strokes digit_strokes(int digit)
{
    switch (digit) {
    case 0: return {arc(0, 0, 28, 48, 0, 360)};
    case 1: return {{{-14, -34}, {2, -50}, {2, 50}}, {{-16, 50}, {20, 50}}};
    case 2: {
        auto top = arc(0, -24, 28, 26, 180, 400);
        top.push_back({-28, 50});
        top.push_back({30, 50});
        return {top};
    }
    case 3: return {arc(0, -26, 26, 24, 200, 450), arc(0, 24, 28, 26, -90, 160)};
    case 4: return {{{14, 50}, {14, -50}, {-30, 22}, {30, 22}}};
    case 5: {
        std::vector<Point> top{{26, -50}, {-22, -50}};
        auto bowl = arc(0, 20, 28, 28, 220, 510);
        top.insert(top.end(), bowl.begin(), bowl.end());
        return {top};
    }
    case 6: return {arc(0, 20, 28, 28, 0, 360), arc(22, 20, 50, 70, 180, 260)};
    case 7: return {{{-28, -50}, {28, -50}, {-6, 50}}};
    case 8: return {arc(0, -27, 23, 23, 0, 360), arc(0, 23, 28, 27, 0, 360)};
    default: {
        Strokes strokes = digit_strokes(6);
        for (auto& stroke : strokes)
            for (Point& point : stroke)
                point = {-point.x, -point.y};
        return strokes;
    }
    }
}

// From p to the nearest point of segment ab, as the two sides of a right angle.
Point offset_to_segment(Point p, Point a, Point b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double length2 = dx * dx + dy * dy;
    double along = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
    return {p.x - a.x - along * dx, p.y - a.y - along * dy};
}

// A stroke's segment, and the box around it.
struct Segment {
    Point a, b;
    double left, top, right, bottom;
};

// More than any digit has (an 8 has 90).
constexpr std::size_t max_segments = 128;

std::vector<Segment> segments_of(const Strokes& strokes)
{
    std::vector<Segment> segments;
    for (const auto& stroke : strokes)
        for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
            Point a = stroke[i], b = stroke[i + 1];
            segments.push_back({a, b, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
        }
    if (segments.size() > max_segments)
        throw std::logic_error("a demo digit of more segments than distance_to_strokes holds");
    return segments;
}

// The distance to the nearest segment where it is under `limit`; `limit` where it is not.
// Segments whose box is farther are passed by; squared distances pick among the others, and
// std::hypot measures only those that may be nearest (within rounding of the least), so the
// distance is the least of every segment's std::hypot.
double distance_to_strokes(const std::vector<Segment>& segments, Point p, double limit)
{
    constexpr double rounding = 1e-12;  // far wider than a few ulps of a squared distance
    std::array<Point, max_segments> offsets;  // of the segments near enough
    std::size_t count = 0;
    double least = limit * limit * (1 + rounding);
    for (const Segment& s : segments)
        if (p.x > s.left - limit && p.x < s.right + limit && p.y > s.top - limit && p.y < s.bottom + limit) {
            Point d = offset_to_segment(p, s.a, s.b);
            least = std::min(least, d.x * d.x + d.y * d.y);
            offsets[count++] = d;
        }
    if (least >= limit * limit * (1 + rounding))
        return limit;
    double nearest = limit;
    for (std::size_t i = 0; i < count; ++i) {
        Point d = offsets[i];
        if (d.x * d.x + d.y * d.y <= least * (1 + rounding))
            nearest = std::min(nearest, std::hypot(d.x, d.y));
    }
    return nearest;
}

// 4 x 4 ordered dither: spreads a ramp position's fraction over neighbouring pixels, so that the
// ramps show no bands.
constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

Point screen_point(int column, int row)
{
    return {column + 0.5 - slide_width / 2.0, (row + 0.5 - slide_height / 2.0) * pixel_aspect};
}

}  // namespace

Slide draw_demo_slide(int number)
{
    Slide slide;
    for (int n = 0; n < ramp_colours; ++n) {
        SlideColour c = ramp_colour(number, n);
        slide.colours[n] = c;
        auto dim = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 3 / 10); };
        slide.colours[shadow_base + n] = {dim(c.red), dim(c.green), dim(c.blue)};
    }
    const SlideColour outline{12, 10, 24};
    slide.colours[outline_index] = outline;
    for (int n = 0; n < 16; ++n) {
        auto mix = [&](std::uint8_t from) { return static_cast<std::uint8_t>(from + (255 - from) * n / 15); };
        slide.colours[edge_base + n] = {mix(outline.red), mix(outline.green), mix(outline.blue)};
    }

    // The digit: 120 screen units tall; strokes 10 units from their middle line, a dark outline
    // of 3.5 more, and a shadow down and to the right.
    constexpr double scale = 1.2, half_stroke = 10, outline_width = 3.5;
    constexpr Point shadow_offset{7, 7};
    Strokes strokes = digit_strokes(number);
    for (auto& stroke : strokes)
        for (Point& point : stroke)
            point = {point.x * scale, point.y * scale};
    const std::vector<Segment> segments = segments_of(strokes);

    for (int row = 0; row < slide_height; ++row)
        for (int column = 0; column < slide_width; ++column) {
            Point p = screen_point(column, row);
            Tone tone = pattern(number, p, column, row);
            double place = tone.t * (tone.count - 1) + (bayer[row & 3][column & 3] + 0.5) / 16 - 0.5;
            int index = tone.first + std::clamp(static_cast<int>(std::lround(place)), 0, tone.count - 1);

            bool near_digit = std::abs(p.x) < 36 + 30 && std::abs(p.y) < 60 + 30;
            if (near_digit) {
                // Beyond the outline's width only "farther" matters.
                double d = distance_to_strokes(segments, p, half_stroke + outline_width);
                double shadow = d < half_stroke + outline_width
                                    ? 0
                                    : distance_to_strokes(segments, {p.x - shadow_offset.x, p.y - shadow_offset.y},
                                                          half_stroke + outline_width);
                if (d < half_stroke + 0.5) {
                    // the last screen unit of the stroke blends into the outline
                    double white = std::clamp(half_stroke + 0.5 - d, 0.0, 1.0);
                    index = edge_base + static_cast<int>(std::lround(white * 15));
                } else if (d < half_stroke + outline_width) {
                    index = outline_index;
                } else if (shadow < half_stroke + outline_width) {
                    index += shadow_base;
                }
            }
            slide.pixels[static_cast<std::size_t>(row) * slide_width + column] = static_cast<std::uint8_t>(index);
        }
    return slide;
}

}  // namespace sndshow
