// Files closed with their owner: a C stream, a descriptor.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace sndshow {

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not reached with null.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, CloseFile>;

struct CloseDescriptor {
    int fd = -1;
    explicit CloseDescriptor(int descriptor) : fd(descriptor) {}
    // The source is left at -1, which the destructor skips, so the descriptor is closed once, by
    // its last owner.
    CloseDescriptor(CloseDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    CloseDescriptor& operator=(CloseDescriptor&&) = delete;
    ~CloseDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace sndshow
