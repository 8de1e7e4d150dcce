/*
 * Checks the string helpers: the case-blind hash, stepping through UTF-8 by character, conversions
 * between UTF-8, code points, wide text and the C locale's encoding, and MD5. Most tests run a
 * table of inputs with results worked out by hand, many of them at the edge of a valid range. The
 * conversions differ in how they fail: those between UTF-8 and code points throw, while the wide
 * and locale ones return an empty string. Tests that depend on the locale change it through a
 * scoped guard, because the setting belongs to the whole process.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/kvexception.h"
#include "utils/kvstringutils.h"

using Kelvane::IString;
using Kelvane::StringUtils;
using Kelvane::U32IString;
using Kelvane::WIString;

namespace {

// Going through std::string carries the length along, so text with zero bytes inside arrives
// whole; a plain char pointer would end at the first zero.
IString Raw(const std::string& s) { return IString(s); }

// Switches LC_CTYPE for one test and restores it afterwards.
class CtypeLocale {
public:
    explicit CtypeLocale(const char* name)
    {
        // A null name only asks for the current setting and changes nothing.
        const char* old = std::setlocale(LC_CTYPE, nullptr);
        // The text is copied because a later setlocale call may overwrite the string that was
        // returned.
        m_old = old ? old : "C";
        // setlocale returns null and leaves the locale as it was when the name is not available,
        // so a test that needs the locale has to ask Ok first.
        m_ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    // Runs on every way out of the scope, including a failed ASSERT or a skip, so later tests see
    // the old locale.
    ~CtypeLocale() { std::setlocale(LC_CTYPE, m_old.c_str()); }
    bool Ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok;
};

} // namespace

// ---- hash ---------------------------------------------------------------------------------

TEST(StringUtilsHash, KnownValuesAndCaseInsensitivity)
{
    struct Case {
        const char* text;
        int type;
        uint32_t expected;
    };
    // All spellings of abc share one value per type, while types 0 and 1 give different values.
    // Empty text gives the same value for every type, as no byte has brought the type into play.
    const Case cases[] = {
        {"abc", 0, 0xF434F751u}, {"abc", 1, 0xAAB2C1A5u}, {"ABC", 0, 0xF434F751u},
        {"ABC", 1, 0xAAB2C1A5u}, {"aBc", 0, 0xF434F751u}, {"", 0, 0x7FED7FEDu},
        {"", 1, 0x7FED7FEDu},    {"", 2, 0x7FED7FEDu},    {"", 3, 0x7FED7FEDu},
        {"", 4, 0x7FED7FEDu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtils::GetHashCode(IString(c.text), c.type), c.expected) << c.text << " type " << c.type;
}

TEST(StringUtilsHash, RowsDifferAndEveryByteCounts)
{
    const IString text("Textures/Block.png");
    std::vector<uint32_t> rows;
    // Types 0 to 4 are the whole accepted range; one text must hash differently under each, which
    // the loops below check for all ten pairs.
    for (int type = 0; type <= 4; ++type) rows.push_back(StringUtils::GetHashCode(text, type));
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(rows[i], rows[j]) << i << " vs " << j;

    // Zero bytes inside the string are hashed too: the whole length counts.
    EXPECT_NE(StringUtils::GetHashCode(Raw(std::string("a\0b", 3)), 0), StringUtils::GetHashCode(IString("a"), 0));
    // The strings differ only by a zero byte at the end, so a hash that stopped at the terminator
    // would make them equal.
    EXPECT_NE(StringUtils::GetHashCode(Raw(std::string("a\0", 2)), 0), StringUtils::GetHashCode(IString("a"), 0));
}

TEST(StringUtilsHash, OnlyAsciiLettersFoldWhateverTheLocale)
{
    // 0xE9 and 0xC9 are é and É in Latin-1; a locale-dependent toupper could fold them.
    CtypeLocale utf8("C.UTF-8");
    // These results must hold under any locale, so the test does not ask whether the switch
    // worked.
    EXPECT_NE(StringUtils::GetHashCode(Raw("\xE9"), 0), StringUtils::GetHashCode(Raw("\xC9"), 0));
    // [ is 0x5B and { is 0x7B, the same 0x20 apart as an upper and lower case letter. Folding by
    // that bit without first checking for a letter would merge them.
    EXPECT_NE(StringUtils::GetHashCode(IString("["), 0), StringUtils::GetHashCode(IString("{"), 0));
    EXPECT_EQ(StringUtils::GetHashCode(IString("z"), 2), StringUtils::GetHashCode(IString("Z"), 2));
}

TEST(StringUtilsHash, HashTypeOutsideTheTableThrows)
{
    // 5 is the first value past the end, and the negative ones check the lower bound.
    for (int type : {-1, 5, 100, INT32_MIN})
        EXPECT_THROW(StringUtils::GetHashCode(IString("abc"), type), Kelvane::Exception) << type;
}

// ---- UTF-8 stepping -------------------------------------------------------------------------

TEST(StringUtilsStepping, TrailingBytesAtEveryBoundary)
{
    struct Case {
        unsigned lead;
        unsigned trailing;
    };
    // The answer depends on the lead byte alone, and the cases sit on both sides of each change.
    // Continuation bytes 0x80 to 0xBF count as 0, and bytes from 0xF8 up still report 4 or 5
    // although no valid UTF-8 starts with them. A caller must not take the count as proof of a
    // valid sequence.
    const Case cases[] = {{0x00, 0}, {0x41, 0}, {0x7F, 0}, {0x80, 0}, {0xBF, 0}, {0xC0, 1}, {0xDF, 1},
                          {0xE0, 2}, {0xEF, 2}, {0xF0, 3}, {0xF7, 3}, {0xF8, 4}, {0xFB, 4}, {0xFC, 5},
                          {0xFF, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(StringUtils::GetTrailingBytesForUTF8(static_cast<unsigned char>(c.lead)), c.trailing)
            << std::hex << c.lead;
}

TEST(StringUtilsStepping, CodePointOfSequence)
{
    struct Case {
        const char* bytes;
        int expected;
    };
    // The payload bits are joined six at a time: C3 A9 gives 3 * 64 + 0x29 = 0xE9. A sequence that
    // ends too early gives U+FFFD, the replacement character, without reading past the terminator.
    const Case cases[] = {
        {"A", 0x41},
        {"\xC3\xA9", 0xE9},
        {"\xC3\xA9xyz", 0xE9},             // only the first sequence is read
        {"\xE4\xB8\xAD", 0x4E2D},          // 中
        {"\xF0\x9F\x98\x80", 0x1F600},     // 😀
        {"\x80", 0x80},                    // a stray continuation byte stands for itself
        {"", 0},                           // the terminator
        {"\xC3", 0xFFFD},                  // cut short by the end of the text
        {"\xE4\xB8", 0xFFFD},
        {"\xF0\x9F\x98", 0xFFFD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtils::GetUTF32CharFromUTF8(c.bytes), c.expected) << "bytes of length " << std::strlen(c.bytes);
    // Null gives the same 0 as empty text, so this result alone cannot tell the two apart.
    EXPECT_EQ(StringUtils::GetUTF32CharFromUTF8(nullptr), 0);
}

TEST(StringUtilsStepping, ByteOffsetOfCharacterIndex)
{
    struct Case {
        const char* text;
        unsigned index;
        int expected;
    };
    // An index equal to the number of characters is valid and gives the end of the text; one more
    // gives -1. For a three-byte character and then a letter, indexes 0, 1 and 2 give offsets 0, 3
    // and 4, and index 3 gives -1.
    const Case cases[] = {
        // A three-byte character then an ASCII letter.
        {"\xE4\xB8\xAD" "a", 0, 0},
        {"\xE4\xB8\xAD" "a", 1, 3},
        {"\xE4\xB8\xAD" "a", 2, 4},
        {"\xE4\xB8\xAD" "a", 3, -1},
        {"\xF0\x9F\x98\x80" "b", 1, 4},
        {"\xF0\x9F\x98\x80" "b", 2, 5},
        {"", 0, 0},
        {"", 1, -1},
        {"abc", 3, 3},
        {"abc", 4000000000u, -1},
        // A last sequence cut short is one character ending at the text's end, never beyond it.
        {"a\xE4", 1, 1},
        {"a\xE4", 2, 2},
        {"a\xE4", 3, -1},
        {"\xFC", 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtils::GetUTF8IndexFromUTF32Index(c.text, c.index), c.expected)
            << "length " << std::strlen(c.text) << " index " << c.index;
    // Null acts as empty text: index 0 is its end, and index 1 is already outside.
    EXPECT_EQ(StringUtils::GetUTF8IndexFromUTF32Index(nullptr, 0), 0);
    EXPECT_EQ(StringUtils::GetUTF8IndexFromUTF32Index(nullptr, 1), -1);
}

// Whole characters forward and back, for text that may hold invalid UTF-8: the starts met
// stepping forward are the starts met stepping back, and each is measured by its code-page-936
// width.
TEST(StringUtilsStepping, WholeCharactersAndTheirCodePage936Width)
{
    // The text is a std::string because one case holds a zero byte, and the functions are given an
    // explicit length.
    struct Case {
        std::string text;
        std::vector<size_t> starts; // every character start, then the length
        size_t width;
    };
    // Width is one for ASCII and two for anything else, bad bytes included. The cut-short E6 88
    // followed by a letter is therefore three characters with a width of 2 + 2 + 1 = 5.
    const Case cases[] = {
        {"", {0}, 0},
        {"abc", {0, 1, 2, 3}, 3},
        {"\xE6\x88\x91\xE7\x9A\x84", {0, 3, 6}, 4},                 // 我的: two bytes each in code page 936
        {"a\xC3\xA9" "b", {0, 1, 3, 4}, 4},                            // é is two, as every non-ASCII character
        {"\xF0\x9F\x98\x80" "x", {0, 4, 5}, 3},                        // a four-byte character is two as well
        {"\xE6\x88" "a", {0, 1, 2, 3}, 5},                             // a sequence cut short: each byte alone
        {"\x80\xE6\x88\x91", {0, 1, 4}, 4},                            // a stray continuation byte stands alone
        {"\xF0\xC3\xA9", {0, 1, 3}, 4},                                // a bad lead before a good sequence
        {"\xC0\x80", {0, 1, 2}, 4},                                    // an overlong form is two bad bytes
        {std::string("a\0b", 3), {0, 1, 2, 3}, 3},                      // a zero byte is a character too
    };
    for (const Case& c : cases) {
        const char* t = c.text.data();
        const size_t n = c.text.size();
        std::vector<size_t> forward{0};
        // The length is added to i and the new i recorded, so the list ends with the text's
        // length. The loop ends only because a nonempty rest gives a length of at least one, even
        // at a bad byte.
        for (size_t i = 0; i < n;) forward.push_back(i += StringUtils::GetUTF8CharLength(t + i, n - i));
        EXPECT_EQ(forward, c.starts) << "forward, " << n << " bytes";
        std::vector<size_t> back{n};
        // Each call takes the end of a character and returns its start, which becomes the next
        // end. Inserting at the front puts the starts in rising order, ready to compare with the
        // same list.
        for (size_t i = n; i > 0;) back.insert(back.begin(), i = StringUtils::GetUTF8CharStartBefore(t, i));
        EXPECT_EQ(back, c.starts) << "back, " << n << " bytes";
        EXPECT_EQ(StringUtils::GetCodePage936Width(t, n), c.width) << n << " bytes";
        EXPECT_EQ(StringUtils::GetCodePage936Width(IString(c.text)), c.width) << n << " bytes";
    }
    EXPECT_EQ(StringUtils::GetUTF8CharLength("abc", 0), 0u);
    // Null gives 0 even when a length is claimed; a stepping loop has to stop on 0 or it would
    // never advance.
    EXPECT_EQ(StringUtils::GetUTF8CharLength(nullptr, 3), 0u);
    EXPECT_EQ(StringUtils::GetUTF8CharLength("\xE6\x88\x91", 2), 1u); // only what is available is read
    EXPECT_EQ(StringUtils::GetUTF8CharStartBefore("abc", 0), 0u);
    // A lead byte alone is a bad byte and takes two columns; with no bytes available the width is
    // 0.
    EXPECT_EQ(StringUtils::GetCodePage936CharWidth("\xE6", 1), 2u);
    EXPECT_EQ(StringUtils::GetCodePage936CharWidth("a", 0), 0u);
}

// ---- UTF-8 <-> code points ------------------------------------------------------------------

TEST(StringUtilsUnicode, RoundTripsValidText)
{
    // Both sides are string objects with their own length, so the case with a zero in the middle
    // is compared to its end.
    struct Case {
        std::string utf8;
        std::u32string points;
    };
    const Case cases[] = {
        {"", U""},
        {"plain", U"plain"},
        {"caf\xC3\xA9", U"caf\u00E9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", U"\u4E2D\u6587"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"\xEF\xBB\xBF" "a", U"\uFEFFa"}, // a byte-order mark is an ordinary character
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtils::UTF8ToUnicode(IString(c.utf8)).Str(), c.points) << c.utf8;
        // The way back must give the exact original bytes, so the byte-order mark is neither
        // dropped nor added.
        EXPECT_EQ(StringUtils::UnicodeToUTF8(U32IString(c.points)).Str(), c.utf8) << c.utf8;
    }
}

TEST(StringUtilsUnicode, InvalidUtf8ThrowsBadConversion)
{
    // Each entry breaks a different rule. ED A0 80 would decode to U+D800, the first surrogate,
    // and F4 90 80 80 to 0x110000, one past the last code point. Overlong forms are refused
    // although their value would be an ordinary character.
    const std::string cases[] = {
        "\xFF",                 // never a UTF-8 byte
        "\x80",                 // stray continuation
        "a\xC3(",               // bad continuation
        "\xE4\xB8",             // cut short
        "\xC0\x80",             // overlong zero
        "\xE0\x80\xAF",         // overlong slash
        "\xED\xA0\x80",         // a surrogate
        "\xF4\x90\x80\x80",     // beyond U+10FFFF
        "\xF8\x88\x80\x80\x80", // five-byte form
    };
    for (const std::string& bytes : cases) {
        try {
            StringUtils::UTF8ToUnicode(IString(bytes));
            // PrintToString escapes the bytes, so that invalid UTF-8 stays readable in the failure
            // message.
            ADD_FAILURE() << "no exception for " << testing::PrintToString(bytes);
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad conversion");
        }
    }
}

TEST(StringUtilsUnicode, InvalidCodePointsThrowBadConversion)
{
    // The two ends of the surrogate range, the first value past U+10FFFF, and the largest 32-bit
    // value.
    for (char32_t cp : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000), char32_t(0xFFFFFFFF)}) {
        try {
            // The valid letter in front shows that a good beginning does not save the conversion:
            // it throws and returns no partial text.
            StringUtils::UnicodeToUTF8(U32IString(std::u32string(U"a") + cp));
            ADD_FAILURE() << "no exception for " << static_cast<uint32_t>(cp);
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "bad conversion");
        }
    }
}

// ---- UTF-8 <-> wide -------------------------------------------------------------------------

TEST(StringUtilsWide, RoundTripsAndReportsSuccess)
{
    const std::string cases[] = {"", "plain", "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80 smile",
                                 std::string("a\0b", 3)};
    for (const std::string& utf8 : cases) {
        // Starts as false, so the check passes only if the call sets it.
        bool ok = false;
        const WIString wide = StringUtils::UTF8ToUTF16(IString(utf8), false, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(StringUtils::UTF16ToUTF8(wide).Str(), utf8);
    }
    // On 32-bit wchar_t every character is one unit.
    if (sizeof(wchar_t) == 4) {
        EXPECT_EQ(StringUtils::UTF8ToUTF16(IString("\xF0\x9F\x98\x80"), true, nullptr).Str(), std::wstring(1, 0x1F600));
    }
}

TEST(StringUtilsWide, InvalidInputGivesEmptyResultAndAMessage)
{
    // The second entry begins with valid text, so an empty result there shows that the good part
    // is dropped too.
    const std::string badUtf8[] = {"\xFF", "ok\xC3", "\xED\xA0\x80", "\xC0\xAF"};
    for (const std::string& bytes : badUtf8) {
        // Starts as true here, so a call that left it alone would be caught.
        bool ok = true;
        // Captured so that the message can be checked. Google Test allows one stderr capture at a
        // time, so each must be collected before the next one starts.
        testing::internal::CaptureStderr();
        const WIString wide = StringUtils::UTF8ToUTF16(IString(bytes), false, &ok);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(wide.Empty());
        EXPECT_FALSE(ok);
        // The message must name the function that failed, and the check below wants it to end its
        // line.
        EXPECT_NE(err.find("UTF8ToUTF16"), std::string::npos) << err;
        EXPECT_EQ(err.back(), '\n');
    }
    // A null ok pointer is fine.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(StringUtils::UTF8ToUTF16(IString("\xFF"), false, nullptr).Empty());
    // The text is not needed, but collecting it ends the capture and gives stderr back.
    testing::internal::GetCapturedStderr();

    // A high surrogate with nothing after it and a low one with nothing before it: both are
    // invalid whether wchar_t is 16 or 32 bits wide.
    const std::wstring badWide[] = {std::wstring(L"a") + wchar_t(0xD800), std::wstring(1, wchar_t(0xDC00))};
    for (const std::wstring& w : badWide) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(StringUtils::UTF16ToUTF8(WIString(w)).Empty());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("UTF16ToUTF8"), std::string::npos);
    }
    // 0x110000 fits only in a 32-bit wchar_t, so this case is left out elsewhere.
    if (sizeof(wchar_t) == 4) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(StringUtils::UTF16ToUTF8(WIString(std::wstring(1, static_cast<wchar_t>(0x110000)))).Empty());
        testing::internal::GetCapturedStderr();
    }
}

// ---- wide <-> C locale ----------------------------------------------------------------------

TEST(StringUtilsAnsi, FollowsTheCurrentLocale)
{
    {
        // The inner block ends the guard's life, so the old locale is back before the next block
        // switches again.
        CtypeLocale c("C");
        ASSERT_TRUE(c.Ok());
        EXPECT_EQ(StringUtils::UnicodeToANSI(WIString(L"plain text")).Str(), "plain text");
        EXPECT_EQ(StringUtils::ANSIToUnicode(IString("plain text")).Str(), L"plain text");
        // One character the narrow side cannot hold empties the whole result.
        EXPECT_TRUE(StringUtils::UnicodeToANSI(WIString(L"abc\u4E2D")).Empty());
    }
    {
        CtypeLocale utf8("C.UTF-8");
        // The skip returns from the test at this point, after the checks for the C locale have
        // already run.
        if (!utf8.Ok()) GTEST_SKIP() << "C.UTF-8 locale not available";
        // Under this locale the narrow form is UTF-8, so two characters become six bytes; the C
        // locale above could not hold the second of them.
        EXPECT_EQ(StringUtils::UnicodeToANSI(WIString(L"\u4E2D\u6587")).Str(), "\xE4\xB8\xAD\xE6\x96\x87");
        EXPECT_EQ(StringUtils::ANSIToUnicode(IString("\xE4\xB8\xAD\xE6\x96\x87")).Str(), L"\u4E2D\u6587");
        EXPECT_TRUE(StringUtils::ANSIToUnicode(IString("abc\xFF")).Empty());    // invalid
        EXPECT_TRUE(StringUtils::ANSIToUnicode(IString("abc\xE4\xB8")).Empty()); // cut short
        // Zero characters inside the text survive both ways.
        EXPECT_EQ(StringUtils::ANSIToUnicode(IString(std::string("a\0b", 3))).Str(), std::wstring(L"a\0b", 3));
        EXPECT_EQ(StringUtils::UnicodeToANSI(WIString(std::wstring(L"a\0b", 3))).Str(), std::string("a\0b", 3));
    }
}

// ---- MD5 ------------------------------------------------------------------------------------

TEST(StringUtilsMD5, Rfc1321TestSuite)
{
    struct Case {
        const char* text;
        const char* digest;
    };
    // MD5 works on 64-byte blocks and adds at least 9 bytes of padding and length. The
    // 62-character case therefore spills its padding into a second block, and the 80-character one
    // has data in two blocks.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtils::GetMD5(IString(c.text)).Str(), c.digest) << c.text;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(c.text);
        // The pointer form takes a start offset and a length, and over the full range must agree
        // with the string form.
        EXPECT_EQ(StringUtils::GetMD5(p, 0, static_cast<unsigned>(std::strlen(c.text))).Str(), c.digest) << c.text;
    }
}

TEST(StringUtilsMD5, RangesZeroBytesAndNullData)
{
    const unsigned char data[] = {'x', 'x', 'x', 'x', 'a', 'b', 'c', 'y', 'y'};
    // Offset 4 and length 3 select just abc, so the digest matches the abc entry above; counting
    // any neighbouring byte would change it.
    EXPECT_EQ(StringUtils::GetMD5(data, 4, 3).Str(), "900150983cd24fb0d6963f7d28e17f72");
    // An offset equal to the array's nine bytes is allowed with length 0 and gives the digest of
    // empty text.
    EXPECT_EQ(StringUtils::GetMD5(data, 9, 0).Str(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(StringUtils::GetMD5(nullptr, 0, 0).Str(), "d41d8cd98f00b204e9800998ecf8427e");
    // Null data is accepted only when no bytes are asked for; one byte is enough to throw.
    EXPECT_THROW(StringUtils::GetMD5(nullptr, 0, 1), Kelvane::Exception);
    // The string form digests its whole length, zero bytes included.
    EXPECT_EQ(StringUtils::GetMD5(IString(std::string("a\0b", 3))).Str(), "70350f6027bce3713f6b76473084309b");
}
