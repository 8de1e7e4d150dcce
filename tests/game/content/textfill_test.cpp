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
