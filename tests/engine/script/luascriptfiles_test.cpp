// Built-in script texts kept per process: a kept text is served without reading the file again
// while the file is unchanged, and an edited, resized or removed file is read again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "script/luascriptfiles.h"
#include "support/kvluatest.h"

namespace fs = std::filesystem;
using Kelvane::IString;
namespace Files = Kelvane::LuaScriptFiles;

namespace {

// A built-in script served from the test's asset folder (development mode, LuaTest::UseTestAssets).
class LuaScriptFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Files::Clear();
        files.Write(kAsset, "return 'first'");
    }
    void TearDown() override { files.Remove(kAsset); }

    fs::path Disk() const { return LuaTest::AssetFolder() / kAsset; }
    std::string Text() const { return Files::BuiltinScriptText(IString(kAsset)).Str(); }

    static constexpr const char* kAsset = "Builtin/Scripts/scriptfiles_probe.lua";
    LuaTest::ScriptFiles files;
};

TEST_F(LuaScriptFilesTest, AnUnchangedFileIsNotReadAgain)
{
    EXPECT_EQ(Text(), "return 'first'");
    // Other bytes of the same size, with the old write time: only a read would see them.
    const fs::file_time_type time = fs::last_write_time(Disk());
    files.Write(kAsset, "return 'other'");
    fs::last_write_time(Disk(), time);
    EXPECT_EQ(Text(), "return 'first'");
}

TEST_F(LuaScriptFilesTest, AChangedFileIsReadAgain)
{
    struct Edit {
        const char* what;
        const char* text;
        int secondsLater;
    };
    const Edit edits[] = {
        {"another size", "return 'second text'", 0},
        {"the same size, written later", "return 'third  text'", 2},
    };
    EXPECT_EQ(Text(), "return 'first'");
    for (const Edit& edit : edits) {
        const fs::file_time_type time = fs::last_write_time(Disk());
        files.Write(kAsset, edit.text);
        fs::last_write_time(Disk(), time + std::chrono::seconds(edit.secondsLater));
        EXPECT_EQ(Text(), edit.text) << edit.what;
        EXPECT_EQ(Text(), edit.text) << edit.what << ", kept again";
    }
}

TEST_F(LuaScriptFilesTest, ARemovedOrEmptyFileGivesNothingAndIsNotKept)
{
    EXPECT_EQ(Text(), "return 'first'");
    files.Remove(kAsset);
    EXPECT_EQ(Text(), "");
    files.Write(kAsset, "");
    EXPECT_EQ(Text(), "");
    files.Write(kAsset, "return 'back'");
    EXPECT_EQ(Text(), "return 'back'");
    EXPECT_EQ(Files::BuiltinScriptText(IString("Builtin/Scripts/no_such_script.lua")).Str(), "");
}

} // namespace
