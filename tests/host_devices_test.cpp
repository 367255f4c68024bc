// The PC model's own devices, as the show relies on them.
#include <gtest/gtest.h>

#include <csignal>

#include "host/inputs/sampled_input.h"
#include "host/machine/console.h"
#include "pc/pc.h"
#include "show/show.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

TEST(Trigger, OnlyARiseOfMoreThan80Counts)
{
    struct Case {
        std::uint8_t previous, sample;
        bool trigger;
    };
    // The pairs sit on both sides of the limit: 100 to 180 is a rise of exactly 80 and does not
    // count, 100 to 181 does. Since a sample ends at 255, 174 is the highest previous value that
    // can still be followed by a trigger. The falls, such as 250 to 10, catch a comparison made on
    // the absolute difference.
    const Case cases[] = {{0, 81, true},    {0, 80, false},   {50, 100, false}, {100, 180, false}, {100, 181, true},
                          {250, 10, false}, {10, 250, true},  {0, 255, true},   {255, 0, false},   {174, 255, true},
                          {175, 255, false}, {128, 128, false}};
    // is_trigger takes the new sample first, the reverse of the order of the fields in Case.
    for (const Case& c : cases)
        EXPECT_EQ(is_trigger(c.sample, c.previous), c.trigger) << int(c.previous) << " then " << int(c.sample);
}

TEST(Keyboard, TheEndOfTheInputAndSignalsHoldEsc)
{
    {
        // An input of one sample at 1,000 a second: 1 ms long.
        SampledSound sound{.samples = {0}, .rate = 1000};
        SampledInput input(sound, false);
        TestMachine test(&input);
        // Port 0x60 gives the keyboard's scan code; 1 is the make code of Esc. The input still has
        // its one sample to play here, so no key is held.
        EXPECT_EQ(pc_in(0x60), 0);
        test.machine.timeline.advance_to(1'000'000);
        EXPECT_EQ(pc_in(0x60), 1);
    }
    TestMachine test;
    // This must come before the raise: by default SIGTERM would end the whole test process.
    hold_escape_on_signals(test.machine.keyboard);
    std::raise(SIGTERM);
    EXPECT_EQ(pc_in(0x60), 1);
    // The keyboard belongs to this test's machine, so the signals are released before it goes out
    // of scope.
    stop_holding_escape_on_signals();
}

TEST(SoundCardLevels, SilenceIs128AndGainClips)
{
    struct Case {
        double gain_db;
        std::int16_t level;
        std::uint8_t sample;
    };
    // At 0 dB the sample is 128 plus the level divided by 256, rounded down: 0x1280 gives 128 + 18
    // = 0x92, and -1 gives 127, not 128. 6.0206 dB doubles the level, so 0x2000 becomes 64 steps
    // above the middle, 192. 20 dB multiplies by ten, which takes the same level past the range,
    // and it stops at 255 or 0 instead of wrapping.
    const Case cases[] = {{0, 0, 128},      {0, -32768, 0},   {0, 32767, 255},  {0, 0x1280, 0x92}, {0, -1, 127},
                          {6.0206, 0x2000, 192}, {20, 0x2000, 255}, {20, -0x2000, 0}, {-20, 0x4000, 134}};
    for (const Case& c : cases) {
        SteadyInput input(0);
        SimulatedClock clock;
        Vga vga;
        Timeline timeline(clock, vga, nullptr);
        SoundCard card(timeline, input, {0x220, 2000, c.gain_db});
        EXPECT_EQ(card.to_sample(c.level), c.sample) << c.gain_db << " dB, level " << c.level;
    }
}

TEST(SoundCardLevels, AFileConversionTakesTheSampleAtItsCommandsMoment)
{
    SampledSound sound;
    sound.rate = 8000;
    // Each sample holds its own index, so the level read back tells which sample was taken.
    for (int i = 0; i < 8000; ++i)
        sound.samples.push_back(static_cast<std::int16_t>(i));
    SampledInput input(sound, false);
    // Conversion i at 2,000 a second reads sample floor(i * 8000 / 2000).
    for (int i : {0, 1, 7, 1999})
        EXPECT_EQ(input.level_at(i * 500'000LL), 4 * i);
    EXPECT_EQ(input.level_at(1'000'000'000), 0) << "silence after the end";
    EXPECT_EQ(input.length(), 1'000'000'000);
    // The sound lasts exactly one second, so 1.0005 s is conversion 1 of the second round and
    // reads sample 4 again. A looped input has no end, hence no length.
    SampledInput looped(sound, true);
    EXPECT_EQ(looped.level_at(1'000'500'000), 4);
    EXPECT_EQ(looped.length(), std::nullopt);
}

TEST(Vga, ModeSetLoadsTheBiosDefaultColours)
{
    Vga vga;
    vga.set_mode(Vga::graphics_mode);
    struct Case {
        int colour;
        std::uint8_t red, green, blue;
    };
    // DAC components have six bits, 0 to 63. Colour 6 is the exception among the low colours: its
    // green is 21, which makes it brown, not dark yellow.
    const Case cases[] = {{0, 0, 0, 0},      {1, 0, 0, 42},    {6, 42, 21, 0},   {15, 63, 63, 63}, {16, 0, 0, 0},
                          {31, 63, 63, 63},  {32, 0, 0, 63},   {40, 63, 0, 0},   {44, 63, 63, 0},  {48, 0, 63, 0},
                          {104, 0, 0, 28},   {176, 0, 0, 16},  {247, 11, 12, 16}, {248, 0, 0, 0}, {255, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(vga.dac()[c.colour * 3 + 0], c.red) << c.colour;
        EXPECT_EQ(vga.dac()[c.colour * 3 + 1], c.green) << c.colour;
        EXPECT_EQ(vga.dac()[c.colour * 3 + 2], c.blue) << c.colour;
    }
}

TEST(Vga, TheLastGraphicsScreenOutlivesTheReturnToText)
{
    Vga vga;
    EXPECT_FALSE(vga.last_graphics_screen());
    vga.set_mode(Vga::graphics_mode);
    vga.store(5, 9);
    vga.set_mode(Vga::text_mode);
    // A store made in text mode must not reach the kept screen, so pixel 5 still reads 9 below.
    vga.store(5, 1);
    ASSERT_TRUE(vga.last_graphics_screen());
    EXPECT_EQ(vga.last_graphics_screen()->pixels[5], 9);
}

TEST(Timeline, FramesFallEvery70thOfASecondInGraphicsModeOnly)
{
    struct Recorder final : FrameSink {
        std::vector<std::uint64_t> frames;
        void show_frame(std::uint64_t index, const Screen&) override { frames.push_back(index); }
    } recorder;
    SimulatedClock clock;
    Vga vga;
    Timeline timeline(clock, vga, &recorder);
    timeline.advance_to(Timeline::frame_time(3));
    EXPECT_TRUE(recorder.frames.empty()) << "text mode shows no frames";
    vga.set_mode(Vga::graphics_mode);
    // Frame 3 was due exactly at the moment the first advance stopped at, yet it is the first one
    // recorded here: an advance leaves a frame due at its very end for the next one. For the same
    // reason frame 70, due at one full second, is missing and 69 is the last.
    timeline.advance_to(nanoseconds_per_second);
    EXPECT_EQ(recorder.frames.front(), 3u);
    EXPECT_EQ(recorder.frames.back(), 69u);
    // A 70th of a second is 14,285,714.28... ns, and the frame time is rounded up to a whole
    // nanosecond.
    EXPECT_EQ(Timeline::frame_time(1), 14'285'715);
    EXPECT_EQ(Timeline::frame_time(70), nanoseconds_per_second);
}

TEST(ConsoleEncoding, ShiftJisBecomesTheLocalesEncodingWhereItCan)
{
    const std::string shift_jis = "\x83\x74\x83\x40\x83\x43\x83\x8B:0.BMP";
    struct Case {
        const char* encoding;
        std::string written;
    };
    // ASCII, under its name ANSI_X3.4-1968, and ISO-8859-1 have no katakana, so there the Shift
    // JIS bytes are expected unchanged.
    const Case cases[] = {{"UTF-8", "ファイル:0.BMP"},
                          {"ANSI_X3.4-1968", shift_jis},
                          {"SHIFT_JIS", shift_jis},
                          {"ISO-8859-1", shift_jis},
                          {"EUC-JP", "\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB:0.BMP"}};
    for (const Case& c : cases) {
        MemoryStream out, err;
        Console console(out.file(), err.file(), c.encoding);
        console.write(1, shift_jis);
        console.write(2, "Error 0\n");
        EXPECT_EQ(out.text(), c.written) << c.encoding;
        EXPECT_EQ(err.text(), "Error 0\n") << c.encoding;
    }
}

}  // namespace
}  // namespace sndshow::testing
