#include "host/outputs/png_deflater.h"

#include <libdeflate.h>
#ifdef SNDSHOW_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <stdexcept>

namespace sndshow {

#ifdef SNDSHOW_ISAL

struct Deflater::State {
    std::vector<std::uint8_t> level_buffer = std::vector<std::uint8_t>(ISAL_DEF_LVL1_DEFAULT);
};

Deflater::Deflater() : state_(std::make_unique<State>()) {}

std::size_t Deflater::bound(std::size_t length)
{
    return length + length / 8 + 1024;
}

std::size_t Deflater::deflate(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t room)
{
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    // The whole 32 KB window. isal_deflate_stateless_init leaves hist_bits as it finds it,
    // and whatever the stack held there (1 to 14) would shrink the window and change the bytes.
    stream.hist_bits = 0;
    stream.level = 1;
    stream.level_buf = state_->level_buffer.data();
    stream.level_buf_size = static_cast<std::uint32_t>(state_->level_buffer.size());
    stream.gzip_flag = IGZIP_ZLIB;
    stream.next_in = const_cast<std::uint8_t*>(in);
    stream.avail_in = static_cast<std::uint32_t>(length);
    stream.next_out = out;
    stream.avail_out = static_cast<std::uint32_t>(room);
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0)
        return 0;
    return stream.total_out;
}

#else

struct Deflater::State {
    struct FreeCompressor {
        void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
    };
    std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor{libdeflate_alloc_compressor(1)};
};

Deflater::Deflater() : state_(std::make_unique<State>())
{
    if (!state_->compressor)
        throw std::runtime_error("out of memory for PNG");
}

std::size_t Deflater::bound(std::size_t length)
{
    return libdeflate_zlib_compress_bound(nullptr, length);
}

std::size_t Deflater::deflate(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t room)
{
    return libdeflate_zlib_compress(state_->compressor.get(), in, length, out, room);
}

#endif

Deflater::~Deflater() = default;

}  // namespace sndshow
