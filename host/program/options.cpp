/*
 * Turns the program's arguments into an Options value, or into an EarlyExit that carries an exit
 * status and a text to print. parse_options walks the arguments once through an ArgumentReader and
 * looks each option up in a table of handlers, which write into one shared Options and take their
 * values from that same reader. Value helpers throw UsageError for text they refuse, and the catch
 * in parse_options makes status 2 and a message of it. Rules that tie several options together are
 * checked after the last argument, so the order in which options are given does not matter to
 * them.
 */
#include "host/program/options.h"

#include "host/machine/automatic_gain.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <locale>
#include <map>
#include <sstream>
#include <utility>
#include <version>

#include "sndshow/version.h"

namespace sndshow {
namespace {

// The help text promises this status for a bad command line, so the two have to change together.
constexpr int usage_status = 2;

// Carries a refusal from any depth of the parsing up to parse_options. It does not derive from
// std::exception, so a handler for that type would not catch it. The message holds the reason
// alone; the program's name and the pointer to --help are added where it is caught.
struct UsageError {
    std::string message;
};

// Takes the text only if the whole of it is a number. from_chars stops at the first character that
// does not fit, so "12x" leaves stop short of end and gives none, as do a leading space, a plus
// sign, a value too large for Number and, for an unsigned Number, a minus sign. Base 16 takes no
// prefix: "220" is read, "0x220" stops at the x and is refused.
template <typename Number>
std::optional<Number> parse_number(const std::string& text, int base = 10)
{
    Number value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// As strict as parse_number about leftover characters. Both branches must accept the same texts,
// so a change to one needs its match in the other. from_chars also reads "inf" and "nan", hence
// the isfinite test: a NaN would slip through a caller's range check, since comparing it with
// either bound is false.
std::optional<double> parse_decimal(const std::string& text)
{
    double value = 0;
#if __cpp_lib_to_chars >= 201611L
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
#else
    // A C++ library without from_chars for decimals (the browser build's): a stream in the
    // C locale, kept to what from_chars reads (no space, no plus sign, no hexadecimal).
    if (text.empty() || text.find_first_of(" \t\n+xX") != std::string::npos)
        return std::nullopt;
    std::istringstream in(text);
    // A new stream takes the global locale, which might expect a decimal comma; the classic one
    // keeps the point.
    in.imbue(std::locale::classic());
    in >> value;
    // fail() has to be asked before peek(), because peeking on a stream that already reached its
    // end sets the fail bit itself. The peek refuses trailing text, such as the s in "1.5s".
    if (in.fail() || in.peek() != std::char_traits<char>::eof() || !std::isfinite(value))
        return std::nullopt;
#endif
    return value;
}

// Options that would do nothing in the run asked for are refused, rather than quietly dropped.
void check_combination(const Options& options)
{
    // --gain auto leaves gain_db empty, so it may stand beside --pace; a number of dB may not.
    if (options.pace_seconds && options.gain_db)
        throw UsageError{"--pace sets the pace of the automatic gain; it does nothing with a fixed --gain"};
    if (options.demo && options.input_file)
        throw UsageError{"--demo and --input each name the input: give one of them"};
    // The video settings are compared with their defaults, not with whether the option was typed:
    // --video-fps 30 without --video is refused, while --video-fps 60 changes nothing and passes.
    const Options defaults;
    if (!options.video_file && (options.video_width != defaults.video_width || options.video_height != defaults.video_height ||
                                options.video_fps != defaults.video_fps || options.video_quality != defaults.video_quality))
        throw UsageError{"--video-size, --video-fps and --video-quality set up the video: give --video FILE too"};
    if (options.headless && !options.demo && !options.input_file)
        throw UsageError{"--headless needs --input FILE or --demo"};
    if (options.loop && !options.demo && !options.input_file)
        throw UsageError{"--loop needs --input FILE or --demo: a capture device never ends"};
    if (options.headless) {
        // Builds the error and leaves the throwing to the caller, so each test below reads as a
        // throw.
        auto without_window = [](const char* option, const char* why) {
            return UsageError{std::string(option) + " does nothing with --headless, " + why};
        };
        if (options.device)
            throw without_window("--device", "which hears only its --input or --demo");
        if (options.fullscreen)
            throw without_window("--fullscreen", "which opens no window");
        if (options.trace_file)
            throw without_window("--trace", "which has nothing in real time to trace");
    }
}

}  // namespace

// The defaults and ranges in this text are typed by hand. A change to a default in Options or to a
// range in the handlers must be repeated here.
std::string help_text()
{
    return R"(Usage: sndshow [OPTION]... [--] [ARG]...
A sound-driven picture show: loud sounds change the pictures 0.BMP to 9.BMP in the current
folder, circles pulse with the sound, and the sound itself flickers through the palette.
Holding Esc ends it. ARG is the show's own command line: the sound card's base address as
three characters, such as 220. Options may come before or after it; -- ends them.

Input (default: the system's default capture device):
  -i, --input FILE      react to an audio file (WAV, FLAC, OGG, MP3), playing it aloud
      --device NAME     capture from this device ('default': the system's default input;
                        'monitor': what the default output plays); with --input or
                        --demo, the card hears the capture mixed in
      --list-devices    list capture devices, monitors of outputs included, and exit
      --demo            react to the built-in demo beat (a minute long)
      --loop            start a file input or the demo again when it ends

The machine:
      --gain DB|auto    input gain of the card's mixer in dB; auto (the default) turns it
                        up or down so that loud sounds come at a steady pace
      --pace SECONDS    about how long the automatic gain leaves between loud sounds
                        (default 1; from 0.35 to 10)
      --rate HZ         conversions the card makes a second (default 2000)
      --card-base HEX   the address the card is jumpered to (default 220)
      --disk-rate BYTES bytes the disk reads a second (default 1000000; 0 is instant)
      --clock SECONDS   the calendar time the PC's clock starts at (default: now)
      --slides DIR      the folder the disk serves the pictures from (default: the current
                        folder); --demo shows pictures of its own when it holds none of them;
                        'demo': the demo's own pictures, with any input (./demo: a folder)

Output:
      --fullscreen      start in full screen (Alt+Enter or F11 toggles it)
      --headless        no window and no sound: simulated time, as fast as the CPU allows;
                        needs --input or --demo
      --frames DIR      write every frame (70 a second of show time) as DIR/NNNNNN.png
      --screenshot FILE when the show ends, write the last screen it showed as a PNG
      --video FILE      write the show as a video with its sound; the extension chooses
                        .mp4 or .mkv (H.264, AAC) or .webm (VP9, Opus)
      --video-size SIZE the video's size as WIDTHxHEIGHT, both even (default 1440x1080);
                        the 4:3 picture is centred in it
      --video-fps N     the video's frames a second, 1 to 70 (default 60)
      --video-quality small|normal|high
                        a smaller file, the default, or a better picture in a larger one
      --trace FILE      in a window run, record when each conversion, capture block and
                        shown frame happened (for measuring delays)
  -h, --help            show this help and exit
      --version         show the version and exit

Exit status: 0 when Esc ends the show (or a file input or the demo ends); 1 when the show
fails (a bad base address argument, no sound card, a picture that cannot be opened), the
machine cannot start or the video cannot be written; 2 for a bad command line; 130 (143)
when SIGINT (SIGTERM) stops a headless run's video, which then holds the show up to there.
)";
}

namespace {

// The command line read one argument at a time: an option, its value (the next argument, or
// what follows "=" or a short option's letter), the show's own arguments.
class ArgumentReader {
public:
    // Keeps a reference to the vector, which must outlive the reader.
    explicit ArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    bool done() const { return next_ >= arguments_.size(); }
    // The caller checks done() first, as the index is not tested here. Dropping the inline value
    // keeps one option's value from being taken for the next one's.
    std::string next_argument()
    {
        inline_value_.reset();
        return arguments_[next_++];
    }
    // An option split from its inline value: --option=value stands for --option value, and
    // -iFILE for -i FILE.
    std::string split_value(std::string option)
    {
        // The first "=" splits, so --input=a=b gives the value "a=b", and --input= gives an empty
        // value that still counts as given.
        if (option.starts_with("--") && option.find('=') != std::string::npos) {
            std::size_t equals = option.find('=');
            inline_value_ = option.substr(equals + 1);
            // The cut comes after the value was copied out; the other way round the value would be
            // lost.
            option.resize(equals);
        } else if (!option.starts_with("--") && option.size() > 2) {
            // Everything after the letter is the value, an equals sign included: -i=FILE names a
            // file called "=FILE".
            inline_value_ = option.substr(2);
            option.resize(2);
        }
        return option;
    }
    // Every argument not read yet (what follows "--").
    std::vector<std::string> rest()
    {
        // exchange moves next_ to the end while handing back where it stood, so done() is true
        // from here on.
        auto first = arguments_.begin() + static_cast<long>(std::exchange(next_, arguments_.size()));
        return {first, arguments_.end()};
    }

    // An inline value goes first, then the next argument, whatever it looks like: "--input --demo"
    // reads a file named "--demo". Taking the inline value also empties it, which is how
    // value_left() can tell a used value from one the option had no place for.
    std::string value_of(const std::string& option)
    {
        if (inline_value_)
            return *std::exchange(inline_value_, std::nullopt);
        if (done())
            throw UsageError{"option " + option + " needs a value"};
        return arguments_[next_++];
    }
    // An option that takes no value was given one.
    bool value_left() const { return inline_value_.has_value(); }

private:
    const std::vector<std::string>& arguments_;
    // Index of the first argument not read yet; it equals the size once they are used up.
    std::size_t next_ = 0;
    // Set by split_value and emptied by value_of. An empty string is a value too, so presence is
    // what counts, not length.
    std::optional<std::string> inline_value_;
};

// Returns the error for the caller to throw. The value is quoted as typed, as in: bad value 'big'
// for --video-quality: small, normal or high.
UsageError bad_value(const std::string& option, const std::string& value, const std::string& wanted)
{
    return UsageError{"bad value '" + value + "' for " + option + ": " + wanted};
}

// A whole number from low to high (in base 16 for an address), or the usage error that says
// what is wanted.
template <typename Number>
Number whole_number(const std::string& option, const std::string& value, Number low, Number high, const char* wanted,
                    int base = 10)
{
    // Both bounds belong to the range. Text that is no number, a number that does not fit the type
    // and one outside the range end in the same message.
    auto number = parse_number<Number>(value, base);
    if (!number || *number < low || *number > high)
        throw bad_value(option, value, wanted);
    return *number;
}

// None stands for the automatic gain, as in Options. Since the last option given wins, "--gain 6
// --gain auto" ends with the automatic gain.
std::optional<double> gain_value(const std::string& option, const std::string& value)
{
    if (value == "auto")
        return std::nullopt;
    auto gain = parse_decimal(value);
    if (!gain || *gain < -96 || *gain > 96)
        throw bad_value(option, value, "auto, or a number of dB from -96 to 96");
    return *gain;
}

// The range is decided by AutomaticGainLimits, while the message spells it out in words; keep the
// two in step.
double pace_value(const std::string& option, const std::string& value)
{
    auto pace = parse_decimal(value);
    if (!pace || !AutomaticGainLimits::accepts_pace(*pace))
        throw bad_value(option, value, "seconds from 0.35 to 10");
    return *pace;
}

void set_video_size(Options& options, const std::string& option, const std::string& value)
{
    // For 1440x1080 the x is at 4, so the width is read from "1440" and the height from "1080".
    // Without an x the height is none and the size is refused. In 640x480x2 the height text is
    // "480x2", which parse_number refuses.
    std::size_t x = value.find('x');
    auto width = parse_number<int>(value.substr(0, x));
    auto height = x == std::string::npos ? std::nullopt : parse_number<int>(value.substr(x + 1));
    // The two presence tests stand first so that the rest may dereference. The limits themselves
    // are allowed: 64x48 passes, 63x48 does not.
    if (!width || !height || *width < 64 || *height < 48 || *width > 7680 || *height > 4320 || *width % 2 || *height % 2)
        throw bad_value(option, value, "WIDTHxHEIGHT, both even, from 64x48 to 7680x4320");
    options.video_width = *width;
    options.video_height = *height;
}

VideoQuality quality_value(const std::string& option, const std::string& value)
{
    if (value == "small")
        return VideoQuality::small;
    if (value == "normal")
        return VideoQuality::normal;
    if (value == "high")
        return VideoQuality::high;
    throw bad_value(option, value, "small, normal or high");
}

// Writes both fields every time, so a later --slides fully replaces an earlier one. The name is
// compared exactly: "demo" picks the demo's own pictures, "./demo" does not match and stays a
// folder.
void set_slides(Options& options, const std::string& value)
{
    options.demo_slides = value == demo_slides_name;
    options.slides_folder = options.demo_slides ? "." : value;
}

using OptionHandler = std::function<void(const std::string& option)>;

// What each option does to the options, taking its value from the reader.
std::map<std::string, OptionHandler> option_handlers(Options& options, ArgumentReader& reader)
{
    // Each handler holds the options and the reader, which outlive the table.
    auto value = [&reader](const std::string& option) { return reader.value_of(option); };
    // Handlers copy the value helper instead of referring to it, because it is local and gone by
    // the time they run. Each passes on the option as typed, so an error names -i or --input as
    // the user wrote it.
    auto input = [&options, value](const std::string& o) { options.input_file = value(o); };
    // Names are matched whole, with no abbreviations. A handler that takes a value must call the
    // value helper exactly once, or the argument meant for it is read as something else.
    return {
        {"--input", input},
        {"-i", input},
        {"--device", [&options, value](const std::string& o) { options.device = value(o); }},
        {"--list-devices", [&options](const std::string&) { options.list_devices = true; }},
        {"--demo", [&options](const std::string&) { options.demo = true; }},
        {"--loop", [&options](const std::string&) { options.loop = true; }},
        {"--gain", [&options, value](const std::string& o) { options.gain_db = gain_value(o, value(o)); }},
        {"--pace", [&options, value](const std::string& o) { options.pace_seconds = pace_value(o, value(o)); }},
        {"--rate",
         [&options, value](const std::string& o) {
             options.rate = whole_number<int>(o, value(o), 1, 1'000'000, "a whole number of conversions a second from 1 to 1000000");
         }},
        {"--card-base",
         [&options, value](const std::string& o) {
             // The cast loses nothing, as the range ends at FFFF. "220" is read in base 16 and
             // gives 0x220.
             options.card_base = static_cast<std::uint16_t>(
                 whole_number<std::uint32_t>(o, value(o), 0, 0xFFFF, "a hexadecimal port address from 0 to FFFF", 16));
         }},
        {"--disk-rate",
         [&options, value](const std::string& o) {
             // The upper limit, 10 to the 12th, does not fit in 32 bits, hence the 64-bit type.
             options.disk_rate = whole_number<std::int64_t>(o, value(o), 0, 1'000'000'000'000,
                                                            "a whole number of bytes a second, 0 for an instant disk");
         }},
        {"--clock",
         [&options, value](const std::string& o) {
             // The upper bound is the largest 32-bit value; anything above it already fails in
             // parse_number and gets the same message.
             options.clock = whole_number<std::uint32_t>(o, value(o), 0, 0xFFFF'FFFF, "whole seconds since 1970 from 0 to 4294967295");
         }},
        {"--slides", [&options, value](const std::string& o) { set_slides(options, value(o)); }},
        {"--fullscreen", [&options](const std::string&) { options.fullscreen = true; }},
        {"--headless", [&options](const std::string&) { options.headless = true; }},
        {"--frames", [&options, value](const std::string& o) { options.frames_folder = value(o); }},
        {"--screenshot", [&options, value](const std::string& o) { options.screenshot = value(o); }},
        {"--trace", [&options, value](const std::string& o) { options.trace_file = value(o); }},
        {"--video", [&options, value](const std::string& o) { options.video_file = value(o); }},
        {"--video-size", [&options, value](const std::string& o) { set_video_size(options, o, value(o)); }},
        {"--video-fps",
         [&options, value](const std::string& o) {
             options.video_fps = whole_number<int>(o, value(o), 1, 70, "a whole number of frames a second from 1 to 70");
         }},
        {"--video-quality", [&options, value](const std::string& o) { options.video_quality = quality_value(o, value(o)); }},
    };
}

}  // namespace

std::variant<Options, EarlyExit> parse_options(const std::vector<std::string>& arguments)
{
    // The handlers refer to the options and the reader, so these two are declared first and
    // destroyed last.
    Options options;
    ArgumentReader reader(arguments);
    const std::map<std::string, OptionHandler> handlers = option_handlers(options, reader);
    try {
        // Options may stand anywhere, as GNU tools take them: every other argument is the
        // show's, in order, and "--" makes all that follow it the show's.
        while (!reader.done()) {
            std::string argument = reader.next_argument();
            if (argument == "--") {
                // Leaves the loop but not the checks: check_combination still runs on the options
                // read before "--".
                std::vector<std::string> rest = reader.rest();
                options.show_arguments.insert(options.show_arguments.end(), rest.begin(), rest.end());
                break;
            }
            // A lone "-" and an empty argument go to the show, since neither can name an option.
            if (argument.size() < 2 || argument[0] != '-') {
                options.show_arguments.push_back(argument);
                continue;
            }
            // Help and version end the parsing as soon as they are reached, before the combination
            // check. An error earlier on the line is still reported first, and in "--input --help"
            // the word is the file's name.
            if (argument == "-h" || argument == "--help")
                return EarlyExit{0, help_text()};
            if (argument == "--version")
                return EarlyExit{0, "sndshow " SNDSHOW_VERSION "\n"};
            argument = reader.split_value(argument);
            // Reached by --help=x or -hx, which have just lost their value. These names are not in
            // the table, so without this test they would be called unknown.
            if (argument == "-h" || argument == "--help" || argument == "--version")
                throw UsageError{"option " + argument + " takes no value"};
            auto handler = handlers.find(argument);
            if (handler == handlers.end())
                throw UsageError{"unknown option " + argument};
            handler->second(argument);
            // With --demo=1 the handler has set its flag but left the "1" unread, which shows that
            // the option takes none.
            if (reader.value_left())
                throw UsageError{"option " + argument + " takes no value"};
        }
        // Inside the try block, so its errors become an EarlyExit like the others.
        check_combination(options);
    } catch (const UsageError& error) {
        return EarlyExit{usage_status, "sndshow: " + error.message + " (see sndshow --help)\n"};
    }
    return options;
}

}  // namespace sndshow
