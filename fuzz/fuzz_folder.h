// A private temporary folder for a fuzz target's input file, removed when the process ends.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

namespace sndshow::fuzzing {

class FuzzFolder {
public:
    FuzzFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sndshow-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~FuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Replaces the file of that name with exactly these bytes.
    std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const
    {
        std::filesystem::path file = path_ / name;
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out)
            throw std::runtime_error("cannot write " + file.string());
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return file;
    }

private:
    std::filesystem::path path_;
};

// One folder for the whole fuzzing run; libFuzzer ends the process with exit(), which runs the
// destructor.
inline FuzzFolder& fuzz_folder()
{
    static FuzzFolder folder;
    return folder;
}

// The console's output goes nowhere: the show's messages are not what is under test.
inline std::FILE* null_stream()
{
    static std::FILE* stream = std::fopen("/dev/null", "w");
    return stream;
}

}  // namespace sndshow::fuzzing
