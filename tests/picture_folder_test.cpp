// A folder as a user has it: photographs and no slides, made slides once and kept in the
// user's cache folder; slides the show would show wrongly, named in one warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/fixtures.h"
#include "tests/run_program.h"

namespace sndshow::testing {
namespace {

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Claps that take the show through its ten slides and its circles to the end of the file.
void write_claps(const std::filesystem::path& path)
{
    write_u8_wav(path, {128, 20, 250, 20, 250, 20, 250, 20, 250, 20, 250, 20, 250, 20, 250, 20, 250, 20, 250, 20, 250});
}

// Photographs from a Debian wallpaper package (mate-backgrounds).
const std::filesystem::path photographs = "/usr/share/backgrounds/mate/nature";

TEST(PictureFolder, PhotographsBecomeTheSlidesOnceAndAreKeptByContent)
{
    const std::vector<std::string> names = {"Aqua.jpg", "Dune.jpg", "Garden.jpg"};
    for (const std::string& name : names)
        if (!std::filesystem::exists(photographs / name))
            GTEST_SKIP() << "no " << (photographs / name) << " (Debian's mate-backgrounds)";
    TemporaryFolder folder, cache;
    for (const std::string& name : names)
        std::filesystem::copy_file(photographs / name, folder.path() / name);
    write_bytes(folder.path() / "notes.txt", {'h', 'i'});
    write_claps(folder.path() / "claps.wav");
    const std::vector<std::string> environment = {"LC_ALL=C.UTF-8", "XDG_CACHE_HOME=" + cache.path().string()};
    const std::vector<std::string> arguments = {"--headless", "-i", "claps.wav", "--gain", "0", "--disk-rate", "0"};

    ProgramRun first = run_sndshow(arguments, folder.path(), environment);
    EXPECT_EQ(first.status, 0) << first.err;
    const std::string made = "sndshow: the current folder holds no slides: made them from its 3 pictures in turn (Aqua.jpg to "
                             "Garden.jpg), as sndshow-slides does, kept in " + (cache.path() / "sndshow" / "slides").string() + "/";
    EXPECT_EQ(first.err.rfind(made, 0), 0u) << first.err;
    EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1) << first.err;

    // The slides, kept in one folder named by the pictures' contents, are what sndshow-slides
    // makes of the three pictures in turn; the user's folder is left as it was.
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(cache.path() / "sndshow" / "slides"))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    TemporaryFolder reference;
    std::string command = std::string(SNDSHOW_SLIDES_PROGRAM);
    for (int n = 0; n < 10; ++n)
        command += " '" + (folder.path() / names[static_cast<std::size_t>(n % 3)]).string() + "'";
    command += " -o '" + reference.path().string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int n = 0; n < 10; ++n) {
        std::string slide = std::to_string(n) + ".BMP";
        EXPECT_EQ(file_bytes(kept[0] / slide), file_bytes(reference.path() / slide)) << slide;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / slide)) << slide;
    }

    // Once made, they are shown again without being made again.
    ProgramRun again = run_sndshow(arguments, folder.path(), environment);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "sndshow: the current folder holds no slides: showing those made before from its 3 pictures in turn "
                         "(Aqua.jpg to Garden.jpg), kept in " + kept[0].string() + "\n");
}

// A picture that cannot be read is left out, with a warning, and the line on the slides
// names only the pictures they were made of, when made and when shown again.
TEST(PictureFolder, APictureThatCannotBeReadIsLeftOutAndNotCounted)
{
    for (const char* name : {"Aqua.jpg", "Dune.jpg", "Garden.jpg"})
        if (!std::filesystem::exists(photographs / name))
            GTEST_SKIP() << "no " << (photographs / name) << " (Debian's mate-backgrounds)";
    TemporaryFolder folder, cache;
    std::filesystem::copy_file(photographs / "Aqua.jpg", folder.path() / "Aqua.jpg");
    std::filesystem::copy_file(photographs / "Garden.jpg", folder.path() / "Garden.jpg");
    std::vector<std::uint8_t> cut = file_bytes(photographs / "Dune.jpg");
    cut.resize(cut.size() / 2);  // a download cut short
    write_bytes(folder.path() / "Dune.jpg", cut);
    write_claps(folder.path() / "claps.wav");
    const std::vector<std::string> environment = {"LC_ALL=C.UTF-8", "XDG_CACHE_HOME=" + cache.path().string()};
    const std::vector<std::string> arguments = {"--headless", "-i", "claps.wav", "--gain", "0", "--disk-rate", "0"};
    const std::string slides = (cache.path() / "sndshow" / "slides").string() + "/";

    ProgramRun first = run_sndshow(arguments, folder.path(), environment);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err.rfind("sndshow: warning: './Dune.jpg' is damaged: ", 0), 0u) << first.err;
    const std::string made = "sndshow: the current folder holds no slides: made them from its 2 pictures in turn (Aqua.jpg and "
                             "Garden.jpg), as sndshow-slides does, kept in " + slides;
    EXPECT_NE(first.err.find("; the slides are made without it\n" + made), std::string::npos) << first.err;
    EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 2) << first.err;

    ProgramRun again = run_sndshow(arguments, folder.path(), environment);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.rfind("sndshow: the current folder holds no slides: showing those made before from its 2 pictures in "
                              "turn (Aqua.jpg and Garden.jpg), kept in " + slides, 0), 0u) << again.err;
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
}

// A cache folder that cannot be made: the reason is its own, not the one for the file in it.
TEST(PictureFolder, ACacheFolderThatCannotBeMadeSaysWhy)
{
    if (!std::filesystem::exists(photographs / "Aqua.jpg"))
        GTEST_SKIP() << "no " << (photographs / "Aqua.jpg") << " (Debian's mate-backgrounds)";
    // sysfs takes no new folders, even from root: mkdir fails with EPERM (or EROFS).
    const std::filesystem::path unmakeable = "/sys/sndshow-cache";
    if (!std::filesystem::is_directory("/sys/kernel") || std::filesystem::exists(unmakeable))
        GTEST_SKIP() << "no sysfs to refuse a folder";
    TemporaryFolder folder;
    std::filesystem::copy_file(photographs / "Aqua.jpg", folder.path() / "Aqua.jpg");
    write_claps(folder.path() / "claps.wav");
    ProgramRun run = run_sndshow({"--headless", "-i", "claps.wav"}, folder.path(), {"XDG_CACHE_HOME=" + unmakeable.string()});
    EXPECT_EQ(run.status, 1);
    const std::string said = "sndshow: cannot make slides of the pictures in the current folder: cannot make the folder they are "
                             "kept in, '" + (unmakeable / "sndshow" / "slides").string() + "': ";
    EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("No such file or directory"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(XDG_CACHE_HOME can name another)\n"), std::string::npos) << run.err;
}

// A slide in the form most programs write (24 bits a pixel) shows as colour noise: the show
// still reads it as it always did, after one warning that names the tool that says why.
TEST(PictureFolder, SlidesShownWronglyGetOneWarning)
{
    TemporaryFolder folder;
    write_test_slides(folder.path());
    std::vector<std::uint8_t> bmp = {'B', 'M'};
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(54 + 320 * 200 * 3), put32(0), put32(54), put32(40), put32(320), put32(200);
    bmp.insert(bmp.end(), {1, 0, 24, 0});
    put32(0), put32(320 * 200 * 3), put32(2835), put32(2835), put32(0), put32(0);
    bmp.resize(54 + 320 * 200 * 3, 0x80);
    write_bytes(folder.path() / "2.BMP", bmp);
    write_claps(folder.path() / "claps.wav");
    ProgramRun run = run_sndshow({"--headless", "-i", "claps.wav", "--gain", "0", "--disk-rate", "0"}, folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "sndshow: warning: the show will not show 2.BMP right (24 bits a pixel, needs 8); sndshow-slides --check . "
                       "says why, and sndshow-slides makes slides it shows right\n");
}

}  // namespace
}  // namespace sndshow::testing
