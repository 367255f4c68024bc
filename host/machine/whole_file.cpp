/*
 * Replaces a file's content in one step, so that a reader of the path finds the old file or the
 * whole new one. write_whole_file makes a PartialFile beside the target, fills it and renames it
 * over the target; if writing or renaming throws, the destructor removes the partial file. What is
 * neither a regular file nor a folder takes the bytes directly. Errors travel without the path
 * until write_whole_file adds it.
 */
#include "host/machine/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "host/machine/file_handles.h"

namespace sndshow {
namespace {

[[noreturn]] void fail(int error)
{
    throw std::system_error(error, std::generic_category());
}

// Opens the file for writing (truncating a regular one) and writes all of the bytes into it.
void write_all(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file)
        fail(errno);
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Saved now because fclose may change errno, and the first failure is the one to report.
    int error = errno;
    // fclose flushes buffered bytes, so a full disk may show only here. release() keeps the handle
    // from closing the file a second time.
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        fail(error);
}

}  // namespace

PartialFile::PartialFile(std::filesystem::path target) : target_(std::move(target))
{
    std::filesystem::path folder = target_.parent_path().empty() ? "." : target_.parent_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06x.part", random() & 0xFFFFFF);
        std::filesystem::path partial = folder / ("." + target_.filename().string() + suffix);
        // O_EXCL refuses a name already taken: EEXIST leads to another random suffix, while other
        // errors end the search at once.
        int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path_ = std::move(partial);
            return;
        }
        if (errno != EEXIST)
            fail(errno);
    }
    throw std::runtime_error("no free name for a file beside it");
}

PartialFile::~PartialFile()
{
    if (path_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : target_(std::move(other.target_)), path_(std::exchange(other.path_, std::filesystem::path()))
{
}

void PartialFile::write(std::span<const std::uint8_t> bytes)
{
    write_all(path_, bytes);
}

void PartialFile::put_in_place()
{
    std::error_code error;
    std::filesystem::rename(path_, target_, error);
    if (error)
        throw std::system_error(error);
    // Cleared only after a successful rename, so that the destructor still removes the file after
    // a failed one.
    path_.clear();
}

bool written_in_place(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

void write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // system_error derives from runtime_error, so its handler has to come first.
    try {
        if (written_in_place(path)) {
            write_all(path, bytes);
            return;
        }
        PartialFile file(path);
        file.write(bytes);
        file.put_in_place();
    } catch (const std::system_error& error) {
        throw std::runtime_error("cannot write '" + path.string() + "': " + error.code().message());
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("cannot write '" + path.string() + "': " + error.what());
    }
}

}  // namespace sndshow
