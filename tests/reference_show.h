// An independent model of what the show puts on the screen, written from first principles for
// the tests to compare against: floating-point square roots for the circles, the generator
// computed directly, and the three phases as a state machine over the samples.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/machine/vga.h"

namespace sndshow::testing {

// Feeds sound samples one at a time through take() and keeps the video window and palette the show
// should have after each. A rise of more than 80 over the previous sample moves the slides on,
// then the circles, then the palette noise, and so back to slide 0. Drawing goes into a 64 KB
// window of which screen() copies only the visible start; colours collect in table_ and appear
// once copied to dac_.
class ReferenceShow {
public:
    // pictures[n] holds the bytes of n.BMP, at least 65,078 of them.
    ReferenceShow(std::vector<std::vector<std::uint8_t>> pictures, std::uint16_t seed)
        : pictures_(std::move(pictures)), random_(seed)
    {
        gradient();
        load_picture(0);
    }

    void take(std::uint8_t s)
    {
        // Strictly more than 80, and only upwards: 0 to 81 triggers, 0 to 80 does not. previous_
        // is kept up to date in every phase, so the comparison also spans a change of phase.
        bool trigger = int(s) - int(previous_) > 80;
        switch (phase_) {
        case Phase::slides:
            previous_ = s;
            if (trigger) {
                // Nine triggers bring slides 1 to 9; the tenth starts the circles on an empty
                // window.
                if (++digit_ == 10) {
                    window_.fill(0);
                    gradient();
                    phase_ = Phase::circles;
                    triggers_ = 0;
                } else {
                    load_picture(digit_);
                }
            }
            break;
        case Phase::circles:
            circles(s);
            previous_ = s;
            if (trigger && ++triggers_ == 10) {
                phase_ = Phase::noise;
                pass_ = 0;
                k_ = 3;
            }
            break;
        case Phase::noise:
            circles(s);
            table_[k_] = s % 64;
            previous_ = s;
            // An undisturbed pass takes 762 samples, entries 3 to 764, so colours 0 and 255 keep
            // their values. A trigger ends the pass early, and the entries not reached are
            // uploaded as they were.
            if (trigger || k_ == 764) {
                dac_ = table_;
                k_ = 3;
                if (++pass_ == 10) {
                    phase_ = Phase::slides;
                    digit_ = 0;
                    load_picture(0);
                }
            } else {
                ++k_;
            }
            break;
        }
    }

    // How many pictures have been loaded so far, the first one included.
    int pictures_loaded() const { return loads_; }

    Screen screen() const
    {
        Screen screen;
        std::copy_n(window_.begin(), screen_pixels, screen.pixels.begin());
        screen.dac = dac_;
        return screen;
    }

private:
    enum class Phase { slides, circles, noise };

    void gradient()
    {
        for (int i = 0; i < 64; ++i) {
            auto set = [&](int entry, int r, int g, int b) {
                table_[entry * 3] = std::uint8_t(r), table_[entry * 3 + 1] = std::uint8_t(g), table_[entry * 3 + 2] = std::uint8_t(b);
            };
            set(i, i, 0, 0);
            set(64 + i, 0, 0, i);
            set(128 + i, 0, i, 0);
            set(192 + i, i, i, 0);
        }
        dac_ = table_;
    }

    // Colours start at byte 54 as blue, green, red and a spare byte; pixels follow at 54 + 256 * 4
    // = 1078, bottom row first.
    void load_picture(int n)
    {
        ++loads_;
        const auto& bmp = pictures_[n];
        for (int e = 0; e < 256; ++e) {
            table_[e * 3 + 0] = bmp[54 + e * 4 + 2] / 4;
            table_[e * 3 + 1] = bmp[54 + e * 4 + 1] / 4;
            table_[e * 3 + 2] = bmp[54 + e * 4 + 0] / 4;
        }
        dac_ = table_;
        for (int file_row = 0; file_row < 200; ++file_row)
            for (int x = 0; x < 320; ++x)
                window_[(199 - file_row) * 320 + x] = bmp[1078 + file_row * 320 + x];
    }

    int random()
    {
        // The state wraps modulo 2^32. From seed 0 the first two results are 0 and 346, giving
        // radii 0 and 1.
        random_ = random_ * 22695477u + 1u;
        return int((random_ >> 16) & 0x7FFF);
    }

    // In C++ the remainder keeps the sign, so 65536 is added before the second one: (160, -28) is
    // -8800, which lands at 56736.
    void plot(int x, int y, std::uint8_t colour) { window_[std::size_t(((y * 320 + x) % 65536 + 65536) % 65536)] = colour; }

    void circle(int radius, std::uint8_t colour)
    {
        // Stops short of -radius: the leftmost point is left out, and radius 0 draws nothing.
        for (int i = radius; i > -radius; --i) {
            int h = int(std::floor(std::sqrt(double(radius * radius - i * i))));
            plot(160 + i, 100 - h, colour);
            plot(160 + i, 100 + h, colour);
        }
    }

    // The order counts: later circles paint over earlier ones, and the first random number belongs
    // to the circle in colour 0.
    void circles(std::uint8_t s)
    {
        circle(128 - s % 128, s);
        circle(random() / 256, 0);
        circle(random() / 256, 255);
    }

    std::vector<std::vector<std::uint8_t>> pictures_;
    std::uint32_t random_;
    std::array<std::uint8_t, 65536> window_{};
    std::array<std::uint8_t, dac_bytes> table_{};
    std::array<std::uint8_t, dac_bytes> dac_{};
    std::uint8_t previous_ = 0;
    Phase phase_ = Phase::slides;
    int digit_ = 0, triggers_ = 0, pass_ = 0, k_ = 3;
    int loads_ = 0;
};

}  // namespace sndshow::testing
