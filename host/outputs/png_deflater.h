// A zlib stream of a PNG's rows at the fastest level: ISA-L's igzip where it is built in (twice
// libdeflate's speed at its level 1 on the show's screens, for a tenth more bytes), else
// libdeflate (itself faster and smaller than zlib at level 1). Either gives the same bytes for
// the same rows every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sndshow {

class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The bytes it writes at most for `length` bytes in.
    static std::size_t bound(std::size_t length);
    // Returns the length written, 0 when it does not fit.
    std::size_t deflate(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t room);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sndshow
