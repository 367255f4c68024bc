// A zlib stream of a PNG's rows at libdeflate's fastest level (itself faster and smaller than
// zlib at level 1). Its bytes depend on the rows alone: the same rows give the same bytes on every
// run, whatever the processor, the thread or the timing.
//
// ISA-L's igzip, used before, took two thirds of the wall time but was not so: in 11 of 1,611
// runs of the demo with frames, a few frames came out with another choice of matches (the same
// pixels, a byte or two more or less), which the same rows given to it outside the program never
// did (docs/bench.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct libdeflate_compressor;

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
    struct FreeCompressor {
        void operator()(libdeflate_compressor* compressor) const;
    };
    std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;
};

}  // namespace sndshow
