// DOS file access for the show: files in one folder, or files held in memory, names matched
// regardless of case as on DOS, each read taking show time at the disk's rate.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/machine/file_handles.h"
#include "host/machine/keyboard.h"
#include "host/machine/timeline.h"
#include "host/machine/vga.h"

namespace sndshow {

// Files served from memory instead of the folder, by name.
using MemoryFiles = std::map<std::string, std::vector<std::uint8_t>>;

// Whether the folder holds a regular file that the disk would open for that name.
bool folder_holds_file(const std::filesystem::path& folder, const std::string& name);

class Disk {
public:
    // bytes_per_second 0 reads instantly. Files in memory_files are found before the folder's.
    // Once the keyboard has a request to stop, reads take no more time.
    Disk(Timeline& timeline, Vga& vga, const KeyboardController& keyboard, std::int64_t bytes_per_second,
         std::filesystem::path folder, MemoryFiles memory_files = {});

    // A handle, or -1 when no regular file of that name can be opened for reading.
    std::int16_t open(const char* name);
    void seek(std::int16_t handle, std::uint32_t offset);
    std::uint16_t read(std::int16_t handle, std::span<std::uint8_t> buffer);
    // Reads straight into the video window at the offset, wrapping at 65,536.
    std::uint16_t read_into_window(std::int16_t handle, std::uint16_t offset, std::uint16_t count);
    void close(std::int16_t handle);

    const std::filesystem::path& folder() const { return folder_; }
    // The name of the last file that could not be opened, if one could not.
    const std::optional<std::string>& last_failed_open() const { return last_failed_open_; }

private:
    std::FILE* file(std::int16_t handle) const;
    void take_time(std::size_t bytes);

    // DOS numbers the first free handle 5, after its five standard ones.
    static constexpr std::int16_t first_handle = 5;
    Timeline& timeline_;
    Vga& vga_;
    const KeyboardController& keyboard_;
    std::int64_t bytes_per_second_;
    std::filesystem::path folder_;
    MemoryFiles memory_files_;
    std::array<FileHandle, 15> files_;
    std::optional<std::string> last_failed_open_;
};

}  // namespace sndshow
