/*
 * Writes frame files into one folder in two steps: write() stores the bytes and returns a Written,
 * whose put_in_place() gives the file its final name. write() prefers an unnamed file and falls
 * back to a ".partial" one when the descriptor budget is spent or the filesystem refuses. A
 * Written points back to its folder for the descriptor and the count of open unnamed files, so the
 * folder must outlive it. The flags and the count are atomics because threads share them; with
 * relaxed order, a thread that sees an old flag merely repeats an attempt that then falls back.
 */
#include "host/outputs/frame_folder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace sndshow {
namespace {

[[noreturn]] void cannot_write(const std::filesystem::path& path, int error)
{
    throw std::runtime_error("cannot write '" + path.string() + "': " + std::generic_category().message(error));
}

// write() may take only part of the bytes, so the rest is offered again; a call interrupted by a
// signal is repeated. On false, errno holds the reason if write() gave one.
bool write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

FrameFolder::Written::Written(Written&& other) noexcept
    : folder_(other.folder_), name_(std::move(other.name_)), file_(std::move(other.file_)), named_(other.named_),
      counted_(other.counted_)
{
    // Marks the moved-from object as empty, so that its destructor neither deletes the partial
    // file nor lowers the count a second time.
    other.folder_ = nullptr;
}

FrameFolder::Written::~Written()
{
    // Only a named file needs deleting. An unnamed one that was never linked vanishes when file_
    // closes its descriptor.
    if (folder_ && named_)
        ::unlinkat(folder_->fd_.fd, partial_name().c_str(), 0);
    if (folder_ && counted_)
        folder_->unnamed_open_.fetch_sub(1, std::memory_order_relaxed);
}

void FrameFolder::Written::put_in_place()
{
    if (named_) {
        if (::renameat(folder_->fd_.fd, partial_name().c_str(), folder_->fd_.fd, name_.c_str()) != 0)
            cannot_write(folder_->path_ / name_, errno);
        // The partial name is gone now, so the destructor has nothing to unlink.
        named_ = false;
        return;
    }
    // Unlike a rename, linkat does not replace an existing name but fails with EEXIST.
    int result = folder_->link(file_.fd, name_);
    if (result != 0 && errno == EEXIST) {
        // A frame of an earlier run: the new one takes its name, as a rename would.
        if (::unlinkat(folder_->fd_.fd, name_.c_str(), 0) != 0)
            cannot_write(folder_->path_ / name_, errno);
        result = folder_->link(file_.fd, name_);
    }
    if (result != 0)
        cannot_write(folder_->path_ / name_, errno);
}

FrameFolder::Written::Written(const FrameFolder* folder, std::string name, int fd, bool named)
    : folder_(folder), name_(std::move(name)), file_(fd), named_(named), counted_(!named)
{
}

FrameFolder::FrameFolder(std::filesystem::path path, FrameFiles files)
    : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd_.fd < 0)
        throw std::runtime_error("cannot open the frames folder '" + path_.string() + "': " +
                                 std::generic_category().message(errno));
    // Where the kernel does not let a file's opener link it directly, linkat needs the
    // file's /proc entry.
    unnamed_ = files == FrameFiles::unnamed_where_possible && ::access("/proc/self/fd", X_OK) == 0;
    rlimit limit{};
    if (unnamed_ && ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::error_code error;
        // If /proc/self/fd cannot be opened, the iterator equals the end and the count is 0. With
        // a limit of 1,024 and 10 in use, the budget is 1,024 - 10 - 16 = 998.
        long in_use = std::distance(std::filesystem::directory_iterator("/proc/self/fd", error),
                                    std::filesystem::directory_iterator());
        // Some to spare for the rest of the program.
        unnamed_budget_ = static_cast<int>(std::clamp(static_cast<long>(limit.rlim_cur) - in_use - 16, 0L, 1L << 20));
    }
}

FrameFolder::Written FrameFolder::write(std::string name, std::span<const std::uint8_t> bytes) const
{
    // An unnamed file keeps its descriptor until its turn: beyond the descriptors there
    // are to spare, a file is written under a partial name, which needs none once written.
    bool unnamed = unnamed_.load(std::memory_order_relaxed);
    // fetch_add returns the count before this file, so with a budget of 2 the third open file sees
    // 2, takes its count back and goes the named way.
    if (unnamed && unnamed_open_.fetch_add(1, std::memory_order_relaxed) >= unnamed_budget_) {
        unnamed_open_.fetch_sub(1, std::memory_order_relaxed);
        unnamed = false;
    }
    if (unnamed) {
        int fd = ::openat(fd_.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            Written file(this, std::move(name), fd, false);  // counted open until it goes
            if (!write_all(fd, bytes))
                cannot_write(path_ / file.name_, errno ? errno : EIO);
            return file;
        }
        int error = errno;
        // No Written exists yet to lower the count, so it is done here, after errno is saved.
        unnamed_open_.fetch_sub(1, std::memory_order_relaxed);
        // These three errors mean that O_TMPFILE is not supported here; any other is a real
        // failure and is reported.
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)
            cannot_write(path_ / name, error);
        // This filesystem has no unnamed files: named partial files from now on.
        unnamed_.store(false, std::memory_order_relaxed);
    }
    std::string partial = name + ".partial";
    int fd = ::openat(fd_.fd, partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        cannot_write(path_ / name, errno);
    Written file(this, std::move(name), fd, true);
    if (!write_all(fd, bytes))
        cannot_write(path_ / file.name_, errno ? errno : EIO);
    // Taken out of the Written first, so that its destructor cannot close the same number again.
    // Closing here also frees the descriptor early and lets a late write error be reported.
    int fd_closed = std::exchange(file.file_.fd, -1);
    if (::close(fd_closed) != 0)
        cannot_write(path_ / file.name_, errno);
    return file;
}

int FrameFolder::link(int fd, const std::string& name) const
{
    if (link_directly_.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", fd_.fd, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return -1;
        // The direct way was refused, so later calls go straight to /proc.
        link_directly_.store(false, std::memory_order_relaxed);
    }
    char entry[32];
    std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
    // AT_SYMLINK_FOLLOW links the open file itself rather than the /proc symlink that stands for
    // it.
    return ::linkat(AT_FDCWD, entry, fd_.fd, name.c_str(), AT_SYMLINK_FOLLOW);
}

}  // namespace sndshow
