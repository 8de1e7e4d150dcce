// The language store without mods: interface texts by key, English filling the gaps of the
// selected language, number texts, refused keys and ids, and damaged files at run time.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game/loader/modfixture.h"
#include "content/clientconfig.h"
#include "content/languagestore.h"
#include "content/mod.h"
#include "content/nameidmapper.h"
#include "content/textfill.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"

namespace {

class LanguageStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        store.SetModList(nullptr);
        store.ClearFiles();
        store.Reset();
    }
    void TearDown() override
    {
        store.ClearFiles();
        store.Reset();
    }

    static std::string Ui(const std::string& entries) { return "{\"ui\": [" + entries + "]}"; }

    LanguageStore& store = LanguageStore::GetInstance();
};

TEST_F(LanguageStoreTest, SelectedLanguageWinsAndEnglishFillsItsGaps)
{
    store.SetBaseFile(LANGUAGE_ENGLISH, Ui(R"(["LANG_OK", "OK"], ["LANG_BACK", "Back"], ["LANG_QUIT", "Quit"])"));
    store.SetBaseFile(LANGUAGE_CHINESE, Ui(R"(["LANG_OK", "确定"], ["LANG_BACK", ""])"));

    store.Select(LANGUAGE_CHINESE);
    EXPECT_EQ(store.GetLanguageId(), LANGUAGE_CHINESE);
    EXPECT_EQ(store.Text(LANG_OK).Str(), "确定");
    EXPECT_EQ(store.Text(LANG_BACK).Str(), "Back"); // an empty text counts as missing
    EXPECT_EQ(store.Text(LANG_QUIT).Str(), "Quit");
    EXPECT_EQ(store.Text(LANG_MODLIST).Str(), ""); // named by no file

    store.Select(LANGUAGE_ENGLISH);
    EXPECT_EQ(store.Text(LANG_OK).Str(), "OK");
}

// The language window names each language in its own tongue when its file says how, and by its
// English name otherwise: no name, an empty or non-text one, a damaged or missing file.
TEST_F(LanguageStoreTest, EachLanguageIsNamedInItsOwnTongueWhenItsFileGivesTheName)
{
    const struct {
        const char* file;
        std::string name;
    } cases[] = {
        {R"({"name": "中文", "ui": []})", "中文"},
        {R"({"ui": []})", "Chinese"},
        {R"({"name": "", "ui": []})", "Chinese"},
        {R"({"name": 2, "ui": []})", "Chinese"},
        {R"({"name": "中文", "ui": [)", "Chinese"},
        {"", "Chinese"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        store.SetBaseFile(LANGUAGE_CHINESE, c.file);
        EXPECT_EQ(store.OwnName(LANGUAGE_CHINESE), c.name);
    }
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"name": "English", "ui": []})");
    EXPECT_EQ(store.OwnName(LANGUAGE_ENGLISH), "English");
    EXPECT_EQ(store.OwnName(0), "");
    EXPECT_EQ(store.OwnName(3), "");
}

// The files the game ships name their languages so.
TEST_F(LanguageStoreTest, TheShippedLanguageFilesNameTheirLanguages)
{
    const std::string folder = std::string(KV_SOURCE_ROOT) + "/assets_src/assets/languages/";
    store.SetBaseFile(LANGUAGE_ENGLISH, KvTest::ReadAll(folder + "english.json"));
    store.SetBaseFile(LANGUAGE_CHINESE, KvTest::ReadAll(folder + "chinese.json"));
    EXPECT_EQ(store.OwnName(LANGUAGE_ENGLISH), "English");
    EXPECT_EQ(store.OwnName(LANGUAGE_CHINESE), "中文");
}

// A text that shows a count says one thing in the singular, in every language the game ships
// (Chinese has one form for every count); a language without the singular text keeps the plural.
TEST_F(LanguageStoreTest, CountTextsSayOneInTheSingularInTheShippedLanguages)
{
    const std::string folder = std::string(KV_SOURCE_ROOT) + "/assets_src/assets/languages/";
    store.SetBaseFile(LANGUAGE_ENGLISH, KvTest::ReadAll(folder + "english.json"));
    store.SetBaseFile(LANGUAGE_CHINESE, KvTest::ReadAll(folder + "chinese.json"));
    const struct {
        int key, singular;
        long long count;
        const char* english;
        const char* chinese;
    } cases[] = {
        {LANG_REPAIR_NEED_EXP, LANG_REPAIR_NEED_EXP_ONE, 1, "Costs 1 level", "需要 1 级"},
        {LANG_REPAIR_NEED_EXP, LANG_REPAIR_NEED_EXP_ONE, 2, "Costs 2 levels", "需要 2 级"},
        {LANG_PORTAL_NEED_ENDER_PEARL, LANG_PORTAL_NEED_ENDER_PEARL_ONE, 1, "Needs 1 ender pearl", "需要 1 颗末影珍珠"},
        {LANG_PORTAL_NEED_ENDER_PEARL, LANG_PORTAL_NEED_ENDER_PEARL_ONE, 3, "Needs 3 ender pearls", "需要 3 颗末影珍珠"},
        {LANG_DEATH_WAIT, LANG_DEATH_WAIT_ONE, 1, "Respawning in 1 second", "1 秒后重生"},
        {LANG_DEATH_WAIT, LANG_DEATH_WAIT_ONE, 0, "Respawning in 0 seconds", "0 秒后重生"},
    };
    for (int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
        store.Select(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(LangKeyNames[c.key]);
            EXPECT_EQ(FillInNumbers(store.CountText(c.key, c.singular, c.count).Str(), {c.count}),
                      language == LANGUAGE_ENGLISH ? c.english : c.chinese);
        }
    }
    store.SetBaseFile(LANGUAGE_ENGLISH, Ui(R"(["LANG_REPAIR_NEED_EXP", "Costs %d levels"])"));
    store.Select(LANGUAGE_ENGLISH);
    EXPECT_EQ(store.CountText(LANG_REPAIR_NEED_EXP, LANG_REPAIR_NEED_EXP_ONE, 1).Str(), "Costs %d levels");
}

TEST_F(LanguageStoreTest, MissingChineseFileShowsEnglishAndEscapesBecomeLineBreaks)
{
    store.SetBaseFile(LANGUAGE_ENGLISH, Ui(R"(["LANG_TRANSLATE_INFO", "one\\ntwo"])"));
    store.Select(LANGUAGE_CHINESE);
    EXPECT_EQ(store.Text(LANG_TRANSLATE_INFO).Str(), "one\ntwo");
}

TEST_F(LanguageStoreTest, NumberTextsAndIndexesOutsideTheirTables)
{
    store.Select(LANGUAGE_ENGLISH);
    EXPECT_EQ(store.Number(0).Str(), "0");
    EXPECT_EQ(store.Number(1000).Str(), "1000");
    EXPECT_EQ(store.Number(1001).Str(), "");
    EXPECT_EQ(store.Number(-1).Str(), "");
    EXPECT_EQ(store.Text(LANG_KEY_COUNT).Str(), "");
    EXPECT_EQ(store.Text(-5).Str(), "");
    // Callers that must tell a missing slot from an empty one (scripts) get null.
    EXPECT_EQ(store.Find(LangTable::INTERFACE, LANG_KEY_COUNT), nullptr);
    EXPECT_EQ(store.Find(LangTable::INTERFACE, -1), nullptr);
    EXPECT_NE(store.Find(LangTable::INTERFACE, LANG_OK), nullptr);
    EXPECT_EQ(store.Find(LangTable::ITEM_NAME, 1), nullptr); // no items registered
}

TEST_F(LanguageStoreTest, BeforeAnySelectionEveryTextIsEmpty)
{
    EXPECT_FALSE(store.HasTexts());
    EXPECT_EQ(store.Text(LANG_OK).Str(), "");
    EXPECT_EQ(store.Find(LangTable::NUMBER, 3), nullptr);
}

TEST_F(LanguageStoreTest, UnknownKeyAndUnknownLanguageAreRefused)
{
    store.SetBaseFile(LANGUAGE_ENGLISH, Ui(R"(["LANG_OK", "OK"], ["LANG_NO_SUCH_KEY", "x"])"));
    try {
        store.Select(LANGUAGE_ENGLISH);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Language Loading Error.\nLanguage Id: 1\nReading: ui\nError:\n"
                                         "Cannot get value from key: \"LANG_NO_SUCH_KEY\"\n");
    }
    // What was read before the error stays.
    EXPECT_EQ(store.Text(LANG_OK).Str(), "OK");

    for (const int id : {0, 3, -1}) EXPECT_THROW(store.Select(id), std::out_of_range) << id;
    EXPECT_EQ(store.GetLanguageId(), LANGUAGE_ENGLISH);
}

TEST_F(LanguageStoreTest, DamagedFileAtRunTimeIsLoggedAndEnglishServes)
{
    store.SetBaseFile(LANGUAGE_ENGLISH, Ui(R"(["LANG_OK", "OK"], ["LANG_LANGUAGE", "Language"])"));
    const struct {
        const char* name;
        std::string chinese;
    } cases[] = {
        {"cut short", "{\"ui\": [[\"LANG_OK\", \"确"},
        {"not JSON", "\x01\x02garbage"},
        {"unknown key", Ui(R"(["LANG_OK", "确定"], ["LANG_WHAT", "?"])")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.SetBaseFile(LANGUAGE_CHINESE, c.chinese);
        const std::string log = KvTest::Logged([&] { store.SelectOrEnglish(LANGUAGE_CHINESE); });
        EXPECT_NE(log.find("English"), std::string::npos) << log;
        EXPECT_EQ(store.Text(LANG_OK).Str(), "OK");
        EXPECT_EQ(store.Text(LANG_LANGUAGE).Str(), "Language");
    }
    // A key that does not resolve makes the whole language fail.
    EXPECT_FALSE(store.SelectOrEnglish(LANGUAGE_CHINESE));
    EXPECT_EQ(store.GetLanguageId(), LANGUAGE_ENGLISH);
    store.SetBaseFile(LANGUAGE_CHINESE, Ui(R"(["LANG_OK", "确定"])"));
    EXPECT_TRUE(store.SelectOrEnglish(LANGUAGE_CHINESE));
    EXPECT_EQ(store.Text(LANG_OK).Str(), "确定");
    EXPECT_FALSE(store.SelectOrEnglish(7));
    EXPECT_EQ(store.GetLanguageId(), LANGUAGE_ENGLISH);
}

TEST(LangKeys, NamesMatchTheirNumbers)
{
    const struct {
        const char* name;
        int key;
    } keys[] = {{"LANG_NOTHING", LANG_NOTHING}, {"LANG_OK", 5}, {"LANG_CHAT_TIP", 52}, {"LANG_TRASH_TIP", 192},
                {"LANG_DISCORD", 219}, {"LANG_MODLIST", 260}, {"LANG_TOUCH_PANNEL_INFO", 269},
                {"LANG_MOD_HOOK_STOPPED", 284}, {"LANG_MOD_WORLD_GEN_STOPPED", 285}};
    for (const auto& k : keys) EXPECT_EQ(FindLangKey(k.name), k.key) << k.name;
    EXPECT_EQ(LANG_KEY_COUNT, 286);
    EXPECT_EQ(FindLangKey("LANG_ok"), -1);
    EXPECT_EQ(FindLangKey(""), -1);
    for (int i = 0; i < LANG_KEY_COUNT; ++i) EXPECT_EQ(FindLangKey(LangKeyNames[i]), i) << LangKeyNames[i];
}

TEST(Captions, StringsOfTheTopLevelArray)
{
    g_captions.clear();
    LoadCaptionsFromText("");
    LoadCaptionsFromText("{\"a\": 1}");
    EXPECT_TRUE(g_captions.empty());
    LoadCaptionsFromText(R"(["one", 2, "three"])");
    ASSERT_EQ(g_captions.size(), 3u);
    EXPECT_EQ(g_captions[0], "one");
    EXPECT_EQ(g_captions[1], "");
    EXPECT_EQ(g_captions[2], "three");
    g_captions.clear();
}

} // namespace

namespace {

// Mods' language files through the loading: names by content id, the first mod in the list
// winning, English filling the gaps, registered names for the rest, and the mods' free texts.
class ModLanguagesTest : public KvTest::ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        UseItemsRow();
        g_currentLanguageId = LANGUAGE_ENGLISH;
    }
    void TearDown() override
    {
        LanguageStore::GetInstance().ClearFiles();
        ModFixture::TearDown();
    }
    int Item(const char* name) const { return RootRegistry(ModKind::ITEM).GetID(name); }
    const std::string& Name(int id) const { return LanguageStore::GetInstance().Get(LangTable::ITEM_NAME, id).Str(); }
};

TEST_F(ModLanguagesTest, FirstModWinsAndRegisteredNamesFillTheRest)
{
    WriteBaseMod({{"data/items.json", R"(["apple", "pear"])"},
                  {"languages/english.json",
                   R"({"items": [["apple", "Apple", "An apple\\nred"]], "modTexts": [["greeting\\nkey", "Hi\\nthere"]]})"},
                  {"languages/chinese.json", R"({"items": [["pear", "梨"]]})"}});
    WriteMod("extra", Package("extra"),
             {{"data/items.json", R"(["kiwi"])"},
              {"languages/chinese.json", R"({"items": [["apple", "苹果"], ["kiwi", "奇异果"]]})"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    LanguageStore& store = LanguageStore::GetInstance();
    const int apple = Item("apple"), pear = Item("pear"), kiwi = Item("extra:kiwi");

    // The loading selected the configured language.
    EXPECT_EQ(store.GetLanguageId(), LANGUAGE_ENGLISH);
    EXPECT_EQ(Name(apple), "Apple");
    EXPECT_EQ(Name(pear), "pear");
    EXPECT_EQ(Name(kiwi), "extra:kiwi");
    EXPECT_EQ(store.Get(LangTable::ITEM_INTRODUCTION, apple).Str(), "An apple\nred");
    EXPECT_EQ(store.Get(LangTable::ITEM_INTRODUCTION, pear).Str(), "");
    const std::string* greeting = store.ModText(*g_modList->first, "greeting\nkey");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(*greeting, "Hi\\nthere");

    store.Select(LANGUAGE_CHINESE);
    EXPECT_EQ(Name(apple), "Apple"); // the base mod comes first, even with English only
    EXPECT_EQ(Name(pear), "梨");
    EXPECT_EQ(Name(kiwi), "奇异果");
    EXPECT_EQ(store.Find(LangTable::ITEM_NAME, kiwi + 1), nullptr);
}

// The registered names go into a name table when it is first read: readers that come at once, on
// threads of their own, all find every name there, the texts of the files left as they are.
TEST_F(ModLanguagesTest, ReadersAtOnceFindEveryRegisteredName)
{
    std::string items = "[";
    for (int i = 0; i < 2000; ++i) items += (i ? ", \"item_" : "\"item_") + std::to_string(i) + "\"";
    WriteBaseMod({{"data/items.json", items + "]"},
                  {"languages/english.json", R"({"items": [["item_7", "Seventh"]]})"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    const int first = Item("item_0");
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> readers;
    for (size_t r = 0; r < wrong.size(); ++r)
        readers.emplace_back([&, r] {
            // Each reader starts at another id, so that some read a slot the first read fills.
            for (int n = 0; n < 2000; ++n) {
                const int i = (n + static_cast<int>(r) * 500) % 2000;
                const std::string expected = i == 7 ? "Seventh" : "item_" + std::to_string(i);
                if (Name(first + i) != expected) ++wrong[r];
            }
        });
    for (std::thread& reader : readers) reader.join();
    for (size_t r = 0; r < wrong.size(); ++r) EXPECT_EQ(wrong[r], 0) << "reader " << r;
}

TEST_F(ModLanguagesTest, DescriptionsAndFormulasReachEveryIdThatHasOne)
{
    // The description and formula tables grow as far as their texts go, in any order of ids.
    WriteBaseMod({{"data/items.json", R"(["a", "b", "c", "d"])"},
                  {"languages/english.json",
                   R"({"items": [["d", "D", "last\\nitem"], ["b", "B", "second"]],
                       "chemicalFormulas": [["c", "C2"]]})"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    const LanguageStore& store = LanguageStore::GetInstance();
    const struct {
        const char* item;
        const char* name;
        const char* description;
        const char* formula;
    } cases[] = {
        {"a", "a", "", ""},
        {"b", "B", "second", ""},
        {"c", "c", "", "C2"},
        {"d", "D", "last\nitem", ""},
    };
    for (const auto& c : cases) {
        const int id = Item(c.item);
        EXPECT_EQ(Name(id), c.name) << c.item;
        EXPECT_EQ(store.Get(LangTable::ITEM_INTRODUCTION, id).Str(), c.description) << c.item;
        EXPECT_EQ(store.Get(LangTable::ITEM_CHEMICAL_FORMULA, id).Str(), c.formula) << c.item;
        EXPECT_EQ(store.Get(LangTable::ADVANCEMENT_DESCRIPTION, id).Str(), "") << c.item;
        // Scripts tell an item without a text (empty) from an id past the items (none).
        const Kelvane::IString* introduction = store.Find(LangTable::ITEM_INTRODUCTION, id);
        ASSERT_NE(introduction, nullptr) << c.item;
        EXPECT_EQ(UnescapeNewlines(introduction->Str()), c.description) << c.item;
        ASSERT_NE(store.Find(LangTable::ITEM_CHEMICAL_FORMULA, id), nullptr) << c.item;
    }
    EXPECT_EQ(store.Find(LangTable::ITEM_INTRODUCTION, Item("d") + 1), nullptr);
    EXPECT_EQ(store.Find(LangTable::ITEM_CHEMICAL_FORMULA, Item("d") + 1), nullptr);
}

TEST_F(ModLanguagesTest, AnUnknownNameInAModFileStopsTheSelection)
{
    WriteBaseMod({{"data/items.json", R"(["apple", "pear"])"},
                  {"languages/chinese.json", R"({"items": [["apple", "苹果"], ["plum", "李"]]})"}});
    Load();
    ASSERT_TRUE(succeeded) << progress.FailureText();
    try {
        LanguageStore::GetInstance().Select(LANGUAGE_CHINESE);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Language Loading Error.\nLanguage ID: 2\nReading: items\nError:\n", 0), 0u) << text;
        EXPECT_NE(text.find("plum"), std::string::npos) << text;
    }
    // The texts read before the error stay; the stopped selection gave no item its registered name.
    EXPECT_EQ(Name(Item("apple")), "苹果");
    EXPECT_EQ(Name(Item("pear")), "");
    // At run time the same file leaves English on the screen.
    EXPECT_FALSE(LanguageStore::GetInstance().SelectOrEnglish(LANGUAGE_CHINESE));
    EXPECT_EQ(Name(Item("apple")), "apple");
}

} // namespace
