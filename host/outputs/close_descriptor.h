// A file descriptor closed with its owner.
#pragma once

#include <unistd.h>

#include <utility>

namespace sndshow {

struct CloseDescriptor {
    int fd = -1;
    explicit CloseDescriptor(int descriptor) : fd(descriptor) {}
    CloseDescriptor(CloseDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    CloseDescriptor& operator=(CloseDescriptor&&) = delete;
    ~CloseDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace sndshow
