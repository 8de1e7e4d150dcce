/*
 * Checks MD5 from four sides: known digests at awkward lengths, input fed in pieces, reuse of one
 * object, and the hex text. Pattern makes the input, MD5::Of hashes it in one call, and an MD5
 * object takes the same bytes through Update and closes with Finish. Both routes must give the
 * same Digest, which ToHex turns into text for comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "utils/kvmd5.h"

using Kelvane::MD5;

namespace {
// Byte i is (7i + 3) mod 256: 3, 10, 17 and so on. As 7 is odd, the sequence repeats after 256
// bytes, so neighbouring 64-byte blocks differ and a swapped or skipped block changes the digest.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}
} // namespace

// Lengths around the 56-byte padding limit and the 64-byte block size.
TEST(MD5, LengthsAroundBlockAndPaddingBoundaries)
{
    struct Case {
        size_t length;
        const char* digest;
    };
    const Case cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},   {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {57, "1c805dd236c35cab25fcb1bc73802c51"},   {63, "a62f6d59e837867693f042f5b8f5a236"},
        {64, "7160b8fb5e9e4023d549c3971fbaeead"},   {65, "70bd662e7aefbda85a0f7244167b7897"},
        {127, "acce2474d6cc8302120d09c818d17ef7"},  {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
        {129, "03fefbbcebe2959cf2270241aafe0250"},  {1000, "10046f077f2082ac19676b8079f1cb1a"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = Pattern(c.length);
        EXPECT_EQ(MD5::ToHex(MD5::Of(data.data(), data.size())).Str(), c.digest) << c.length;
    }
}

TEST(MD5, PiecewiseUpdatesEqualOneCall)
{
    const std::vector<uint8_t> data = Pattern(1000);
    const MD5::Digest whole = MD5::Of(data.data(), data.size());
    for (size_t piece : {size_t(1), size_t(3), size_t(55), size_t(63), size_t(64), size_t(65), size_t(200)}) {
        MD5 md5;
        for (size_t at = 0; at < data.size(); at += piece)
            md5.Update(data.data() + at, std::min(piece, data.size() - at));
        // An empty update with a null pointer must leave the digest as it was.
        md5.Update(nullptr, 0);
        EXPECT_EQ(md5.Finish(), whole) << "pieces of " << piece;
    }
}

TEST(MD5, FinishResetsForTheNextMessage)
{
    MD5 md5;
    md5.Update("abc", 3);
    EXPECT_EQ(MD5::ToHex(md5.Finish()).Str(), "900150983cd24fb0d6963f7d28e17f72");
    // With no Update since the last Finish, this is the digest of the empty message.
    EXPECT_EQ(MD5::ToHex(md5.Finish()).Str(), "d41d8cd98f00b204e9800998ecf8427e");
    md5.Update("a", 1);
    EXPECT_EQ(MD5::ToHex(md5.Finish()).Str(), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(MD5, HexIsLowercaseHighNibbleFirst)
{
    MD5::Digest d{};
    d[0] = 0xAB;
    d[1] = 0x0F;
    d[15] = 0xF0;
    EXPECT_EQ(MD5::ToHex(d).Str(), "ab0f00000000000000000000000000f0");
}
