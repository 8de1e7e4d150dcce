#pragma once
// Compressor: zlib streams (RFC 1950) at zlib's default level. A compressed block does not
// record its uncompressed size: whoever stores a block stores that size too and passes it back
// as the capacity when decompressing.
//
// Every failure is reported to the caller: zlib's error (output does not fit, damaged or
// truncated input) is written to stderr as "compress error: <code>" and thrown as
// CompressorError. After a failure `dstLength` keeps its value from entry and a Bytes or
// ByteStream output (in-place ones included) is left as it was.
#include <cstdint>
#include <memory>

#include "type/kvstring.h"
#include "utils/kvbytes.h"
#include "utils/kvbytestream.h"
#include "utils/kvexception.h"

namespace Kelvane {

class CompressorError : public Exception {
public:
    CompressorError(IString message, int zlibCode) : Exception(std::move(message)), m_code(zlibCode) {}
    // zlib's error code (Z_BUF_ERROR -5 when the output does not fit, Z_DATA_ERROR -3 for bad
    // input, Z_MEM_ERROR -4), or 0 when a size was refused before zlib ran.
    int Code() const { return m_code; }

private:
    int m_code;
};

class Compressor {
public:
    Compressor() = default;
    Compressor(const Compressor&) = default;
    Compressor& operator=(const Compressor&) { return *this; }
    Compressor& operator=(Compressor&&) noexcept { return *this; }

    // Checks the linked zlib: a major version other than 1 ends the process; a version other
    // than the headers' gives a warning. Logs the version at Debug level.
    static void StartCompressEnv();

    // zlib's compress bound for count input bytes: the most a compressed block can take.
    static uint64_t CompressBound(unsigned count);
    // The most that count bytes of any zlib stream can inflate to (deflate's 1032:1 ceiling).
    // Decompressing into storage of our own never allocates more than this.
    static uint64_t MaxInflatedSize(unsigned count);

    // Raw buffers: dstLength is dst's capacity on entry and the produced length on return.
    // Nothing is allocated beyond zlib's own state.
    static void Compress(const unsigned char* src, unsigned offset, unsigned count, unsigned char* dst,
                         unsigned& dstLength);
    static void UnCompress(const unsigned char* src, unsigned offset, unsigned count, unsigned char* dst,
                           unsigned& dstLength);

    // Bytes: dst becomes the result. Ranges outside src throw std::out_of_range.
    static void Compress(const Bytes& src, Bytes& dst);
    static void Compress(const Bytes& src, unsigned offset, unsigned count, Bytes& dst);
    // size is the capacity allowed for the result (the stored uncompressed size, or more).
    static void UnCompress(const Bytes& src, Bytes& dst, unsigned size);

    // ByteStream: offsets count from the first byte of the buffer, not from the read position;
    // an output ends with its read position at 0.
    static void Compress(ByteStream& src, unsigned offset, unsigned count, ByteStream& dst);
    static void Compress(ByteStream& src, ByteStream& dst);
    static void Compress(ByteStream& stream);
    static void UnCompress(ByteStream& src, ByteStream& dst, unsigned size);
    static void UnCompress(ByteStream& stream, unsigned size);

    // A compressor kept for many blocks on one thread: the raw-buffer Compress, byte for byte,
    // whose zlib state (some 256 KiB) is made once and reset between blocks rather than made
    // and freed each time, its pages faulted in again after the heap gave them back.
    class Deflater {
    public:
        Deflater();
        ~Deflater();
        Deflater(const Deflater&) = delete;
        Deflater& operator=(const Deflater&) = delete;

        // As Compressor::Compress with raw buffers, failures included.
        void Compress(const unsigned char* src, unsigned offset, unsigned count, unsigned char* dst, unsigned& dstLength);

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };
};

} // namespace Kelvane
