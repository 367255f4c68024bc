// Videos of the show: the program run headless with --video, its files read back with FFmpeg's
// own tools (ffprobe, ffmpeg): streams, length, pictures against the frames it wrote as PNGs,
// the sound against the input; and what happens when a video cannot be written.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <regex>

#include "host/outputs/sharp_scaler.h"
#include "host/outputs/video_picture.h"
#include "tests/fixtures.h"
#include "tests/run_program.h"

namespace sndshow::testing {
namespace {

// At this rate 0.1 s is 800 samples and the whole clip 24000. One video frame at 60 a second is
// clip_rate / fps = 133 samples, rounded down by the integer division; the sound checks use that
// as a tolerance.
constexpr int clip_rate = 8000;
constexpr double clip_seconds = 3.0;

// Quiet noise with a loud click every 0.1 s: thirty loud sounds take the show through its
// slides, its circles and its palette noise in three seconds, and the noise gives the sound a
// single best alignment.
std::vector<std::uint8_t> clip_samples()
{
    // The seed is fixed, so every run with the same standard library gets the same clip and a
    // failure can be repeated.
    std::mt19937 random(15);
    std::uniform_int_distribution<int> noise(-25, 25);
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(clip_rate * clip_seconds));
    // The first 40 of every 800 samples, 5 ms, are held at 250, which is 122 above the 8-bit
    // midpoint of 128. The others stay within 103 to 153, so the cast never wraps.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>(i % 800 < 40 ? 250 : 128 + noise(random));
    return samples;
}

// The output of a command (binary), and its exit status.
std::pair<std::string, int> command_output(const std::string& command)
{
    // The command goes through the shell, which is why callers put file names in single quotes.
    // Only standard output is captured; error messages still go to the test's own standard error.
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[65536];
    // Appending by count rather than as a C string keeps the zero bytes that raw pictures and
    // sound contain.
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // pclose waits for the command to end, so it comes after everything has been read. A command
    // ended by a signal has no exit status and is reported as -1.
    int status = pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// ffprobe's key=value lines for each stream (by codec_type) and the format.
std::map<std::string, std::map<std::string, std::string>> probe(const std::filesystem::path& file)
{
    auto [text, status] = command_output("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,"
                                         "avg_frame_rate,sample_rate,channels,duration,nb_frames:format=duration "
                                         "-of flat '" + file.string() + "'");
    // A failed ffprobe is recorded but does not stop the test. The map then lacks the expected
    // groups, and lookups with [] give empty strings.
    EXPECT_EQ(status, 0) << text;
    std::map<std::string, std::map<std::string, std::string>> result;
    std::map<std::string, std::map<std::string, std::string>> streams;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // streams.stream.0.codec_type="video" or format.duration="3.000000"
        auto equals = line.find('=');
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        // Text values come in quotes and numbers do not, so width=640 passes through unchanged.
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        // Splitting at the last dot separates the group from its field: streams.stream.0.width
        // becomes group "streams.stream.0" and field "width".
        auto dot = key.rfind('.');
        streams[key.substr(0, dot)][key.substr(dot + 1)] = value;
    }
    // Groups with a codec_type are filed under it, as "video" or "audio", so tests need not know
    // the stream order. The format has none and keeps its own name. If two streams had the same
    // type, the later group would replace the earlier one.
    for (auto& [group, fields] : streams)
        result[fields.count("codec_type") ? fields["codec_type"] : group] = fields;
    return result;
}

// Planes are Y', Cb, Cr, the last two with half the width and half the height. They hold doubles,
// so a comparison measures the distance from the exact value and not from a rounded one.
struct Yuv {
    int width, height;
    std::vector<double> planes[3];
};

// The screen as the video should show it at a size: sharp-scaled RGB, then BT.601 limited-range
// Y'CbCr by the textbook's coefficients, chroma averaged over each 2 x 2 block.
Yuv reference_picture(const Screen& screen, int width, int height)
{
    // Each colour takes three successive DAC bytes, red, green, blue, and is packed as 0xRRGGBB.
    // The shifts by 16, 8 and 0 further down undo this packing.
    std::array<std::uint32_t, 256> colours{};
    for (int c = 0; c < 256; ++c)
        colours[c] = static_cast<std::uint32_t>(dac_to_8bit(screen.dac[c * 3]) << 16 | dac_to_8bit(screen.dac[c * 3 + 1]) << 8 |
                                                dac_to_8bit(screen.dac[c * 3 + 2]));
    SharpScaler scaler;
    scaler.resize(width, height);
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(width * height));
    // The last argument is the length of a row in bytes, four for each pixel.
    scaler.draw(screen.pixels, colours, reinterpret_cast<std::uint8_t*>(rgb.data()), static_cast<std::size_t>(width) * 4);
    Yuv yuv{width, height, {}};
    yuv.planes[0].resize(rgb.size());
    std::vector<double> cb(rgb.size()), cr(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        double r = (rgb[i] >> 16 & 255) / 255.0, g = (rgb[i] >> 8 & 255) / 255.0, b = (rgb[i] & 255) / 255.0;
        // The three factors add up to 219, so black gives 16 and white 235. In each chroma line
        // the factors add up to 0, so every grey gives 128, and full colours reach 16 or 240.
        yuv.planes[0][i] = 16 + 65.481 * r + 128.553 * g + 24.966 * b;
        cb[i] = 128 - 37.797 * r - 74.203 * g + 112.0 * b;
        cr[i] = 128 + 112.0 * r - 93.786 * g - 18.214 * b;
    }
    for (int p = 1; p < 3; ++p) {
        const std::vector<double>& full = p == 1 ? cb : cr;
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                // Picks one of the four full-size samples under chroma sample (x, y). With width
                // 4, x = 1, y = 0 these are indexes 2, 3, 6 and 7. Width and height must be even,
                // or the last column or row would be left out.
                auto at = [&](int dx, int dy) { return full[static_cast<std::size_t>((2 * y + dy) * width + 2 * x + dx)]; };
                yuv.planes[p].push_back((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) / 4);
            }
    }
    return yuv;
}

// Peak signal-to-noise ratio in decibels, higher being closer: a mean squared error of 1 gives
// about 48.1. The decoded plane must hold at least as many bytes as the reference has samples.
// Equal planes return 99, since the formula would divide by zero.
double psnr(const std::vector<double>& reference, const std::uint8_t* decoded)
{
    double error = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
        error += (reference[i] - decoded[i]) * (reference[i] - decoded[i]);
    error /= static_cast<double>(reference.size());
    return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}

// The lag (in samples, positive: the video's sound is late) at which the decoded sound best
// matches the input, within +-limit, and the normalised correlation there.
std::pair<int, double> best_lag(const std::vector<double>& input, const std::vector<double>& decoded, int limit)
{
    int best = 0;
    double best_score = -1;
    for (int lag = -limit; lag <= limit; ++lag) {
        double sum = 0, a = 0, b = 0;
        // Starting at limit and stopping limit before the end keeps i + lag inside the input's
        // length for every lag, so all lags are scored over the same input samples. A negative lag
        // wraps when cast, but the unsigned addition wraps back to the right index.
        for (std::size_t i = static_cast<std::size_t>(limit); i + static_cast<std::size_t>(limit) < input.size(); ++i) {
            std::size_t j = i + static_cast<std::size_t>(lag);
            // If the decoded sound is shorter than the input, only the part that overlaps is
            // scored.
            if (j >= decoded.size())
                break;
            sum += input[i] * decoded[j];
            a += input[i] * input[i];
            b += decoded[j] * decoded[j];
        }
        // Dividing by both energies makes the score independent of volume, but not of sign: sound
        // turned upside down scores negative. The small constant avoids 0 / 0 on silence.
        double score = sum / std::sqrt(a * b + 1e-9);
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return {best, best_score};
}

// The pictures before encoding: the screen sharp-scaled into the 4:3 area, black around it,
// within a level of the textbook's conversion (the blends round in Y'CbCr, not in RGB).
TEST(VideoPictures, AreTheScreenScaledAsTheWindowScalesIt)
{
    Screen screen;
    // Cells 7 pixels wide and 5 high, with the colour number wrapping at 256: column 14, row 10
    // gives 2 + 2 * 13 = 28. The many edges exercise the scaler's blends.
    for (int i = 0; i < screen_pixels; ++i)
        screen.pixels[i] = static_cast<std::uint8_t>((i % screen_columns) / 7 + (i / screen_columns) / 5 * 13);
    // DAC values are kept to 6 bits, 0 to 63; byte 4 gives (148 + 1) % 64 = 21.
    for (int c = 0; c < dac_bytes; ++c)
        screen.dac[c] = static_cast<std::uint8_t>((c * 37 + c / 3) % 64);
    struct Size {
        int width, height, area_x, area_y, area_width, area_height;
    };
    // The cases cover an exact fit, bars at the sides, bars above and below, and a width two
    // pixels over. Every area offset is even, so halving it for the chroma planes is exact.
    for (Size size : {Size{640, 480, 0, 0, 640, 480}, Size{1440, 1080, 0, 0, 1440, 1080}, Size{800, 480, 80, 0, 640, 480},
                      Size{640, 600, 0, 60, 640, 480}, Size{322, 240, 0, 0, 320, 240}}) {
        VideoPicture picture(size.width, size.height);
        std::vector<std::uint8_t> planes[3] = {std::vector<std::uint8_t>(size.width * size.height),
                                               std::vector<std::uint8_t>(size.width * size.height / 4),
                                               std::vector<std::uint8_t>(size.width * size.height / 4)};
        YuvPlanes target{{planes[0].data(), planes[1].data(), planes[2].data()}, {size.width, size.width / 2, size.width / 2}};
        // The vectors start at 0, but black here is 16 in Y' and 128 in chroma, so untouched bars
        // would fail the check below.
        picture.draw_black(target);
        picture.draw(screen, target);
        // The reference covers only the picture area, without bars, hence the coordinates relative
        // to the area below.
        Yuv reference = reference_picture(screen, size.area_width, size.area_height);
        for (int p = 0; p < 3; ++p) {
            int shift = p ? 1 : 0, width = size.width >> shift, height = size.height >> shift;
            int worst = 0, black = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    int ax = x - (size.area_x >> shift), ay = y - (size.area_y >> shift);
                    int value = planes[p][static_cast<std::size_t>(y * width + x)];
                    if (ax < 0 || ay < 0 || ax >= size.area_width >> shift || ay >= size.area_height >> shift) {
                        black = std::max(black, std::abs(value - (p ? 128 : 16)));
                        continue;
                    }
                    double expected = reference.planes[p][static_cast<std::size_t>(ay * (size.area_width >> shift) + ax)];
                    // The expected value is not rounded, so half a level is allowed for rounding
                    // before a difference counts: 1.5 away counts as 1, and 1.6 as 2.
                    worst = std::max(worst, static_cast<int>(std::ceil(std::abs(value - expected) - 0.5)));
                }
            EXPECT_LE(worst, 1) << size.width << "x" << size.height << " plane " << p;
            EXPECT_EQ(black, 0) << size.width << "x" << size.height << " plane " << p << ": the bars are black";
        }
    }
}

// The extension includes its dot: it is appended to "show" for the file name, and the dot is
// skipped for the test's name.
struct VideoKind {
    const char* extension;
    const char* video_codec;
    const char* audio_codec;
    int width = 640, height = 480;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VideoKind. Without it, failures would show the parameter as raw bytes.
void PrintTo(const VideoKind& kind, std::ostream* out)
{
    *out << kind.extension << " at " << kind.width << "x" << kind.height;
}

class VideoFiles : public ::testing::TestWithParam<VideoKind> {};

TEST_P(VideoFiles, HoldTheShowAndItsSoundInSync)
{
    const auto [extension, video_codec, audio_codec, width, height] = GetParam();
    const std::pair codecs{video_codec, audio_codec};
    TemporaryFolder folder;
    write_test_slides(folder.path());
    std::vector<std::uint8_t> clip = clip_samples();
    write_u8_wav(folder.path() / "clip.wav", clip, clip_rate);
    std::string video = std::string("show") + extension;
    constexpr int fps = 60;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ProgramRun run = run_sndshow({"--headless", "-i", "clip.wav", "--gain", "0", "--disk-rate", "0", "--clock", "0", "--video",
                                  video, "--video-size", size, "--frames", "frames", "--screenshot", "last.png"},
                                 folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // On a pipe, no progress line: only the report of the frames.
    EXPECT_EQ(run.err.find("video"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "last.png"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 10u + 4u) << "slides, clip.wav, the video, frames/ and last.png, and nothing partly written";

    // Streams, rate and length: the show ends when the clip does, at 3 s of show time.
    auto streams = probe(folder.path() / video);
    EXPECT_EQ(streams["video"]["codec_name"], codecs.first);
    EXPECT_EQ(streams["video"]["width"], std::to_string(width));
    EXPECT_EQ(streams["video"]["height"], std::to_string(height));
    EXPECT_EQ(streams["video"]["avg_frame_rate"], "60/1");
    EXPECT_EQ(streams["audio"]["codec_name"], codecs.second);
    EXPECT_EQ(streams["audio"]["sample_rate"], "48000");
    EXPECT_NEAR(std::stod(streams["format"]["duration"]), clip_seconds, 1.0 / fps) << video;
    auto [counted, counted_status] = command_output("ffprobe -v error -count_frames -select_streams v -show_entries "
                                                    "stream=nb_read_frames -of csv=p=0 '" + (folder.path() / video).string() + "'");
    EXPECT_NEAR(std::stod(counted), clip_seconds * fps, 1) << video;

    // Pictures at chosen moments (slides, circles, palette noise) against the screens the
    // frames show at those moments: video frame n is VGA frame floor(n * 70 / 60). This clip's
    // circles, a click every 0.1 s, are harder than the demo's: at H.264's quantiser of 32
    // their planes measured 32.6 to 35 dB on 15 threads and on 2 (the demo's worst circle frame
    // is at 37.3 dB at 1600x1200, docs/bench.md), VP9's at CRF 36 36.8 dB and more.
    const double least_db = std::string(extension) == ".mp4" ? 31.5 : 35.0;
    const int moments[] = {30, 100, 170};
    std::string select = "select=";
    for (int n : moments)
        select += (select.ends_with("=") ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
    auto [raw, raw_status] = command_output("ffmpeg -v error -i '" + (folder.path() / video).string() + "' -vf '" + select +
                                            "' -vsync 0 -f rawvideo -pix_fmt yuv420p -");
    ASSERT_EQ(raw_status, 0);
    const std::size_t frame_bytes = static_cast<std::size_t>(width * height * 3 / 2);
    ASSERT_EQ(raw.size(), frame_bytes * std::size(moments));
    for (std::size_t m = 0; m < std::size(moments); ++m) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", moments[m] * 70 / fps);
        Yuv reference = reference_picture(read_screen_png(folder.path() / "frames" / name), width, height);
        const auto* decoded = reinterpret_cast<const std::uint8_t*>(raw.data() + m * frame_bytes);
        const std::uint8_t* planes[3] = {decoded, decoded + width * height, decoded + width * height * 5 / 4};
        for (int p = 0; p < 3; ++p) {
            double db = psnr(reference.planes[p], planes[p]);
            std::printf("%s at %s, frame %d, plane %c: %.1f dB\n", video.c_str(), size.c_str(), moments[m], "YUV"[p], db);
            EXPECT_GE(db, least_db) << video << " frame " << moments[m] << " plane " << p;
        }
    }

    // The sound: the input's, in sync within a frame.
    auto [pcm, pcm_status] = command_output("ffmpeg -v error -i '" + (folder.path() / video).string() +
                                            "' -vn -ac 1 -ar 8000 -f s16le -");
    ASSERT_EQ(pcm_status, 0);
    std::vector<double> input, decoded;
    for (std::uint8_t s : clip)
        input.push_back(s - 128.0);
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
        decoded.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) | static_cast<std::uint8_t>(pcm[i + 1]) << 8));
    EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(input.size()), clip_rate / fps) << video;
    auto [lag, score] = best_lag(input, decoded, clip_rate / 10);
    std::printf("%s sound: %d samples at 8 kHz from the input, correlation %.3f\n", video.c_str(), lag, score);
    EXPECT_LT(std::abs(lag), clip_rate / fps) << video;
    EXPECT_LE(std::abs(lag), 2) << video << ": the sound is " << lag << " samples off (at 8 kHz)";
    EXPECT_GT(score, 0.9) << video;
}

INSTANTIATE_TEST_SUITE_P(Kinds, VideoFiles,
                         ::testing::Values(VideoKind{".mp4", "h264", "aac"}, VideoKind{".webm", "vp9", "opus"},
                                           // the default size, that of the benchmark
                                           VideoKind{".mp4", "h264", "aac", 1440, 1080}, VideoKind{".webm", "vp9", "opus", 1440, 1080}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so the dot is skipped and the size added, as in
                             // mp4_640x480.
                             return std::string(info.param.extension + 1) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// A stereo file keeps its two channels: the left one the clip, the right one the clip upside
// down (the card hears their mean, silence).
TEST(VideoSound, KeepsAStereoFilesChannels)
{
    TemporaryFolder folder;
    write_test_slides(folder.path());
    std::vector<std::uint8_t> clip = clip_samples();
    std::vector<short> frames;
    for (std::uint8_t s : clip) {
        // Left and right samples alternate. A click reaches 122 * 200 = 24400, which fits a short
        // with either sign.
        frames.push_back(static_cast<short>((s - 128) * 200));
        frames.push_back(static_cast<short>(-(s - 128) * 200));
    }
    SF_INFO info{};
    info.samplerate = clip_rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((folder.path() / "stereo.wav").c_str(), SFM_WRITE, &info);
    // The count is in frames, one sample for each channel, so it is clip.size() although the
    // vector holds twice as many values.
    sf_writef_short(file, frames.data(), static_cast<sf_count_t>(clip.size()));
    // Closing completes the file, so it must happen before the program reads it.
    sf_close(file);

    ProgramRun run = run_sndshow({"--headless", "-i", "stereo.wav", "--video", "show.mp4", "--video-size", "320x240"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    auto streams = probe(folder.path() / "show.mp4");
    EXPECT_EQ(streams["audio"]["channels"], "2");
    std::vector<double> input;
    for (std::uint8_t s : clip)
        input.push_back(s - 128.0);
    for (int channel = 0; channel < 2; ++channel) {
        // Each channel is taken out by itself, because a mix of the two would cancel to silence.
        auto [pcm, status] = command_output("ffmpeg -v error -i '" + (folder.path() / "show.mp4").string() + "' -af 'pan=mono|c0=c" +
                                            std::to_string(channel) + "' -ar 8000 -f s16le -");
        ASSERT_EQ(status, 0);
        std::vector<double> decoded;
        // The right channel is turned back over to match the input. If the channels were swapped,
        // both would come out inverted and fail the correlation check.
        for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
            decoded.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) | static_cast<std::uint8_t>(pcm[i + 1]) << 8) *
                              (channel ? -1.0 : 1.0));
        auto [lag, score] = best_lag(input, decoded, 40);
        EXPECT_LE(std::abs(lag), 2) << "channel " << channel;
        EXPECT_GT(score, 0.9) << "channel " << channel;
    }
}

void limit_file_size()
{
    // Writes beyond 64 KiB fail as on a full disk (EFBIG rather than ENOSPC), and do not kill.
    std::signal(SIGXFSZ, SIG_IGN);
    // Sets both the soft and the hard limit, so an unprivileged process cannot raise it again.
    // Limits and ignored signals carry over exec, so a setup made before a program starts still
    // holds inside it.
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(VideoFailures, AFileThatCannotBeWrittenIsAMessageAndNothingLeft)
{
    TemporaryFolder folder;
    write_test_slides(folder.path());
    write_u8_wav(folder.path() / "clip.wav", clip_samples(), clip_rate);
    // The input is written earlier, without the limit, and at about 24000 bytes would fit under it
    // anyway.
    ProgramRun run = run_sndshow({"--headless", "-i", "clip.wav", "--gain", "0", "--video", "show.mp4", "--video-size", "640x480"},
                                 folder.path(), {}, limit_file_size);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("sndshow: cannot write the video show.mp4: File too large"), std::string::npos) << run.err;
    // Exactly one newline means the message is the whole of the error output.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Checks by what may remain, the slides and the clip, so a partly written video is caught
    // under whatever name it has.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.ends_with(".BMP") || name == "clip.wav") << name << " was left behind";
    }
}

// --video-quality: small, the default and high give files in that order of size, and of
// fidelity to the frames the show wrote, for both kinds of encoder.
TEST(VideoQuality, SmallNormalAndHighAreInOrderOfSizeAndPicture)
{
    TemporaryFolder folder;
    write_test_slides(folder.path());
    write_u8_wav(folder.path() / "clip.wav", clip_samples(), clip_rate);
    for (const char* extension : {".mp4", ".webm"}) {
        std::vector<std::uintmax_t> sizes;
        std::vector<double> luma;
        for (const char* quality : {"small", "normal", "high"}) {
            std::string video = std::string(quality) + extension;
            ProgramRun run = run_sndshow({"--headless", "-i", "clip.wav", "--gain", "0", "--disk-rate", "0", "--clock", "0",
                                          "--video", video, "--video-size", "320x240", "--video-quality", quality, "--frames",
                                          "frames"},
                                         folder.path());
            ASSERT_EQ(run.status, 0) << run.err;
            sizes.push_back(std::filesystem::file_size(folder.path() / video));
            // The circles, at video frame 100: VGA frame 116.
            auto [raw, status] = command_output("ffmpeg -v error -i '" + (folder.path() / video).string() +
                                                "' -vf 'select=eq(n\\,100)' -vsync 0 -f rawvideo -pix_fmt yuv420p -");
            ASSERT_EQ(status, 0);
            ASSERT_EQ(raw.size(), 320u * 240 * 3 / 2);
            Yuv reference = reference_picture(read_screen_png(folder.path() / "frames" / "000116.png"), 320, 240);
            luma.push_back(psnr(reference.planes[0], reinterpret_cast<const std::uint8_t*>(raw.data())));
            std::printf("%s %s: %ju bytes, circles' luma %.1f dB\n", extension, quality, sizes.back(), luma.back());
        }
        EXPECT_LT(sizes[0], sizes[1]) << extension;
        EXPECT_LT(sizes[1], sizes[2]) << extension;
        EXPECT_LT(luma[0], luma[1]) << extension;
        EXPECT_LT(luma[1], luma[2]) << extension;
    }
}

// A show that fails writes no video: in a folder without pictures it stops at once, and at a
// missing picture part of the way through.
TEST(VideoFailures, AShowThatFailsLeavesNoVideo)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "some");
    write_test_slides(folder.path() / "some");
    std::filesystem::remove(folder.path() / "some" / "3.BMP");
    write_u8_wav(folder.path() / "clip.wav", clip_samples(), clip_rate);
    for (const char* slides : {".", "some"}) {
        ProgramRun run = run_sndshow({"--headless", "-i", "clip.wav", "--gain", "0", "--slides", slides, "--video", "show.mp4",
                                      "--video-size", "320x240"},
                                     folder.path());
        EXPECT_EQ(run.status, 1) << slides << ": " << run.err;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"clip.wav", "some"})) << slides;
    }
}

// --slides demo gives the demo's pictures to a song: in an empty folder, a whole video.
TEST(VideoFiles, OfASongInAnEmptyFolderWithTheDemosPictures)
{
    TemporaryFolder folder;
    write_u8_wav(folder.path() / "clip.wav", clip_samples(), clip_rate);
    ProgramRun run = run_sndshow({"--headless", "-i", "clip.wav", "--slides", "demo", "--video", "show.mp4", "--video-size", "320x240"},
                                 folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The format's length is its longer stream's: the sound's last block may reach a frame or two past the pictures.
    EXPECT_NEAR(std::stod(probe(folder.path() / "show.mp4")["format"]["duration"]), clip_seconds, 0.05);
}

// SIGINT or SIGTERM during a headless video: the file is whole and playable, as long as the
// line says, and the status tells a script that the show did not run to its end.
TEST(VideoFiles, StoppedBySignalAreWholeAndSaySo)
{
    struct Case {
        int signal;
        bool loop;  // an input that never ends: the line gives no length
        const char* length_text;
        int status;
    };
    const Case cases[] = {{SIGINT, false, " of 10:00", 130}, {SIGTERM, true, "", 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        TemporaryFolder folder;
        // Ten minutes of quiet noise at the card's rate.
        std::mt19937 random(3);
        std::uniform_int_distribution<int> noise(120, 136);
        std::vector<std::uint8_t> quiet(2000 * 600);
        for (auto& sample : quiet)
            sample = static_cast<std::uint8_t>(noise(random));
        write_u8_wav(folder.path() / "long.wav", quiet, 2000);
        std::vector<std::string> arguments = {"--headless", "-i",   "long.wav",     "--slides", "demo",  "--video",
                                              "show.mp4",   "--video-size", "320x240", "--frames", "frames"};
        if (c.loop)
            arguments.push_back("--loop");
        TemporaryFolder output;
        ChildProcess run(SNDSHOW_PROGRAM, arguments, folder.path(), output.path());
        // Two seconds of show written: the show runs, with the signals pointed at it.
        ASSERT_TRUE(run.wait_for([&] { return std::filesystem::exists(folder.path() / "frames" / "000140.png"); },
                                 std::chrono::seconds(60)));
        run.signal(c.signal);
        Finished finished = run.finish(std::chrono::seconds(30));
        ASSERT_TRUE(finished.exited);
        EXPECT_EQ(finished.status, c.status) << finished.err;
        std::smatch said;
        const std::regex line(std::string("sndshow: stopped at 0:(\\d\\d)") + c.length_text +
                              "; show.mp4 holds the first (\\d+) s\n");
        ASSERT_TRUE(std::regex_search(finished.err, said, line)) << finished.err;
        EXPECT_EQ(std::stoi(said[1]), std::stoi(said[2]));
        const double seconds = std::stod(said[2]);
        EXPECT_GE(seconds, 2);
        auto streams = probe(folder.path() / "show.mp4");
        EXPECT_NEAR(std::stod(streams["format"]["duration"]), seconds, 0.5 + 1.0 / 60) << "as long as the line says";
        auto [counted, status] = command_output("ffprobe -v error -count_frames -select_streams v -show_entries "
                                                "stream=nb_read_frames -of csv=p=0 '" + (folder.path() / "show.mp4").string() + "'");
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(std::stod(counted), std::stod(streams["format"]["duration"]) * 60, 1) << "every frame decodes";
    }
}

TEST(VideoProgressLine, OnATerminalItSaysHowFarAndHowFast)
{
    TemporaryFolder folder;
    write_test_slides(folder.path());
    write_u8_wav(folder.path() / "clip.wav", clip_samples(), clip_rate);
    ProgramRun terminal =
        run_sndshow_on_terminal({"--headless", "-i", "clip.wav", "--video", "show.mp4", "--video-size", "320x240"}, folder.path());
    const std::string& seen = terminal.out;
    EXPECT_EQ(terminal.status, 0) << seen;
    EXPECT_NE(seen.find("\rsndshow: video "), std::string::npos) << seen;
    EXPECT_NE(seen.find("% of 0:03"), std::string::npos) << seen;
    EXPECT_NE(seen.find("x real time"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" left"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\r\033[K"), std::string::npos) << "the line is cleared at the end: " << seen;
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "show.mp4"));
}

}  // namespace
}  // namespace sndshow::testing
