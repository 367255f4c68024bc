// The VGA as mode 13h uses it: the 65,536-byte window at A000h, the DAC of 256 colours with
// 6-bit components, and the mode. The screen is window bytes 0 to 63,999 seen through the DAC.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace sndshow {

inline constexpr int screen_columns = 320;
inline constexpr int screen_rows = 200;
inline constexpr int screen_pixels = screen_columns * screen_rows;
inline constexpr int dac_bytes = 256 * 3;

struct Screen {
    std::array<std::uint8_t, screen_pixels> pixels{};
    std::array<std::uint8_t, dac_bytes> dac{};  // red, green, blue per colour, 0 to 63

    bool operator==(const Screen&) const = default;
};

// A DAC component (0 to 63) as an 8-bit intensity, spreading 63 to 255 exactly.
constexpr std::uint8_t dac_to_8bit(std::uint8_t component)
{
    return static_cast<std::uint8_t>((component << 2) | (component >> 4));
}

class Vga {
public:
    static constexpr std::uint8_t graphics_mode = 0x13;
    static constexpr std::uint8_t text_mode = 0x03;

    Vga();

    // Mode 13h clears the window and loads the BIOS's default colours; leaving it keeps the last
    // graphics screen for a screenshot.
    void set_mode(std::uint8_t mode);
    bool in_graphics_mode() const { return mode_ == graphics_mode; }
    void load_dac(std::uint16_t first, std::uint16_t count, const std::uint8_t* rgb);
    void store(std::uint16_t offset, std::uint8_t value) { window_[offset] = value; }

    std::span<const std::uint8_t, 65536> window() const { return window_; }
    std::span<const std::uint8_t, dac_bytes> dac() const { return dac_; }
    void copy_screen(Screen& screen) const;
    // What graphics mode showed last: now, if the mode is still on.
    std::optional<Screen> last_graphics_screen() const;

private:
    std::uint8_t mode_ = text_mode;
    std::array<std::uint8_t, 65536> window_{};
    std::array<std::uint8_t, dac_bytes> dac_{};
    std::optional<Screen> left_graphics_;
};

}  // namespace sndshow
