/*
 * Writes each event as one text line to a file that is opened, and emptied if it exists, on
 * construction and closed on destruction. The event methods share one mutex, so lines from
 * different threads do not mix.
 */
#include "host/trace/live_trace.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sndshow {

Trace::Trace(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "w"))
{
    if (!file_)
        throw std::runtime_error("cannot write trace file '" + path.string() + "': " + std::strerror(errno));
}

void Trace::conversion(Nanoseconds at, std::int16_t level)
{
    // Lines follow the order in which threads get the lock. The times were taken by the callers
    // beforehand, so they need not rise from line to line.
    std::lock_guard lock(mutex_);
    std::fprintf(file_.get(), "conversion %lld %d\n", static_cast<long long>(at), level);
}

void Trace::read(Nanoseconds at, std::int64_t frame)
{
    std::lock_guard lock(mutex_);
    std::fprintf(file_.get(), "read %lld %lld\n", static_cast<long long>(at), static_cast<long long>(frame));
}

void Trace::capture(Nanoseconds at, std::int64_t end, int rate)
{
    std::lock_guard lock(mutex_);
    std::fprintf(file_.get(), "capture %lld %lld %d\n", static_cast<long long>(at), static_cast<long long>(end), rate);
}

void Trace::present(Nanoseconds at, std::uint64_t frame)
{
    std::lock_guard lock(mutex_);
    std::fprintf(file_.get(), "present %lld %llu\n", static_cast<long long>(at), static_cast<unsigned long long>(frame));
}

}  // namespace sndshow
