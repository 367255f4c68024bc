// The cost of one sample in each phase of the show: through the seam on a headless machine,
// beside the same work done by a local copy of the show's steps on plain memory. The summary
// after the run gives what the seam and its devices add.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/inputs/demo_beat.h"
#include "host/inputs/sampled_input.h"
#include "host/program/show_run.h"
#include "pc/pc.h"
#include "screen/circles.h"
#include "screen/palette.h"
#include "screen/random.h"
#include "screen/video.h"
#include "show/show.h"
#include "sound/sound_board.h"

namespace sndshow::bench {
namespace {

constexpr int default_rate = 2000;
constexpr std::int16_t steady_level = 0x1000;  // sample 144: never a trigger after the first
// Three bytes make one colour, so a pass from 3 up to 765 leaves colours 0 and 255 as they are and
// takes 765 - 3 = 762 samples when no trigger cuts it short.
constexpr int first_noise_byte = 3;
constexpr int end_of_noise_bytes = 765;

// Built on the first call and kept until the program ends, so BarePc may hold a plain pointer to
// it and making the beat is paid for once.
const SampledSound& demo_beat()
{
    static const SampledSound beat = make_demo_beat();
    return beat;
}

// What the card hears: a steady level, or the demo beat played in a loop.
enum class InputKind { steady, sampled };

// The show on a headless machine, ready to sample: card found, tables built, graphics mode on.
class SeamPc {
public:
    explicit SeamPc(InputKind kind, bool automatic_gain = false)
    {
        // The sampled input must loop: the library picks the number of iterations, and at 2000
        // conversions a second a million samples already take 500 s of show time.
        if (kind == InputKind::steady)
            input_ = std::make_unique<SteadyInput>(steady_level);
        else
            input_ = std::make_unique<SampledInput>(demo_beat(), true);
        MachineSettings settings;
        settings.card.conversions_per_second = default_rate;
        // An empty gain leaves it to the mixer; otherwise the gain in the default settings stays
        // fixed.
        if (automatic_gain)
            settings.card.gain_db.reset();
        ShowSetup setup;
        setup.input = input_.get();
        setup.settings = settings;
        show_ = std::make_unique<ShowRun>(clock_, console_, std::move(setup));
        scope_ = std::make_unique<SeamScope>(show_->machine());
        // These procedures take no machine as an argument, so the scope has to be in place before
        // the first of them. Any answer but 255 ends the program, since costs measured without a
        // working card would mean nothing.
        if (dsp_reset() != 255)
            std::abort();
        build_tables();
        set_graphics_mode();
        build_gradient_palette();
        // BarePc's generator starts from 1 as well, and a fixed seed gives each run the same
        // sequence of circles.
        seed_random(1);
    }

private:
    // Gives one level whatever the time and has no end, so that reading the sound costs next to
    // nothing and the rest of the sampling path dominates.
    class SteadyInput final : public SoundInput {
    public:
        explicit SteadyInput(std::int16_t level) : level_(level) {}
        std::int16_t level_at(Nanoseconds) override { return level_; }
        std::optional<Nanoseconds> length() const override { return std::nullopt; }

    private:
        std::int16_t level_;
    };

    // The order of these members matters: they are destroyed from the last to the first, so the
    // scope goes before the show whose machine it was given, and the show before the input it has
    // a raw pointer to.
    SimulatedClock clock_;
    Console console_{stdout, stderr, ""};
    std::unique_ptr<SoundInput> input_;
    std::unique_ptr<ShowRun> show_;
    std::unique_ptr<SeamScope> scope_;
};

// The same steps on plain memory: a byte for the keyboard, a 65,536-byte window, a palette and
// a DAC, the input read at the show time of each conversion, and local copies of the show's
// tables, random generator, circle drawing and trigger test.
class BarePc {
public:
    explicit BarePc(InputKind kind) : sound_(kind == InputKind::sampled ? &demo_beat() : nullptr)
    {
        for (std::uint16_t n = 0; n < 256; ++n)
            squares_[n] = static_cast<std::uint16_t>(n * n);
        // Whole square roots, rounded down, without a square root call. The root never has to grow
        // by more than one from one entry to the next: it stays 1 for entries 1 to 3, becomes 2 at
        // entry 4 and ends at 128 for entry 16,384.
        std::uint16_t root = 0;
        for (std::uint16_t i = 0; i < roots_.size(); ++i) {
            if (static_cast<std::uint16_t>(root + 1) * static_cast<std::uint16_t>(root + 1) <= i)
                ++root;
            roots_[i] = static_cast<std::uint8_t>(root);
        }
    }

    void quit_check()
    {
        if (keyboard == 1)
            std::abort();
    }

    std::uint8_t take_sample()
    {
        std::int16_t level = steady_level;
        // The remainder starts the beat again at its end, as the looping input does on the other
        // side.
        if (sound_)
            level = sound_->samples[sound_->index_at(now_) % sound_->samples.size()];
        now_ += conversion_time_;
        // Turns a signed 16-bit level into an unsigned 8-bit sample with silence in the middle:
        // -32768 gives 0, 0 gives 128, 0x1000 gives 16 + 128 = 144 and 32767 gives 255.
        return static_cast<std::uint8_t>((level >> 8) + 128);
    }

    static bool is_trigger(std::uint8_t sample, std::uint8_t previous)
    {
        // Only a rise counts, and it must be more than 80: from 100 to 180 is no trigger, from 100
        // to 181 is one. A fall gives a negative difference, which the signed type keeps below the
        // threshold.
        return static_cast<std::int16_t>(sample - previous) > 80;
    }

    void put_pixel(std::int16_t x, std::int16_t y, std::uint8_t colour)
    {
        // The offset is cut to 16 bits, so a circle taller than the screen wraps within the window
        // instead of leaving the array: x = 160, y = -12 gives -3840 + 160, which wraps to 61,856.
        window[static_cast<std::uint16_t>(static_cast<std::uint16_t>(y) * 320 + static_cast<std::uint16_t>(x))] = colour;
    }

    // Walks the columns from right to left and sets a pixel above and one below the centre (160,
    // 100) in each, 4 x radius writes in all; radius 0 draws nothing. The radius must lie between
    // 0 and 128, or the lookup runs past the end of roots_.
    void draw_circle(std::int16_t radius, std::uint8_t colour)
    {
        for (std::int16_t i = radius; i > -radius; --i) {
            auto distance = static_cast<std::uint16_t>(i < 0 ? -i : i);
            // The distance never exceeds the radius, so the difference is not negative. Its
            // largest value, 128 * 128 - 0 = 16,384, is the last entry of the table.
            std::uint8_t height = roots_[squares_[radius] - squares_[distance]];
            put_pixel(static_cast<std::int16_t>(160 + i), static_cast<std::int16_t>(100 - height), colour);
            put_pixel(static_cast<std::int16_t>(160 + i), static_cast<std::int16_t>(100 + height), colour);
        }
    }

    std::uint16_t next_random()
    {
        // Unsigned 32-bit arithmetic wraps by definition, which the generator relies on. From 1
        // the state becomes 22,695,478, and its upper half gives 346.
        random_ = random_ * 22695477u + 1u;
        return static_cast<std::uint16_t>((random_ >> 16) & 0x7FFF);
    }

    void draw_sample_circles(std::uint8_t sample)
    {
        // The radius runs from 128 down to 1: sample 144 gives 128 - 16 = 112, thus 448 pixel
        // writes. The two random radii are 15-bit numbers divided by 256, so 0 to 127, and all
        // three stay within the tables.
        draw_circle(static_cast<std::int16_t>(128 - sample % 128), sample);
        draw_circle(static_cast<std::int16_t>(next_random() / 256), 0);
        draw_circle(static_cast<std::int16_t>(next_random() / 256), 255);
    }

    void upload_palette()
    {
        // The VGA's DAC keeps six bits of each colour component, so the upper two are dropped
        // here.
        for (std::size_t i = 0; i < palette.size(); ++i)
            dac[i] = palette[i] & 0x3F;
    }

    std::uint8_t keyboard = 0;
    std::array<std::uint8_t, 65536> window{};
    std::array<std::uint8_t, 768> palette{};
    std::array<std::uint8_t, 768> dac{};

private:
    const SampledSound* sound_;
    Nanoseconds now_ = 0;
    Nanoseconds conversion_time_ = nanoseconds_per_second / default_rate;
    std::uint32_t random_ = 1;
    std::array<std::uint16_t, 256> squares_{};
    std::array<std::uint8_t, 128 * 128 + 1> roots_{};
};

// The show's own procedures, reaching the machine through the seam.
struct ShowSteps {
    // The leading :: is needed in these wrappers: without it each name would find the member
    // itself, which would call itself without end.
    static void quit_check() { ::quit_check(); }
    static std::uint8_t take_sample() { return ::take_sample(); }
    static bool is_trigger(std::uint8_t sample, std::uint8_t previous) { return ::is_trigger(sample, previous); }
    static void draw_sample_circles(std::uint8_t sample) { ::draw_sample_circles(sample); }
    static void write_palette(int k, std::uint8_t value) { palette_table[k] = value; }
    static void upload_palette() { ::upload_palette(); }
};

struct BareSteps {
    // A reference, so that the copies made when the steps are passed by value all work on the one
    // BarePc.
    BarePc& pc;
    void quit_check() { pc.quit_check(); }
    std::uint8_t take_sample() { return pc.take_sample(); }
    bool is_trigger(std::uint8_t sample, std::uint8_t previous) { return BarePc::is_trigger(sample, previous); }
    void draw_sample_circles(std::uint8_t sample) { pc.draw_sample_circles(sample); }
    void write_palette(int k, std::uint8_t value) { pc.palette[k] = value; }
    void upload_palette() { pc.upload_palette(); }
};

// One sampling step of each phase, as the show cycle takes it. A trigger only counts here: the
// slide it would load and the phase it would end are not the cost of a sample.
template <bool draws_circles, typename Steps>
void trigger_counting_phase(benchmark::State& state, Steps steps)
{
    // The first sample is compared with 0, so the steady input's 144 counts as one trigger at the
    // start and none after that.
    std::uint8_t previous = 0;
    std::int64_t triggers = 0;
    for (auto _ : state) {
        steps.quit_check();
        std::uint8_t sample = steps.take_sample();
        // Decided at compile time, so the slides' loop carries no test for the circles that would
        // add to its cost.
        if constexpr (draws_circles)
            steps.draw_sample_circles(sample);
        triggers += steps.is_trigger(sample, previous);
        previous = sample;
        // Makes the compiler finish its writes to memory in each iteration; otherwise it could
        // drop pixels that a later sample overwrites.
        benchmark::ClobberMemory();
    }
    // Uses the count, without which the trigger test could be removed as dead code.
    benchmark::DoNotOptimize(triggers);
    state.SetItemsProcessed(state.iterations());
}

// Fixes the flag, which leaves a template on the steps alone whose instances fit the Phase
// parameter of the functions below.
template <typename Steps>
void slide_phase(benchmark::State& state, Steps steps)
{
    trigger_counting_phase<false>(state, steps);
}

template <typename Steps>
void circle_phase(benchmark::State& state, Steps steps)
{
    trigger_counting_phase<true>(state, steps);
}

// A pass ends at a trigger or at the end of the table, with one upload of the palette.
template <typename Steps>
void palette_noise_phase(benchmark::State& state, Steps steps)
{
    std::uint8_t previous = 0;
    int k = first_noise_byte;
    std::int64_t passes = 0;
    for (auto _ : state) {
        steps.quit_check();
        std::uint8_t sample = steps.take_sample();
        steps.draw_sample_circles(sample);
        steps.write_palette(k, static_cast<std::uint8_t>(sample % 64));
        bool trigger = steps.is_trigger(sample, previous);
        previous = sample;
        // A trigger skips the increment, as the next pass starts from the first byte anyway. With
        // the steady input the first pass ends after one sample and the later ones after 762, so
        // the upload's cost is spread thinly over the samples.
        if (trigger || ++k == end_of_noise_bytes) {
            steps.upload_palette();
            k = first_noise_byte;
            ++passes;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(passes);
    state.SetItemsProcessed(state.iterations());
}

template <void (*Phase)(benchmark::State&, ShowSteps)>
void through_seam(benchmark::State& state, InputKind kind)
{
    // Made anew for each call and before the phase's loop starts the timer, so finding the card
    // and building the tables are not in the result.
    SeamPc pc(kind);
    Phase(state, ShowSteps{});
}

// The same, with the mixer setting the gain (the program's default).
template <void (*Phase)(benchmark::State&, ShowSteps)>
void through_seam_with_automatic_gain(benchmark::State& state, InputKind kind)
{
    SeamPc pc(kind, true);
    Phase(state, ShowSteps{});
}

template <void (*Phase)(benchmark::State&, BareSteps)>
void on_bare_memory(benchmark::State& state, InputKind kind)
{
    auto pc = std::make_unique<BarePc>(kind);
    // Lets the address escape, so the compiler must assume that ClobberMemory reads and changes
    // the object: the keyboard byte is loaded again for each sample, and the window, palette and
    // DAC are really written.
    benchmark::DoNotOptimize(pc.get());
    Phase(state, BareSteps{*pc});
}

// Names have the form PHASE/KIND/INPUT, which OverheadReporter takes apart to find what to
// compare; a new name must keep to it to appear in the summary. Only the slides are run with the
// automatic gain.
void register_all()
{
    struct Input {
        const char* name;
        InputKind kind;
    };
    const Input inputs[] = {{"steady", InputKind::steady}, {"sampled", InputKind::sampled}};
    auto add = [](const std::string& name, auto function, InputKind kind) {
        benchmark::RegisterBenchmark(name.c_str(), function, kind)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->MinWarmUpTime(0.1)
            ->MinTime(0.3);
    };
    for (const Input& input : inputs) {
        std::string suffix = std::string("/") + input.name;
        add("slides/seam" + suffix, through_seam<slide_phase<ShowSteps>>, input.kind);
        add("slides/bare" + suffix, on_bare_memory<slide_phase<BareSteps>>, input.kind);
        add("slides/seam_auto" + suffix, through_seam_with_automatic_gain<slide_phase<ShowSteps>>, input.kind);
        add("circles/seam" + suffix, through_seam<circle_phase<ShowSteps>>, input.kind);
        add("circles/bare" + suffix, on_bare_memory<circle_phase<BareSteps>>, input.kind);
        add("palette_noise/seam" + suffix, through_seam<palette_noise_phase<ShowSteps>>, input.kind);
        add("palette_noise/bare" + suffix, on_bare_memory<palette_noise_phase<BareSteps>>, input.kind);
    }
}

// Prints the usual table, then what the seam adds to each phase (medians where there are
// repetitions).
class OverheadReporter final : public benchmark::ConsoleReporter {
public:
    OverheadReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A repeated benchmark is represented by its median alone; a single run counts only
            // where there are no repetitions to take a median of.
            bool wanted = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
            // The function name is the name as registered, without the repetition and time
            // settings that the library appends to the printed one. One iteration is one sample,
            // so the time per iteration is the time per sample.
            if (wanted && !run.error_occurred)
                nanoseconds_[run.run_name.function_name] = run.GetAdjustedRealTime() * unit_in_nanoseconds(run.time_unit);
        }
    }

    void print_overheads() const
    {
        std::printf("\nOne sample, seam against bare memory (median ns):\n");
        std::printf("%-24s %12s %12s %10s\n", "phase/input", "seam ns", "bare ns", "seam adds");
        for_each_pair("/seam/", "/bare/", [](const std::string& what, double seam, double bare) {
            std::printf("%-24s %12.1f %12.1f %9.0f %%\n", what.c_str(), seam, bare, (seam / bare - 1.0) * 100.0);
        });
        std::printf("\nOne sample through the seam, the automatic gain against a fixed gain (median ns):\n");
        std::printf("%-24s %12s %12s %10s\n", "phase/input", "fixed ns", "auto ns", "auto adds");
        // The first time handed over belongs to the first kind asked for, here the automatic gain,
        // while the table prints the fixed gain first.
        for_each_pair("/seam_auto/", "/seam/", [](const std::string& what, double automatic, double fixed) {
            std::printf("%-24s %12.1f %12.1f %7.1f ns\n", what.c_str(), fixed, automatic, automatic - fixed);
        });
    }

private:
    // Each run named PHASE<kind>INPUT beside its PHASE<other>INPUT, as ("PHASE/INPUT", ns, other ns).
    template <class Print>
    void for_each_pair(const std::string& kind, const std::string& other, Print print) const
    {
        // "slides/seam/steady" splits around "/seam/" into "slides" and "steady", and is then
        // looked up as "slides/bare/steady". The slashes in the kind keep "/seam/" from matching
        // "/seam_auto/".
        for (const auto& [name, nanoseconds] : nanoseconds_) {
            auto at = name.find(kind);
            if (at == std::string::npos)
                continue;
            std::string phase = name.substr(0, at);
            std::string input = name.substr(at + kind.size());
            auto beside = nanoseconds_.find(phase + other + input);
            // A run whose partner is absent, for instance because a filter on the command line
            // left it out, gets no line.
            if (beside != nanoseconds_.end())
                print(phase + "/" + input, nanoseconds, beside->second);
        }
    }

    static double unit_in_nanoseconds(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1.0;
        }
    }

    std::map<std::string, double> nanoseconds_;
};

}  // namespace
}  // namespace sndshow::bench

int main(int argc, char** argv)
{
    // Takes the library's own options out of the arguments, so whatever remains is a mistake and
    // ends the program before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    sndshow::bench::register_all();
    sndshow::bench::OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, since the reporter gathers its times while the benchmarks report.
    reporter.print_overheads();
    benchmark::Shutdown();
    return 0;
}
