#include <gtest/gtest.h>

#include <string>

#include "utils/kvcheckedpath.h"

using Kelvane::CheckedPath;
using Kelvane::FixedPath;
using Kelvane::IString;
using Kelvane::Path;

namespace {

// Names as data and scripts write them, tricky separators included.
const std::string kCheckedPathNames[] = {
    "data\\blocks.json", "\\package.json", "/package.json", "a//b", "a\\\\b", "a\\\\\\\\b\\", "a/", "a//",
    "a///", "x\\\\", "./a", "a/./b", "a/../b", "a/b/..", "scripts\\\\items\\\\Tool.lua", std::string("a\0../x", 6),
    "..", "../x", "a/../../x", "//x", "\\\\x", "C:\\x", "C:x", "", "/", "\\", "\\\\", std::string("\0x", 2),
    "caf\xC3\xA9/n\xE5\x90\x8D.json"};

} // namespace

// A name is refused exactly where the checks it replaces refused it, and fixed as they fixed it.
TEST(CheckedPath, RefusesAndFixesAsTheChecksItStandsFor)
{
    for (const std::string& name : kCheckedPathNames) {
        const CheckedPath path = CheckedPath::Check(IString(name));
        const IString fixed = Path::Fix(IString(name));
        EXPECT_EQ(path.IsInside(), Path::IsSafeRelativePath(fixed)) << name;
        EXPECT_EQ(path.Fixed().Str(), fixed.Str()) << name;
        EXPECT_EQ(path.Given().Str(), name);
    }
}

TEST(CheckedPath, ChosenNames)
{
    const struct {
        const char* name;
        bool inside;
        const char* asset; // below "mods/Base"
    } cases[] = {
        {"data\\items.json", true, "mods/Base/data/items.json"},
        {"\\package.json", true, "mods/Base/package.json"},
        {"a/../b", true, "mods/Base/a/../b"}, // stays inside; the store finds no ".." folder
        {"../Other/secret.json", false, ""},
        {"..\\Other\\secret.json", false, ""},
        {"//etc/passwd", false, ""},
        {"C:\\outside.json", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        const CheckedPath path = CheckedPath::Check(c.name);
        EXPECT_EQ(path.IsInside(), c.inside) << c.name;
        const FixedPath asset = path.In("mods/Base");
        EXPECT_EQ(asset.Str().Str(), c.asset) << c.name;
        EXPECT_EQ(asset.Empty(), !c.inside) << c.name;
    }
}

// The asset path of a name in a folder is what joining the name as given and fixing the result
// gave, for every folder form: the store looks it up without fixing it again.
TEST(CheckedPath, AssetPathIsTheFixedJoin)
{
    const std::string folders[] = {"mods/Base", "mods\\Base\\", "/abs/mods/Base", "assets", "a//b", "", "/", "//", "x/",
                                   "mods/Base//", "C:/mods", "a\\\\b", "\\mods", "m", std::string("mods/a\0b", 9),
                                   std::string("\0mods", 5)};
    for (const std::string& given : folders) {
        const IString folder(given);
        for (const std::string& name : kCheckedPathNames) {
            const CheckedPath path = CheckedPath::Check(IString(name));
            if (!path.IsInside()) {
                EXPECT_TRUE(path.In(folder).Empty()) << given << " + " << name;
                continue;
            }
            EXPECT_EQ(path.In(folder).Str().Str(), Path::Fix(Path::Join(folder, IString(name))).Str())
                << given << " + " << name;
        }
    }
}

TEST(CheckedPath, FixedPathIsFixedOnce)
{
    EXPECT_EQ(FixedPath::Of("\\a\\b\\").Str().Str(), "a/b");
    EXPECT_EQ(FixedPath::Of("//a").Str().Str(), "/a");
    EXPECT_TRUE(FixedPath().Empty());
    EXPECT_TRUE(CheckedPath().In("mods/x").Empty()) << "a path never checked is refused";
}
