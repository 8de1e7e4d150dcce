// Number texts from language files: the numbers go into their places, and nothing of a text is read
// as a printf format (widths, %n, %x and a trailing '%' stay as written).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "content/textfill.h"

TEST(FillInNumbersTest, NumbersFillTheirPlacesAndNothingElseIsAFormat)
{
    const struct {
        const char* text;
        std::vector<long long> numbers;
        const char* filled;
    } cases[] = {
        {"Needs %d ender pearls", {3}, "Needs 3 ender pearls"},
        {"(%d, %d)", {-5, 9}, "(-5, 9)"},
        {"Chunk %d", {4, 7}, "Chunk 4"},
        {"%d and %d", {1}, "1 and "},
        {"%i|%s", {1, 2}, "1|2"},
        {"%n%x%5d%%", {1}, "%n%x%5d%"},
        {"ends with %", {1}, "ends with %"},
        {"no place", {1}, "no place"},
        {"%d", {LLONG_MIN}, "-9223372036854775808"},
        {"", {1}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FillInNumbers(c.text, c.numbers), c.filled) << c.text;
}

TEST(FillInValuesTest, EachValueIsWrittenByItsOwnKind)
{
    const struct {
        const char* text;
        std::vector<TextValue> values;
        const char* filled;
    } cases[] = {
        {"Parameter %d must lie between %.2f and %.2f.", {2, 0.5, 10.0}, "Parameter 2 must lie between 0.50 and 10.00."},
        {"%.2f", {-30000000.0}, "-30000000.00"},
        {"%d", {2.5}, "2.5"},                 // a real number keeps its value under an integer's place
        {"%.2f", {7}, "7"},                   // a whole number under a real one's
        {"%s and %d", {"text", 3LL}, "text and 3"},
        {"%d", {"%n%s"}, "%n%s"},             // a text is never read as a format
        {"%f|%g|%e", {1.5, 1.5, 1.5}, "1.500000|1.5|1.5"},
        {"%.0f %.17f", {2.5, 0.1}, "2 0.10000000000000001"},
        {"%.f %5d %n %", {1}, "%.f %5d %n %"},
        {"%d and %d", {1}, "1 and "},
        {"100%% %u", {4}, "100% 4"},
        {"%s", {std::string("\xe4\xb8\xad")}, "\xe4\xb8\xad"},
    };
    for (const auto& c : cases) EXPECT_EQ(FillInValues(c.text, c.values), c.filled) << c.text;
}

// The reused buffer: each fill replaces what it held (a longer line before a shorter one leaves
// nothing behind), and the texts fill as FillInText fills them.
TEST(FillInTextIntoTest, EachFillReplacesTheBufferAndMatchesFillInText)
{
    const struct {
        const char* text;
        const char* name;
        const char* line;
        const char* filled;
    } cases[] = {
        {"<%s> %s", "Ann", "a much longer line than the one after it", "<Ann> a much longer line than the one after it"},
        {"<%s> %s", "Bo", "hi", "<Bo> hi"},
        {"%s: %s%%", "Ann", "%n%s", "Ann: %n%s%"},
        {"%s only", "Ann", "dropped", "Ann only"},
        {"%d <%s> %5s %", "Ann", "x", "%d <Ann> %5s %"},
        {"no places", "Ann", "x", "no places"},
        {"", "Ann", "x", ""},
        {"%s%s%s", "a", "b", "ab"},
    };
    std::string out;
    for (const auto& c : cases) {
        FillInTextInto(out, c.text, {c.name, c.line});
        EXPECT_EQ(out, c.filled) << c.text;
        EXPECT_EQ(out, FillInText(c.text, std::vector<std::string>{c.name, c.line})) << c.text;
    }
    // Values longer than a chat line, then a short one into the same buffer.
    const std::string longValue(700, 'y');
    FillInTextInto(out, "<%s> %s%%", {"Ann", longValue});
    EXPECT_EQ(out, "<Ann> " + longValue + "%");
    FillInTextInto(out, "<%s> %s", {"Bo", "hi"});
    EXPECT_EQ(out, "<Bo> hi");
}

// Filled in place (a frame's body): within the room FilledTextMost gives, the same text as
// FillInTextInto, and no byte written past it.
TEST(FillInTextIntoTest, FillingInPlaceStaysWithinTheMostAndMatches)
{
    const struct {
        const char* text;
        std::string name;
        std::string line;
    } cases[] = {
        {"<%s> %s", "Ann", "hello"}, {"%s: %s%%", "Ann", "%n%s"}, {"%s only", "Ann", "dropped"},
        {"%%%%%%", "", ""},          {"", "Ann", "x"},             {"<%s> %s", "", std::string(255, 'z')},
        {"%", "a", "b"},             {"%s%s%s%s", "a", "b"},
    };
    for (const auto& c : cases) {
        const size_t most = FilledTextMost(c.text, {c.name, c.line});
        EXPECT_EQ(most, std::string(c.text).size() + c.name.size() + c.line.size()) << c.text;
        std::string room(most + 8, '#');
        const size_t n = FillInTextAt(&room[0], c.text, {c.name, c.line});
        std::string expected;
        FillInTextInto(expected, c.text, {c.name, c.line});
        EXPECT_EQ(room.substr(0, n), expected) << c.text;
        EXPECT_LE(n, most) << c.text;
        EXPECT_EQ(room.substr(most), std::string(8, '#')) << c.text;
    }
}
