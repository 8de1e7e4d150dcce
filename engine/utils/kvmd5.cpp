/*
 * Computes MD5 digests of data that may arrive in pieces of any size. Update counts the bytes,
 * hands whole 64-byte blocks to Blocks and keeps the remainder in m_buffer, so between calls fewer
 * than 64 bytes are waiting. Blocks folds each block into the four words of m_state, and Finish
 * feeds the padding and length through Update before reading the digest out of that state. An
 * object holds one running digest without locking, so calls on the same object must not overlap.
 */
#include "utils/kvmd5.h"

#include <cstring>

namespace Kelvane {

namespace {

// s must stay within 1 to 31: a shift by 32 is undefined for a 32-bit value. The steps below use 4
// to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Going byte by byte makes the result independent of the host's byte order and of p's alignment:
// 01 02 03 04 gives 0x04030201. The casts come before the shifts because a plain byte would be
// promoted to signed int.
inline uint32_t LoadLE(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The four round functions, written so that the compiler keeps them to a few instructions.
#define KV_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The two masked halves never share a set bit, so + gives the same result as | without carries.
#define KV_MD5_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define KV_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define KV_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it cannot be the body of an unbraced if or loop. Only the variable
// passed as a changes.
#define KV_MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);            \
    a = Rotl(a, s) + (b)

} // namespace

void MD5::Reset()
{
    m_state[0] = 0x67452301u;
    m_state[1] = 0xefcdab89u;
    m_state[2] = 0x98badcfeu;
    m_state[3] = 0x10325476u;
    m_length = 0;
    m_buffered = 0;
}

// Reads exactly blockCount * 64 bytes and changes only m_state; counting and buffering are left to
// Update.
void MD5::Blocks(const uint8_t* p, size_t blockCount)
{
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (; blockCount; --blockCount, p += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = LoadLE(p + 4 * i);
        const uint32_t sa = a, sb = b, sc = c, sd = d;

        // Instead of moving values between variables, each step shifts the argument order, which
        // comes full circle every four steps. This round takes the words in order.
        KV_MD5_STEP(KV_MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7);
        KV_MD5_STEP(KV_MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12);
        KV_MD5_STEP(KV_MD5_F, c, d, a, b, x[2], 0x242070dbu, 17);
        KV_MD5_STEP(KV_MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
        KV_MD5_STEP(KV_MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7);
        KV_MD5_STEP(KV_MD5_F, d, a, b, c, x[5], 0x4787c62au, 12);
        KV_MD5_STEP(KV_MD5_F, c, d, a, b, x[6], 0xa8304613u, 17);
        KV_MD5_STEP(KV_MD5_F, b, c, d, a, x[7], 0xfd469501u, 22);
        KV_MD5_STEP(KV_MD5_F, a, b, c, d, x[8], 0x698098d8u, 7);
        KV_MD5_STEP(KV_MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12);
        KV_MD5_STEP(KV_MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17);
        KV_MD5_STEP(KV_MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22);
        KV_MD5_STEP(KV_MD5_F, a, b, c, d, x[12], 0x6b901122u, 7);
        KV_MD5_STEP(KV_MD5_F, d, a, b, c, x[13], 0xfd987193u, 12);
        KV_MD5_STEP(KV_MD5_F, c, d, a, b, x[14], 0xa679438eu, 17);
        KV_MD5_STEP(KV_MD5_F, b, c, d, a, x[15], 0x49b40821u, 22);

        // Word index here is (5i + 1) mod 16: 1, 6, 11, 0 and so on.
        KV_MD5_STEP(KV_MD5_G, a, b, c, d, x[1], 0xf61e2562u, 5);
        KV_MD5_STEP(KV_MD5_G, d, a, b, c, x[6], 0xc040b340u, 9);
        KV_MD5_STEP(KV_MD5_G, c, d, a, b, x[11], 0x265e5a51u, 14);
        KV_MD5_STEP(KV_MD5_G, b, c, d, a, x[0], 0xe9b6c7aau, 20);
        KV_MD5_STEP(KV_MD5_G, a, b, c, d, x[5], 0xd62f105du, 5);
        KV_MD5_STEP(KV_MD5_G, d, a, b, c, x[10], 0x02441453u, 9);
        KV_MD5_STEP(KV_MD5_G, c, d, a, b, x[15], 0xd8a1e681u, 14);
        KV_MD5_STEP(KV_MD5_G, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
        KV_MD5_STEP(KV_MD5_G, a, b, c, d, x[9], 0x21e1cde6u, 5);
        KV_MD5_STEP(KV_MD5_G, d, a, b, c, x[14], 0xc33707d6u, 9);
        KV_MD5_STEP(KV_MD5_G, c, d, a, b, x[3], 0xf4d50d87u, 14);
        KV_MD5_STEP(KV_MD5_G, b, c, d, a, x[8], 0x455a14edu, 20);
        KV_MD5_STEP(KV_MD5_G, a, b, c, d, x[13], 0xa9e3e905u, 5);
        KV_MD5_STEP(KV_MD5_G, d, a, b, c, x[2], 0xfcefa3f8u, 9);
        KV_MD5_STEP(KV_MD5_G, c, d, a, b, x[7], 0x676f02d9u, 14);
        KV_MD5_STEP(KV_MD5_G, b, c, d, a, x[12], 0x8d2a4c8au, 20);

        // Word index here is (3i + 5) mod 16: 5, 8, 11, 14, 1 and so on.
        KV_MD5_STEP(KV_MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4);
        KV_MD5_STEP(KV_MD5_H, d, a, b, c, x[8], 0x8771f681u, 11);
        KV_MD5_STEP(KV_MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16);
        KV_MD5_STEP(KV_MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23);
        KV_MD5_STEP(KV_MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4);
        KV_MD5_STEP(KV_MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
        KV_MD5_STEP(KV_MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
        KV_MD5_STEP(KV_MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23);
        KV_MD5_STEP(KV_MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4);
        KV_MD5_STEP(KV_MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11);
        KV_MD5_STEP(KV_MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16);
        KV_MD5_STEP(KV_MD5_H, b, c, d, a, x[6], 0x04881d05u, 23);
        KV_MD5_STEP(KV_MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4);
        KV_MD5_STEP(KV_MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11);
        KV_MD5_STEP(KV_MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
        KV_MD5_STEP(KV_MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23);

        // Word index here is 7i mod 16: 0, 7, 14, 5 and so on.
        KV_MD5_STEP(KV_MD5_I, a, b, c, d, x[0], 0xf4292244u, 6);
        KV_MD5_STEP(KV_MD5_I, d, a, b, c, x[7], 0x432aff97u, 10);
        KV_MD5_STEP(KV_MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15);
        KV_MD5_STEP(KV_MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21);
        KV_MD5_STEP(KV_MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6);
        KV_MD5_STEP(KV_MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
        KV_MD5_STEP(KV_MD5_I, c, d, a, b, x[10], 0xffeff47du, 15);
        KV_MD5_STEP(KV_MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21);
        KV_MD5_STEP(KV_MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
        KV_MD5_STEP(KV_MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
        KV_MD5_STEP(KV_MD5_I, c, d, a, b, x[6], 0xa3014314u, 15);
        KV_MD5_STEP(KV_MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21);
        KV_MD5_STEP(KV_MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6);
        KV_MD5_STEP(KV_MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10);
        KV_MD5_STEP(KV_MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
        KV_MD5_STEP(KV_MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21);

        // Adds the state from before the block, wrapping modulo 2^32; the sums are the next
        // block's starting state.
        a += sa;
        b += sb;
        c += sc;
        d += sd;
    }
    m_state[0] = a;
    m_state[1] = b;
    m_state[2] = c;
    m_state[3] = d;
}

#undef KV_MD5_STEP
#undef KV_MD5_F
#undef KV_MD5_G
#undef KV_MD5_H
#undef KV_MD5_I

// With 20 bytes buffered and 100 arriving, 44 complete the buffered block and the other 56 are
// kept for the next call.
void MD5::Update(const void* data, size_t count)
{
    // Leaves before memcpy can see a null pointer, which it does not allow even for zero bytes.
    if (count == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_length += count;
    if (m_buffered) {
        const size_t take = count < 64 - m_buffered ? count : 64 - m_buffered;
        std::memcpy(m_buffer + m_buffered, p, take);
        m_buffered += take;
        p += take;
        count -= take;
        if (m_buffered < 64) return;
        Blocks(m_buffer, 1);
        m_buffered = 0;
    }
    // Whole blocks are hashed straight from the caller's memory; the buffer is empty by this
    // point.
    if (count >= 64) {
        Blocks(p, count / 64);
        p += count / 64 * 64;
        count %= 64;
    }
    if (count) {
        std::memcpy(m_buffer, p, count);
        m_buffered = count;
    }
}

MD5::Digest MD5::Finish()
{
    // Must be taken before the padding is fed, since Update adds those bytes to m_length too.
    const uint64_t bits = m_length * 8;
    uint8_t tail[72] = {0x80};
    // Pad to 56 bytes mod 64, then the bit length, little-endian.
    const size_t padding = (m_buffered < 56 ? 56 : 120) - m_buffered;
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
    // Padding runs from 1 byte (55 buffered) to 64 (56 buffered), so tail is long enough and its
    // 0x80 marker is always included.
    Update(tail, padding);
    // These 8 bytes fill the last block exactly, so Update hashes it at once and m_state is final
    // below.
    Update(length, 8);

    Digest digest;
    // Low byte first: a word 0x67452301 would come out as 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[static_cast<size_t>(4 * i + j)] = static_cast<uint8_t>(m_state[i] >> (8 * j));
    Reset();
    return digest;
}

IString MD5::ToHex(const Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return IString(std::move(text));
}

MD5::Digest MD5::Of(const void* data, size_t count)
{
    MD5 md5;
    md5.Update(data, count);
    return md5.Finish();
}

} // namespace Kelvane
