#include <gtest/gtest.h>

#include "sound/sound_board.h"
#include "tests/fixtures.h"
#include "tests/test_machine.h"

namespace sndshow::testing {
namespace {

const std::string base_address_prefix =
    "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x7B\x81\x5B\x83\x68\x82\xCC\x83\x78\x81\x5B\x83\x58\x83\x41\x83\x68\x83\x8C"
    "\x83\x58\x82\xCC\x8E\x77\x92\xE8:";
const std::string wrong_length_prefix = base_address_prefix.substr(0, base_address_prefix.size() - 1) +
                                        "\x82\xAA\x8A\xD4\x88\xE1\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7:";
const std::string board_ready = "Sound Board INIT O.K.\n";
const std::string board_error = "Sound Board ERRROR(Can't INIT): Error 0\n";
const std::string cannot_open_0 =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42:0.BMP";

struct EntryRun {
    int status;
    std::string out, err;
    std::uint16_t base;
    std::size_t card_accesses;
};

// Runs the show's entry on a machine whose card is jumpered at card_base, with Esc held from
// the start so that a show that gets going ends at once. The folder has no pictures.
EntryRun run_entry(const std::vector<std::string>& arguments, std::uint16_t card_base = 0x220)
{
    TemporaryFolder folder;
    MemoryStream out, err;
    SimulatedClock clock;
    Console console(out.file(), err.file(), "");
    SteadyInput input(0);
    MachineSettings settings;
    settings.card.base = card_base;
    settings.folder = folder.path();
    ShowRun show(clock, console, {.input = &input, .settings = settings});
    Machine& machine = show.machine();
    machine.keyboard.hold_escape();
    // Counts what reaches the card's ports on its way there.
    struct CountingProxy final : PortDevice {
        explicit CountingProxy(SoundCard& c) : card(c) {}
        std::uint8_t read_port(std::uint16_t port) override { return ++accesses, card.read_port(port); }
        void write_port(std::uint16_t port, std::uint8_t value) override { ++accesses, card.write_port(port, value); }
        SoundCard& card;
        std::size_t accesses = 0;
    } proxy(*machine.card);
    machine.bus.attach(proxy, card_base, 16);

    int status = show.run(arguments);
    return {status, out.text(), err.text(), base_port, proxy.accesses};
}

TEST(Entry, TheArgumentSetsTheBaseAddress)
{
    struct Case {
        std::string argument;
        std::uint16_t base;
        std::string reported;
    };
    const Case cases[] = {{"220", 0x220, "220"}, {"330", 0x330, "330"}, {"2A0", 0x310, "310"}, {"000", 0, "0"}, {"240", 0x240, "240"}};
    for (const Case& c : cases) {
        EntryRun run = run_entry({c.argument}, c.base);
        EXPECT_EQ(run.base, c.base) << c.argument;
        // The card answers; the show starts and stops at 0.BMP, which the folder lacks.
        EXPECT_EQ(run.out, base_address_prefix + c.reported + "\n" + board_ready + cannot_open_0) << c.argument;
        EXPECT_EQ(run.err, "") << c.argument;
        EXPECT_EQ(run.status, 1) << c.argument;
    }
}

TEST(Entry, AnArgumentOfTheWrongLengthEndsTheProgramBeforeTheCard)
{
    for (std::string argument : {"22", "2200", "", "22 0"}) {
        EntryRun run = run_entry({argument});
        EXPECT_EQ(run.out, wrong_length_prefix + argument) << argument;
        EXPECT_EQ(run.err, "") << argument;
        EXPECT_EQ(run.status, 1) << argument;
        EXPECT_EQ(run.card_accesses, 0u) << argument;
    }
}

// Each run starts as a fresh load of the program: one before it at another address leaves
// nothing behind.
TEST(Entry, WithoutOneArgumentTheCardIsSoughtAt220)
{
    for (std::vector<std::string> arguments : {std::vector<std::string>{}, {"330", "240"}}) {
        ASSERT_EQ(run_entry({"240"}, 0x240).base, 0x240);
        EntryRun run = run_entry(arguments);
        EXPECT_EQ(run.out, board_ready + cannot_open_0);
        EXPECT_EQ(run.base, 0x220);
        EXPECT_GT(run.card_accesses, 0u);
    }
}

TEST(Entry, NoCardAtTheBaseWritesTheErrorLineToStandardError)
{
    for (std::vector<std::string> arguments : {std::vector<std::string>{}, {"240"}}) {
        EntryRun run = run_entry(arguments, 0x330);
        EXPECT_EQ(run.out, arguments.empty() ? "" : base_address_prefix + "240\n");
        EXPECT_EQ(run.err, board_error);
        EXPECT_EQ(run.status, 1);
    }
}

}  // namespace
}  // namespace sndshow::testing
