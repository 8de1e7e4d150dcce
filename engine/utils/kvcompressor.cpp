/*
 * Compresses and inflates zlib streams held in raw memory, byte arrays or byte streams. The
 * container overloads size a temporary output, call the raw overload, trim the result to the
 * length it reports and swap it into the destination. Because the swap comes last, a failure
 * leaves the destination's content intact, and source and destination may be the same object. zlib
 * failures go through Fail, which prints the code and throws it. Deflater keeps one zlib state
 * between blocks to avoid setting it up again.
 */
#include "utils/kvcompressor.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "utils/kvlog.h"

namespace Kelvane {

namespace {

[[noreturn]] void Fail(int code)
{
    std::fprintf(stderr, "%s error: %d\n", "compress", code);
    throw CompressorError(IString("%s error: %d", "compress", code), code);
}

void CheckRange(uint64_t offset, uint64_t count, uint64_t size)
{
    // Both operands are 64-bit, so the sum of two 32-bit values cannot wrap past the test.
    if (offset + count > size) throw std::out_of_range("invalid vector<T> subscript");
}

// The capacity of an output we allocate ourselves, bounded by what the container can hold.
unsigned OutputCapacity(uint64_t wanted, uint64_t containerMax)
{
    return static_cast<unsigned>(std::min(wanted, containerMax));
}

// Bytes counts in int and ByteStream in unsigned, hence two ceilings.
constexpr uint64_t kBytesMax = INT_MAX;
constexpr uint64_t kStreamMax = UINT_MAX;

} // namespace

void Compressor::StartCompressEnv()
{
    const char* linked = zlibVersion();
    // Only a different major version ends the process; any other mismatch with the header's
    // version just warns.
    if (linked[0] != '1') {
        std::fprintf(stderr, "incompatible zlib version\n");
        std::exit(1);
    }
    if (std::strcmp(linked, ZLIB_VERSION) != 0) std::fprintf(stderr, "warning: different zlib version\n");
    Log::Debug("zlib version %s = 0x%04x, compile flags = 0x%lx", ZLIB_VERSION, ZLIB_VERNUM, zlibCompileFlags());
}

uint64_t Compressor::CompressBound(unsigned count)
{
    // Widened first so counts near the 32-bit limit do not wrap. For 100000 bytes the bound is
    // 100000 + 24 + 6 + 0 + 13 = 100043; for none it is 13.
    const uint64_t n = count;
    return n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
}

// Four such pairs fit in a byte, and 4 * 258 = 1032, so 10 compressed bytes can yield at most
// 10320.
uint64_t Compressor::MaxInflatedSize(unsigned count)
{
    // A length/distance pair takes at least two bits and yields at most 258 bytes.
    return static_cast<uint64_t>(count) * 1032;
}

// dstLength is the room at dst on entry and the compressed size on return; it keeps its value when
// the call throws. With count 0 the offset is not applied, so src may then be null.
void Compressor::Compress(const unsigned char* src, unsigned offset, unsigned count, unsigned char* dst,
                          unsigned& dstLength)
{
    uLongf length = dstLength;
    const int err = compress2(dst, &length, count ? src + offset : src, count, Z_DEFAULT_COMPRESSION);
    if (err != Z_OK) Fail(err);
    dstLength = static_cast<unsigned>(length);
}

struct Compressor::Deflater::State {
    z_stream stream{};
    // Set once deflateInit has succeeded; the destructor ends the stream only then.
    bool ready = false;
};

Compressor::Deflater::Deflater() : m_state(new State()) {}

Compressor::Deflater::~Deflater()
{
    if (m_state->ready) deflateEnd(&m_state->stream);
}

void Compressor::Deflater::Compress(const unsigned char* src, unsigned offset, unsigned count, unsigned char* dst,
                                    unsigned& dstLength)
{
    z_stream& s = m_state->stream;
    // The zlib state is set up on first use. If that fails, ready stays false and the next call
    // tries again.
    if (!m_state->ready) {
        const int err = deflateInit(&s, Z_DEFAULT_COMPRESSION);
        if (err != Z_OK) Fail(err);
        m_state->ready = true;
    } else {
        // Every block starts as a fresh state would: the same output as compress2's.
        deflateReset(&s);
    }
    s.next_in = const_cast<Bytef*>(count ? src + offset : src);
    s.avail_in = count;
    s.next_out = dst;
    s.avail_out = dstLength;
    // Z_FINISH asks for the whole block in one call, so dst must have room for all of it.
    const int err = deflate(&s, Z_FINISH);
    // Z_OK here is an output that filled before the end: compress2's Z_BUF_ERROR.
    if (err != Z_STREAM_END) Fail(err == Z_OK ? Z_BUF_ERROR : err);
    dstLength = static_cast<unsigned>(s.total_out);
}

void Compressor::UnCompress(const unsigned char* src, unsigned offset, unsigned count, unsigned char* dst,
                            unsigned& dstLength)
{
    const Bytef* in = count ? src + offset : src;
    if (dstLength == 0) {
        // zlib reports a stream that does not fit an empty output as damaged; inflate into one
        // scratch byte instead so that "does not fit" stays Z_BUF_ERROR.
        Bytef scratch;
        uLongf length = 1;
        int err = uncompress(&scratch, &length, in, count);
        // Even one byte of output is too much for an empty destination. A stream that inflates to
        // nothing succeeds, and dstLength stays 0.
        if (err == Z_OK && length != 0) err = Z_BUF_ERROR;
        if (err != Z_OK) Fail(err);
        return;
    }
    uLongf length = dstLength;
    const int err = uncompress(dst, &length, in, count);
    if (err != Z_OK) Fail(err);
    dstLength = static_cast<unsigned>(length);
}

void Compressor::Compress(const Bytes& src, Bytes& dst) { Compress(src, 0, static_cast<unsigned>(src.Count()), dst); }

void Compressor::Compress(const Bytes& src, unsigned offset, unsigned count, Bytes& dst)
{
    CheckRange(offset, count, static_cast<unsigned>(src.Count()));
    Bytes out;
    unsigned length = OutputCapacity(CompressBound(count), kBytesMax);
    out.Resize(static_cast<int>(length));
    Compress(reinterpret_cast<const unsigned char*>(src.Data()), offset, count,
             reinterpret_cast<unsigned char*>(out.Data()), length);
    out.Resize(static_cast<int>(length));
    dst.Swap(out);
}

void Compressor::UnCompress(const Bytes& src, Bytes& dst, unsigned size)
{
    const unsigned count = static_cast<unsigned>(src.Count());
    Bytes out;
    // size is an upper limit, not a promise: a shorter result is accepted and trimmed. The input
    // caps it as well, so 10 compressed bytes with a claimed size of 4000000000 allocate only
    // 10320.
    unsigned length = OutputCapacity(std::min<uint64_t>(size, MaxInflatedSize(count)), kBytesMax);
    out.Resize(static_cast<int>(length));
    UnCompress(reinterpret_cast<const unsigned char*>(src.Data()), 0, count,
               reinterpret_cast<unsigned char*>(out.Data()), length);
    out.Resize(static_cast<int>(length));
    dst.Swap(out);
}

void Compressor::Compress(ByteStream& src, unsigned offset, unsigned count, ByteStream& dst)
{
    CheckRange(offset, count, src.Count());
    ByteStream out;
    unsigned length = OutputCapacity(CompressBound(count), kStreamMax);
    out.Resize(length);
    // Data() on a non-const stream makes a borrowing source copy its bytes in first, which is why
    // src is not const.
    Compress(src.Data(), offset, count, out.Data(), length);
    out.Resize(length);
    out.SetReadPosition(0);
    dst.Swap(out);
}

void Compressor::Compress(ByteStream& src, ByteStream& dst) { Compress(src, 0, src.Count(), dst); }

// Works in place, since the stream is read to the end before the swap replaces its content. The
// read position is 0 afterwards.
void Compressor::Compress(ByteStream& stream) { Compress(stream, 0, stream.Count(), stream); }

void Compressor::UnCompress(ByteStream& src, ByteStream& dst, unsigned size)
{
    const unsigned count = src.Count();
    ByteStream out;
    // The same double limit as for Bytes, but with the stream's larger ceiling.
    unsigned length = OutputCapacity(std::min<uint64_t>(size, MaxInflatedSize(count)), kStreamMax);
    out.Resize(length);
    UnCompress(src.Data(), 0, count, out.Data(), length);
    out.Resize(length);
    out.SetReadPosition(0);
    dst.Swap(out);
}

// If inflating fails, the stream still holds its compressed bytes.
void Compressor::UnCompress(ByteStream& stream, unsigned size) { UnCompress(stream, stream, size); }

} // namespace Kelvane
