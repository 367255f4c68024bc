// A private temporary folder for a fuzz target's input file, removed when the process ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "tests/files.h"

namespace sndshow::fuzzing {

// The test suite's temporary folder, with a way to put a fuzz input in it.
class FuzzFolder : public testing::TemporaryFolder {
public:
    // Replaces the file of that name with exactly these bytes.
    std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const
    {
        std::filesystem::path file = path() / name;
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out)
            throw std::runtime_error("cannot write " + file.string());
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return file;
    }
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
