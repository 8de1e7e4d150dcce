// The tip texts: language files are printf formats anyone can edit, so only the conversions a tip
// expects are filled in; everything else stays as written and nothing reads past the arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tips/tiptext.h"

using TipNS::FormatTipText;
using TipNS::TipArg;

TEST(TipTextTest, OnlyTheExpectedConversionsApply)
{
    const std::vector<TipArg> item{TipArg::Text("Stone"), TipArg::Number(12)};
    const std::vector<TipArg> amount{TipArg::Number(7)};
    struct Case {
        const char* format;
        const std::vector<TipArg>* args;
        const char* expected;
    } cases[] = {
        {"%s x%d", &item, "Stone x12"},
        {"+%d experience", &amount, "+7 experience"},
        {"Level up!", &amount, "Level up!"},
        {"100%% sure: %d", &amount, "100% sure: 7"},
        {"%5d|%-4d|", &amount, "    7|%-4d|"},
        {"%03d", &amount, "007"},
        {"%-8s|%d", &item, "Stone   |12"},
        // Kinds that are not expected, or past the arguments, stay as written.
        {"%d %s", &item, "%d Stone"},
        {"%s %s %s", &item, "Stone %s %s"},
        {"%x %p %n %f %c", &amount, "%x %p %n %f %c"},
        {"%d %d %d", &amount, "7 %d %d"},
        {"%*d", &amount, "%*d"},
        {"%.3d", &amount, "%.3d"},
        {"%ld", &amount, "%ld"},
        {"%999d", &amount, "%999d"},
        {"%0s", &item, "%0s"},
        {"%", &amount, "%"},
        {"end %", &item, "end %"},
        {"", &item, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTipText(c.format, *c.args), c.expected) << c.format;
    // A long name is copied whole, never cut by a buffer.
    const std::string longName(300, 'n');
    EXPECT_EQ(FormatTipText("%s!", {TipArg::Text(longName)}), longName + "!");
    EXPECT_EQ(FormatTipText("%d", {TipArg::Number(-2147483647 - 1)}), "-2147483648");
}
