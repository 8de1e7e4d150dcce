#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/utils/kvassetfixture.h"
#include "utils/kvassetfile.h"
#include "utils/kvassetmanager.h"
#include "utils/kvassethash.h"
#include "utils/kvassetpath.h"
#include "utils/kvjson.h"

using namespace Kelvane;
using namespace KvTest;

TEST(AssetHashText, EveryTextReadsBackExactlyAndOnlyLowercaseDigestsNameObjects)
{
    const struct {
        std::string text;
        bool digest;
    } cases[] = {
        {Md5("x"), true},
        {"0123456789abcdef0123456789abcdef", true},
        {"00000000000000000000000000000000", true},
        {"ffffffffffffffffffffffffffffffff", true},
        {"", false},
        {"0123456789ABCDEF0123456789abcdef", false}, // uppercase: kept as written, names no object
        {"0123456789abcdef0123456789abcdeg", false}, // a bad last digit
        {"g123456789abcdef0123456789abcdef", false}, // a bad first digit
        {"0123456789abcdef/123456789abcdef", false}, // a bad digit in every other word
        {"01234567\x80" "9abcdef0123456789abcdef", false}, // a byte above 0x7f
        {"0123456789abcdef0123456789abcde", false},  // 31 digits
        {"0123456789abcdef0123456789abcdef0", false}, // 33 digits
        {"../../../../../../etc/passwd/.....", false},
        {std::string("0123456789abcdef\0" "123456789abcdef", 32), false},
        {"not a hash at all", false},
    };
    for (const auto& c : cases) {
        const AssetHash hash(c.text);
        EXPECT_EQ(hash.Str(), c.text) << c.text;
        EXPECT_EQ(hash.Text().Str(), c.text) << c.text;
        EXPECT_EQ(hash.IsDigest(), c.digest) << c.text;
        EXPECT_EQ(hash.IsDigest(), AssetPath::IsObjectHash(IString(c.text))) << c.text;
        EXPECT_EQ(hash.Empty(), c.text.empty()) << c.text;
        std::string appended = "prefix/";
        hash.AppendTo(appended);
        EXPECT_EQ(appended, "prefix/" + c.text);
    }
}

TEST(AssetHashText, DigestBytesCopiesAndComparisons)
{
    const AssetHash hash("00ff10a09b000000000000000000007f");
    ASSERT_TRUE(hash.IsDigest());
    const uint8_t expected[16] = {0x00, 0xff, 0x10, 0xa0, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7f};
    EXPECT_EQ(std::memcmp(hash.Digest(), expected, 16), 0);

    AssetHash other("weird text");
    AssetHash copy = other;
    other = Md5("y");
    EXPECT_EQ(copy.Str(), "weird text"); // the copy owns its own text
    EXPECT_EQ(other.Str(), Md5("y"));
    EXPECT_TRUE(other.IsDigest());
    copy = hash;
    EXPECT_EQ(copy, hash);
    EXPECT_NE(copy, other);
    EXPECT_NE(AssetHash("abc"), AssetHash("abd"));
    EXPECT_EQ(AssetHash("abc"), AssetHash(std::string("abc")));
    EXPECT_NE(AssetHash(), AssetHash("abc"));
    EXPECT_EQ(AssetHash(), AssetHash(""));
    // A digest and the same digits in capitals are different texts.
    EXPECT_NE(AssetHash("0123456789abcdef0123456789abcdef"), AssetHash("0123456789ABCDEF0123456789ABCDEF"));
}

TEST(AssetHashText, AFileKeepsItsHashThroughTheIndexFormAndNamesItsObject)
{
    for (const std::string& text : {Md5("content"), std::string("LOOSE-CACHE-HASH")}) {
        const AssetFile file(AssetFile::Stored, "a.bin", IString(text), 7, false, 0);
        AssetFile back;
        ASSERT_TRUE(AssetFile::FromJson(file.ToJson(), back));
        EXPECT_EQ(back.hash.Str(), text);
        EXPECT_EQ(back.ToJson(), file.ToJson());
        const std::string disk = back.DiskPath().Str();
        if (back.hash.IsDigest()) EXPECT_EQ(disk, AssetManager::GetObjectsPath().Str() + "/" + text);
        else EXPECT_EQ(disk, ""); // only a digest names an object
    }
    // A file read in place over an older one forgets the older hash when the entry has none.
    AssetFile reused(AssetFile::Stored, "old", IString(Md5("old")), 1, false, 0);
    ASSERT_TRUE(AssetFile::FromJson(Json::Load("{\"name\": \"new\", \"size\": 2}"), reused));
    EXPECT_TRUE(reused.hash.Empty());
}

TEST(AssetPathChecks, SeparatorsAndZerosAreFoundAtEveryPositionOfLongNames)
{
    // Names are checked eight bytes at a time: a bad byte at any place of any word, and in the
    // padded last word, is found.
    for (size_t length = 1; length <= 20; ++length) {
        const std::string plain(length, 'n');
        EXPECT_TRUE(AssetPath::IsPlainName(IString(plain))) << length;
        for (size_t at = 0; at < length; ++at) {
            for (const char bad : {'/', '\\', '\0'}) {
                std::string name = plain;
                name[at] = bad;
                EXPECT_FALSE(AssetPath::IsPlainName(IString(name))) << length << " " << at << " " << int(bad);
            }
        }
    }
    // Bytes next to the separators' values and bytes above 0x7f are allowed.
    EXPECT_TRUE(AssetPath::IsPlainName(IString(".0[]\x01\x7f\xff\x80.")));
}
