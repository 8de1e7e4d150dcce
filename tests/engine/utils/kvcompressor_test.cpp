/*
 * Exercises the zlib wrapper through its raw pointer, Bytes, ByteStream and reusable deflater
 * forms. Helpers turn strings into each container and back, and CompressRaw supplies the reference
 * output the other forms are compared with, itself checked against fixed streams. The raw calls
 * take a length that holds the capacity on entry and the bytes written on return. Failure tests
 * run through ErrorCode and start from marked outputs, to show that a refused call leaves its
 * destination as it was. The rest covers size bounds, allocation limits and parallel use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/kvallocationcount.h"
#include "utils/kvbytes.h"
#include "utils/kvbytestream.h"
#include "utils/kvcompressor.h"

using Kelvane::Bytes;
using Kelvane::ByteStream;
using Kelvane::Compressor;
using Kelvane::CompressorError;

namespace {

constexpr int kBufError = -5;  // Z_BUF_ERROR
constexpr int kDataError = -3; // Z_DATA_ERROR

// Takes ints so that values above 0x7f can stand in a brace list without a narrowing error; zero
// bytes are kept, since the string grows by push_back and not from a C string.
std::string Z(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// Passes pointer and size, so null bytes inside compressed data survive the conversion.
Bytes ToBytes(const std::string& s) { return Bytes(s.data(), static_cast<int>(s.size())); }
std::string ToString(const Bytes& b) { return b.ToStdString(); }

ByteStream ToStream(const std::string& s)
{
    ByteStream stream;
    // An empty string adds nothing, which leaves the stream in its default state.
    if (!s.empty()) stream.AddBatch(s.data(), static_cast<unsigned>(s.size()));
    return stream;
}
// Copies from the buffer's beginning to its end without consulting the read position, so tests can
// move that position and still compare the whole content.
std::string ToString(const ByteStream& s) { return std::string(s.Buffer().begin(), s.Buffer().end()); }

// A world-like section: 1024 cells of 16 bytes, mostly repeated with some variation.
std::string Section(unsigned seed)
{
    std::string s(16384, '\0');
    uint32_t r = seed * 2654435761u + 1;
    for (int cell = 0; cell < 1024; ++cell) {
        r = r * 1103515245u + 12345u;
        // About one cell in eight is varied. Its 16 bytes are the same random word shifted by 0 to
        // 15 bits; the other cells hold four bytes of 7 followed by twelve zeros. The result is
        // fixed by the seed, so expected outputs can be rebuilt at will.
        const bool varied = (r >> 16) % 8 == 0;
        for (int b = 0; b < 16; ++b)
            s[static_cast<size_t>(cell * 16 + b)] = static_cast<char>(varied ? (r >> (b % 24)) : (b < 4 ? 7 : 0));
    }
    return s;
}

std::string Random(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1664525u + 1013904223u;
        // Uses the top byte because the low bits of such a generator repeat after short periods,
        // which would make the data easier to compress than intended.
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// Raw compression into a buffer of the bound.
std::string CompressRaw(const std::string& in)
{
    std::string out(static_cast<size_t>(Compressor::CompressBound(static_cast<unsigned>(in.size()))), '\0');
    // Starts as the capacity and comes back as the compressed size, which the resize below uses to
    // trim the string. Even empty input has a bound of 13 bytes, so taking the address of the
    // first byte is valid.
    unsigned length = static_cast<unsigned>(out.size());
    Compressor::Compress(reinterpret_cast<const unsigned char*>(in.data()), 0, static_cast<unsigned>(in.size()),
                         reinterpret_cast<unsigned char*>(&out[0]), length);
    out.resize(length);
    return out;
}

// Runs the call and returns the code of the CompressorError it throws, or 1 if it throws none. On
// an error it also checks that the exception text and the line on stderr both carry the same code,
// for example "compress error: -5".
int ErrorCode(const std::function<void()>& call)
{
    testing::internal::CaptureStderr();
    // The codes expected in these tests are negative, so 1 can stand for "nothing was thrown".
    int code = 1;
    try {
        call();
    } catch (const CompressorError& e) {
        code = e.Code();
        EXPECT_EQ(std::string(e.what()), "compress error: " + std::to_string(code));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (code != 1) {
        EXPECT_EQ(err, "compress error: " + std::to_string(code) + "\n");
    }
    return code;
}

// Streams made by another zlib (Python's, at levels 6, 1 and 9), with what they hold.
struct KnownStream {
    std::string plain;
    std::string zlib;
    // True where the engine must produce exactly these bytes. The other entries were written at
    // different levels and serve only as input for decompression.
    bool defaultLevel;
};
// Built once, on first use. The order matters, because tests pick entries by index: 0 is the empty
// stream and 2 is the repeated "hello" at the default level.
const std::vector<KnownStream>& KnownStreams()
{
    static const std::vector<KnownStream> streams = {
        {"", Z({0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}), true},
        {"hello", Z({0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15}), true},
        {"hello hello hello hello",
         Z({0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x27, 0x01, 0x68, 0x03, 0x08, 0xb1}), true},
        {"hello hello hello hello",
         Z({0x78, 0x01, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x27, 0x01, 0x68, 0x03, 0x08, 0xb1}), false},
        {"hello hello hello hello",
         Z({0x78, 0xda, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x27, 0x01, 0x68, 0x03, 0x08, 0xb1}), false},
    };
    return streams;
}

} // namespace

// ---- format -------------------------------------------------------------------------------

// The output is a zlib stream at the default level, byte for byte what any zlib writes: a
// two-byte header (78 9C), deflate data and the Adler-32 trailer; not raw deflate, not gzip.
TEST(Compressor, WritesStandardZlibStreams)
{
    for (const KnownStream& k : KnownStreams()) {
        // Levels 1 and 9 put 01 and DA in the second header byte where the default has 9C, so
        // their entries could not match.
        if (!k.defaultLevel) continue;
        EXPECT_EQ(CompressRaw(k.plain), k.zlib) << k.plain;
        Bytes out;
        Compressor::Compress(ToBytes(k.plain), out);
        EXPECT_EQ(ToString(out), k.zlib) << k.plain;
    }
}

TEST(Compressor, ReadsStreamsOfAnyZlib)
{
    for (const KnownStream& k : KnownStreams()) {
        Bytes out;
        Compressor::UnCompress(ToBytes(k.zlib), out, static_cast<unsigned>(k.plain.size()));
        EXPECT_EQ(ToString(out), k.plain) << testing::PrintToString(k.zlib);
    }
}

TEST(Compressor, EmptyInputGivesAValidStreamThatInflatesToNothing)
{
    const std::string empty = CompressRaw("");
    ASSERT_EQ(empty, KnownStreams()[0].zlib);

    unsigned length = 0;
    // A null output pointer is accepted here because the capacity is 0 and the stream holds no
    // data; the final block and checksum must still be read without error.
    Compressor::UnCompress(reinterpret_cast<const unsigned char*>(empty.data()), 0,
                           static_cast<unsigned>(empty.size()), nullptr, length);
    EXPECT_EQ(length, 0u);

    // Starts with old content, so a count of 0 proves the output was replaced and not merely left
    // alone.
    Bytes out = ToBytes("old");
    Compressor::UnCompress(ToBytes(empty), out, 0);
    EXPECT_EQ(out.Count(), 0);

    ByteStream stream = ToStream(empty);
    Compressor::UnCompress(stream, 0);
    EXPECT_EQ(stream.Count(), 0u);
}

// ---- round trips ---------------------------------------------------------------------------

TEST(Compressor, RoundTripsThroughEveryForm)
{
    // Mixes a single byte, section-like data, noise that hardly compresses and one long run, so
    // both growth and strong shrinkage are covered.
    const std::string inputs[] = {"x", Section(1), Section(2), Random(5000, 9), std::string(100000, 'z')};
    for (const std::string& in : inputs) {
        const unsigned size = static_cast<unsigned>(in.size());
        // Raw, with the exact capacity.
        const std::string packed = CompressRaw(in);
        ASSERT_LE(packed.size(), Compressor::CompressBound(size));
        std::string raw(in.size(), '\0');
        // The capacity equals the plain size, so the decoder has to finish, trailer included,
        // without a spare output byte.
        unsigned length = size;
        Compressor::UnCompress(reinterpret_cast<const unsigned char*>(packed.data()), 0,
                               static_cast<unsigned>(packed.size()), reinterpret_cast<unsigned char*>(&raw[0]),
                               length);
        EXPECT_EQ(length, size);
        EXPECT_EQ(raw, in);

        // Bytes, with a larger capacity than needed.
        Bytes compressed;
        Compressor::Compress(ToBytes(in), compressed);
        EXPECT_EQ(ToString(compressed), packed);
        Bytes plain;
        // The extra 100 bytes are capacity only; the result must be cut to the size actually
        // inflated.
        Compressor::UnCompress(compressed, plain, size + 100);
        EXPECT_EQ(ToString(plain), in);

        // ByteStream, two streams and in place.
        ByteStream source = ToStream(in);
        ByteStream zipped;
        Compressor::Compress(source, zipped);
        EXPECT_EQ(ToString(zipped), packed);
        // The two-stream form leaves its source alone, which lets the same stream go through the
        // in-place form below.
        EXPECT_EQ(ToString(source), in);
        ByteStream unzipped;
        Compressor::UnCompress(zipped, unzipped, size);
        EXPECT_EQ(ToString(unzipped), in);
        EXPECT_EQ(unzipped.GetReadPosition(), 0u);

        Compressor::Compress(source);
        EXPECT_EQ(ToString(source), packed);
        Compressor::UnCompress(source, size);
        EXPECT_EQ(ToString(source), in);
    }
}

TEST(Compressor, RangesCompressOnlyTheirBytes)
{
    const std::string sixteen = "0123456789abcdef";
    Bytes out;
    // Offset 4 and count 8 select "456789ab". The result must equal compressing that text alone,
    // so no byte outside the range may leak in.
    Compressor::Compress(ToBytes(sixteen), 4, 8, out);
    EXPECT_EQ(ToString(out), CompressRaw("456789ab"));

    // The raw form honours the offset as well.
    std::string buffer(64, '\0');
    unsigned length = 64;
    Compressor::Compress(reinterpret_cast<const unsigned char*>(sixteen.data()), 4, 8,
                         reinterpret_cast<unsigned char*>(&buffer[0]), length);
    buffer.resize(length);
    EXPECT_EQ(buffer, CompressRaw("456789ab"));

    std::string plain(8, '\0');
    // Offset 3 steps over "PAD", and the count ends the input before "TAIL". Reading from the
    // wrong start would hit an invalid header.
    const std::string padded = "PAD" + buffer + "TAIL";
    unsigned plainLength = 8;
    Compressor::UnCompress(reinterpret_cast<const unsigned char*>(padded.data()), 3,
                           static_cast<unsigned>(buffer.size()), reinterpret_cast<unsigned char*>(&plain[0]),
                           plainLength);
    EXPECT_EQ(plain, "456789ab");

    // Stream offsets count from the buffer's start, not from the read position.
    ByteStream stream = ToStream(sixteen);
    stream.SetReadPosition(10);
    ByteStream zipped;
    Compressor::Compress(stream, 4, 8, zipped);
    EXPECT_EQ(ToString(zipped), CompressRaw("456789ab"));
    EXPECT_EQ(stream.GetReadPosition(), 10u);

    struct Range {
        unsigned offset;
        unsigned count;
    };
    // The first two ranges end at 17, one past the 16 bytes. The third starts beyond the end and
    // is refused even though its count is 0. In the last, 4294967295 + 2 wraps to 1 in 32 bits, so
    // a check on the plain sum would let it through.
    for (const Range r : {Range{0, 17}, Range{16, 1}, Range{17, 0}, Range{4294967295u, 2}}) {
        EXPECT_THROW(Compressor::Compress(ToBytes(sixteen), r.offset, r.count, out), std::out_of_range);
        EXPECT_THROW(Compressor::Compress(stream, r.offset, r.count, zipped), std::out_of_range);
    }
    EXPECT_EQ(ToString(zipped), CompressRaw("456789ab")); // untouched by the refused calls
}

TEST(Compressor, InPlaceCompressionTakesTheWholeBufferAndRewinds)
{
    const std::string text = Section(3);
    ByteStream stream = ToStream(text);
    // Moves the read position into the data to show that the in-place form still compresses all
    // 16384 bytes, not just those from 5000 on.
    stream.SetReadPosition(5000);
    Compressor::Compress(stream);
    EXPECT_EQ(stream.GetReadPosition(), 0u);
    EXPECT_EQ(ToString(stream), CompressRaw(text));

    // Position 3 lies inside the compressed stream, where decoding could not start; a correct
    // result means the position was ignored.
    stream.SetReadPosition(3);
    Compressor::UnCompress(stream, 16384);
    EXPECT_EQ(stream.GetReadPosition(), 0u);
    EXPECT_EQ(ToString(stream), text);
}

// One deflater used for block after block writes each as Compress does on its own: a large
// random block, then smaller ones, an empty one, a block after a failure and one twice over.
TEST(Compressor, DeflaterWritesEachBlockAsCompressDoes)
{
    const std::string known = KnownStreams()[2].plain;
    const std::vector<std::string> blocks = {Random(70000, 5), Section(1), known, "", Section(2),
                                             std::string(16384, '\0'), Section(2), Random(100, 9)};
    // Lives across the whole loop, so any window content, hash state or checksum left from one
    // block would change the bytes of the next.
    Compressor::Deflater deflater;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::string& block = blocks[i];
        std::string out(static_cast<size_t>(Compressor::CompressBound(static_cast<unsigned>(block.size()))), '\0');
        unsigned length = static_cast<unsigned>(out.size());
        deflater.Compress(reinterpret_cast<const unsigned char*>(block.data()), 0, static_cast<unsigned>(block.size()),
                          reinterpret_cast<unsigned char*>(&out[0]), length);
        out.resize(length);
        EXPECT_EQ(out, CompressRaw(block)) << "block " << i;
        if (i == 2) {
            EXPECT_EQ(out, KnownStreams()[2].zlib);
            // An output too small fails as Compress's does and leaves the deflater usable.
            std::vector<unsigned char> small(3);
            // The capacity of 2 is less than the vector's 3 bytes and far less than the 16 that
            // this block needs.
            unsigned smallLength = 2;
            EXPECT_EQ(ErrorCode([&] {
                          deflater.Compress(reinterpret_cast<const unsigned char*>(block.data()), 0,
                                            static_cast<unsigned>(block.size()), small.data(), smallLength);
                      }),
                      kBufError);
            // A failed call must not report a partial size. The blocks that follow in the loop
            // then show that the deflater recovered.
            EXPECT_EQ(smallLength, 2u);
        }
    }
    // A range of a buffer, as the raw Compress takes it.
    const std::string text = Section(3);
    std::string out(static_cast<size_t>(Compressor::CompressBound(1000)), '\0');
    unsigned length = static_cast<unsigned>(out.size());
    // Offset 500 and count 1000 must match compressing that substring on its own, even after the
    // unrelated blocks before it.
    deflater.Compress(reinterpret_cast<const unsigned char*>(text.data()), 500, 1000, reinterpret_cast<unsigned char*>(&out[0]),
                      length);
    out.resize(length);
    EXPECT_EQ(out, CompressRaw(text.substr(500, 1000)));
}

// ---- failures --------------------------------------------------------------------------------

TEST(Compressor, OutputThatDoesNotFitIsAnError)
{
    const std::string text = Section(4);
    const std::string packed = CompressRaw(text);
    const unsigned size = static_cast<unsigned>(text.size());

    // Decompressing into less than the uncompressed size.
    for (unsigned capacity : {0u, 1u, size / 2, size - 1}) {
        // One byte larger than the stated capacity, so data() still points at real storage when
        // the capacity is 0.
        std::vector<unsigned char> out(capacity + 1);
        unsigned length = capacity;
        EXPECT_EQ(ErrorCode([&] {
                      Compressor::UnCompress(reinterpret_cast<const unsigned char*>(packed.data()), 0,
                                             static_cast<unsigned>(packed.size()), out.data(), length);
                  }),
                  kBufError)
            << capacity;
        EXPECT_EQ(length, capacity); // unchanged after the error

        // The marker shows that the output is only replaced on success; half-inflated data must
        // not reach the caller.
        Bytes bytesOut = ToBytes("keep");
        EXPECT_EQ(ErrorCode([&] { Compressor::UnCompress(ToBytes(packed), bytesOut, capacity); }), kBufError);
        EXPECT_EQ(ToString(bytesOut), "keep");

        ByteStream streamOut = ToStream("keep");
        ByteStream source = ToStream(packed);
        EXPECT_EQ(ErrorCode([&] { Compressor::UnCompress(source, streamOut, capacity); }), kBufError);
        EXPECT_EQ(ToString(streamOut), "keep");
        EXPECT_EQ(ErrorCode([&] { Compressor::UnCompress(source, capacity); }), kBufError);
        EXPECT_EQ(ToString(source), packed); // the in-place form loses nothing
    }

    // Compressing into less than the compressed size.
    for (unsigned capacity : {0u, 2u, static_cast<unsigned>(packed.size()) - 1}) {
        std::vector<unsigned char> out(capacity + 1);
        unsigned length = capacity;
        EXPECT_EQ(ErrorCode([&] {
                      Compressor::Compress(reinterpret_cast<const unsigned char*>(text.data()), 0, size, out.data(),
                                           length);
                  }),
                  kBufError)
            << capacity;
        EXPECT_EQ(length, capacity);
    }
}

TEST(Compressor, DamagedOrForeignInputIsAnError)
{
    const std::string hello = KnownStreams()[2].zlib;
    std::string badChecksum = hello;
    // The last byte belongs to the Adler-32 trailer, so the data itself still inflates and only
    // the final comparison can notice the flipped bit.
    badChecksum.back() ^= 1;
    std::string badHeader = hello;
    // The two header bytes, read as one big-endian number, must be divisible by 31: 0x789C is
    // 30876 = 31 * 996, while 0x789D leaves a remainder of 1.
    badHeader[1] = 0x9d; // header check fails
    std::string badData = hello;
    // Index 3 is the second byte after the header, so the header passes and the deflate data is
    // what breaks.
    badData[3] = static_cast<char>(0xff);

    const std::string cases[] = {
        "",                                      // nothing
        hello.substr(0, 2),                      // header only
        hello.substr(0, hello.size() - 1),       // cut inside the trailer
        hello.substr(0, 7),                      // cut inside the data
        badChecksum,
        badHeader,
        badData,
        Z({0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x27, 0x01}), // raw deflate
        Z({0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8,
           0x40, 0x27, 0x01, 0xe3, 0x51, 0x3d, 0x8d, 0x17, 0x00, 0x00, 0x00}), // gzip
        Random(300, 5),
    };
    for (const std::string& bad : cases) {
        Bytes out = ToBytes("keep");
        // A capacity of 1000 is ample for the 23 plain bytes, so a shortage of output cannot be
        // the cause. Input that stops early is therefore reported as a data error, not as a buffer
        // error.
        EXPECT_EQ(ErrorCode([&] { Compressor::UnCompress(ToBytes(bad), out, 1000); }), kDataError)
            << testing::PrintToString(bad);
        EXPECT_EQ(ToString(out), "keep");
    }
}

// Five hostile bytes claiming a huge size never make the engine reserve it: what is allocated
// is bounded by what the input could possibly inflate to.
TEST(Compressor, HostileInputNeverAllocatesWhatItClaims)
{
    // The header is valid, but the low three bits of the first FF mark a final block of the
    // reserved type 3, so inflating fails at once.
    const std::string hostile = Z({0x78, 0x9c, 0xff, 0xff, 0xff});
    // Cleared just before the calls and read right after them, so allocations made by the later
    // checks do not count.
    KvTest::ResetLargestNew();
    Bytes out;
    // UINT_MAX as capacity asks for almost 4 GiB; the output must be sized from the five input
    // bytes instead.
    const int bytesCode = ErrorCode([&] { Compressor::UnCompress(ToBytes(hostile), out, UINT_MAX); });
    ByteStream stream = ToStream(hostile);
    const int streamCode = ErrorCode([&] { Compressor::UnCompress(stream, UINT_MAX); });
    const size_t largest = KvTest::LargestNew();
    // ErrorCode gives 1 when nothing is thrown, so these two checks require a failure without
    // fixing which code it has.
    EXPECT_NE(bytesCode, 1);
    EXPECT_NE(streamCode, 1);
    // Decompressing hostile input must never reserve what a length in the data claims.
    EXPECT_LT(largest, size_t(1) << 20) << "largest allocation " << largest;
    // The limit for five bytes is 5 * 1032 = 5160, far under the 1 MiB allowed above.
    EXPECT_EQ(Compressor::MaxInflatedSize(5), 5u * 1032);
}

// The allocation bound is never below what real data inflates to: zeros are the best case
// of deflate and reach about 1030:1.
TEST(Compressor, InflationBoundHoldsForTheBestCompressingData)
{
    const std::string zeros(64u << 20, '\0');
    const std::string packed = CompressRaw(zeros);
    ASSERT_GE(Compressor::MaxInflatedSize(static_cast<unsigned>(packed.size())), zeros.size());
    ByteStream stream = ToStream(packed);
    // With the capacity at UINT_MAX, the limit derived from the input size is what could cut the
    // result short; if it were too low, these 64 MiB would not come back whole.
    Compressor::UnCompress(stream, UINT_MAX);
    EXPECT_EQ(stream.Count(), zeros.size());
    EXPECT_EQ(ToString(stream), zeros);

    Bytes out;
    EXPECT_EQ(ErrorCode([&] { Compressor::UnCompress(ToBytes(packed), out, 0x2000000); }), kBufError)
        << "64 MiB inflated into a 32 MiB capacity";
    EXPECT_EQ(out.Count(), 0);
}

TEST(Compressor, BoundIsZlibsCompressBound)
{
    struct Case {
        unsigned n;
        uint64_t bound;
    };
    // The sum is n + n/4096 + n/16384 + n/33554432 + 13, with each division rounded down. For
    // 16384 that is 16384 + 4 + 1 + 0 + 13 = 16402. The largest input gives 4296278153, which no
    // longer fits in 32 bits, so the bound is compared as a 64-bit value.
    const Case cases[] = {{0, 13}, {1, 14}, {4096, 4096 + 1 + 13}, {16384, 16384 + 4 + 1 + 13},
                          {4294967295u, 4294967295ull + 1048575 + 262143 + 127 + 13}};
    for (const Case& c : cases) EXPECT_EQ(Compressor::CompressBound(c.n), c.bound) << c.n;
}

// Worker threads compress and decompress sections at the same time.
TEST(Compressor, ThreadsWorkInParallel)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (unsigned t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while threads run;
        // the counter is shared by reference and must be atomic.
        threads.emplace_back([t, &failures] {
            for (unsigned i = 0; i < 50; ++i) {
                // With i below 50, t * 100 + i never repeats between threads, so a buffer shared
                // by mistake would yield another thread's section.
                const std::string section = Section(t * 100 + i);
                Bytes packed;
                Compressor::Compress(ToBytes(section), packed);
                Bytes plain;
                Compressor::UnCompress(packed, plain, 16384);
                if (ToString(plain) != section) ++failures;
            }
        });
    }
    // Joining first makes the final count complete and keeps the captured counter alive for as
    // long as a worker can touch it.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Compressor, StartCompressEnvLogsTheVersion)
{
    testing::internal::CaptureStdout();
    Compressor::StartCompressEnv();
    const std::string out = testing::internal::GetCapturedStdout();
    // Pins just the major version and the label of the flags, so a different zlib 1.x build still
    // passes.
    EXPECT_NE(out.find("zlib version 1."), std::string::npos) << out;
    EXPECT_NE(out.find("compile flags = 0x"), std::string::npos) << out;
}
