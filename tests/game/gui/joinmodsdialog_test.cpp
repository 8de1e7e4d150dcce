// The world warning against a real GUI manager with a text renderer: the warning text for each
// kind of mismatch, its layout and the buttons that follow its height on small and large screens,
// and the two buttons (start anyway, back to the list). Also the filling of a value into a
// language text, which never treats the text as a format.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/gui/menufixture.h"
#include "gui/joinmodsdialog.h"
#include "content/textfill.h"
#include "gui/worldscreens.h"
#include "render/textrenderer.h"
#include "content/langkeys.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "world/versiondata.h"
#include "world/worlddata.h"

namespace fs = std::filesystem;
using WorldNS::ModVersionData;

namespace {

// Short texts, so that lines and heights are known: "Head", a line per part, "Tail".
const char* const kWarningTexts = R"({"ui": [["LANG_MAP_WARNING1", "Head"], ["LANG_MAP_WARNING2", "\\nTail"],
    ["LANG_SAVER_BAD_VERSION", "Bad."], ["LANG_SAVER_NEED_VERSION", "Needs %s."],
    ["LANG_SAVER_MISS_MOD_VERSION", "Missing: "], ["LANG_SAVER_UPDATE_MOD_VERSION", "Changed: "],
    ["LANG_GAMEMODE_SURVIVAL", "Survival"]]})";

class JoinModsDialogTest : public KvTest::MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        if (HasFatalFailure()) return;
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetBaseFile(LANGUAGE_ENGLISH, kWarningTexts);
        store.Select(LANGUAGE_ENGLISH);
    }

    GuiBase& Dialog() { return *manager.joinModsDialog; }
    // Fills the join warning as the world list does and shows the dialog alone.
    void Warn(int32_t vid, bool usable, std::vector<ModVersionData> missing, std::vector<ModVersionData> changed,
              const std::string& vname = "Vorrelite Edition")
    {
        State().warningWorldName = "Stored";
        State().warningWorldFolder = "Folder";
        State().warningVname = vname;
        State().warningVid = vid;
        State().versionUsable = usable;
        State().missingMods = std::move(missing);
        State().changedMods = std::move(changed);
        Show(manager.joinModsDialog);
    }
    // The characters the last layout drew (ASCII texts; spaces and line breaks draw no glyph).
    std::string DrawnGlyphs() const
    {
        std::string out;
        for (const TextGlyph& glyph : renderer.GetLayout().glyphs) out += static_cast<char>(glyph.Byte());
        return out;
    }
    static std::string WithoutSpaces(const std::string& text)
    {
        std::string out;
        for (const char c : text)
            if (c != ' ' && c != '\n') out += c;
        return out;
    }
    void MakeWorld(const std::string& name, int32_t vid, const std::vector<ModVersionData>& mods)
    {
        WorldNS::Data world;
        world.worldName = name;
        ASSERT_TRUE(world.Save()) << name;
        WorldNS::VersionData version;
        version.vname = WorldNS::GAME_VERSION_NAME;
        version.vid = vid;
        version.vmods = mods;
        ASSERT_TRUE(WorldNS::VersionData::Save(name, version));
    }
};

} // namespace

// The first "%s" takes the value; the value and every other part of the text are kept as they
// are, whatever conversions they hold.
TEST(FillInTextTest, TheValueFillsTheFirstPlaceAndNothingIsReadAsAFormat)
{
    const struct {
        const char* text;
        const char* value;
        const char* filled;
    } cases[] = {
        {"Needs %s.", "v2", "Needs v2."},
        {"%s", "%s%n%d%x", "%s%n%d%x"},
        {"No place", "v", "No place"},
        {"%s and %s", "v", "v and "},
        {"100%% of %s", "v", "100% of v"},
        {"%d %s %n %x", "v", "%d v %n %x"},
        {"%5s|%s", "v", "%5s|v"},
        {"ends with %", "v", "ends with %"},
        {"", "v", ""},
        {"%s", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FillInText(c.text, c.value), c.filled) << c.text << " / " << c.value;
}

// The text names one cause: a version that cannot be read (vid 0) whatever the mods, else a game
// version this game cannot host (with its name), else the missing and the changed mods.
TEST_F(JoinModsDialogTest, TheWarningTextNamesWhatDiffers)
{
    const ModVersionData a{"a", "Alpha", "1"}, b{"b", "Beta", "2.5"}, c{"c", "Gamma", "3"};
    const struct {
        const char* what;
        int32_t vid;
        bool usable;
        std::vector<ModVersionData> missing, changed;
        const char* vname;
        const char* text;
    } cases[] = {
        {"unreadable version", 0, true, {a}, {c}, "Vorrelite Edition", "Head\nBad.\nTail"},
        {"unreadable and unusable", 0, false, {}, {}, "X", "Head\nBad.\nTail"},
        {"newer game", 13, false, {a}, {c}, "Future Edition", "Head\nNeeds Future Edition.\nTail"},
        {"version name with conversions", 14, false, {}, {}, "%s%n%d", "Head\nNeeds %s%n%d.\nTail"},
        {"missing", 12, true, {a, b}, {}, "", "Head\nMissing: Alpha(1), Beta(2.5)\n\nTail"},
        {"changed", 12, true, {}, {c}, "", "Head\nChanged: Gamma(3)\nTail"},
        {"both", 11, true, {a}, {b, c}, "", "Head\nMissing: Alpha(1)\nChanged: Beta(2.5), Gamma(3)\nTail"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        State().warningVid = k.vid;
        State().warningVname = k.vname;
        State().versionUsable = k.usable;
        State().missingMods = k.missing;
        State().changedMods = k.changed;
        EXPECT_EQ(JoinModsDialog::BuildWarningText(State()), k.text);
        // Each opening rebuilds the text and the dialog draws it.
        Warn(k.vid, k.usable, k.missing, k.changed, k.vname);
        EXPECT_EQ(DrawnGlyphs(), WithoutSpaces(k.text));
    }
    // The world's name is shown in yellow under the caption.
    const Label* name = Dialog().FindAs<Label>(JoinModsDialog::WORLD_NAME);
    EXPECT_EQ(name->text.Str(), "Stored");
    EXPECT_EQ(name->colour, 0xFF00FFFFu);
    EXPECT_EQ(Dialog().FindAs<Label>(JoinModsDialog::CAPTION)->textId, LANG_MAP_WARNING_CAPTION);
}

// The text wraps at the screen's width less 64 (never under 100), left-aligned at three quarters
// scale, 134 below the form's top. The buttons go 200 below the form's top plus the text's height,
// unless that is lower than their height and the pages' margin above the screen's bottom: then
// they stay there, over the text, their lower edge still on the screen.
TEST_F(JoinModsDialogTest, TheButtonsFollowTheTextAndStayOnSmallScreens)
{
    std::vector<ModVersionData> many;
    for (int i = 0; i < 12; ++i) many.push_back({"m" + std::to_string(i), "ModNumber" + std::to_string(i), "1.0"});
    const struct {
        const char* what;
        int32_t W, H;
        bool tall;         // the long mod list instead of "Head / Bad. / Tail"
        int32_t textWidth; // the wrapping width
        bool atBottom;     // the buttons at H - form y - 56 instead of under the text
    } cases[] = {
        {"large screen", 1920, 1080, false, 1856, false},
        {"the game's smallest window", 1080, 540, false, 1016, false},
        {"narrow and low", 120, 100, false, 100, true},
        {"tall text on a small screen", 320, 200, true, 256, true},
        {"tall text on a large screen", 1920, 1080, true, 1856, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screenWidth = c.W;
        screenHeight = c.H;
        if (c.tall)
            Warn(12, true, many, {});
        else
            Warn(0, true, {}, {});
        const int32_t formY = c.H / 2 - JoinModsDialog::HEIGHT / 2;
        EXPECT_EQ(Dialog().y, formY);
        const TextLayout& layout = renderer.GetLayout();
        EXPECT_EQ(layout.boxWidth, c.textWidth);
        EXPECT_EQ(layout.flags, 1);
        EXPECT_FLOAT_EQ(layout.scale, 0.75f);
        EXPECT_EQ(layout.flagByte, 1);
        EXPECT_EQ(layout.colour, 0u);
        EXPECT_FLOAT_EQ(layout.placedX, static_cast<float>(c.W / 2 - c.textWidth / 2));
        EXPECT_FLOAT_EQ(layout.placedY, static_cast<float>(formY + 134));
        if (c.tall) {
            // Four lines as written ("Head", the list, an empty line, "Tail"); the list wraps.
            EXPECT_GT(layout.placedHeight, 4 * 30);
            EXPECT_LE(layout.placedWidth, c.textWidth);
        } else {
            EXPECT_EQ(layout.placedHeight, 3 * 30); // three lines of 40, at three quarters
        }
        const int32_t lowest = c.H - formY - 56;
        const int32_t underText = layout.placedHeight + 200;
        EXPECT_EQ(underText > lowest, c.atBottom) << underText << " " << lowest;
        const Control* go = Dialog().Find(JoinModsDialog::CONTINUE);
        const Control* back = Dialog().Find(JoinModsDialog::BACK);
        EXPECT_EQ(go->y, c.atBottom ? lowest : underText);
        EXPECT_EQ(back->y, go->y);
        EXPECT_EQ(go->x, 0);
        EXPECT_EQ(back->x, 331);
        EXPECT_LE(Dialog().y + go->y + go->height, c.H - 8);
    }
}

// The placement rule by itself, at its edges.
TEST(JoinModsDialogPlacementTest, ButtonsAreUnderTheTextButNeverBelowTheMargin)
{
    const struct {
        int32_t H, formY, block, y;
    } cases[] = {
        {540, 0, 90, 290},      // room enough
        {540, 0, 284, 484},     // exactly fits: under the text
        {540, 0, 285, 484},     // one too many: the lowest place, 8 above the bottom
        {400, -70, 900, 414},   // small screen, tall text
        {100, 50, -300, 0},     // never above the form's top
        {1080, 270, 0, 200},    // no text
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinModsDialog::ButtonsY(c.H, c.formY, c.block), c.y) << c.H << " " << c.formY << " " << c.block;
    EXPECT_EQ(JoinModsDialog::TextWidth(1080), 1016);
    EXPECT_EQ(JoinModsDialog::TextWidth(164), 100);
    EXPECT_EQ(JoinModsDialog::TextWidth(150), 100);
    EXPECT_EQ(JoinModsDialog::TextWidth(0), 100);
}

// From the list to the warning and on: start anyway hands the whole join request to the client
// with the folder the world was read from, and the dialog closes; a client that refuses leaves
// the dialog open; back returns to the world list without starting anything.
TEST_F(JoinModsDialogTest, ContinueHostsTheWorldsFolderAndBackReturnsToTheList)
{
    MakeWorld("Stored", 12, {{"gone", "Gone", "1"}});
    fs::rename(data / "worlds" / "Stored", data / "worlds" / "Renamed"); // renamed by hand
    MakeWorld("Newer", 13, {});
    JoinNS::Data& join = State().join;
    join.playerName = "Ann";
    join.address = "kept.example";
    join.port = 4321;
    join.multiplayer = false;
    Show(manager.worldList);
    ASSERT_EQ(State().worlds.size(), 2u);
    const int32_t renamed = State().worlds[0].folder == "Renamed" ? 12 : 13;
    const int32_t newer = renamed == 12 ? 13 : 12;

    // Back: the list again, nothing hosted.
    Click(*manager.worldList, newer);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Dialog()});
    EXPECT_EQ(DrawnGlyphs(), WithoutSpaces("Head\nNeeds Vorrelite Edition.\nTail"));
    EXPECT_EQ(Dialog().FindAs<Label>(JoinModsDialog::WORLD_NAME)->text.Str(), "Newer");
    Click(Dialog(), JoinModsDialog::BACK);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.worldList.get()});
    EXPECT_TRUE(hosted.empty());

    // A refused start keeps the dialog, and the player can still go back.
    hostAccepts = false;
    Click(*manager.worldList, renamed);
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Dialog()});
    EXPECT_EQ(Dialog().FindAs<Label>(JoinModsDialog::WORLD_NAME)->text.Str(), "Stored");
    EXPECT_EQ(DrawnGlyphs(), WithoutSpaces("Head\nMissing: Gone(1)\n\nTail"));
    Click(Dialog(), JoinModsDialog::CONTINUE);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(hosted.size(), 1u);
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&Dialog()});

    // Accepted: the request carries every field, and the world's own folder.
    hosted.clear();
    hostAccepts = true;
    Click(Dialog(), JoinModsDialog::CONTINUE);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(hosted.size(), 1u);
    EXPECT_EQ(hosted[0].worldName, "Renamed");
    EXPECT_EQ(hosted[0].playerName, "Ann");
    EXPECT_EQ(hosted[0].address, "kept.example");
    EXPECT_EQ(hosted[0].port, 4321);
    EXPECT_FALSE(hosted[0].multiplayer);
    EXPECT_TRUE(Shown().empty());
}

// The shipped languages hold every text the warning uses, and the version text takes its value
// in one place with no other conversion.
TEST(JoinModsDialogLanguageTest, BothLanguagesHoldTheWarningTexts)
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetModList(nullptr);
    store.ClearFiles();
    const fs::path folder = fs::path(KV_SOURCE_ROOT) / "assets_src" / "assets" / "languages";
    store.SetBaseFile(LANGUAGE_ENGLISH, KvTest::ReadAll(folder / "english.json"));
    store.SetBaseFile(LANGUAGE_CHINESE, KvTest::ReadAll(folder / "chinese.json"));
    for (const int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
        SCOPED_TRACE(language);
        store.Select(language);
        for (const int32_t key :
             {LANG_MAP_WARNING_CAPTION, LANG_MAP_WARNING_CONTINUE_LOAD, LANG_BACK, LANG_MAP_WARNING1,
              LANG_MAP_WARNING2, LANG_SAVER_BAD_VERSION, LANG_SAVER_NEED_VERSION, LANG_SAVER_MISS_MOD_VERSION,
              LANG_SAVER_UPDATE_MOD_VERSION})
            EXPECT_FALSE(store.Text(key).Empty()) << key;
        const std::string need = store.Text(LANG_SAVER_NEED_VERSION).Str();
        const size_t place = need.find("%s");
        ASSERT_NE(place, std::string::npos) << need;
        EXPECT_EQ(need.find('%', place + 2), std::string::npos) << need;
        EXPECT_EQ(need.find('%'), place) << need;
    }
    store.ClearFiles();
    store.Reset();
}
