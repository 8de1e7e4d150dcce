#include <gtest/gtest.h>

#include <string>

#include "platform/kvcodepage.h"

using Kelvane::IString;
using Kelvane::Platform::CodePage936ToUTF8;
using Kelvane::Platform::UTF8ToCodePage936;

namespace {
std::string ToGbk(const std::string& utf8) { return UTF8ToCodePage936(IString(utf8)).Str(); }
std::string FromGbk(const std::string& gbk) { return CodePage936ToUTF8(IString(gbk)).Str(); }
} // namespace

TEST(CodePage936, EncodesUtf8)
{
    struct Case {
        std::string utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ASCII 123", "plain ASCII 123"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},                  // 中文
        {"a\xE4\xB8\xAD" "b", "a\xD6\xD0" "b"},
        {"\xE2\x82\xAC", "\x80"},                                          // the euro sign
        {std::string("a\0b", 3), std::string("a\0b", 3)},                  // zero bytes kept
        // Characters the code page cannot express become its default character.
        {"\xF0\x9F\x98\x80", "?"},                                         // 😀
        {"a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80", "a?b?"},
        {"\xE0\xB8\x81", "?"},                                             // Thai ko kai
        // Each byte of invalid UTF-8 becomes one default character.
        {"\xFF", "?"},
        {"x\xE4\xB8", "x??"},
        {"\xC0\x80" "z", "??z"},
        {"\xED\xA0\x80", "???"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToGbk(c.utf8), c.gbk) << testing::PrintToString(c.utf8);
}

TEST(CodePage936, DecodesToUtf8)
{
    struct Case {
        std::string gbk;
        std::string utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\x80", "\xE2\x82\xAC"},
        {std::string("\0\xD6\xD0", 3), std::string("\0\xE4\xB8\xAD", 4)},
        // Bytes that start no valid character become the default character.
        {"\xFF", "?"},
        {"a\xFF" "b", "a?b"},
        {"\xD6", "?"},                 // a lead byte cut off by the end
        {"ab\xD6", "ab?"},
        {"\xD6\x20", "? "},            // a lead byte without a valid trail byte
    };
    for (const Case& c : cases) EXPECT_EQ(FromGbk(c.gbk), c.utf8) << testing::PrintToString(c.gbk);
}

// A character the code page cannot express comes back as the default character.
TEST(CodePage936, UnexpressibleCharacterRoundTripsAsDefaultCharacter)
{
    EXPECT_EQ(FromGbk(ToGbk("\xF0\x9F\x98\x80")), "?");
    EXPECT_EQ(FromGbk(ToGbk("\xE4\xB8\xAD\xF0\x9F\x98\x80\xE6\x96\x87")), "\xE4\xB8\xAD?\xE6\x96\x87");
}

// Every double-byte code that decodes encodes back to the same two bytes.
TEST(CodePage936, DoubleByteCodesRoundTrip)
{
    int decoded = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = FromGbk(gbk);
            if (utf8.find('?') != std::string::npos) continue;
            ++decoded;
            EXPECT_EQ(ToGbk(utf8), gbk) << std::hex << lead << " " << trail;
        }
    }
    // GBK defines well over 20,000 double-byte characters.
    EXPECT_GT(decoded, 20000);
}

TEST(CodePage936, LongTextGrowsTheOutput)
{
    std::string utf8;
    std::string gbk;
    for (int i = 0; i < 5000; ++i) {
        utf8 += "\xE4\xB8\xAD" "a\xF0\x9F\x98\x80";
        gbk += "\xD6\xD0" "a?";
    }
    EXPECT_EQ(ToGbk(utf8), gbk);
    std::string back;
    for (int i = 0; i < 5000; ++i) back += "\xE4\xB8\xAD" "a?";
    EXPECT_EQ(FromGbk(gbk), back);
}
