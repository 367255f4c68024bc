#include "host/machine/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "host/machine/dos_names.h"

namespace sndshow {
namespace {

// Opens without blocking (a FIFO of that name must not hang the show) and keeps only regular
// files: DOS cannot open a directory, and a device is no picture.
std::FILE* open_regular_file(const std::filesystem::path& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (!file)
        ::close(descriptor);
    return file;
}

// The file the disk finds for that name, opened; null when there is none or it does not open.
std::FILE* open_in_folder(const std::filesystem::path& folder, const std::string& name)
{
    std::optional<std::filesystem::path> path = find_dos_file(folder, name);
    return path ? open_regular_file(*path) : nullptr;
}

}  // namespace

bool folder_holds_file(const std::filesystem::path& folder, const std::string& name)
{
    std::FILE* file = open_in_folder(folder, name);
    if (file)
        std::fclose(file);
    return file != nullptr;
}

Disk::Disk(Timeline& timeline, Vga& vga, const KeyboardController& keyboard, std::int64_t bytes_per_second,
           std::filesystem::path folder, MemoryFiles memory_files)
    : timeline_(timeline),
      vga_(vga),
      keyboard_(keyboard),
      bytes_per_second_(bytes_per_second),
      folder_(std::move(folder)),
      memory_files_(std::move(memory_files))
{
}

std::int16_t Disk::open(const char* name)
{
    auto slot = std::find(files_.begin(), files_.end(), nullptr);
    std::string wanted = name;
    if (slot == files_.end() || wanted.empty() || wanted.find('/') != std::string::npos)
        return -1;

    std::FILE* file = nullptr;
    for (auto& [stored_name, bytes] : memory_files_)
        if (same_name_ignoring_case(stored_name, wanted) && !bytes.empty()) {
            // A read-only stream over the bytes, which live as long as the disk.
            file = ::fmemopen(bytes.data(), bytes.size(), "rb");
            break;
        }
    if (!file)
        file = open_in_folder(folder_, wanted);
    if (!file) {
        last_failed_open_ = wanted;
        return -1;
    }
    slot->reset(file);
    return static_cast<std::int16_t>(first_handle + (slot - files_.begin()));
}

std::FILE* Disk::file(std::int16_t handle) const
{
    int index = handle - first_handle;
    if (index < 0 || index >= static_cast<int>(files_.size()))
        return nullptr;
    return files_[index].get();
}

void Disk::take_time(std::size_t bytes)
{
    if (bytes_per_second_ <= 0)
        return;
    // Taken in steps, so that after a request to stop (the window closed, SIGINT, SIGTERM) the
    // rest of a read is instant: the show soon looks at the keyboard again and ends, however
    // slow the disk. The steps show the same frames as one wait would.
    constexpr Nanoseconds step = nanoseconds_per_second / 20;
    const Nanoseconds done = timeline_.now() + static_cast<Nanoseconds>(bytes) * nanoseconds_per_second / bytes_per_second_;
    for (Nanoseconds at = timeline_.now(); at < done && !keyboard_.stop_requested();) {
        at = std::min(done, at + step);
        timeline_.advance_to(at);
    }
}

void Disk::seek(std::int16_t handle, std::uint32_t offset)
{
    if (std::FILE* f = file(handle))
        std::fseek(f, static_cast<long>(offset), SEEK_SET);
}

std::uint16_t Disk::read(std::int16_t handle, std::span<std::uint8_t> buffer)
{
    std::FILE* f = file(handle);
    if (!f)
        return 0;
    std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    take_time(got);
    return static_cast<std::uint16_t>(got);
}

std::uint16_t Disk::read_into_window(std::int16_t handle, std::uint16_t offset, std::uint16_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::uint16_t got = read(handle, bytes);
    // The bytes land in the window when the read completes.
    for (std::uint16_t i = 0; i < got; ++i)
        vga_.store(static_cast<std::uint16_t>(offset + i), bytes[i]);
    return got;
}

void Disk::close(std::int16_t handle)
{
    int index = handle - first_handle;
    if (index >= 0 && index < static_cast<int>(files_.size()))
        files_[index].reset();
}

}  // namespace sndshow
