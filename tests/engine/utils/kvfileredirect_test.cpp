/*
 * Checks how FileRedirect turns a root name, the path of the asking file and a requested path into
 * one stored file. Tests that look files up first write them under m_dir/raw and rebuild the asset
 * index, so a case sees only its own files. An answer is a root name with a path inside that root,
 * and an empty root name stands for a plain path from the asset root. The binding test stores no
 * files, since bindings are kept without looking at the folders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/utils/kvassetfixture.h"
#include "utils/kvassetmanager.h"
#include "utils/kvexception.h"
#include "utils/kvfileredirect.h"

using namespace Kelvane;
using namespace KvTest;

namespace {

class FileRedirectTest : public AssetFixture {
protected:
    // Puts the files into the asset store (relative to the asset root).
    void Store(const std::vector<std::string>& files)
    {
        // Files left by an earlier case would answer a later lookup, so the folder is emptied each
        // time.
        fs::remove_all(m_dir / "raw");
        fs::create_directories(m_dir / "raw");
        // The text repeats the path, so a test that reads a file can tell which util.lua it got.
        for (const std::string& f : files) Write("raw/" + f, "content of " + f);
        AssetManager::SourceList sources;
        sources.Add(std::make_pair(IString("raw"), IString()));
        Logged([&] { AssetManager::GenerateAssetIndex(sources, g_assetRoot); });
    }
    static std::string Where(const FileRedirect::RedirectPathInfo& info)
    {
        return info.rootName.Str() + "|" + info.resPath.Str();
    }
};

} // namespace

TEST_F(FileRedirectTest, StrategiesInOrder)
{
    // With root m bound to mods/m and asking file scripts/main.lua, util.lua is tried as
    // mods/m/scripts/util.lua, then mods/m/util.lua, then util.lua. Some failing rows keep a
    // tempting file in place: ../util.lua would reach the stored mods/m/util.lua if the dots were
    // resolved, and an asking file with .. fails the whole lookup although the file exists under
    // the root. A doubled slash is refused too, not collapsed.
    const struct {
        const char* what;
        std::vector<std::string> files;
        const char* root;
        const char* from;
        const char* path;
        const char* found; // rootName|resPath, or null for the failure
    } cases[] = {
        {"beside the asking file first", {"mods/m/scripts/util.lua", "mods/m/util.lua", "util.lua"}, "m",
         "scripts/main.lua", "util.lua", "m|scripts/util.lua"},
        {"then under the root", {"mods/m/util.lua", "util.lua"}, "m", "scripts/main.lua", "util.lua", "m|util.lua"},
        {"then as a plain path", {"util.lua"}, "m", "scripts/main.lua", "util.lua", "|util.lua"},
        {"a root named by the first part", {"mods/m/lib/x.lua"}, "", "", "m/lib/x.lua", "m|lib/x.lua"},
        {"first part names a root but the file is plain", {"m/lib/x.lua"}, "", "", "m/lib/x.lua", "|m/lib/x.lua"},
        {"asking file at the root's top", {"mods/m/util.lua"}, "m", "main.lua", "util.lua", "m|util.lua"},
        {"no asking file: under the root", {"mods/m/a/b.lua"}, "m", "", "a/b.lua", "m|a/b.lua"},
        {"unbound root: plain path", {"mods/m/x.lua", "x.lua"}, "nobody", "main.lua", "x.lua", "|x.lua"},
        {"backslashes and a leading slash", {"mods/m/scripts/sub/u.lua"}, "m", "scripts\\main.lua", "/sub\\u.lua",
         "m|scripts/sub/u.lua"},
        {"a folder counts as found", {"mods/m/scripts/lib/a.lua"}, "m", "scripts/main.lua", "lib", "m|scripts/lib"},
        {"nowhere", {"other.lua"}, "m", "scripts/main.lua", "util.lua", nullptr},
        {"climbing out beside the file", {"mods/m/util.lua"}, "m", "scripts/main.lua", "../util.lua", nullptr},
        {"climbing out of the store", {"util.lua"}, "m", "scripts/main.lua", "../../../util.lua", nullptr},
        {"asking file climbing out", {"mods/m/util.lua"}, "m", "../x/main.lua", "util.lua", nullptr},
        {"empty part", {"mods/m/scripts/util.lua"}, "m", "", "scripts//util.lua", nullptr},
    };
    for (const auto& c : cases) {
        Store(c.files);
        FileRedirect redirect;
        redirect.AddPath("m", "mods/m");
        // Filled with a marker, so that a failed lookup that still writes to its output shows up
        // below.
        FileRedirect::RedirectPathInfo info{"before", "before"};
        try {
            redirect.GetResPath(c.root, c.from, c.path, info);
            EXPECT_NE(c.found, nullptr) << c.what << ": found " << Where(info);
            if (c.found) {
                EXPECT_EQ(Where(info), c.found) << c.what;
            }
        } catch (const Exception& e) {
            EXPECT_EQ(c.found, nullptr) << c.what << ": " << e.what();
            EXPECT_EQ(Where(info), "before|before") << c.what; // left as it was
        }
    }
}

TEST_F(FileRedirectTest, FailureTextNamesTheRootOrTheFileSystem)
{
    Store({"a.lua"});
    FileRedirect redirect;
    redirect.AddPath("m", "mods/m");
    FileRedirect::RedirectPathInfo info;
    // A root name appears in the text as (m), an empty one as (File system). The requested path is
    // quoted as given, so ../a.lua keeps its dots.
    const struct {
        const char* root;
        const char* from;
        const char* path;
        const char* text;
    } cases[] = {
        {"", "", "x.lua", "Cannot redirect file: x.lua (From (File system) at )"},
        {"", "main.lua", "x.lua", "Cannot redirect file: x.lua (From (File system) at main.lua)"},
        {"m", "scripts/main.lua", "x.lua", "Cannot redirect file: x.lua (From (m) at scripts/main.lua)"},
        {"m", "", "../a.lua", "Cannot redirect file: ../a.lua (From (m) at )"},
    };
    for (const auto& c : cases) {
        try {
            redirect.GetResPath(c.root, c.from, c.path, info);
            // GetResPath has to throw for each row; without this a lookup that succeeds would pass
            // unnoticed.
            ADD_FAILURE() << c.path << " found";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST_F(FileRedirectTest, ReadsTheFileFound)
{
    Store({"mods/m/scripts/util.lua", "plain.lua"});
    FileRedirect redirect;
    // Backslashes and a trailing separator must not matter: the lookups below work as with mods/m.
    redirect.AddPath("m", "mods\\m\\");
    FileRedirect::RedirectPathInfo info;
    IString text;
    redirect.GetFileDataAndResPath("m", "scripts/main.lua", "util.lua", info, text);
    EXPECT_EQ(text.Str(), "content of mods/m/scripts/util.lua");
    EXPECT_EQ(Where(info), "m|scripts/util.lua");
    Bytes bytes = Bytes("stale", 5);
    // Neither mods/m/scripts/plain.lua nor mods/m/plain.lua exists, so the plain path is what
    // finds it.
    redirect.GetFileData("m", "scripts/main.lua", "plain.lua", bytes);
    EXPECT_EQ(bytes.ToStdString(), "content of plain.lua");
    redirect.GetFileData("", "", "m/scripts/util.lua", text);
    EXPECT_EQ(text.Str(), "content of mods/m/scripts/util.lua");
    // The first part, mods, is not a bound name, so this is taken as a plain path.
    redirect.GetFileDataAndResPath("", "", "mods/m/scripts", info, bytes); // a folder reads as nothing
    EXPECT_EQ(bytes.Count(), 0);
    EXPECT_THROW(redirect.GetFileData("m", "", "missing.lua", text), Exception);
}

TEST_F(FileRedirectTest, ZeroBytesSurviveTheTextForm)
{
    fs::remove_all(m_dir / "raw");
    // The length is given because a string built from the bare literal would stop at the first
    // zero byte and hold only the a.
    Write("raw/zero.bin", std::string("a\0b", 3));
    AssetManager::SourceList sources;
    sources.Add(std::make_pair(IString("raw"), IString()));
    Logged([&] { AssetManager::GenerateAssetIndex(sources, g_assetRoot); });
    FileRedirect redirect;
    IString text;
    redirect.GetFileData("", "", "zero.bin", text);
    EXPECT_EQ(text.Str(), std::string("a\0b", 3));
}

TEST_F(FileRedirectTest, RootBindings)
{
    FileRedirect redirect;
    EXPECT_FALSE(redirect.HasPath("m"));
    EXPECT_EQ(redirect.GetPath("m").Str(), "");
    redirect.AddPath("m", "/mods/m/");
    EXPECT_EQ(redirect.GetPath("m").Str(), "mods/m"); // stored fixed
    redirect.AddPath("m", "elsewhere"); // a bound name keeps its first folder
    EXPECT_EQ(redirect.GetPath("m").Str(), "mods/m");
    EXPECT_FALSE(redirect.HasPath("M"));
    redirect.RemovePath("m");
    redirect.RemovePath("m"); // no effect when unbound
    EXPECT_FALSE(redirect.HasPath("m"));
    // Removing the name has freed it, so this call binds a new folder, which the repeated AddPath
    // above could not do.
    redirect.AddPath("m", "elsewhere");
    EXPECT_EQ(redirect.GetPath("m").Str(), "elsewhere");

    FileRedirect copy(redirect);
    // The copy has its own bindings, so unbinding m here must not reach it.
    redirect.RemovePath("m");
    EXPECT_EQ(copy.GetPath("m").Str(), "elsewhere");
    FileRedirect moved(std::move(copy));
    EXPECT_TRUE(moved.HasPath("m"));
}

TEST_F(FileRedirectTest, RemovingARootChangesLaterAnswersOnly)
{
    Store({"mods/m/util.lua", "util.lua"});
    FileRedirect redirect;
    redirect.AddPath("m", "mods/m");
    FileRedirect::RedirectPathInfo first;
    redirect.GetResPath("m", "", "util.lua", first);
    redirect.RemovePath("m");
    FileRedirect::RedirectPathInfo second;
    // The same question now skips the steps under the root and ends at the plain util.lua, while
    // the first answer keeps what it was given.
    redirect.GetResPath("m", "", "util.lua", second);
    EXPECT_EQ(Where(first), "m|util.lua");
    EXPECT_EQ(Where(second), "|util.lua");
}
