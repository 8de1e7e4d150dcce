/*
 * Table tests for the path helpers, which work on text alone, without touching the disk. Join and
 * FixFileSystemPath bring separators into one form while keeping a real root, and the
 * relative-path functions decide whether a path lies below a folder and what remains of it. The
 * last two tests cover names that come from data: climbing parts, absolute paths and embedded zero
 * bytes. The checking functions and those that build paths must read a string the same way, or a
 * checked path could name another place once it is used.
 */
#include <gtest/gtest.h>

#include <string>

#include "utils/kvpath.h"

using Kelvane::IString;
using Kelvane::Path;

namespace {
// In the Join table a and b are the parts to be joined. In the GetRelativePath table a is the root
// and b the path below it.
struct TwoIn {
    const char* a;
    const char* b;
    const char* out;
};
struct OneIn {
    const char* in;
    const char* out;
};
} // namespace

TEST(PathJoin, ThreePartsSkipEmptyOnesAndKeepAnAbsoluteRoot)
{
    // Each part is turned to forward slashes and loses its outer ones before joining, so \a\, b/
    // and /c give a/b/c. Empty parts add no separator.
    struct Case {
        const char* a;
        const char* b;
        const char* c;
        const char* out;
    } cases[] = {
        {"a", "b", "c", "a/b/c"},
        {"\\a\\", "b/", "/c", "a/b/c"},
        {"", "b", "c", "b/c"},
        {"a", "", "c", "a/c"},
        {"a", "b", "", "a/b"},
        {"", "", "c", "c"},
        {"", "", "", ""},
        {"data", "logs", "2024-01-02-03-04-05.txt", "data/logs/2024-01-02-03-04-05.txt"},
        // An absolute first part stays absolute: without its root it would name another place.
        {"/home/u/.local/share/G", "logs", "x.txt", "/home/u/.local/share/G/logs/x.txt"},
        {"/home/u", "", "x", "/home/u/x"},
        {"/", "tmp", "x", "/tmp/x"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Path::Join(c.a, c.b, c.c).c_str(), c.out) << c.a << " | " << c.b << " | " << c.c;
}

TEST(PathJoin, TwoPartsKeepAnAbsoluteRootOnly)
{
    // Just the first part can supply a root. In the row with an empty first part, /abs therefore
    // becomes abs, and /worlds/ after /home/u stays below it.
    const TwoIn cases[] = {
        {"/home/u", "worlds", "/home/u/worlds"},
        {"/home/u/", "/worlds/", "/home/u/worlds"},
        {"/home/u", "", "/home/u"},
        {"/", "", "/"},
        {"/", "x", "/x"},
        // Data's own backslash spelling is not a root.
        {"\\textures", "a.png", "textures/a.png"},
        {"", "/abs", "abs"},
        {"a", "b", "a/b"},
    };
    for (const TwoIn& c : cases) EXPECT_STREQ(Path::Join(c.a, c.b).c_str(), c.out) << c.a << " | " << c.b;
}

TEST(PathFix, FileSystemFormKeepsTheRootOfAnAbsolutePath)
{
    // A leading slash marks a root, but a leading backslash does not, so \tmp\a becomes the
    // relative tmp/a. Several leading slashes shrink to one, while a double slash inside the path
    // is kept.
    const OneIn cases[] = {
        {"/dev/full", "/dev/full"},   {"/tmp/a/", "/tmp/a"}, {"\\tmp\\a", "tmp/a"},
        {"a\\b\\", "a/b"},            {"", ""},              {"/", "/"},
        {"//srv//x", "/srv//x"},
    };
    for (const OneIn& c : cases) EXPECT_STREQ(Path::FixFileSystemPath(c.in).c_str(), c.out) << c.in;
}

TEST(PathIsRelativePath, BelowTheRootOnlyAtAPartBoundary)
{
    // The match must end at a separator or at the end of the path: mods/ab begins with the text
    // mods/a but is a different folder. Parent parts are resolved first, so mods/a/sub/../x.lua is
    // still below the root, while three of them after mods/a/x climb past it. An empty root
    // contains any path that does not climb out.
    struct Case {
        const char* root;
        const char* path;
        bool below;
    } cases[] = {
        {"mods/a", "mods/a/x.lua", true},
        {"mods/a", "mods/ab/x.lua", false},
        {"mods/a", "mods/a", true},
        {"mods/a/", "\\mods\\a\\x.lua", true},
        {"", "anything/at/all", true},
        {"", "", true},
        {"mods/a", "mods", false},
        {"mods/a", "", false},
        {"mods/a", "mods/a/sub/../x.lua", true},
        // ".." parts that climb back out of the root leave it.
        {"mods/a", "mods/a/../b/x.lua", false},
        {"mods/a", "mods/a/x/../../../etc/passwd", false},
        {"", "../outside", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Path::IsRelativePath(c.root, c.path), c.below) << c.root << " | " << c.path;
}

TEST(PathGetRelativePath, RestAfterTheRootOrEmpty)
{
    // An empty result has two meanings: the path is the root itself, as in the second row, or it
    // is not below the root, as in the fourth. A caller who needs to tell them apart has to ask
    // IsRelativePath as well.
    const TwoIn cases[] = {
        {"mods/a", "mods\\a\\x.lua", "x.lua"},
        {"mods/a", "mods/a", ""},
        {"mods/a", "mods/a/", ""},
        {"mods/a", "mods/ab/x.lua", ""},
        {"mods/a", "other/x.lua", ""},
        {"mods/a", "mods/a/sub/y.lua/", "sub/y.lua"},
        {"", "\\x\\y\\", "x/y"},
        {"", "", ""},
        {"mods/a", "mods/a/../b/x.lua", ""},
        {"", "../x", ""},
    };
    for (const TwoIn& c : cases) EXPECT_STREQ(Path::GetRelativePath(c.a, c.b).c_str(), c.out) << c.a << " | " << c.b;
}

TEST(PathParts, ParentFileNameStemAndExtension)
{
    // The extension starts at the last dot, so x.tar.gz splits into x.tar and .gz. In .hidden that
    // dot comes first, which leaves an empty stem. The outer slashes of /a/b/ are dropped before
    // splitting, so its parent is a, without the root.
    struct Case {
        const char* in;
        const char* parent;
        const char* name;
        const char* stem;
        const char* ext;
    } cases[] = {
        {"x.lua", "", "x.lua", "x", ".lua"},
        {"a/b/x.lua", "a/b", "x.lua", "x", ".lua"},
        {"a\\b\\x.tar.gz", "a/b", "x.tar.gz", "x.tar", ".gz"},
        {"a/.hidden", "a", ".hidden", "", ".hidden"},
        {"a/noext", "a", "noext", "noext", ""},
        {"a.b/c", "a.b", "c", "c", ".b/c"},
        {"/a/b/", "a", "b", "b", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(Path::GetParentDirectory(c.in).c_str(), c.parent) << c.in;
        EXPECT_STREQ(Path::GetFileName(c.in).c_str(), c.name) << c.in;
        EXPECT_STREQ(Path::GetFileNameWithoutExtension(c.in).c_str(), c.stem) << c.in;
        EXPECT_STREQ(Path::GetExtension(c.in).c_str(), c.ext) << c.in;
    }
}

TEST(PathSafety, NamesAndRelativePathsFromDataCannotLeaveTheirFolder)
{
    // The input is a std::string so that one row can hold a zero byte inside the name. A valid
    // name is a single part other than . and .., while three dots are an ordinary name. A relative
    // path may contain .. as long as it does not climb above its start at any point: a/../x goes
    // down and back up, whereas a/../../x ends one level above.
    struct Case {
        std::string in;
        bool validName;
        bool safeRelative;
    } cases[] = {
        {"world1", true, true},
        {"My World", true, true},
        {".", false, true},
        {"..", false, false},
        {"", false, false},
        {"a/b", false, true},
        {"a\\b", false, true},
        {"../x", false, false},
        {"..\\x", false, false},
        {"a/../../x", false, false},
        {"a/../x", false, true},
        {"/etc/passwd", false, false},
        {"\\etc\\passwd", false, false},
        {"C:/Windows", false, false},
        {std::string("a\0b", 3), false, false},
        {"...", true, true},
        {"..a", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Path::IsValidFileName(IString(c.in)), c.validName) << c.in;
        EXPECT_EQ(Path::IsSafeRelativePath(IString(c.in)), c.safeRelative) << c.in;
    }
}

// The file system reads a name up to its first zero byte; every path function must do the same,
// or a check passes a path that the file system then takes as "..".
TEST(PathZeroBytes, AZeroByteEndsThePath)
{
    // The size is passed explicitly because building a string from a plain literal would stop at
    // the zero byte. It counts that byte but not the literal's own terminator: two dots, the zero,
    // a slash and x make 5.
    const auto Z = [](const char* text, size_t size) { return IString(std::string(text, size)); };
    const IString climbs = Z("..\0/x", 5);
    EXPECT_FALSE(Path::IsRelativePath("", climbs));
    EXPECT_FALSE(Path::IsRelativePath("mods/a", Z("mods/a/..\0", 10)));
    // Up to the zero byte this reads mods/a/x/../.., which is mods and so above the root. The next
    // line is the reverse case: the climbing parts come after the zero and must not count.
    EXPECT_FALSE(Path::IsRelativePath("mods/a", Z("mods/a/x/../..\0/y", 17)));
    EXPECT_TRUE(Path::IsRelativePath("mods/a", Z("mods/a/x\0/../../..", 18)));
    EXPECT_STREQ(Path::GetRelativePath("", climbs).c_str(), "");
    EXPECT_STREQ(Path::GetRelativePath("mods/a", Z("mods/a/..\0", 10)).c_str(), "");
    EXPECT_STREQ(Path::GetRelativePath("mods/a", Z("mods/a/x\0/../..", 15)).c_str(), "x");
    // Joined with what the checks let through, the path never climbs.
    EXPECT_STREQ(Path::Join("data/worlds", Path::GetRelativePath("", climbs)).c_str(), "data/worlds");
    EXPECT_STREQ(Path::Join("data", Z("w\0/../..", 8), "f").c_str(), "data/w/f");

    // From here on Str() is compared, not c_str(). A std::string comparison covers the full
    // length, so it would show bytes left behind the zero, which c_str() would hide.
    EXPECT_EQ(Path::Fix(Z("a\\b\0\\c", 6)).Str(), "a/b");
    EXPECT_EQ(Path::Fix(Z("\0abc", 4)).Str(), "");
    EXPECT_EQ(Path::FixFileSystemPath(Z("/tmp/a\0/..", 10)).Str(), "/tmp/a");
    EXPECT_EQ(Path::GetFileName(Z("a/b.txt\0/c.lua", 14)).Str(), "b.txt");
    EXPECT_EQ(Path::GetParentDirectory(Z("a/b\0/c", 6)).Str(), "a");
    EXPECT_EQ(Path::GetExtension(Z("a.txt\0.lua", 10)).Str(), ".txt");
    EXPECT_EQ(Path::GetFileNameWithoutExtension(Z("a.txt\0.lua", 10)).Str(), "a");
}
