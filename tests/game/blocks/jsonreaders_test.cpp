/*
 * Tests the functions that read one JSON value into an output variable: numbers, flags, colours,
 * byte arrays and ranges. Each test gives the output a known starting value, so a reader that
 * declines its input can be told from one that stores something. J wraps the text in an array and
 * takes element 0, which lets bare numbers, strings and null be parsed too. Where a reader takes a
 * third argument of true, a value of the wrong type throws instead of being skipped. The last test
 * runs the readers over mismatched shapes and compares each input with a second parse of the same
 * text.
 */
#include <gtest/gtest.h>

#include <string>

#include "blocks/jsonreaders.h"
#include "support/kvtestutil.h"
#include "utils/kvjson.h"

using Kelvane::Json;
using KvTest::ThrownText;

namespace {

// A value parsed as the element of an array: the parser reads a bare number only inside a document.
Json J(const char* text) { return Json::Load(std::string("[") + text + "]")[0]; }

} // namespace

TEST(JsonReaders, NumbersFlagsAndTheRequiredFlag)
{
    int32_t i = 7;
    ReadJsonInt(i, J("3.99"));
    EXPECT_EQ(i, 3);
    ReadJsonInt(i, J("-3.99"));
    EXPECT_EQ(i, -3);
    // The -3 from the read before must survive, so these checks depend on their order.
    ReadJsonInt(i, J("\"5\""));
    EXPECT_EQ(i, -3) << "a string leaves the output";
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { ReadJsonInt(i, J("\"5\""), true); }),
              "Cannot read json object: \"5\"\n");

    double d = 0.5;
    ReadJsonDouble(d, J("2"));
    EXPECT_EQ(d, 2.0);
    ReadJsonDouble(d, J("true"));
    EXPECT_EQ(d, 2.0);

    bool b = false;
    ReadJsonBool(b, J("1"));
    EXPECT_FALSE(b) << "only a boolean sets a flag";
    ReadJsonBool(b, J("true"));
    EXPECT_TRUE(b);
    EXPECT_NE(ThrownText<std::runtime_error>([&] { ReadJsonBool(b, J("[1]"), true); }).find("Cannot read json object"),
              std::string::npos);
}

TEST(JsonReaders, ColoursAndByteArrays)
{
    struct Case {
        const char* json;
        uint32_t expected;
    };
    // The array lists alpha, red, green and blue, but red lands in the lowest byte: 10, 20, 30
    // with alpha 255 become 0A, 14 and 1E from the bottom up, with FF on top.
    const Case colours[] = {
        {"[255, 255, 0, 0]", 0xFF0000FFu},  // opaque red
        {"[255, 10, 20, 30]", 0xFF1E140Au},
        {"[256.7, 1, 2, 3]", 0x00030201u},  // low bytes of truncated numbers
        {"[255, 255, 0]", 0x12345678u},     // three elements leave the output
        {"[255, 255, 0, \"x\"]", 0x12345678u},
        {"{\"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4}", 0x12345678u},
        {"7", 0x12345678u},
    };
    for (const Case& c : colours) {
        uint32_t out = 0x12345678u;
        ReadJsonColor(out, J(c.json));
        EXPECT_EQ(out, c.expected) << c.json;
    }

    uint8_t rgb[3] = {0, 0, 0};
    // 300 does not fit a byte and keeps its low eight bits: 300 - 256 = 44.
    ReadJsonRgb(rgb, J("[10, 20, 300]"));
    EXPECT_EQ(rgb[0], 10);
    EXPECT_EQ(rgb[1], 20);
    EXPECT_EQ(rgb[2], 44);
    // Unlike the colour reader, this one throws on a wrong element count without being asked to.
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { ReadJsonRgb(rgb, J("[1, 2]")); }),
              "Cannot read json object: [1, 2]\n");

    uint8_t bytes[4] = {9, 9, 9, 9};
    ReadJsonBytes4(bytes, J("[1, 2, 3]"));
    EXPECT_EQ(bytes[0], 9);
    ReadJsonBytes4(bytes, J("[1, 2, 3, 4]"));
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
}

TEST(JsonReaders, Ranges)
{
    struct Case {
        const char* json;
        JsonRange<int32_t> expected;
    };
    // Two numbers give the minimum and the distance to the second, so [5, 9] is 5 with span 4. A
    // reversed pair gets span 0, and three elements count as the first one alone. The -1 pairs
    // mark an output that was left as it was.
    const Case cases[] = {
        {"[5]", {5, 0}}, {"[5, 9]", {5, 4}}, {"[9, 5]", {9, 0}}, {"[1, 2, 3]", {1, 0}},
        {"7", {-1, -1}}, {"[\"a\", 3]", {-1, -1}}, {"[3, \"b\"]", {-1, -1}}, {"[]", {-1, -1}},
    };
    for (const Case& c : cases) {
        JsonRange<int32_t> out{-1, -1};
        ReadJsonIntRange(out, J(c.json));
        EXPECT_EQ(out.min, c.expected.min) << c.json;
        EXPECT_EQ(out.span, c.expected.span) << c.json;
    }
    JsonRange<double> d;
    ReadJsonDoubleRange(d, J("[0.5, 1]"));
    EXPECT_EQ(d.min, 0.5);
    EXPECT_EQ(d.span, 0.5);
}

TEST(JsonReaders, NeverChangeTheirInput)
{
    // Readers of earlier editions reshaped a value that was no array into one; here every
    // reader leaves what it is given exactly as it was.
    const char* const inputs[] = {"7", "{\"a\": 1, \"b\": 2, \"c\": 3, \"d\": 4}", "[1]", "\"text\"", "null",
                                  "[1, 2, 3, 4, 5]", "{\"x\": [1, 2]}"};
    for (const char* text : inputs) {
        const Json original = J(text);
        Json value = J(text);
        uint32_t colour = 0;
        uint8_t bytes[4] = {};
        uint8_t rgb[3] = {};
        JsonRange<int32_t> ir;
        JsonRange<double> dr;
        int32_t i = 0;
        ReadJsonColor(colour, value);
        ReadJsonBytes4(bytes, value);
        ReadJsonIntRange(ir, value);
        ReadJsonDoubleRange(dr, value);
        ReadJsonInt(i, value);
        // None of the inputs has exactly three elements, so a throw is expected here and only the
        // unchanged value matters.
        try {
            ReadJsonRgb(rgb, value);
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(value, original) << text;
        EXPECT_EQ(value.GetType(), original.GetType()) << text;
    }
}
