/*
 * Checks the text helpers for paths and user-typed names, mostly by running tables of inputs
 * against expected results; the rows are independent, and a failing one prints its input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/pathutils.h"

using Kelvane::IString;

TEST(PathUtils, NormalizePath)
{
    // Only backslash runs collapse to one slash: "a//b" keeps both of its slashes. One separator
    // is dropped at each end, so "//two" still starts with a slash.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"folder\\\\file", "folder/file"}, {"\\lead\\x", "lead/x"},   {"/", ""},
        {"//two", "/two"},                 {"a\\\\\\\\b\\", "a/b"},    {"a//b", "a//b"},
        {"items\\tools\\", "items/tools"}, {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizePath(c.in).Str(), c.out) << c.in;
}

TEST(PathUtils, SplitString)
{
    // A separator ends a piece rather than starting one: "a.b." gives two pieces, "a..b" keeps its
    // empty middle, and empty text gives none.
    const struct {
        const char* text;
        const char* sep;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a.b.c", ".", {"a", "b", "c"}}, {"a..b", ".", {"a", "", "b"}}, {"a.b.", ".", {"a", "b"}},
        {".a", ".", {"", "a"}},          {"", ".", {}},                 {"a::b::", "::", {"a", "b"}},
        {"abc", ".", {"abc"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const IString& p : SplitString(c.text, c.sep)) got.push_back(p.Str());
        EXPECT_EQ(got, c.pieces) << c.text;
    }
}

TEST(PathUtils, UserTypedNames)
{
    // The two rules differ both ways: a trailing space or 256 bytes fails only as a file name,
    // "a-b.c" only as a player name. The explicit length 3 keeps the zero byte, which a bare
    // literal would end at.
    const struct {
        std::string name;
        bool fileName, playerName;
    } cases[] = {
        {"", false, false},
        {"my world", true, true},
        {"my world ", false, true},
        {" lead", true, true},
        {"a:b", false, false},
        {"a-b.c", true, false},
        {"caf\xC3\xA9", true, false},
        {"x/y", false, false},
        {"x\\y", false, false},
        {"..", false, false},
        {".", false, false},
        {"...", true, false},
        {std::string("a\0b", 3), false, false},
        {std::string(255, 'w'), true, true},
        {std::string(256, 'w'), false, true},
        {"Player_1", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidFileName(IString(c.name)), c.fileName) << c.name;
        EXPECT_EQ(IsWellFormedPlayerName(IString(c.name)), c.playerName) << c.name;
    }
}

TEST(PathUtils, EqualsIgnoreCase)
{
    EXPECT_TRUE(EqualsIgnoreCase("Steve", "sTEVE"));
    // Two empty strings do not match, so this is not plain equality.
    EXPECT_FALSE(EqualsIgnoreCase("", ""));
    EXPECT_FALSE(EqualsIgnoreCase("Ste", "Steve"));
    EXPECT_FALSE(EqualsIgnoreCase("\xC3\x89", "\xC3\xA9")); // only ASCII letters fold
    EXPECT_TRUE(EqualsIgnoreCase("a_1", "A_1"));
}
