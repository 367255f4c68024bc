/*
 * Checks the sound card procedures at the level of single port accesses. Where a hand-made card is
 * needed, the test attaches a RecordingDevice whose lambda plays the card, calls dsp_reset or
 * take_sample, and compares the result with the recorded accesses. The last two tests use the card
 * modelled by the machine instead, fed by a SteadyInput. base_port outlives a test, so a test that
 * changes it puts 0x220 back, the base that the other tests count on.
 */
#include <gtest/gtest.h>

#include "sound/sound_board.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

struct PortCase {
    std::uint16_t base;
    std::uint16_t reset, read_data, write, read_status;
};

// Only the low byte of base plus offset changes and the high byte stays: 0x2F8 + 0xA is 0x302,
// which must come out as 0x202, and 0xFFFF + 6 must come out as 0xFF05.
TEST(SoundBoard, PortsWrapWithinTheBasePage)
{
    const PortCase cases[] = {
        {0x220, 0x226, 0x22A, 0x22C, 0x22E},
        {0x240, 0x246, 0x24A, 0x24C, 0x24E},
        {0x2F1, 0x2F7, 0x2FB, 0x2FD, 0x2FF},
        {0x2F8, 0x2FE, 0x202, 0x204, 0x206},
        {0xFFFF, 0xFF05, 0xFF09, 0xFF0B, 0xFF0D},
    };
    for (const PortCase& c : cases) {
        base_port = c.base;
        EXPECT_EQ(dsp_port(0x6), c.reset) << std::hex << c.base;
        EXPECT_EQ(dsp_port(0xA), c.read_data) << std::hex << c.base;
        EXPECT_EQ(dsp_port(0xC), c.write) << std::hex << c.base;
        EXPECT_EQ(dsp_port(0xE), c.read_status) << std::hex << c.base;
    }
    base_port = 0x220;
}

TEST(SoundBoard, ResetPulsesThenPollsTheWrappedPortsOfItsPage)
{
    TestMachine test;
    int polls = 0;
    RecordingDevice card([&](std::uint16_t port) -> std::uint8_t {
        // The status port shows bit 7 on the third poll only, so the expected list holds two empty
        // polls before the data read.
        if (port == 0x206)
            return ++polls == 3 ? 0x80 : 0x00;
        return port == 0x202 ? 0xAA : 0xFF;
    });
    // The device covers the whole page 0x200 to 0x2FF, so accesses on both sides of the wrap are
    // recorded: 0x2FE as well as 0x202 and 0x206.
    test.machine.bus.attach(card, 0x200, 256);
    base_port = 0x2F8;
    EXPECT_EQ(dsp_reset(), 255);
    base_port = 0x220;

    std::vector<PortAccess> expected = {
        {true, 0x2FE, 1}, {true, 0x2FE, 0}, {false, 0x206, 0}, {false, 0x206, 0}, {false, 0x206, 0x80}, {false, 0x202, 0xAA}};
    EXPECT_EQ(card.accesses, expected);
}

TEST(SoundBoard, ResetGivesUpAfter65536Polls)
{
    struct Case {
        const char* what;
        std::uint8_t status;
        std::size_t data_reads;
    };
    // A silent port never shows bit 7; an open bus shows it on every poll but never hands 0xAA.
    for (Case c : {Case{"status never set", 0x00, 0}, Case{"0xFF everywhere", 0xFF, 65536}}) {
        TestMachine test;
        RecordingDevice card([&](std::uint16_t port) -> std::uint8_t { return port == 0x22E ? c.status : 0xFF; });
        test.machine.bus.attach(card, 0x220, 16);
        EXPECT_EQ(dsp_reset(), 0) << c.what;
        EXPECT_EQ(card.reads_of(0x22E), 65536u) << c.what;
        EXPECT_EQ(card.reads_of(0x22A), c.data_reads) << c.what;
    }
}

TEST(SoundBoard, NoDeviceAtAllReadsOpenBusAndFindsNoCard)
{
    TestMachine test;
    EXPECT_EQ(dsp_reset(), 0);
}

TEST(SoundBoard, OtherBytesBeforeTheAnswerAreDroppedWithinThePollLimit)
{
    // The answer arrives on poll `answer_poll`; every earlier poll hands some other byte.
    for (std::uint32_t answer_poll : {2u, 1000u, 65536u, 65537u}) {
        TestMachine test;
        std::uint32_t data_reads = 0;
        RecordingDevice card([&](std::uint16_t port) -> std::uint8_t {
            if (port == 0x22E)
                return 0x80;
            // The remainder runs from 0 to 0xA9, so a filler byte can never be taken for the
            // answer 0xAA. Poll 65537 lies one past the limit and must give 0.
            return ++data_reads == answer_poll ? 0xAA : static_cast<std::uint8_t>(data_reads % 0xAA);
        });
        test.machine.bus.attach(card, 0x220, 16);
        EXPECT_EQ(dsp_reset(), answer_poll <= 65536 ? 255 : 0) << answer_poll;
    }
}

TEST(SoundBoard, EverySampleIsAFreshDirectAdcCommand)
{
    TestMachine test;
    // The counters run on through both samples. Three write polls and two read polls complete one
    // cycle each, so the second call meets the same sequence as the first.
    int write_status_polls = 0, read_status_polls = 0;
    RecordingDevice card([&](std::uint16_t port) -> std::uint8_t {
        switch (port) {
        case 0x22C: return ++write_status_polls % 3 == 0 ? 0x7F : 0xFF;  // busy twice, then free
        case 0x22E: return ++read_status_polls % 2 == 0 ? 0x80 : 0x00;
        case 0x22A: return 0x42;
        default: return 0xFF;
        }
    });
    test.machine.bus.attach(card, 0x220, 16);
    EXPECT_EQ(take_sample(), 0x42);
    EXPECT_EQ(take_sample(), 0x42);
    std::vector<PortAccess> one_sample = {{false, 0x22C, 0xFF}, {false, 0x22C, 0xFF}, {false, 0x22C, 0x7F},
                                          {true, 0x22C, 0x20},  {false, 0x22E, 0x00}, {false, 0x22E, 0x80},
                                          {false, 0x22A, 0x42}};
    std::vector<PortAccess> expected = one_sample;
    expected.insert(expected.end(), one_sample.begin(), one_sample.end());
    EXPECT_EQ(card.accesses, expected);
}

TEST(SoundBoard, TheModelledCardAnswersAndConvertsItsInput)
{
    // The converted byte is 128 plus the level's high byte: -0x4000 / 256 is -64, which gives 64,
    // or 0x40.
    SteadyInput input(-0x4000);  // a quarter below silence
    TestMachine test(&input);
    EXPECT_EQ(dsp_reset(), 255);
    EXPECT_EQ(take_sample(), 0x40);
    // One conversion takes 1/2000 s of show time.
    EXPECT_EQ(test.clock.now(), 500'000);
}

TEST(SoundBoard, TheModelledCardAnswersOnlyAtItsJumperedBase)
{
    SteadyInput input(0);
    MachineSettings settings;
    settings.card.base = 0x240;
    TestMachine test(&input, settings);
    base_port = 0x220;
    EXPECT_EQ(dsp_reset(), 0);
    base_port = 0x240;
    EXPECT_EQ(dsp_reset(), 255);
    EXPECT_EQ(take_sample(), 128);
    base_port = 0x220;
}

}  // namespace
}  // namespace sndshow::testing
