// The frames' folder, and the frame files written there before they are put in place. Where
// the filesystem can, a frame is an unnamed file (O_TMPFILE) that is given its name by
// linkat: no name exists until the whole file does, and nothing is left behind if the
// program dies. Elsewhere it is a named partial file renamed into place. Any thread may write
// to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "host/machine/file_handles.h"

namespace sndshow {

// How frame files come to be: unnamed until whole and then linked into the folder where the
// filesystem can make such files, else (or always, with named_partial) written under a
// partial name and renamed.
enum class FrameFiles { unnamed_where_possible, named_partial };

class FrameFolder {
public:
    // A frame's file, written but not yet in place; dropping it removes it.
    class Written {
    public:
        Written(Written&& other) noexcept;
        Written& operator=(Written&&) = delete;
        ~Written();

        // Throws when it cannot be put in place.
        void put_in_place();

    private:
        friend class FrameFolder;
        Written(const FrameFolder* folder, std::string name, int fd, bool named);
        std::string partial_name() const { return name_ + ".partial"; }

        const FrameFolder* folder_;
        std::string name_;
        CloseDescriptor file_;
        bool named_;    // a partial file not yet renamed
        bool counted_;  // among the unnamed files open
    };

    // Throws std::runtime_error when the folder cannot be opened.
    FrameFolder(std::filesystem::path path, FrameFiles files);

    // Throws std::runtime_error when the file cannot be written.
    Written write(std::string name, std::span<const std::uint8_t> bytes) const;

private:
    // Gives an unnamed file its name: directly where the kernel lets the file's opener do so,
    // else through its /proc entry.
    int link(int fd, const std::string& name) const;

    std::filesystem::path path_;
    CloseDescriptor fd_;
    mutable std::atomic<bool> unnamed_ = false;
    mutable std::atomic<bool> link_directly_ = true;
    int unnamed_budget_ = 1 << 20;  // unnamed files open at once
    mutable std::atomic<int> unnamed_open_ = 0;
};

}  // namespace sndshow
