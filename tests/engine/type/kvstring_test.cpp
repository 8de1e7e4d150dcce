/*
 * Pins down the edge cases of the string, path, string key and exception types through their
 * public calls. The tests share no state, so they can run in any order. Split and Path::Fix are
 * driven by tables whose failure messages quote the input text, which tells the rows apart.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "type/kvstring.h"
#include "utils/kvexception.h"
#include "utils/kvpath.h"
#include "utils/kvstringkey.h"

using Kelvane::IString;
using Kelvane::Path;

TEST(IString, NullPointersGiveEmptyStrings)
{
    const char* nullText = nullptr;
    EXPECT_STREQ(IString(nullText).c_str(), "");
    IString s("abc");
    s = nullText;
    EXPECT_STREQ(s.c_str(), "");
    IString t("xy");
    EXPECT_STREQ((t + nullText).c_str(), "xy");
    EXPECT_STREQ((t + IString("z")).c_str(), "xyz");
}

TEST(IString, Formatting)
{
    EXPECT_STREQ(IString("%s", "").c_str(), "");
    EXPECT_STREQ(IString("%d-%s", 42, "x").c_str(), "42-x");
    // A single argument is copied, never formatted.
    EXPECT_STREQ(IString("100%").c_str(), "100%");
    // 5000 characters and two brackets make 5002, so the result must not be cut to a short fixed
    // buffer.
    std::string longText(5000, 'q');
    EXPECT_EQ(IString("<%s>", longText.c_str()).Length(), 5002u);
}

TEST(IString, MoveLeavesSourceEmpty)
{
    IString a("hello");
    IString b(std::move(a));
    EXPECT_STREQ(b.c_str(), "hello");
    // The standard leaves a moved-from object unspecified in general; this type promises an empty
    // string.
    EXPECT_STREQ(a.c_str(), "");
    IString c;
    c = std::move(b);
    EXPECT_STREQ(b.c_str(), "");
    c = c; // self-assignment keeps the content
    EXPECT_STREQ(c.c_str(), "hello");
}

TEST(IString, StartsWith)
{
    EXPECT_TRUE(IString("").StartsWith(""));
    EXPECT_TRUE(IString("abc").StartsWith(""));
    EXPECT_TRUE(IString("abc").StartsWith("ab"));
    EXPECT_FALSE(IString("ab").StartsWith("abc"));
    EXPECT_FALSE(IString("abc").StartsWith("b"));
}

TEST(IString, Substring)
{
    IString s("abcdef");
    EXPECT_STREQ(s.Substring(3, 100).c_str(), "def");
    // A start equal to the length is legal and gives an empty string. One further, 7 in a text of
    // 6, throws.
    EXPECT_STREQ(s.Substring(6).c_str(), "");
    EXPECT_STREQ(s.Substring(1, 2).c_str(), "bc");
    EXPECT_THROW(s.Substring(7), std::out_of_range);
    EXPECT_THROW(s.Substring(7, 1), std::out_of_range);
}

TEST(IString, ReplaceRescansUntilGone)
{
    // One pass over the five backslashes would leave three, so the single one shows that the
    // result is searched again.
    EXPECT_STREQ(IString("a\\\\\\\\\\b").Replace("\\\\", "\\").c_str(), "a\\b");
    EXPECT_STREQ(IString("xaay").Replace("a", "b").c_str(), "xbby");
    EXPECT_STREQ(IString("abc").Replace("zz", "y").c_str(), "abc");
    // Arguments that could never finish are refused instead of looping.
    EXPECT_THROW(IString("abc").Replace("", "x"), std::invalid_argument);
    // "ba" contains "a", so abc would grow to babc, bbabc and on without end.
    EXPECT_THROW(IString("abc").Replace("a", "ba"), std::invalid_argument);
}

TEST(IString, Split)
{
    // Empty pieces at the start and in the middle are kept, but the one after a last comma is
    // dropped: "," gives one empty piece, not two.
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b,,c", {"a", "b", "", "c"}},
        {"a,b,", {"a", "b"}},
        {",a", {"", "a"}},
        {"", {}},
        {"abc", {"abc"}},
        {",", {""}},
    };
    for (const auto& c : cases) {
        auto got = IString(c.text).Split(",");
        std::vector<std::string> texts;
        for (auto& p : got) texts.push_back(p.Str());
        EXPECT_EQ(texts, c.pieces) << "splitting '" << c.text << "'";
    }
}

TEST(Path, FixAndJoin)
{
    // One slash goes from each end, so "//x" keeps one. Forward slashes inside stay doubled, while
    // a run of backslashes becomes one slash.
    struct Case {
        const char* in;
        const char* out;
    } fixes[] = {
        {"", ""},
        {"/", ""},
        {"/x/", "x"},
        {"//x", "/x"},
        {"a//b", "a//b"},
        {"a\\\\b\\\\c\\\\", "a/b/c"},
        {"a\\\\\\\\\\\\\\b", "a/b"},
        {"textures\\block.png", "textures/block.png"},
    };
    for (const auto& c : fixes) EXPECT_STREQ(Path::Fix(c.in).c_str(), c.out) << "fixing '" << c.in << "'";

    EXPECT_STREQ(Path::Join("", "").c_str(), "");
    EXPECT_STREQ(Path::Join("a", "").c_str(), "a");
    EXPECT_STREQ(Path::Join("", "\\b\\").c_str(), "b");
    EXPECT_STREQ(Path::Join("\\a\\", "b/").c_str(), "a/b");
    EXPECT_STREQ(Path::Join("a/", "/b").c_str(), "a/b");
    EXPECT_STREQ(Path::Join("a", "../b").c_str(), "a/../b");
}

TEST(StringKey, BorrowedAndOwnedKeysAgree)
{
    std::string owned = "abc";
    Kelvane::StringKey borrowing("abc"), owning(owned);
    EXPECT_TRUE(borrowing.IsBorrowed());
    EXPECT_FALSE(owning.IsBorrowed());
    EXPECT_EQ(borrowing, owning);
    // Equal keys must hash alike, or a lookup with a borrowed key would miss an entry stored under
    // an owned one.
    EXPECT_EQ(Kelvane::StringKey::Hasher()(borrowing), Kelvane::StringKey::Hasher()(owning));
    // FNV-1a reference values.
    EXPECT_EQ(Kelvane::StringKey::Hash(""), 2166136261u);
    EXPECT_EQ(Kelvane::StringKey::Hash("a"), 0xe40c292cu);
}

TEST(StringKey, DictionaryCheck)
{
    Kelvane::StringKeyMap<int> map;
    map.emplace(Kelvane::StringKey(std::string("present")), 7);
    EXPECT_EQ(Kelvane::GetByName(map, "present"), 7);
    EXPECT_EQ(Kelvane::TryGet(map, "absent"), nullptr);
    try {
        Kelvane::GetByName(map, "absent");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot get key from dictionary.");
    }
    // The failed lookups must not insert an entry, as operator[] of a standard map would.
    EXPECT_EQ(map.size(), 1u);
}

TEST(Exception, CarriesItsMessage)
{
    try {
        // The message must outlast the temporary IString it is made from.
        throw Kelvane::Exception(IString("bad %d", 3));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "bad 3");
    }
}
