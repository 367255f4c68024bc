/*
 * Wraps one libdeflate compressor, allocated at level 1 and freed with its Deflater, to turn a
 * buffer into a zlib stream in a single call.
 */
#include "host/outputs/png_deflater.h"

#include <libdeflate.h>

#include <stdexcept>

namespace sndshow {

void Deflater::FreeCompressor::operator()(libdeflate_compressor* compressor) const
{
    libdeflate_free_compressor(compressor);
}

Deflater::Deflater() : compressor_(libdeflate_alloc_compressor(1))
{
    if (!compressor_)
        throw std::runtime_error("out of memory for PNG");
}

Deflater::~Deflater() = default;

std::size_t Deflater::bound(std::size_t length)
{
    // A null compressor asks for a bound that holds for any of them.
    return libdeflate_zlib_compress_bound(nullptr, length);
}

std::size_t Deflater::deflate(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t room)
{
    return libdeflate_zlib_compress(compressor_.get(), in, length, out, room);
}

}  // namespace sndshow
