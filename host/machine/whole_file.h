// Files that are whole or absent: written under a hidden name of their own beside their name
// (".NAME.XXXXXX.part"), and renamed into place only once complete, so that a failed or
// abandoned write leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace sndshow {

class PartialFile {
public:
    // Makes a new, empty file beside the target. Throws std::system_error (its message the
    // reason alone, for the caller to name the file) or std::runtime_error.
    explicit PartialFile(std::filesystem::path target);
    // Removes the file unless it was put in place.
    ~PartialFile();
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& target() const { return target_; }
    // Writes all of the bytes into it; throws std::system_error.
    void write(std::span<const std::uint8_t> bytes);
    // Gives it the target's name; throws std::system_error.
    void put_in_place();

private:
    std::filesystem::path target_;
    std::filesystem::path path_;  // empty once put in place or moved from
};

// Whether write_whole_file writes straight into what is at path: something there that is not
// a regular file or a folder, such as a FIFO or a device (/dev/stdout), which a rename would
// replace with a file.
bool written_in_place(const std::filesystem::path& path);

// The bytes as a whole file at path, or written into what is there (see written_in_place).
// Throws std::runtime_error "cannot write 'PATH': REASON".
void write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace sndshow
