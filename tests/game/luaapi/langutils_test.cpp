// LangUtils as scripts see it: content names of the selected language by id (the data unit, in
// every machine) and the operated mod's free texts (ModText, the service units).
#include <gtest/gtest.h>

#include <string>

#include "game/scripting/scriptfixture.h"
#include "content/clientconfig.h"
#include "loader/gamedata.h"
#include "content/languagestore.h"

using KvTest::ScriptFixture;

namespace {

class LangUtilsTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        UseItemsRow();
        g_currentLanguageId = LANGUAGE_ENGLISH;
        WriteBaseMod({{"data/items.json", R"(["apple", "pear"])"},
                      {"languages/english.json",
                       R"({"items": [["apple", "Apple", "Round\\nred"]], "modTexts": [["hello", "Hello"]]})"},
                      {"languages/chinese.json", R"({"items": [["apple", "苹果"]], "modTexts": [["hello", "你好"]]})"}});
        WriteMod("extra", Package("extra"), {{"languages/english.json", R"({"modTexts": [["hello", "Extra hello"]]})"}});
        LoadMods();
    }
    void TearDown() override
    {
        LanguageStore::GetInstance().ClearFiles();
        ScriptFixture::TearDown();
    }
    static std::string Id(const char* name) { return std::to_string(RootRegistry(ModKind::ITEM).GetID(name)); }
};

TEST_F(LangUtilsTest, ContentNamesByIdInEveryMachine)
{
    const std::string apple = Id("apple"), pear = Id("pear");
    const std::string past = std::to_string(RootRegistry(ModKind::ITEM).GetID("pear") + 1);
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER, GameVM::SETUP, GameVM::WORLDGEN}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        struct Case {
            std::string call;
            std::string result;
        };
        const Case cases[] = {
            {"LangUtils.ItemName(" + apple + ")", "Apple"},
            // No language names it: the registered name.
            {"LangUtils.ItemName(" + pear + ")", "pear"},
            {"LangUtils.ItemIntroduction(" + apple + ")", "Round\nred"},
            {"LangUtils.ItemIntroduction(" + pear + ")", ""},
            // Ids that no slot holds give nil, whatever the number.
            {"LangUtils.ItemName(0)", "nil"},
            {"LangUtils.ItemName(-1)", "nil"},
            {"LangUtils.ItemName(" + past + ")", "nil"},
            {"LangUtils.ItemName(2^40)", "nil"},
            {"LangUtils.ItemName(-2^40)", "nil"},
            {"LangUtils.ItemName(0/0)", "nil"},
            {"LangUtils.ItemIntroduction(1e300)", "nil"},
            // Kinds without content: every id is past the end.
            {"LangUtils.BuffName(1)", "nil"},
            {"LangUtils.NpcName(1)", "nil"},
            {"LangUtils.EnchantmentName(1)", "nil"},
            {"LangUtils.AdvancementName(1)", "nil"},
            {"LangUtils.AdvancementDescription(1)", "nil"},
        };
        for (const Case& c : cases) EXPECT_EQ(Eval(index, c.call), c.result) << c.call;
        for (const char* call : {"LangUtils.ItemName()", "LangUtils.ItemName('apple')", "LangUtils.ItemName(1, 2)",
                                 "LangUtils.NpcName({})", "LangUtils.AdvancementDescription(nil)"}) {
            const std::string result = Eval(index, call);
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << call << " gave " << result;
            EXPECT_NE(result.find("error in function"), std::string::npos) << result;
        }
    }
    // A new selection is what scripts read next.
    LanguageStore::GetInstance().Select(LANGUAGE_CHINESE);
    EXPECT_EQ(Eval(GameVM::CLIENT, "LangUtils.ItemName(" + apple + ")"), "苹果");
    // Before any language is selected (the game data released) there is no table: nil, no crash.
    LanguageStore::GetInstance().Reset();
    EXPECT_EQ(Eval(GameVM::CLIENT, "LangUtils.ItemName(" + apple + ")"), "nil");
}

TEST_F(LangUtilsTest, ModTextReadsTheOperatedModsFreeTexts)
{
    for (GameVM::VMIndex index : {GameVM::CLIENT, GameVM::SERVER, GameVM::WORLDGEN}) {
        SCOPED_TRACE(GameVM::IndexName(index));
        StartVM(index);
        Mod*& operated = OperatedMod(GameVM::Side(index));
        operated = ModOf("extra");
        EXPECT_EQ(Eval(index, "LangUtils.ModText('hello')"), "Extra hello");
        EXPECT_EQ(Eval(index, "LangUtils.ModText('missing')"), "");
        operated = ModOf("Grovanthel");
        EXPECT_EQ(Eval(index, "LangUtils.ModText('hello')"), "Hello");
        // Outside any mod the base mod's texts serve.
        operated = nullptr;
        EXPECT_EQ(Eval(index, "LangUtils.ModText('hello')"), "Hello");
        // A nil key is a missing text; anything but one text is an argument error.
        EXPECT_EQ(Eval(index, "LangUtils.ModText(nil)"), "");
        for (const char* call : {"LangUtils.ModText()", "LangUtils.ModText({})", "LangUtils.ModText('hello', 1)"}) {
            const std::string result = Eval(index, call);
            EXPECT_NE(result.find("error in function 'ModText'"), std::string::npos) << call << " gave " << result;
        }
        // The data unit's functions sit in the same table.
        EXPECT_EQ(Eval(index, "type(LangUtils.ItemName)"), "function");
    }
    LanguageStore::GetInstance().Select(LANGUAGE_CHINESE);
    gpOperatedMod_c = ModOf("Grovanthel");
    EXPECT_EQ(Eval(GameVM::CLIENT, "LangUtils.ModText('hello')"), "你好");
    // The extra mod has no Chinese file: English fills the gap.
    gpOperatedMod_c = ModOf("extra");
    EXPECT_EQ(Eval(GameVM::CLIENT, "LangUtils.ModText('hello')"), "Extra hello");
    // Without mod data (released) the text is empty rather than a crash.
    gpOperatedMod_c = nullptr;
    LanguageStore::GetInstance().Reset();
    EXPECT_EQ(Eval(GameVM::CLIENT, "LangUtils.ModText('hello')"), "");
}

} // namespace
