#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/kvtestfiles.h"
#include "utils/kvdebugconfig.h"

namespace fs = std::filesystem;
using namespace Kelvane;

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Each test works in a folder of its own, where "config/debug.json" is looked for.
class DebugConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_old = fs::current_path();
        const fs::path dir = KvTest::TestFolder("debugconfig");
        fs::create_directories(dir / "config");
        fs::current_path(dir);
    }
    void TearDown() override { fs::current_path(m_old); }
    static void WriteConfig(const std::string& text) { std::ofstream("config/debug.json", std::ios::binary) << text; }
    fs::path m_old;
};

const char* const kUnreadable = "[ERROR]Cannot open file path: config/debug.json\n";

} // namespace

TEST_F(DebugConfigTest, TheGlobalStartsEmpty)
{
    EXPECT_FALSE(g_debugConfig.IsDevMode());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(g_debugConfig.GetJson().IsNull());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The file is optional: without it every start would log an error that is none.
TEST_F(DebugConfigTest, MissingFileIsTriedOnEveryRequestWithoutAnError)
{
    DebugConfig config;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(config.GetJson().IsNull());
    EXPECT_FALSE(config.HasConfig());
    fs::create_symlink("nowhere.json", "config/debug.json"); // a link to nothing is no file either
    EXPECT_FALSE(config.HasConfig());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    fs::remove("config/debug.json");

    // The file appears later: the next request finds it.
    WriteConfig(R"({"devMode": true})");
    EXPECT_TRUE(config.HasConfig());
    EXPECT_TRUE(config.GetJson()["devMode"].ToBool());
}

TEST_F(DebugConfigTest, ContentsThatAreNotAConfiguration)
{
    struct Case {
        const char* what;
        std::string text;
        bool logged; // whether the parser's complaint reaches the log
    } cases[] = {
        {"blanks only", "   \n\t ", true},
        {"bad JSON", "{\"devMode\": tru}", true},
        {"cut short", "{\"devMode\": true, \"assetsSources\": [", true},
        {"a lone minus", "-", true},
        {"unterminated string", "{\"a\": \"abc", true},
        {"deep nesting", std::string(100000, '['), true},
        {"a plain null", "null", false},
    };
    for (const auto& c : cases) {
        WriteConfig(c.text);
        DebugConfig config;
        testing::internal::CaptureStdout();
        const bool has = config.HasConfig();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(has) << c.what;
        EXPECT_TRUE(config.GetJson().IsNull()) << c.what;
        EXPECT_EQ(log.find("[ERROR]config/debug.json: ") != std::string::npos, c.logged) << c.what << ": " << log;
    }
}

// Something that is there but cannot be read as a file is reported, and is no configuration.
TEST_F(DebugConfigTest, AFileThatCannotBeReadIsAnError)
{
    fs::create_directory("config/debug.json");
    DebugConfig config;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(config.HasConfig());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(log, kUnreadable), 1u) << log;
    fs::remove("config/debug.json");
}

TEST_F(DebugConfigTest, ReadsTheAssetOptionsAndReloadsEdits)
{
    WriteConfig(R"({
        "devMode": true,
        "autoGenerateAssets": false,
        "assetsSources": [{"sourcePath": "src/assets", "mappingPath": "Builtin"}],
        "autoGeneratePacks": true,
        "assetPacksSources": [{"sourcePath": "p", "mappingPath": "m", "isPersistenceSource": true}]
    })");
    DebugConfig config;
    ASSERT_TRUE(config.HasConfig());
    const Json& json = config.GetJson();
    EXPECT_TRUE(json["devMode"].ToBool());
    EXPECT_FALSE(json["autoGenerateAssets"].ToBool());
    EXPECT_EQ(json["assetsSources"][0]["mappingPath"].ToString(), "Builtin");
    EXPECT_TRUE(json["assetPacksSources"][0]["isPersistenceSource"].ToBool());

    // Loaded configurations are not read again on request: removing the file changes nothing.
    fs::remove("config/debug.json");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(config.HasConfig());
    EXPECT_TRUE(config.GetJson()["devMode"].ToBool());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A missing or empty file keeps what was loaded; an edit is picked up by Reload.
    config.Reload();
    EXPECT_TRUE(config.GetJson()["devMode"].ToBool());
    WriteConfig("");
    config.Reload();
    EXPECT_TRUE(config.GetJson()["devMode"].ToBool());
    WriteConfig(R"({"devMode": false})");
    config.Reload();
    EXPECT_FALSE(config.GetJson()["devMode"].ToBool());
    EXPECT_FALSE(config.GetJson().HasKey("assetsSources"));
    // A damaged edit leaves no configuration.
    WriteConfig("{oops");
    testing::internal::CaptureStdout();
    config.Reload();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(config.GetJson().IsObject());
}

TEST_F(DebugConfigTest, FlagIsNotRecomputedAndCopiesAreDeep)
{
    WriteConfig(R"({"devMode": true})");
    DebugConfig config;
    EXPECT_FALSE(config.IsDevMode()); // only the asset manager sets it
    config.Reload();
    EXPECT_FALSE(config.IsDevMode());
    config.SetDevMode(true);
    WriteConfig(R"({"devMode": false})");
    config.Reload();
    EXPECT_TRUE(config.IsDevMode());

    DebugConfig copy(config);
    EXPECT_TRUE(copy.IsDevMode());
    copy.GetJson()["devMode"] = Json(true);
    EXPECT_FALSE(config.GetJson()["devMode"].ToBool());

    DebugConfig assigned;
    assigned = copy;
    EXPECT_TRUE(assigned.GetJson()["devMode"].ToBool());

    DebugConfig moved(std::move(copy));
    EXPECT_TRUE(moved.IsDevMode());
    EXPECT_TRUE(moved.GetJson()["devMode"].ToBool());
    fs::remove("config/debug.json");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(copy.HasConfig()); // the moved-from configuration is null
    testing::internal::GetCapturedStdout();

    DebugConfig target;
    target = std::move(moved);
    EXPECT_TRUE(target.GetJson()["devMode"].ToBool());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(moved.HasConfig());
    testing::internal::GetCapturedStdout();
}
