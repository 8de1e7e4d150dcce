// Numbers typed as arguments: the short way that integers and real numbers of few digits take
// must give exactly what the standard's conversion gives (same code, same bits), for the forms
// players type and for tokens made at random from the characters a number token can hold.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "commands/argumentnumbers.h"

namespace {

// What the readers promise, worked out the long way: the token's grammar checked apart, the value
// from std::from_chars.
ArgumentNumber ReferenceInteger(const std::string& token, int32_t& out)
{
    const size_t first = !token.empty() && token[0] == '-' ? 1 : 0;
    if (first == token.size() || token.find_first_not_of("0123456789", first) != std::string::npos)
        return ArgumentNumber::MALFORMED;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), out);
    if (r.ec == std::errc::result_out_of_range) return ArgumentNumber::OUT_OF_RANGE;
    return r.ec == std::errc() ? ArgumentNumber::OK : ArgumentNumber::MALFORMED;
}

bool ReferenceRealBits(const std::string& token, uint64_t& bits)
{
    double value = 0.0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return false;
    std::memcpy(&bits, &value, sizeof bits);
    return true;
}

uint64_t BitsOf(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(ArgumentNumbers, IntegersReadAsTheStandardConversionReadsThem)
{
    const char* const tokens[] = {"0",          "-0",          "7",           "007",        "-12",
                                  "2147483647", "-2147483648", "2147483648",  "-2147483649", "4294967296",
                                  "00000000000000000000002147483647",        "99999999999999999999999",
                                  "",           "-",           "--1",         "1-2",        "12x",
                                  " 1",         "+1",          "1.5"};
    for (const char* text : tokens) {
        int32_t expected = -1, got = -1;
        const ArgumentNumber want = ReferenceInteger(text, expected);
        EXPECT_EQ(ParseWholeInteger(text, got), want) << text;
        if (want == ArgumentNumber::OK) {
            EXPECT_EQ(got, expected) << text;
        }
    }
    // Random tokens of digits and minus signs (anywhere), up to 24 characters.
    std::mt19937 random(4711);
    for (int i = 0; i < 20000; ++i) {
        std::string token;
        const int length = static_cast<int>(random() % 25);
        for (int j = 0; j < length; ++j) token += "-0123456789"[random() % 11];
        int32_t expected = -1, got = -1;
        const ArgumentNumber want = ReferenceInteger(token, expected);
        ASSERT_EQ(ParseWholeInteger(token, got), want) << token;
        if (want == ArgumentNumber::OK) {
            ASSERT_EQ(got, expected) << token;
        }
    }
}

TEST(ArgumentNumbers, RealNumbersGiveTheStandardConversionsBits)
{
    const char* const tokens[] = {
        "0",     "-0",    "0.0",   "-0.0",     ".5",        "-.25",       "5.",          "3.5",
        "0.1",   "0.2",   "0.3",   "1.1",      "123.456",   "-30000000",  "30000001",    "9007199254740993",
        "999999999999999",  "9999999999999999", "0.000000000000000000001", "0.0000000000000000000001",
        "0.00000000000000000000001",             "123456789012345.6",      "1234567890123456.7",
        "0000000000000000000000000000000012.5",  "1.0000000000000000000000", "2.2250738585072014"};
    for (const char* text : tokens) {
        uint64_t expected = 0;
        ASSERT_TRUE(ReferenceRealBits(text, expected)) << text;
        double got = 42.0;
        ASSERT_EQ(ParseWholeRealNumber(text, got), ArgumentNumber::OK) << text;
        EXPECT_EQ(BitsOf(got), expected) << text << " read as " << got;
    }
    // Random well-formed tokens: a sign, up to 20 digits around one point, zeros more likely.
    std::mt19937 random(1913);
    for (int i = 0; i < 50000; ++i) {
        std::string token = random() % 2 ? "-" : "";
        const int before = static_cast<int>(random() % 12), after = static_cast<int>(random() % 26);
        for (int j = 0; j < before; ++j) token += "00123456789"[random() % 11];
        if (after > 0 || before == 0) token += '.';
        for (int j = 0; j < after; ++j) token += "00123456789"[random() % 11];
        if (before == 0 && after == 0) token += '0';
        uint64_t expected = 0;
        ASSERT_TRUE(ReferenceRealBits(token, expected)) << token;
        double got = 42.0;
        ASSERT_EQ(ParseWholeRealNumber(token, got), ArgumentNumber::OK) << token;
        ASSERT_EQ(BitsOf(got), expected) << token;
    }
}

TEST(ArgumentNumbers, MalformedRealNumbersStayMalformed)
{
    const char* const tokens[] = {"", "-", ".", "-.", "1.2.3", "1-2", "--1", "1e5", "+1", "0x10", "1 "};
    for (const char* text : tokens) {
        double got = 42.0;
        EXPECT_EQ(ParseWholeRealNumber(text, got), ArgumentNumber::MALFORMED) << text;
        EXPECT_EQ(got, 42.0) << text;
    }
}

// Inside a command line a number token ends where its characters do: the short way must stop at
// the same place and give the same result and bits as the digit-by-digit way, whatever follows.
TEST(ArgumentNumbers, ShortTokensInALineEndWhereTheLongWayEnds)
{
    std::mt19937 random(2718);
    const char alphabet[] = "-.0123456789 x0";
    for (int i = 0; i < 50000; ++i) {
        std::string line;
        const int length = static_cast<int>(random() % 24);
        for (int j = 0; j < length; ++j) line += alphabet[random() % (sizeof alphabet - 1)];
        const size_t start = line.empty() ? 0 : random() % (line.size() + 1);
        size_t shortEnd = 99, longEnd = 99;
        int32_t shortInteger = -7, longInteger = -7;
        ASSERT_EQ(ScanWholeInteger(line, start, shortEnd, shortInteger), ScanAnyInteger(line, start, longEnd, longInteger))
            << line << " from " << start;
        ASSERT_EQ(shortEnd, longEnd) << line << " from " << start;
        ASSERT_EQ(shortInteger, longInteger) << line << " from " << start;
        double shortReal = -7.0, longReal = -7.0;
        shortEnd = longEnd = 99;
        ASSERT_EQ(ScanWholeRealNumber(line, start, shortEnd, shortReal), ScanAnyRealNumber(line, start, longEnd, longReal))
            << line << " from " << start;
        ASSERT_EQ(shortEnd, longEnd) << line << " from " << start;
        ASSERT_EQ(BitsOf(shortReal), BitsOf(longReal)) << line << " from " << start;
    }
}
