/*
 * Checks the Json value type through its public calls: reading text, writing it back and changing
 * values in memory, mostly with tables of cases that one loop walks. Text goes in through
 * LoadText, which keeps the parser's messages beside the value so that a test can compare both,
 * and Dump turns whole trees into text for comparison. Round trips join the two halves: a value is
 * dumped, loaded again and compared with ==, and doubles are compared bit for bit. Every test
 * builds its own values, but some change process-wide state, namely the captured standard error
 * and the locale, and that makes the order of steps inside them matter.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kvtestutil.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

// Holds a parse result together with its messages, because a text with errors can still give a
// partial value and the tests check both sides.
struct Parsed {
    Json value;
    std::vector<std::string> diagnostics;
};

// Passing a vector makes the parser put its messages there instead of on standard error. The
// vector is new for each call, so messages of one case cannot show up in the next.
Parsed LoadText(const std::string& text)
{
    Parsed p;
    p.value = Json::Load(text, &p.diagnostics);
    return p;
}

// The count form of the constructor gives a string of one zero byte; std::string("\0") would stop
// at that byte and be empty. Joined to other strings it puts a real zero byte into an expected
// message.
const std::string Zero(1, '\0');

} // namespace

// ---- parsing: values ------------------------------------------------------------------------

TEST(JsonParse, ScalarsAndEmptyContainers)
{
    // The numbers here are followed by a space, a comma or a closing bracket, because a number
    // that runs into the end of the text is an error (see NumberDiagnostics). Literals, strings
    // and containers mark their own end and need nothing after them.
    const struct {
        const char* text;
        JsonType type;
        double number; // for numbers
    } cases[] = {
        {"  {}", JsonType::Object, 0},
        {"[]", JsonType::Array, 0},
        {"\t\n\r\v\f[ ]", JsonType::Array, 0},
        {"12 ", JsonType::Integral, 12},
        {"-0 ", JsonType::Integral, 0},
        {"007,", JsonType::Integral, 7},
        {"2147483647]", JsonType::Integral, 2147483647.0},
        {"-2147483648}", JsonType::Integral, -2147483648.0},
        {"12.0 ", JsonType::Floating, 12.0},
        {"1e2 ", JsonType::Floating, 100.0},
        {"1E-2 ", JsonType::Floating, 0.01},
        {"1e+3 ", JsonType::Floating, 1000.0},
        {"1.5e3 ", JsonType::Floating, 1500.0},
        {"-2.25 ", JsonType::Floating, -2.25},
        {"-.5 ", JsonType::Floating, -0.5},
        {"5. ", JsonType::Floating, 5.0},
        {"1.2.3 ", JsonType::Floating, 1.2},  // longest valid prefix
        {"1-2 ", JsonType::Integral, 1},       // likewise
        {"1-2e1 ", JsonType::Floating, 10.0},  // prefix times the exponent
        {"0.1 ", JsonType::Floating, 0.1},
        {"1e-400 ", JsonType::Floating, 0.0}, // too small: zero
        // Integral texts beyond 32 bits keep their value as floating numbers.
        {"2147483648 ", JsonType::Floating, 2147483648.0},
        {"-2147483649 ", JsonType::Floating, -2147483649.0},
        {"12345678901234567890 ", JsonType::Floating, 12345678901234567890.0},
        {"true", JsonType::Boolean, 0},
        {"false", JsonType::Boolean, 0},
        {"null", JsonType::Null, 0},
        {"\"\"", JsonType::String, 0},
    };
    for (const auto& c : cases) {
        Parsed p = LoadText(c.text);
        EXPECT_TRUE(p.diagnostics.empty()) << c.text << ": " << (p.diagnostics.empty() ? "" : p.diagnostics[0]);
        EXPECT_EQ(p.value.GetType(), c.type) << c.text;
        // The number column is looked at only for values that report themselves as numbers; the
        // zeros in the other rows are fillers.
        if (p.value.IsNumber()) {
            // EXPECT_DOUBLE_EQ lets the two values lie up to four units in the last place apart,
            // so this checks the size of the number and not its exact rounding. The exact
            // comparisons come after the loop.
            EXPECT_DOUBLE_EQ(p.value.ToDouble(), c.number) << c.text;
        }
        // Size() gives -1 for anything that is not a container, so the expected zero applies to
        // objects and arrays alone.
        if (p.value.IsObject() || p.value.IsArray()) {
            EXPECT_EQ(p.value.Size(), 0) << c.text;
        }
    }
    EXPECT_TRUE(Json::Load("true").ToBool());
    EXPECT_FALSE(Json::Load("false").ToBool());
    // A floating text is converted with correct rounding.
    EXPECT_EQ(Json::Load("0.1 ").ToDouble(), 0.1);
    // The digits and the exponent have to be rounded once, together. Rounding 123.456 first and
    // scaling it by 0.01 afterwards could end on a neighbour of 1.23456, which this exact
    // comparison would refuse.
    EXPECT_EQ(Json::Load("123.456e-2 ").ToDouble(), 1.23456);
}

TEST(JsonParse, NumberDiagnostics)
{
    // The rows also show the order of the checks. A lone "-" is refused for what follows it before
    // its missing digit is noticed, while "- " ends properly and is then refused for having no
    // digit.
    const struct {
        std::string text;
        // A std::string and not a C string, because some messages quote a zero byte, which would
        // cut a const char* short.
        std::string diagnostic;
    } cases[] = {
        // A number that ends the text meets the zero character.
        {"5", "ERROR: Number: unexpected character '" + Zero + "'"},
        {"5x", "ERROR: Number: unexpected character 'x'"},
        {"1.5:", "ERROR: Number: unexpected character ':'"},
        {"1e5x", "ERROR: Number: Expected a number for exponent, found 'x'"},
        {"1e", "ERROR: Number: Expected a number for exponent, found '" + Zero + "'"},
        // An exponent without digits and a lone sign are reported, not thrown.
        {"1e ", "ERROR: Number: Expected a number for exponent, found ' '"},
        {"1e- ", "ERROR: Number: Expected a number for exponent, found ' '"},
        {"1e+-3 ", "ERROR: Number: Expected a number for exponent, found '-'"},
        {"- ", "ERROR: Number: Expected a digit, found '-'"},
        {"-", "ERROR: Number: unexpected character '" + Zero + "'"},
        {"-- ", "ERROR: Number: Expected a digit, found '--'"},
        {"-. ", "ERROR: Number: Expected a digit, found '-.'"},
        {"-e5 ", "ERROR: Number: Expected a digit, found '-'"},
        {"1e999 ", "ERROR: Number: Out of range, found '1e999'"},
        {"-1.5e400 ", "ERROR: Number: Out of range, found '-1.5e400'"},
    };
    for (const auto& c : cases) {
        Parsed p = LoadText(c.text);
        EXPECT_TRUE(p.value.IsNull()) << c.text;
        // ASSERT leaves the test at once when the count is wrong; with EXPECT the next line would
        // go on to read element 0 of a list that may be empty.
        ASSERT_EQ(p.diagnostics.size(), 1u) << c.text;
        EXPECT_EQ(p.diagnostics[0], c.diagnostic) << c.text;
    }
}

TEST(JsonParse, ArraysAndObjectsWithErrors)
{
    // What an error leaves behind depends on its place. An element that cannot be read becomes
    // null and its array goes on, so "[1, 2,]" has three elements. A wrong separator empties the
    // array, as "[1 2]" shows, whereas an object keeps the members read before the error.
    const struct {
        const char* text;
        const char* dump; // of the result, compact checks through Dump
        // In the order found. In "[1, [2, 3 x], 4]" the inner array stops at the 'x' without
        // stepping over it, so the outer array meets the same 'x' where it wants a separator and
        // reports it once more.
        std::vector<std::string> diagnostics;
    } cases[] = {
        {"[1, 2,]", "[1, 2, null]", {"ERROR: Parse: Unknown starting character ']'"}},
        {"[,]", "[null, null]",
         {"ERROR: Parse: Unknown starting character ','", "ERROR: Parse: Unknown starting character ']'"}},
        {"[1 2]", "[]", {"ERROR: Array: Expected ',' or ']', found '2'"}},
        {"[1, [2, 3 x], 4]", "[]",
         {"ERROR: Array: Expected ',' or ']', found 'x'", "ERROR: Array: Expected ',' or ']', found 'x'"}},
        {"{\"a\":1 \"b\":2}", "{\n  \"a\" : 1\n}", {"ERROR: Object: Expected comma, found '\"'"}},
        {"{\"a\" 1}", "{\n\n}", {"Error: Object: Expected colon, found '1'"}},
        {"{\"a\":1, \"b\" 2}", "{\n  \"a\" : 1\n}", {"Error: Object: Expected colon, found '2'"}},
        // A key that is not a string names the member "".
        {"{null:1}", "{\n  \"\" : 1\n}", {}},
        {"{:1}", "{\n  \"\" : 1\n}", {"ERROR: Parse: Unknown starting character ':'"}},
        {"tru", "null", {"ERROR: Bool: Expected 'true' or 'false', found 'tru'"}},
        {"fals", "null", {"ERROR: Bool: Expected 'true' or 'false', found 'fals'"}},
        {"truex", "true", {}}, // "true" is read; the rest is ignored
        {"folly ", "null", {"ERROR: Bool: Expected 'true' or 'false', found 'folly'"}},
        {"nul", "null", {"ERROR: Null: Expected 'null', found 'nul'"}},
        {"nil ", "null", {"ERROR: Null: Expected 'null', found 'nil '"}},
        {"", "null", {"ERROR: Parse: Unknown starting character '" + Zero + "'"}},
        {"   ", "null", {"ERROR: Parse: Unknown starting character '" + Zero + "'"}},
        {"'a'", "null", {"ERROR: Parse: Unknown starting character '''"}},
        {"[1, 2] trailing", "[1, 2]", {}},
    };
    for (const auto& c : cases) {
        Parsed p = LoadText(c.text);
        EXPECT_EQ(p.value.Dump(), c.dump) << c.text;
        // Whole lists are compared, so a missing, additional or reordered message fails the case.
        EXPECT_EQ(p.diagnostics, c.diagnostics) << c.text;
    }
}

TEST(JsonParse, Strings)
{
    const struct {
        // A std::string, so that one case can carry a raw zero byte: quote, a, zero, b, quote make
        // the five bytes given as its length.
        std::string text;
        // The bytes after unescaping. One literal is split into "a\x01" "b\x1f\n\0" because a \x
        // escape takes in every hex digit after it and would swallow the b; the length 6 keeps the
        // final zero byte.
        std::string value;
    } cases[] = {
        {"\"plain\"", "plain"},
        {"\"a\\\"b\"", "a\"b"},
        {"\"\\\\ \\/ \\b\\f\\n\\r\\t\"", "\\ / \b\f\n\r\t"},
        // \u escapes stay as written, but for control characters, which give their byte.
        {"\"\\u00e9\"", "\\u00e9"},
        {"\"x\\uABcd9\"", "x\\uABcd9"},
        {"\"\\u0020\"", "\\u0020"},
        {"\"a\\u0001b\\u001F\\u000a\\u0000\"", std::string("a\x01" "b\x1f\n\0", 6)},
        // An unknown escape gives a single backslash and drops the character.
        {"\"\\q\"", "\\"},
        {"\"a\\qb\"", "a\\b"},
        // Raw bytes, UTF-8 and control characters are kept.
        {"\"caf\xC3\xA9 \xE6\x97\xA5\"", "caf\xC3\xA9 \xE6\x97\xA5"},
        {std::string("\"a\0b\"", 5), std::string("a\0b", 3)},
        {"\"tab\there\"", "tab\there"},
    };
    for (const auto& c : cases) {
        Parsed p = LoadText(c.text);
        EXPECT_TRUE(p.diagnostics.empty()) << c.text;
        EXPECT_TRUE(p.value.IsString()) << c.text;
        EXPECT_EQ(p.value.ToString(), c.value) << c.text;
    }
}

TEST(JsonParse, StringErrorsStopAtTheEndOfText)
{
    // Two kinds of error with different results. A bad hex digit drops the string's text and
    // leaves the parser at the backslash, where an enclosing array then complains as well. Text
    // that ends inside a string keeps what was read and ends the whole parse, so even deeply
    // nested cases give one message.
    const struct {
        std::string text;
        // An unfinished value is kept, as in "[1, \"ab", but an unfinished member name is dropped
        // with its member: the object cut off in "bc" holds just "a". A single backslash at the
        // very end adds nothing to the string.
        const char* dump;
        std::vector<std::string> diagnostics;
    } cases[] = {
        {"\"\\u00g9\"", "\"\"", {"ERROR: String: Expected hex character in unicode escape, found 'g'"}},
        // In an array the escape is where the array expects a comma.
        {"[\"\\u12\"]", "[]",
         {"ERROR: String: Expected hex character in unicode escape, found '\"'",
          "ERROR: Array: Expected ',' or ']', found '\\'"}},
        // Cut inside a \u escape.
        {"\"\\u12", "\"\"", {"ERROR: String: Expected hex character in unicode escape, found '" + Zero + "'"}},
        // Cut inside a string: the text read so far, and the parse ends there.
        {"\"abc", "\"abc\"", {"ERROR: String: Expected closing quote, found 'end of text'"}},
        {"\"abc\\", "\"abc\"", {"ERROR: String: Expected closing quote, found 'end of text'"}},
        {"\"ab\\n", "\"ab\\n\"", {"ERROR: String: Expected closing quote, found 'end of text'"}},
        {"\"", "\"\"", {"ERROR: String: Expected closing quote, found 'end of text'"}},
        {"[1, \"ab", "[1, \"ab\"]", {"ERROR: String: Expected closing quote, found 'end of text'"}},
        {"{\"a\": [1, {\"b\": \"xy", "{\n  \"a\" : [1, {\n      \"b\" : \"xy\"\n    }]\n}",
         {"ERROR: String: Expected closing quote, found 'end of text'"}},
        {"{\"a\": 1, \"bc", "{\n  \"a\" : 1\n}", {"ERROR: String: Expected closing quote, found 'end of text'"}},
    };
    for (const auto& c : cases) {
        Parsed p = LoadText(c.text);
        EXPECT_EQ(p.value.Dump(), c.dump) << c.text;
        EXPECT_EQ(p.diagnostics, c.diagnostics) << c.text;
    }
}

TEST(JsonParse, NestingDepthIsBounded)
{
    // Within the bound: read whole.
    const int ok = Json::MaxDepth;
    // The opening brackets alone set the depth, so this text reaches exactly Json::MaxDepth levels
    // and must still be read without a message.
    Parsed deepOk = LoadText(std::string(ok, '[') + std::string(ok, ']'));
    EXPECT_TRUE(deepOk.diagnostics.empty());
    const Json* v = &deepOk.value;
    int depth = 0;
    // Walks down by pointer and copies nothing. The innermost array is empty, and the size test is
    // what ends the walk there.
    while (v->IsArray() && v->Size() > 0) {
        v = &(*v)[0];
        ++depth;
    }
    // One step fewer than there are brackets, as the last array has no element to step into:
    // "[[]]" has two brackets and takes one step.
    EXPECT_EQ(depth, ok - 1);

    // Beyond it: one diagnostic and the partial tree, never a stack overflow.
    for (const std::string& text : {std::string(100000, '['), std::string(100000, '{'),
                                    std::string("{\"a\":") + std::string(100000, '[')}) {
        Parsed p = LoadText(text);
        // A single message shows that the limit ends the whole parse; if the outer levels went on,
        // they could each complain about their own missing bracket. The text of '{' characters
        // nests through the member name, since a name is read like any other value.
        ASSERT_EQ(p.diagnostics.size(), 1u);
        // Each text ends in a run of one bracket, so its last character is the same as the one met
        // at the limit.
        EXPECT_EQ(p.diagnostics[0], std::string("ERROR: Parse: Too deeply nested, found '") + text.back() + "'");
    }
    Parsed arrays = LoadText(std::string(100000, '['));
    depth = 0;
    // This loop counts the arrays themselves and not the steps between them, hence the full
    // MaxDepth and not one less. It ends at the innermost array because index 0 of an empty const
    // array reads as null.
    for (v = &arrays.value; v->IsArray(); v = &(*v)[0]) ++depth;
    EXPECT_EQ(depth, Json::MaxDepth);
}

TEST(JsonParse, DuplicateKeysKeepTheLaterValueInTheFirstPlace)
{
    // With 3 members the text is {"k0": 0, "k1": 1, "k2": 2, "k1": "again"}. The size must stay 3,
    // "k1" must read "again", and the order must still be k0, k1, k2.
    for (int members : {3, 40}) { // scanned and hash-indexed objects
        std::string text = "{";
        for (int i = 0; i < members; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
        text += "\"k1\": \"again\"}";
        Parsed p = LoadText(text);
        EXPECT_TRUE(p.diagnostics.empty());
        EXPECT_EQ(p.value.Size(), members);
        EXPECT_EQ(p.value.Get("k1").ToString(), "again");
        std::vector<std::string> order;
        for (const auto& m : p.value.Members()) order.push_back(m.first);
        // The loop below indexes the list by member number, so a wrong length has to end the test
        // here.
        ASSERT_EQ(order.size(), static_cast<size_t>(members));
        for (int i = 0; i < members; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], "k" + std::to_string(i));
    }
}

TEST(JsonParse, ParseAtOffsetAndLoadForms)
{
    // By position, the array takes 2 to 4, the object 6 to 12 and the x stands at 15, in a text of
    // 16 characters. The offsets expected below follow from this.
    const std::string text = "  [1] {\"a\":2}  x";
    // Both input and output: each Parse starts here and leaves it just after the value it read, so
    // that repeated calls walk through several values in one text.
    size_t offset = 0;
    Json first = Json::Parse(text, offset);
    EXPECT_EQ(first.Dump(), "[1]");
    EXPECT_EQ(offset, 5u);
    Json second = Json::Parse(text, offset);
    EXPECT_EQ(second.Get("a").ToInt(), 2);
    // The object's closing brace is at 12. The two spaces after it are left for the next call,
    // which skips them before it looks for a value.
    EXPECT_EQ(offset, 13u);
    std::vector<std::string> diag;
    Json third = Json::Parse(text, offset, &diag);
    EXPECT_TRUE(third.IsNull());
    EXPECT_EQ(offset, 15u); // an unknown character does not move the offset
    EXPECT_EQ(diag, std::vector<std::string>{"ERROR: Parse: Unknown starting character 'x'"});

    size_t past = 1000;
    EXPECT_TRUE(Json::Parse(text, past, &diag).IsNull());
    // An offset beyond the end is pulled back to the text's length, 16 here, so the caller is not
    // left with a position outside the text.
    EXPECT_EQ(past, text.size());

    EXPECT_EQ(Json::Load(IString("[true]")).Dump(), "[true]");
    EXPECT_EQ(Json::Parse(std::string("{}")).Size(), 0);
    EXPECT_EQ(Json::Load("[1, 2]\0[3]").Size(), 2);
    // With no vector given, messages go to standard error, so the capture keeps the test output
    // quiet. The captured text is dropped, as the test asks for a null value and not for a
    // particular message.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Json::Load(static_cast<const char*>(nullptr)).IsNull());
    testing::internal::GetCapturedStderr();
}

TEST(JsonParse, DiagnosticsGoToStandardErrorByDefault)
{
    // The capture has to begin before the first Load and be read after the last, or part of the
    // output would miss the comparison below.
    testing::internal::CaptureStderr();
    Json v = Json::Load("[1, 2,]");
    Json w = Json::Load(std::string("5"));
    const std::string err = testing::internal::GetCapturedStderr();
    // Two numbers and the null that stands for the missing third element.
    EXPECT_EQ(v.Size(), 3);
    EXPECT_TRUE(w.IsNull());
    // Each message ends with a line feed. The second one quotes a zero byte, so the text is
    // compared as std::string and not as a C string.
    EXPECT_EQ(err, "ERROR: Parse: Unknown starting character ']'\nERROR: Number: unexpected character '" + Zero + "'\n");
}

// ---- writing --------------------------------------------------------------------------------

TEST(JsonDump, Forms)
{
    Json object;
    object["a"] = 1;
    // The member starts as null, and the first Append turns it into an array holding the value.
    object["b"].Append(true);
    object["b"].Append("x");

    Json nested;
    nested["inner"]["k"] = Json(0.5);
    // An object inside an array, to show how it is indented: the array counts as a level although
    // it stays on one line. The brace closing this object therefore has four spaces, and the one
    // closing "inner" has two.
    nested["list"].Append(Json::MakeObject());

    const struct {
        const char* name;
        Json value;
        // Objects put each member on a line of its own, with two spaces more for each level, and
        // arrays stay on one line. An empty object keeps an empty line between its braces.
        std::string dump;
    } cases[] = {
        {"null", Json(), "null"},
        {"true", Json(true), "true"},
        {"false", Json(false), "false"},
        {"int", Json(-42), "-42"},
        {"int min", Json(std::numeric_limits<int>::min()), "-2147483648"},
        // Floating values: the shortest text that reads back the same, always with a point or
        // an exponent so that they read back as floating values.
        {"half", Json(0.5), "0.5"},
        {"thirds", Json(2.0 / 3.0), "0.6666666666666666"},
        {"negative", Json(-1234.5), "-1234.5"},
        {"whole", Json(3.0), "3.0"},
        {"negative zero", Json(-0.0), "-0.0"},
        {"tiny", Json(1e-9), "1e-09"},
        {"large", Json(1e20), "1e+20"},
        {"float", Json(0.25f), "0.25"},
        // JSON has no infinity or NaN: they are written as null to keep the text readable.
        {"infinity", Json(std::numeric_limits<double>::infinity()), "null"},
        {"nan", Json(std::nan("")), "null"},
        {"string", Json("a\"b"), "\"a\\\"b\""},
        {"escapes", Json("\\/\b\f\n\r\t\x01"), "\"\\\\/\\b\\f\\n\\r\\t\\u0001\""},
        {"utf8", Json("\xC3\xA9"), "\"\xC3\xA9\""},
        {"unicode escape", Json::Load("\"\\u00e9\""), "\"\\\\u00e9\""},
        {"empty array", Json::MakeArray(), "[]"},
        {"empty object", Json::MakeObject(), "{\n\n}"},
        {"array", Json::Load("[1, [2, []], \"s\", null]"), "[1, [2, []], \"s\", null]"},
        {"object", object, "{\n  \"a\" : 1,\n  \"b\" : [true, \"x\"]\n}"},
        {"nested", nested, "{\n  \"inner\" : {\n    \"k\" : 0.5\n  },\n  \"list\" : [{\n\n    }]\n}"},
        // Member names are escaped like string values, so that they read back.
        {"escaped name", Json::Load("{\"q\\\"n\\\\\": 1}"), "{\n  \"q\\\"n\\\\\" : 1\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.Dump(), c.dump) << c.name;
}

TEST(JsonDump, DepthAndTab)
{
    Json o;
    o["k"]["m"] = 1;
    // The closing brace takes the pad less its first two characters.
    EXPECT_EQ(o.Dump(1, "\t"), "{\n\t\"k\" : {\n\t\t\"m\" : 1\n}\n}");
    // Four spaces a level: "m" has 8 and the brace below it 8 - 2 = 6, "k" has 4 and the last
    // brace 4 - 2 = 2.
    EXPECT_EQ(o.Dump(1, "    "), "{\n    \"k\" : {\n        \"m\" : 1\n      }\n  }");
    // The first argument is the level of the outermost members. With the default pad of two
    // spaces, level 2 puts "k" at 4 and "m" at 6, and the braces close at 4 and 2.
    EXPECT_EQ(o.Dump(2), "{\n    \"k\" : {\n      \"m\" : 1\n    }\n  }");
    // At level 0 the pad is empty, and taking two characters from it has to leave it empty instead
    // of failing.
    EXPECT_EQ(o.Dump(0), "{\n\"k\" : {\n  \"m\" : 1\n}\n}");
    EXPECT_EQ(Json::MakeObject().Dump(3), "{\n\n    }");
    std::string out = "prefix:";
    Json(7).DumpTo(out);
    // DumpTo adds to the string and keeps what was there, so a caller can build a longer text in
    // one buffer.
    EXPECT_EQ(out, "prefix:7");
}

TEST(JsonDump, RoundTripKeepsValues)
{
    const char* text =
        "{\"name\": \"stone\", \"id\": 12, \"hard\": 1.5, \"tags\": [\"a\", \"b\\\"c\", \"\\\\u00e9\"],"
        " \"on\": true, \"off\": false, \"none\": null, \"deep\": {\"x\": [[], {}, [1, [2, [3]]]]},"
        " \"ctl\": \"\\b\\f\\n\\r\\t/\", \"k\\\"ey\": -7}";
    Parsed first = LoadText(text);
    ASSERT_TRUE(first.diagnostics.empty());
    const std::string dumped = first.value.Dump();
    Parsed second = LoadText(dumped);
    EXPECT_TRUE(second.diagnostics.empty()) << dumped;
    EXPECT_EQ(second.value, first.value);
    // Equality ignores the order of members, so this second dump is what shows that the order
    // survived as well.
    EXPECT_EQ(second.value.Dump(), dumped);
}

namespace {
// Switches LC_ALL to a locale whose decimal separator is a comma, generating one into the
// test's temporary folder when the system has none; restores the C locale afterwards.
class CommaLocale {
public:
    // Tries the names a system may have installed and stops at the first that gives a comma. If
    // none does and generating one fails too, m_active stays false and the test is skipped, not
    // failed.
    CommaLocale()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
            if (TrySet(name)) return;
        const std::string folder = (KvTest::TempRoot() / "locale").string();
        const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f ISO-8859-1 '" + folder +
                                    "/de_DE.ISO-8859-1' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            // The C library looks in LOCPATH for locale data, so it must name the new folder
            // before setlocale is asked for the generated locale.
            setenv("LOCPATH", folder.c_str(), 1);
            TrySet("de_DE.ISO-8859-1");
        }
    }
    // Runs on every way out of the test, including GTEST_SKIP and a failed ASSERT, since both
    // return from the test function. Later tests can then use strtod and printf with a decimal
    // point again.
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool Active() const { return m_active; }

private:
    // Succeeds only when the locale exists and really uses a comma. The order matters, as
    // localeconv describes whichever locale is set at that moment. A locale found to use a point
    // stays set until the next attempt or the destructor replaces it.
    bool TrySet(const char* name)
    {
        if (!std::setlocale(LC_ALL, name)) return false;
        m_active = std::localeconv()->decimal_point[0] == ',';
        return m_active;
    }
    bool m_active = false;
};
} // namespace

TEST(JsonLocale, NumbersUseTheCLocaleWhateverTheProcessLocale)
{
    // Lives to the end of the test, so the comma is in force for both the parsing and the writing
    // below.
    CommaLocale locale;
    // Without a comma locale the checks below would pass and prove nothing, so the test reports
    // itself as skipped.
    if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma could be set up";
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    ASSERT_STREQ(check, "1,5"); // the process really formats with a comma now

    // Under this locale strtod would stop at the point and read 1.5 as 1, and printf would write
    // 1.5 as "1,5", which reads back as two array elements. Both directions must therefore avoid
    // the process locale.
    Parsed p = LoadText("[1.5, 2e-1, 3.25e2, 7]");
    EXPECT_TRUE(p.diagnostics.empty());
    EXPECT_EQ(p.value[0].ToDouble(), 1.5);
    EXPECT_EQ(p.value[1].ToDouble(), 0.2);
    EXPECT_EQ(p.value[2].ToDouble(), 325.0);
    EXPECT_EQ(p.value.Dump(), "[1.5, 0.2, 325.0, 7]");
}

// ---- value operations -------------------------------------------------------------------------

TEST(JsonValue, ConstructionAndSetType)
{
    // Integers of any width are stored as Integral when they fit in 32 signed bits and as Floating
    // otherwise. So 5u stays 5, while 3000000000u, above the limit of 2147483647, becomes
    // 3000000000.0, and 1 << 40 becomes 1099511627776.0.
    const struct {
        const char* name;
        Json value;
        JsonType type;
        std::string dump;
    } cases[] = {
        {"default", Json(), JsonType::Null, "null"},
        {"object", Json(JsonType::Object), JsonType::Object, "{\n\n}"},
        {"array", Json(JsonType::Array), JsonType::Array, "[]"},
        {"string type", Json(JsonType::String), JsonType::String, "\"\""},
        {"floating type", Json(JsonType::Floating), JsonType::Floating, "0.0"},
        {"integral type", Json(JsonType::Integral), JsonType::Integral, "0"},
        {"boolean type", Json(JsonType::Boolean), JsonType::Boolean, "false"},
        {"not a type", Json(static_cast<JsonType>(9)), JsonType::Null, "null"},
        {"double", Json(2.5), JsonType::Floating, "2.5"},
        {"float", Json(1.25f), JsonType::Floating, "1.25"},
        {"int", Json(3), JsonType::Integral, "3"},
        {"bool", Json(true), JsonType::Boolean, "true"},
        {"std::string", Json(std::string("s")), JsonType::String, "\"s\""},
        {"C string", Json("c"), JsonType::String, "\"c\""},
        {"IString", Json(IString("i")), JsonType::String, "\"i\""},
        {"unsigned fits", Json(5u), JsonType::Integral, "5"},
        {"long long fits", Json(-5LL), JsonType::Integral, "-5"},
        {"unsigned too big", Json(3000000000u), JsonType::Floating, "3000000000.0"},
        {"size_t too big", Json(size_t(1) << 40), JsonType::Floating, "1099511627776.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.GetType(), c.type) << c.name;
        // For the row built from type number 9 this expects the number of Null, so an unknown
        // number is not kept in the value.
        EXPECT_EQ(c.value.TypeNumber(), static_cast<int>(c.type)) << c.name;
        EXPECT_EQ(c.value.Dump(), c.dump) << c.name;
    }

    Json v = Json::Load("[1, 2]");
    v.SetType(JsonType::Array); // same type: no change
    EXPECT_EQ(v.Size(), 2);
    v.SetType(JsonType::Integral); // another type: the old value is dropped
    // A changed type starts from that type's default, the same 0 that constructing from
    // JsonType::Integral gives.
    EXPECT_EQ(v.Dump(), "0");
    v = 9;
    v.SetType(JsonType::Integral);
    EXPECT_EQ(v.ToInt(), 9);
    v.SetType(JsonType::Null);
    EXPECT_TRUE(v.IsNull());
}

TEST(JsonValue, CopyIsDeepAndMoveEmptiesTheSource)
{
    Json a = Json::Load("{\"list\": [1, {\"s\": \"text\"}], \"n\": 2}");
    Json b(a);
    // Changes a string three levels down. If the copy shared any container on the way, the change
    // would appear in a as well.
    b["list"][1]["s"] = "changed";
    b["n"] = 3;
    EXPECT_EQ(a["list"][1]["s"].ToString(), "text");
    EXPECT_EQ(a["n"].ToInt(), 2);
    EXPECT_NE(a, b);

    Json c;
    c = a;
    EXPECT_EQ(c, a);

    Json moved(std::move(c));
    EXPECT_TRUE(c.IsNull()); // NOLINT: the moved-from value is null
    EXPECT_EQ(moved, a);
    Json target = Json("old");
    target = std::move(moved);
    EXPECT_TRUE(moved.IsNull()); // NOLINT
    EXPECT_EQ(target, a);

    // Assigning a value its own member (copy and move) works on a copy taken first.
    Json self = Json::Load("{\"child\": {\"x\": [1, 2]}}");
    // The source lives inside the target here. Were the outer object freed first, the child would
    // be gone before it could be taken over.
    self = self["child"];
    EXPECT_EQ(self.Dump(), "{\n  \"x\" : [1, 2]\n}");
    self = std::move(self["x"]);
    EXPECT_EQ(self.Dump(), "[1, 2]");
    // The argument refers to an element of the very array that grows, and it must arrive unchanged
    // as the third element.
    self.Append(self[0]);
    EXPECT_EQ(self.Dump(), "[1, 2, 1]");
    Json wrap = Json(5);
    // Append turns the scalar into an array and so drops the old 5. The argument is that same
    // value, so it has to be taken out before the change: the result is [5] and not an array
    // holding itself or a null.
    wrap.Append(std::move(wrap));
    EXPECT_EQ(wrap.Dump(), "[5]");
}

TEST(JsonValue, ObjectAccess)
{
    // Get on a non-object hands out a null and leaves the value alone.
    Json integral(7);
    Json& n = integral.Get("x");
    EXPECT_TRUE(n.IsNull());
    EXPECT_EQ(integral.ToInt(), 7);
    n = 5;                                    // writes go to the shared null...
    EXPECT_TRUE(integral.Get("y").IsNull()); // ...which is reset on the next call
    EXPECT_TRUE(Json("s").Get(std::string("x")).IsNull());

    // Get on an object inserts the missing member.
    Json object = Json::MakeObject();
    EXPECT_TRUE(object.Get("x").IsNull());
    EXPECT_TRUE(object.HasKey("x"));
    EXPECT_EQ(object.Size(), 1);

    // Reading through a const value never inserts.
    const Json& constant = object;
    // The constness of the reference picks the reading form of Get. The same call through object
    // would add a member named "missing".
    EXPECT_TRUE(constant.Get("missing").IsNull());
    EXPECT_TRUE(constant["missing"].IsNull());
    EXPECT_FALSE(object.HasKey("missing"));

    // operator[] turns anything else into an object.
    Json array = Json::Load("[1, 2]");
    // The result is not used, because the index itself does the work: it drops both elements,
    // makes the value an object and adds "x" as null, which is why the size below is 1.
    array["x"];
    EXPECT_TRUE(array.IsObject());
    EXPECT_EQ(array.Size(), 1);
    EXPECT_TRUE(array["x"].IsNull());
    array[std::string("y")] = "why";
    EXPECT_EQ(array.Get(std::string("y")).ToString(), "why");

    EXPECT_EQ(array.TryGetMember("y")->ToString(), "why");
    // A null pointer stands both for a missing member and for a value that is no object, and
    // asking does not insert anything.
    EXPECT_EQ(array.TryGetMember("nope"), nullptr);
    EXPECT_EQ(Json(1).TryGetMember("y"), nullptr);
    // A member that exists but holds null gives a pointer to that null, which is how a caller
    // tells it from a missing member.
    EXPECT_EQ(constant.TryGetMember(std::string("x"))->GetType(), JsonType::Null);
    EXPECT_FALSE(Json(1).HasKey("x"));
    EXPECT_FALSE(Json(1).HasKey(std::string("x")));

    // The result tells whether something was removed, so the same call returns false the second
    // time.
    EXPECT_TRUE(array.RemoveMember("x"));
    EXPECT_FALSE(array.RemoveMember("x"));
    EXPECT_FALSE(Json(1).RemoveMember("x"));
    EXPECT_EQ(array.Size(), 1);
}

TEST(JsonValue, LargeObjectsFindEveryMember)
{
    Json o;
    for (int i = 0; i < 1000; ++i) o["key" + std::to_string(i)] = i;
    EXPECT_EQ(o.Size(), 1000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(o.Get("key" + std::to_string(i)).ToInt(), i);
    // Takes out every second member. Those that remain have to be found afterwards, and the
    // removed ones not, so the next loop asks for all 1000 names.
    for (int i = 0; i < 1000; i += 2) ASSERT_TRUE(o.RemoveMember("key" + std::to_string(i)));
    EXPECT_EQ(o.Size(), 500);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(o.HasKey("key" + std::to_string(i)), i % 2 == 1) << i;
    Json copy = o;
    EXPECT_EQ(copy, o);
    EXPECT_EQ(copy.Get("key999").ToInt(), 999);
    // Insertion order is kept.
    int expect = 1;
    // With the even names gone the members run key1, key3 and so on to key999, so the expected
    // number rises by 2.
    for (const auto& m : copy.Members()) {
        ASSERT_EQ(m.first, "key" + std::to_string(expect));
        expect += 2;
    }
}

// Small objects are searched member by member: every name is found whatever its length (in place
// or in a block of its own, on both sides of the boundary), in a parsed object, a built one and a
// copy, and names that differ from a member only in their length, last byte or a zero byte are not.
TEST(JsonValue, SmallObjectsFindEveryNameAndNoOther)
{
    // A name's index here is also its value in the objects, so a lookup that finds the wrong
    // member shows up as a wrong number. The empty name is 0, "k" is 1, sixteen k's are 8 and the
    // name with a zero byte inside is 10.
    std::vector<std::string> names;
    for (size_t length : {0, 1, 7, 8, 12, 13, 14, 15, 16, 40}) names.push_back(std::string(length, 'k'));
    names.push_back("k" + Zero + "k");
    std::string text = "{";
    Json built = Json::MakeObject();
    for (size_t i = 0; i < names.size(); ++i) {
        std::string escaped;
        // A zero byte goes into the text as an escape, which the parser turns back into the byte
        // itself, so the parsed object gets the same name as the built one.
        for (char c : names[i]) escaped += c == '\0' ? std::string("\\u0000") : std::string(1, c);
        text += (i ? ", \"" : "\"") + escaped + "\": " + std::to_string(i);
        built[names[i]] = static_cast<int>(i);
    }
    text += "}";
    const Parsed parsed = LoadText(text);
    ASSERT_TRUE(parsed.diagnostics.empty());
    const Json copy = built;
    // These lie close to real names. Thirteen k's and a j have the length of the fourteen-k name
    // and differ in the last byte; 39 and 41 k's are one away from 40. "k", zero, "j" differs from
    // a member only behind the zero byte, where a C string comparison would no longer look.
    const std::vector<std::string> absent = {"k" + Zero, "kk" + Zero, std::string(13, 'k') + "j", std::string(14, 'j'),
                                             std::string(39, 'k'), std::string(41, 'k'), std::string(40, 'k') + "j",
                                             "K", "k" + Zero + "j"};
    // The cast is needed because the elements of a braced list must have one type, and &built
    // alone would be a pointer to non-const. Access through const pointers also keeps Get from
    // adding members while the object is being checked.
    for (const Json* object : {&parsed.value, static_cast<const Json*>(&built), &copy}) {
        ASSERT_EQ(object->Size(), static_cast<int>(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            // The names are mostly runs of k, so failure messages give the length, which is easier
            // to tell apart.
            ASSERT_NE(object->TryGetMember(names[i]), nullptr) << names[i].size();
            EXPECT_EQ(object->Get(names[i]).ToInt(), static_cast<int>(i)) << names[i].size();
        }
        for (const std::string& name : absent) EXPECT_FALSE(object->HasKey(name)) << name.size();
        // The zero-terminated forms, as readers name their fields, find the same members (a built
        // object keeps some of them past its first block) and no other.
        for (size_t i = 0; i < names.size(); ++i) {
            // A name with a zero byte inside would be cut short by c_str() and ask for another
            // member, so it is left out here and handled below.
            if (names[i].find('\0') == std::string::npos) {
                EXPECT_EQ(object->Get(names[i].c_str()).ToInt(), static_cast<int>(i)) << names[i].size();
            }
        }
        for (const std::string& name : absent) {
            if (name.find('\0') == std::string::npos) {
                EXPECT_FALSE(object->HasKey(name.c_str())) << name.size();
            }
        }
        // The zero-terminated forms stop at the first zero byte: "k" + zero + "k" reads as "k".
        EXPECT_EQ(object->Get("k").ToInt(), 1);
        EXPECT_EQ(object->Get("").ToInt(), 0);
    }
    // A member added after the search found none is found from then on; removing it forgets it.
    Json grown = built;
    const std::string late(14, 'z');
    EXPECT_FALSE(grown.HasKey(late));
    grown[late] = 99;
    EXPECT_EQ(grown.Get(late).ToInt(), 99);
    EXPECT_TRUE(grown.RemoveMember(late));
    EXPECT_FALSE(grown.HasKey(late));
    // Adding and removing another member must not disturb the rest: sixteen k's still give their
    // index, 8.
    EXPECT_EQ(grown.Get(std::string(16, 'k')).ToInt(), 8);
}

TEST(JsonValue, ArrayAccess)
{
    Json a = Json::MakeArray();
    // Index 3 of an empty array grows it to four elements, and the new ones are all null.
    a[3];
    EXPECT_EQ(a.Size(), 4);
    for (const Json& e : a.Elements()) EXPECT_TRUE(e.IsNull());
    a[1] = 10;
    // The index is given as int, size_t and unsigned in turn, so each form must compile without
    // ambiguity and reach the same elements.
    a[size_t(2)] = 20;
    a[3u] = 30;
    EXPECT_EQ(a.Dump(), "[null, 10, 20, 30]");
    // A negative index is refused with an exception; taken as an unsigned size it would be
    // enormous and the array would be asked to grow to it.
    EXPECT_THROW(a[-1], std::out_of_range);

    Json s("text");
    s[0] = 1; // becomes an array
    EXPECT_EQ(s.Dump(), "[1]");
    s.Prepend(Json(0));
    s.Append(Json(2));
    EXPECT_EQ(s.Dump(), "[0, 1, 2]");
    EXPECT_TRUE(s.RemoveAt(1));
    EXPECT_FALSE(s.RemoveAt(5));
    EXPECT_EQ(s.Dump(), "[0, 2]");

    Json appended(true);
    appended.Append(Json(1));
    EXPECT_EQ(appended.Dump(), "[1]");

    const Json& c = s;
    EXPECT_EQ(c[1].ToInt(), 2);
    // The const form gives a null for an index past the end, where the non-const form would have
    // grown the array.
    EXPECT_TRUE(c[7].IsNull());
    EXPECT_EQ(s.Size(), 2); // reading through const never grows
    Json five(5);
    EXPECT_TRUE(five[0u].IsNull()); // a non-const index turns it into an array
    EXPECT_EQ(five.Size(), 1);
    const Json scalar(5);
    EXPECT_TRUE(scalar[0].IsNull());

    int count = 0;
    for (const Json& e : Json(3).Elements()) count += e.ToInt();
    for (const auto& m : Json(3).Members()) count += m.second.ToInt();
    EXPECT_EQ(count, 0);
}

TEST(JsonValue, ReferencesStayValidWhileContainersGrow)
{
    Json root;
    // The references are taken before the growth and used after it. If a container moved its
    // values when it needed more room, they would point at freed memory.
    Json& first = root["first"];
    first = "kept";
    Json& list = root["list"];
    Json& element = list.Append(Json(1));
    for (int i = 0; i < 5000; ++i) {
        root["m" + std::to_string(i)] = i;
        list.Append(Json(i));
    }
    EXPECT_EQ(first.ToString(), "kept");
    EXPECT_EQ(element.ToInt(), 1);
    // Writing through the old reference and reading through the root shows that both name the same
    // element, not a copy left behind.
    element = 99;
    EXPECT_EQ(root["list"][0].ToInt(), 99);
    EXPECT_EQ(root["list"].Size(), 5001);
    // The element 1 was added before the loop, so loop value i stands at index i + 1 and the last
    // one, 4999, at index 5000.
    EXPECT_EQ(root["list"][5000].ToInt(), 4999);

    // Parsed containers too.
    Json parsed = Json::Load("{\"a\": [1, 2, 3]}");
    Json& a = parsed["a"];
    Json& a0 = a[0];
    for (int i = 0; i < 100; ++i) {
        parsed["b" + std::to_string(i)] = i;
        a.Append(Json(i));
    }
    EXPECT_EQ(a0.ToInt(), 1);
    EXPECT_EQ(a.Size(), 103);
    int sum = 0;
    for (const Json& e : a.Elements()) sum += e.ToInt();
    // The three parsed numbers give 1 + 2 + 3 = 6 and the appended 0 to 99 give 4950.
    EXPECT_EQ(sum, 6 + 4950);
}

TEST(JsonValue, ScalarReaders)
{
    // ToInt cuts towards zero, so -7.9 gives -7 and 7.9 gives 7. Numbers beyond the range of int
    // stop at its limits, as 1e12 gives the largest int, and NaN gives 0.
    const struct {
        const char* name;
        Json value;
        int asInt;
        bool intOk;
        double asDouble;
        bool asBool;
        std::string asString;
        int size;
    } cases[] = {
        {"integral", Json(-7), -7, true, -7.0, false, "", -1},
        {"floating", Json(-7.9), -7, true, -7.9, false, "", -1},
        {"floating up", Json(7.9), 7, true, 7.9, false, "", -1},
        {"floating huge", Json(1e12), std::numeric_limits<int>::max(), true, 1e12, false, "", -1},
        {"floating -huge", Json(-1e12), std::numeric_limits<int>::min(), true, -1e12, false, "", -1},
        {"nan", Json(std::nan("")), 0, true, std::nan(""), false, "", -1},
        {"string", Json("12"), 0, false, 0.0, false, "12", -1},
        {"true", Json(true), 0, false, 0.0, true, "", -1},
        {"false", Json(false), 0, false, 0.0, false, "", -1},
        {"null", Json(), 0, false, 0.0, false, "", -1},
        {"array", Json::Load("[1, 2, 3]"), 0, false, 0.0, false, "", 3},
        {"object", Json::Load("{\"a\": 1}"), 0, false, 0.0, false, "", 1},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of what is expected, so a reader that forgot to set the flag
        // would fail. It is turned round again before each further call that reports through it.
        bool ok = !c.intOk;
        EXPECT_EQ(c.value.ToInt(), c.asInt) << c.name;
        EXPECT_EQ(c.value.ToInt(ok), c.asInt) << c.name;
        EXPECT_EQ(ok, c.intOk) << c.name;
        ok = !c.intOk;
        const double d = c.value.ToDouble(ok);
        EXPECT_EQ(ok, c.intOk) << c.name;
        // NaN is not equal to itself, so EXPECT_EQ would fail even on the right result.
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(d)) << c.name;
        } else {
            EXPECT_EQ(d, c.asDouble) << c.name;
            EXPECT_EQ(c.value.ToFloat(), static_cast<float>(c.asDouble)) << c.name;
        }
        EXPECT_EQ(c.value.ToBool(), c.asBool) << c.name;
        EXPECT_EQ(c.value.ToString(), c.asString) << c.name;
        EXPECT_EQ(c.value.ToIString(), IString(c.asString.c_str())) << c.name;
        ok = !c.value.IsString();
        // Only the flag matters here; the text was compared above.
        c.value.ToString(ok);
        EXPECT_EQ(ok, c.value.IsString()) << c.name;
        EXPECT_EQ(c.value.Size(), c.size) << c.name;
    }
}

TEST(JsonValue, Equality)
{
    // Members are matched by name and their order plays no part, while array elements are compared
    // place by place, as [1, 2] against [2, 1] shows.
    EXPECT_EQ(Json::Load("{\"a\": 1, \"b\": [true, null]}"), Json::Load("{\"b\": [true, null], \"a\": 1}"));
    EXPECT_NE(Json::Load("{\"a\": 1}"), Json::Load("{\"a\": 1, \"b\": 2}"));
    EXPECT_NE(Json::Load("{\"a\": 1}"), Json::Load("{\"b\": 1}"));
    EXPECT_NE(Json::Load("[1, 2]"), Json::Load("[2, 1]"));
    EXPECT_NE(Json::Load("[1]"), Json::Load("[1, 1]"));
    EXPECT_NE(Json(1), Json(1.0)); // integral and floating are different types
    EXPECT_NE(Json("a"), Json("b"));
    EXPECT_NE(Json(true), Json(false));
    EXPECT_EQ(Json(), Json());
}

// Get on a number hands out a shared null that callers may write to. If threads shared it as well,
// the 7 written by the second thread would replace the 42 of the first.
TEST(JsonValue, EachThreadHasItsOwnNull)
{
    Json number(1);
    Json& mine = number.Get("x");
    mine = 42;
    Json* theirs = nullptr;
    std::thread t([&] {
        Json other(2);
        theirs = &other.Get("y");
        *theirs = 7;
    });
    // Joining comes before the comparison, so the other thread has finished writing theirs when
    // this one reads it.
    t.join();
    // Only the addresses are compared. The other thread has ended, and its null may be gone with
    // it, so theirs must not be dereferenced here.
    EXPECT_NE(theirs, &mine);
    EXPECT_EQ(mine.ToInt(), 42); // untouched by the other thread
}

TEST(JsonValue, StringsShortAndLong)
{
    // Short strings are kept inside the value, longer ones in a block of their own: both
    // must behave the same through every operation.
    for (size_t length : {size_t(0), size_t(1), size_t(12), size_t(13), size_t(14), size_t(15), size_t(100)}) {
        std::string text;
        // Neighbouring letters differ, so a copy that is shifted by a byte is noticed. At length
        // 100 the alphabet starts again after each 26 letters.
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        const Json value(text);
        EXPECT_TRUE(value.IsString()) << length;
        EXPECT_EQ(value.ToString(), text) << length;
        EXPECT_EQ(value.StringView(), text) << length;
        EXPECT_EQ(std::string(value.CString()), text) << length; // zero-terminated
        EXPECT_EQ(Json::FromText(text.data(), text.size()), value) << length;
        EXPECT_EQ(Json(std::string_view(text)), value) << length;

        Json copy(value);
        EXPECT_EQ(copy, value) << length;
        Json moved(std::move(copy));
        EXPECT_TRUE(copy.IsNull()) << length; // NOLINT
        EXPECT_EQ(moved.ToString(), text) << length;
        Json swapped(5);
        // Exchanges a string with a number, so two different kinds of content have to change
        // places and not just two strings.
        swapped.Swap(moved);
        EXPECT_EQ(swapped.ToString(), text) << length;
        EXPECT_EQ(moved.ToInt(), 5) << length;

        // A dumped string closes with its own quote, so unlike a number it can be loaded without a
        // character after it.
        Json back = Json::Load(Json(text).Dump());
        EXPECT_EQ(back, value) << length;
        swapped = 1; // replacing a string frees it
        EXPECT_EQ(swapped.ToInt(), 1) << length;
    }
    EXPECT_EQ(Json(5).StringView(), "");
    // A value that is no string gives an empty C string and not a null pointer, so callers can
    // pass the result on directly.
    EXPECT_STREQ(Json(5).CString(), "");
    // The first pair has equal lengths and differs in the last byte; the pair below has equal
    // beginnings and differs in length.
    EXPECT_NE(Json("abc"), Json("abd"));
    EXPECT_NE(Json(std::string(20, 'x')), Json(std::string(21, 'x')));
}

TEST(JsonValue, MemberNamesReadLikeStrings)
{
    // Names that fit in place and names that do not, as built and as parsed.
    const std::string names[] = {"", "k", "thirteen_char", "fourteen_chars", "a name of some length",
                                 std::string("nul\0inside", 10)};
    for (const std::string& n : names) {
        Json built;
        built[n] = 1;
        Json parsed = Json::Load(built.Dump() + "\n");
        for (const Json* object : {&built, &parsed}) {
            ASSERT_EQ(object->Size(), 1) << n;
            const JsonKey& key = object->Members().begin()->first;
            EXPECT_EQ(key, n);
            // The operands are swapped on purpose, since a comparison with std::string has to work
            // with the name on either side.
            EXPECT_EQ(n, key);
            EXPECT_EQ(key.size(), n.size());
            EXPECT_EQ(key.empty(), n.empty());
            EXPECT_EQ(std::string(key), n);
            EXPECT_EQ(std::string_view(key), n);
            // The terminator must follow the full length, also for the name that already has a
            // zero byte inside it.
            EXPECT_EQ(key.c_str()[key.size()], '\0') << n;
            // Read as a C string a name ends at its first zero byte, so "nul\0inside" gives "nul".
            // For the others find returns npos and substr keeps the whole name.
            EXPECT_EQ(std::string(key.c_str()), n.substr(0, n.find('\0')));
            // EXPECT_EQ uses ==, so != is called by hand to show that the two agree.
            EXPECT_FALSE(key != n);
            EXPECT_NE(key, n + "x");
            const JsonKey copy = key;
            EXPECT_EQ(copy, key);
            EXPECT_EQ(Json(key), Json(n)); // a name as a string value
            std::ostringstream out;
            out << key;
            EXPECT_EQ(out.str(), n);
        }
    }
    EXPECT_TRUE(JsonKey("a") < JsonKey("b"));
    EXPECT_EQ(JsonKey("abc"), "abc");
    EXPECT_NE(JsonKey("abc"), "abd");
    EXPECT_EQ(JsonKey(), "");
}

TEST(JsonValue, ContainerViews)
{
    Json o = Json::Load("{\"a\": 1, \"b\": [true]}");
    ASSERT_NE(o.TryGetObject(), nullptr);
    EXPECT_EQ(o.TryGetArray(), nullptr);
    // This is the object's own container and not a copy, so the changes made through it below
    // appear in o.Dump().
    JsonObject& members = *o.TryGetObject();
    EXPECT_EQ(members.Size(), 2u);
    ASSERT_NE(members.Find("a"), nullptr);
    EXPECT_EQ(members.Find("a")->ToInt(), 1);
    EXPECT_EQ(members.Find("zz"), nullptr);
    // Insert returns the new member's value by reference, and the assignment fills it.
    members.Insert("c") = "new";
    // Setting a name that exists replaces the value where it stands, so "a" is still first in the
    // dump below.
    members.Set(std::string("a"), Json(7));
    EXPECT_EQ(o.Dump(), "{\n  \"a\" : 7,\n  \"b\" : [true],\n  \"c\" : \"new\"\n}");
    EXPECT_TRUE(members.Remove("b"));
    EXPECT_FALSE(members.Remove("b"));
    EXPECT_EQ(o.Size(), 2);

    // Bound as const so that the read-only forms of TryGetArray, TryGetObject and Size are the
    // ones called.
    const Json& b = Json::Load("[1, 2]");
    ASSERT_NE(b.TryGetArray(), nullptr);
    EXPECT_EQ(b.TryGetArray()->Size(), 2u);
    EXPECT_EQ(b.TryGetObject(), nullptr);
    EXPECT_EQ(Json(1).TryGetArray(), nullptr);
    EXPECT_EQ(Json(1).TryGetObject(), nullptr);
}

TEST(JsonValue, PresizedContainers)
{
    // The number reserves room and adds no elements, so the array starts with size 0.
    Json a = Json::MakeArray(3);
    EXPECT_TRUE(a.IsArray());
    EXPECT_EQ(a.Size(), 0);
    for (int i = 0; i < 10; ++i) a.Append(Json(i)); // beyond the first block
    EXPECT_EQ(a.Dump(), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]");
    Json o = Json::MakeObject(2);
    EXPECT_TRUE(o.IsObject());
    // Forty members after asking for two: the number given is a starting point and not a limit.
    for (int i = 0; i < 40; ++i) o["k" + std::to_string(i)] = i;
    EXPECT_EQ(o.Size(), 40);
    EXPECT_EQ(o.Get("k39").ToInt(), 39);
    EXPECT_EQ(Json::MakeArray(0).Dump(), "[]");
}

TEST(JsonParse, LongStringsAndNamesWithEscapesAnywhere)
{
    // Quotes and backslashes at every position of texts longer than a machine word.
    for (size_t at = 0; at < 20; ++at) {
        std::string raw(20, 'x');
        raw[at] = '"';
        std::string escaped = raw.substr(0, at) + "\\\"" + raw.substr(at + 1);
        // The name is the escaped text. The value repeats it, then adds an escaped backslash and a
        // run of x's as long as the current position, so the closing quote moves from round to
        // round too.
        Parsed p = LoadText("{\"" + escaped + "\": \"" + escaped + "\\\\" + raw.substr(0, at) + "\"}");
        ASSERT_TRUE(p.diagnostics.empty()) << at;
        ASSERT_EQ(p.value.Size(), 1) << at;
        const auto& member = *p.value.Members().begin();
        EXPECT_EQ(member.first, raw) << at;
        EXPECT_EQ(member.second.ToString(), raw + "\\" + raw.substr(0, at)) << at;
        // Written back, it reads the same.
        EXPECT_EQ(Json::Load(p.value.Dump()), p.value) << at;
    }
    Json controls(std::string("0123456789\n0123456789\x01\t"));
    EXPECT_EQ(controls.Dump(), "\"0123456789\\n0123456789\\u0001\\t\"");
}

// JSON text may not hold raw control characters: every one is escaped, in strings and in member
// names, at any place (the writer tests eight bytes at a time), and the text reads back.
TEST(JsonDump, ControlCharactersAreEscapedAndReadBack)
{
    for (int c = 0; c < 32; ++c) {
        // The first byte, one in the middle, the two on either side of the eight-byte step, and
        // the last byte of the sixteen.
        for (size_t at : {size_t(0), size_t(5), size_t(7), size_t(8), size_t(15)}) {
            std::string text(16, 'x');
            text[at] = static_cast<char>(c);
            Json value;
            // The doubled text is 32 bytes long and holds the byte twice, at the chosen place and
            // 16 further on, while the name holds it once.
            value[text] = Json(text + text);
            value["plain"] = Json(std::string(1, static_cast<char>(c)));
            const std::string dumped = value.Dump();
            // The object's own layout is the only raw line feed.
            for (size_t i = 0; i < dumped.size(); ++i) {
                const unsigned char b = static_cast<unsigned char>(dumped[i]);
                ASSERT_TRUE(b >= 0x20 || b == '\n') << "byte " << c << " at " << at << " raw in " << dumped;
                if (b == '\n') {
                    // A line feed of the layout is followed by the pad of a member or by a closing
                    // brace. One that came raw from the data would be followed by an x or a quote.
                    // The end of the text is tested first so that nothing past it is read.
                    ASSERT_TRUE(i + 1 == dumped.size() || dumped[i + 1] == ' ' || dumped[i + 1] == '}') << c;
                }
            }
            Parsed back = LoadText(dumped);
            ASSERT_TRUE(back.diagnostics.empty()) << c;
            ASSERT_EQ(back.value, value) << "byte " << c << " at " << at;
        }
    }
    const struct {
        std::string value;
        const char* dump;
    } cases[] = {
        {std::string(1, '\0'), "\"\\u0000\""},
        {"\x1f\x0b\x7f", "\"\\u001f\\u000b\x7f\""}, // DEL may stand raw
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Json(c.value).Dump(), c.dump) << c.dump;
}

TEST(JsonDump, EveryKindReadsBackWhenTheTextEndsWithALineEnd)
{
    // A number that ends the text is reported as the format has it, so a file holding one
    // number must end with a line end (found by fuzzing the dump/load round trip).
    const Json cases[] = {Json(3.0), Json(-0.0), Json(12), Json(true), Json(), Json("s"), Json::MakeArray(),
                          Json::Load("{\"a\": [1, 2.5]}")};
    for (const Json& value : cases) {
        // The line end matters for the rows that are plain numbers; the others read the same with
        // it or without it.
        Parsed p = LoadText(value.Dump() + "\n");
        EXPECT_TRUE(p.diagnostics.empty()) << value.Dump();
        EXPECT_EQ(p.value, value) << value.Dump();
    }
    // The other side of the rule: "3.0" with nothing after it is reported as an error and gives
    // null.
    EXPECT_TRUE(LoadText(Json(3.0).Dump()).value.IsNull());
}

// Every finite double is written so that it reads back as the same double, and as a floating
// value: values that lose digits in a six-decimal form, whole values, the extremes.
TEST(JsonDump, FloatingValuesReadBackExactly)
{
    // Some of these literals are rounded before the test sees them: 16777217.0f is stored as
    // 16777216, and 9007199254740993.0 as 9007199254740992. The list also holds the largest finite
    // double, the smallest normal one and the smallest of all, near 4.94e-324.
    const double awkward[] = {0.1234567,
                              1e-7,
                              123456789.5,
                              0.1,
                              1.0 / 3.0,
                              -2.0 / 3.0,
                              1e-5,
                              9.999999999999999e-6,
                              1e16,
                              9999999999999998.0,
                              3000000000.0,
                              -0.0,
                              0.0,
                              4.0,
                              1e300,
                              -1.7976931348623157e308,
                              2.2250738585072014e-308,
                              4.9406564584124654e-324,
                              static_cast<double>(0.1f),
                              static_cast<double>(16777217.0f),
                              9007199254740993.0};
    for (double d : awkward) {
        // The second value has been through text once already, so a parsed number is shown to be
        // written as exactly as one built from a double.
        for (const Json& value : {Json(d), Json::Load("[" + Json(d).Dump() + "]")[0]}) {
            const std::string text = value.Dump();
            // The brackets give the number a character to end at, which it needs to be accepted.
            Parsed back = LoadText("[" + text + "]");
            ASSERT_TRUE(back.diagnostics.empty()) << text;
            ASSERT_TRUE(back.value[0].IsFloating()) << text;
            const double r = back.value[0].ToDouble();
            // Compares the bytes, because 0.0 == -0.0 holds and a lost sign would otherwise go
            // unnoticed.
            EXPECT_EQ(std::memcmp(&r, &d, sizeof d), 0) << text << " read back as " << r;
        }
    }
    // Random bit patterns reach every exponent and digit count.
    uint64_t state = 99;
    for (int i = 0; i < 20000; ++i) {
        // Starts from a fixed state, so every run tests the same values and a failure can be
        // repeated. The product is meant to overflow, and unsigned arithmetic defines that as
        // wrapping at 64 bits.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double d;
        std::memcpy(&d, &state, sizeof d);
        // Infinity and NaN are written as null and cannot read back. They are the patterns with
        // all eleven exponent bits set, about one in 2048.
        if (!std::isfinite(d)) continue;
        const std::string text = Json(d).Dump();
        const Json back = Json::Load(text + " ");
        const double r = back.ToDouble();
        ASSERT_TRUE(back.IsFloating()) << text;
        ASSERT_EQ(std::memcmp(&r, &d, sizeof d), 0) << text;
    }
}

TEST(JsonParse, DecimalsAreCorrectlyRounded)
{
    // Short decimals take an exact shortcut, long ones the general conversion: both must give
    // the double nearest to the text, as the C library reads it in the C locale.
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the upper 31 bits, since the low bits of such a generator repeat quickly. The
        // lowest just alternates between 0 and 1, so next() % 2 would follow a fixed pattern
        // without the shift.
        return state >> 33;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text = (next() % 2 ? "-" : "") + std::to_string(next() % 100000);
        // From 0 to 19 decimals after at most five leading digits makes up to 24 digits. A double
        // needs no more than 17, so both short and overlong texts occur.
        const int decimals = static_cast<int>(next() % 20);
        if (decimals > 0) {
            text += ".";
            for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + next() % 10);
        }
        // About a third of the texts get an exponent from -30 to 29, too small to overflow. The
        // cast stands before the subtraction because next() is unsigned and could not go below
        // zero.
        if (next() % 3 == 0) text += "e" + std::to_string(static_cast<int>(next() % 60) - 30);
        const Json value = Json::Load(text + " ");
        const double expected = std::strtod(text.c_str(), nullptr);
        // Asks for any number and not a floating one, as a text without point or exponent, such as
        // "42", reads as integral.
        ASSERT_TRUE(value.IsNumber()) << text;
        // Compared by value and not by bytes: "-0" reads as the integral 0 while strtod gives
        // -0.0, and the two are equal.
        ASSERT_EQ(value.ToDouble(), expected) << text;
    }
}
