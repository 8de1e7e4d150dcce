// The GUI manager and its menu pages without a device: layout, the form pass turning requests and
// input into shown forms and handler calls, the language switch, quitting and the mod list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fakecellcontainer.h"
#include "gui/cell.h"
#include "gui/editbox.h"
#include "gui/deathdisplay.h"
#include "gui/clientinputstate.h"
#include "gui/itemtexts.h"
#include "gui/itemwindows.h"
#include "gui/lookupwindows.h"
#include "content/enumnametables.h"
#include "game/items/itemfixture.h"
#include "players/playerentity.h"
#include "recipes/recipestore.h"
#include "gui/guimanager.h"
#include "gui/noticelines.h"
#include "gui/pausedialog.h"
#include "gui/menuforms.h"
#include "gui/modlistscreen.h"
#include "gui/scrollbar.h"
#include "render/soundevents.h"
#include "content/clientconfig.h"
#include "content/languagestore.h"
#include "content/mod.h"
#include "render/textrenderer.h"
#include "support/kvtestfiles.h"
#include "utils/kvjson.h"

namespace {

class GuiManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetModList(nullptr);
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH,
                          R"({"ui": [["LANG_SINGLE_PLAYER", "Single Player"], ["LANG_QUIT", "Quit"], ["LANG_BACK", "Back"]]})");
        store.SetBaseFile(LANGUAGE_CHINESE, R"({"ui": [["LANG_SINGLE_PLAYER", "单人游戏"]]})");
        store.Select(LANGUAGE_ENGLISH);
        config.languageId = LANGUAGE_ENGLISH;

        GuiManager::Collaborators c;
        c.textRenderer = &renderer;
        c.input = &input;
        c.config = &config;
        c.mods = &mods;
        c.screenSize = [this](int32_t& w, int32_t& h) {
            w = width;
            h = height;
        };
        c.requestScreenState = [this](int32_t state) { requested = state; };
        manager.Reset();
        manager.Bind(c);
        manager.Build();
        manager.ShowFirstPage();
        Frame();
    }
    void TearDown() override
    {
        manager.Destroy();
        LanguageStore::GetInstance().ClearFiles();
        LanguageStore::GetInstance().Reset();
    }

    // One update of the form pass with the input, then the drawing pass.
    void Frame()
    {
        manager.UpdateInputCapture();
        manager.UpdateForms();
        manager.DrawForms();
        input.ClearFrame();
    }
    // A click on the control's centre: press in one update, release in the next.
    void Click(const Control& control)
    {
        input.pointerX = control.ScreenX() + control.width / 2;
        input.pointerY = control.ScreenY() + control.height / 2;
        input.leftDown = input.leftHeld = true;
        Frame();
        input.leftHeld = false;
        input.leftUp = true;
        Frame();
    }
    std::vector<GuiBase*> ShownForms()
    {
        std::vector<GuiBase*> shown;
        for (const auto& form : manager.Context().forms)
            if (form->shown) shown.push_back(form.get());
        return shown;
    }
    void AddMods(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto mod = std::make_unique<Mod>();
            mod->modId = "mod" + std::to_string(i);
            mod->displayName = "Mod " + std::to_string(i);
            mod->version = "1." + std::to_string(i);
            mods.Insert(mods.Append(std::move(mod)));
        }
    }

    TextRenderer renderer;
    GuiManager manager;
    ClientInputState input;
    ClientConfig config;
    ModList mods;
    int32_t width = 1080, height = 540;
    int32_t requested = -1;
};

TEST_F(GuiManagerTest, MainMenuIsTheFirstPageCentredOnTheScreen)
{
    ASSERT_TRUE(manager.IsBuilt());
    GuiBase& menu = *manager.mainMenu;
    EXPECT_TRUE(menu.shown);
    EXPECT_EQ(menu.x, 1080 / 2 - 200);
    EXPECT_EQ(menu.y, 540 / 2 - 150);
    const struct {
        int id, x, y, w, h;
    } buttons[] = {{0, 0, 32, 400, 48},    {1, 0, 92, 400, 48},    {3, 0, 152, 400, 48}, {4, 0, 212, 400, 48},
                   {2, 0, 288, 192, 48},   {6, 208, 288, 192, 48}, {5, -64, 288, 48, 48}, {7, 0, 344, 400, 24}};
    ASSERT_EQ(menu.controls.size(), 8u);
    for (const auto& b : buttons) {
        const Control* c = menu.Find(b.id);
        ASSERT_NE(c, nullptr) << b.id;
        EXPECT_EQ(c->x, b.x) << b.id;
        EXPECT_EQ(c->y, b.y) << b.id;
        EXPECT_EQ(c->width, b.w) << b.id;
        EXPECT_EQ(c->height, b.h) << b.id;
    }
    EXPECT_EQ(menu.FindAs<Button>(5)->iconTexture, manager.NamedTexture("lang"));
    EXPECT_EQ(menu.FindAs<Button>(0)->ShownText().Str(), "Single Player");
    // Other forms stay hidden; a new screen size moves the menu at the next drawing pass.
    EXPECT_FALSE(manager.languageWindow->shown);
    EXPECT_FALSE(manager.modList->shown);
    width = 800;
    Frame();
    EXPECT_EQ(menu.x, 200);
}

TEST_F(GuiManagerTest, LanguageWindowSwitchesTheTextsAtOnce)
{
    Click(*manager.mainMenu->Find(MainMenuId::LANGUAGE));
    EXPECT_FALSE(manager.mainMenu->shown);
    ASSERT_TRUE(manager.languageWindow->shown);
    GuiBase& window = *manager.languageWindow;
    EXPECT_EQ(window.FindAs<Button>(2003)->text.Str(), "English");
    EXPECT_EQ(window.Find(2004)->y, 62);
    EXPECT_EQ(window.Find(2002)->y, 160);
    EXPECT_EQ(window.Find(2000)->y, 208);

    Click(*window.Find(2004));
    EXPECT_EQ(config.languageId, LANGUAGE_CHINESE);
    EXPECT_EQ(LanguageStore::GetInstance().GetLanguageId(), LANGUAGE_CHINESE);
    EXPECT_EQ(manager.mainMenu->FindAs<Button>(0)->ShownText().Str(), "单人游戏");
    EXPECT_EQ(manager.mainMenu->FindAs<Button>(6)->ShownText().Str(), "Quit"); // English fills the gap

    // OK saves the configuration into the per-user folder and goes back to the main menu.
    const std::filesystem::path saved(ClientConfig::UserPath().Str());
    std::filesystem::remove(saved);
    Click(*window.Find(2000));
    EXPECT_FALSE(window.shown);
    EXPECT_TRUE(manager.mainMenu->shown);
    EXPECT_EQ(Kelvane::Json::Load(KvTest::ReadAll(saved)).Get("languageId").ToInt(), 2);
    std::filesystem::remove(saved);
}

TEST_F(GuiManagerTest, APressAndReleaseInOneUpdateStillClick)
{
    const Control& mods = *manager.mainMenu->Find(MainMenuId::MODS);
    input.pointerX = mods.ScreenX() + 5;
    input.pointerY = mods.ScreenY() + 5;
    input.leftDown = input.leftUp = true; // a slow frame saw both
    Frame();
    EXPECT_TRUE(manager.modList->shown);
    EXPECT_FALSE(manager.mainMenu->shown);
}

TEST_F(GuiManagerTest, QuitAsksForTheExitState)
{
    Click(*manager.mainMenu->Find(MainMenuId::QUIT));
    EXPECT_EQ(requested, 7);
    // Single player leads to the account list, with the flag set for it.
    Click(*manager.mainMenu->Find(MainMenuId::SINGLE_PLAYER));
    EXPECT_FALSE(manager.mainMenu->shown);
    EXPECT_TRUE(manager.accountList->shown);
    EXPECT_FALSE(manager.GetMenuState()->multiplayer);
    EXPECT_FALSE(manager.GetMenuState()->join.multiplayer);
    Click(*manager.accountList->Find(8)); // back
    ASSERT_TRUE(manager.mainMenu->shown);
}

// Every button of the main menu is enabled and goes where its row says: multiplayer to the
// account list with the flag set, the settings to their page; the community button only clicks,
// and the menu stays.
TEST_F(GuiManagerTest, EveryMainMenuButtonIsEnabledAndCommunityLeavesTheMenuShown)
{
    GuiBase& menu = *manager.mainMenu;
    for (const int id : {MainMenuId::SINGLE_PLAYER, MainMenuId::MULTI_PLAYER, MainMenuId::MODS, MainMenuId::DISCORD,
                         MainMenuId::SETTINGS, MainMenuId::QUIT, MainMenuId::LANGUAGE}) {
        ASSERT_NE(menu.FindAs<Button>(id), nullptr) << id;
        EXPECT_TRUE(menu.Find(id)->enabled) << id;
        EXPECT_EQ(menu.FindAs<Button>(id)->Frame(), 0) << id << ": the enabled face";
    }
    Click(*menu.Find(MainMenuId::DISCORD));
    EXPECT_EQ(ShownForms(), std::vector<GuiBase*>{&menu});
    EXPECT_EQ(requested, -1);

    Click(*menu.Find(MainMenuId::MULTI_PLAYER));
    EXPECT_EQ(ShownForms(), std::vector<GuiBase*>{manager.accountList.get()});
    EXPECT_TRUE(manager.GetMenuState()->multiplayer);
    EXPECT_TRUE(manager.GetMenuState()->join.multiplayer);
    manager.accountList->Close();
    menu.Open();
    Frame();
    Click(*menu.Find(MainMenuId::SETTINGS));
    EXPECT_EQ(ShownForms(), std::vector<GuiBase*>{manager.settings.get()});
}

TEST_F(GuiManagerTest, PointerCaptureFollowsPressesAndShownForms)
{
    const Control& single = *manager.mainMenu->Find(0);
    input.pointerX = single.ScreenX() + 5;
    input.pointerY = single.ScreenY() + 5;
    manager.UpdateInputCapture();
    EXPECT_TRUE(input.pointerOverGui);
    // A press outside every form: while held, the pointer stays off the GUI even over a form.
    input.pointerX = 2;
    input.pointerY = 2;
    input.leftDown = input.leftHeld = true;
    manager.UpdateInputCapture();
    EXPECT_FALSE(input.pointerOverGui);
    input.leftDown = false;
    input.pointerX = single.ScreenX() + 5;
    input.pointerY = single.ScreenY() + 5;
    manager.UpdateInputCapture();
    EXPECT_FALSE(input.pointerOverGui);
    // A form without a background catches the pointer only on its visible controls.
    input.leftHeld = false;
    input.pointerX = manager.mainMenu->x + 200;
    input.pointerY = manager.mainMenu->y + 85; // between two buttons
    manager.UpdateInputCapture();
    EXPECT_FALSE(input.pointerOverGui);
    EXPECT_TRUE(input.gameInputAllowed);
    manager.chatInput->Open();
    Frame();
    manager.UpdateInputCapture();
    Frame();
    EXPECT_FALSE(input.gameInputAllowed); // the backpack keeps the game's hands off
}

// The game takes no input from the update a blocking form is asked to open in (it shows in that
// update's form pass, after the capture), nor while a text box has the focus on any form: the keys
// are the player's typing.
TEST_F(GuiManagerTest, AFormAskedToOpenAndAFocusedTextBoxKeepTheGamesHandsOff)
{
    manager.UpdateInputCapture();
    ASSERT_TRUE(input.gameInputAllowed);
    EXPECT_FALSE(manager.IsTyping());
    manager.chatInput->Open();
    manager.UpdateInputCapture();
    EXPECT_FALSE(manager.chatInput->shown);
    EXPECT_FALSE(input.gameInputAllowed) << "asked to open";
    EXPECT_TRUE(manager.IsTyping());
    Frame();
    manager.chatInput->Close();
    Frame();
    manager.UpdateInputCapture();
    ASSERT_FALSE(manager.chatInput->shown);
    EXPECT_TRUE(input.gameInputAllowed);
    EXPECT_FALSE(manager.IsTyping());

    // A text box focused on a form that does not block the game by itself.
    GuiBase* host = nullptr;
    Control* box = nullptr;
    for (const std::shared_ptr<GuiBase>& form : manager.Context().forms) {
        if (form->blocksGameInput || host) continue;
        for (const std::unique_ptr<Control>& control : form->controls)
            if (control->kind == Control::EDIT_BOX && control->visible && !box) {
                host = form.get();
                box = control.get();
            }
    }
    ASSERT_NE(box, nullptr) << "no form with a text box";
    host->Open();
    Frame();
    host->focused = box;
    manager.UpdateInputCapture();
    EXPECT_TRUE(manager.IsTyping());
    EXPECT_FALSE(input.gameInputAllowed);
    host->focused = nullptr;
    manager.UpdateInputCapture();
    EXPECT_FALSE(manager.IsTyping());
    EXPECT_TRUE(input.gameInputAllowed);
}

// The mod list's texts, from the language files.
static void ModListTexts()
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_MOD_VERSION", "Version: %s"], ["LANG_MOD_ID", "Mod ID: %s"],
                                                   ["LANG_MOD_NOT_LOADED", "Not loaded"], ["LANG_MOD_FOLDER", "Folder: %s"],
                                                   ["LANG_MOD_SCRIPTS_STOPPED", "Scripts stopped"]]})");
    store.SetBaseFile(LANGUAGE_CHINESE, R"({"ui": [["LANG_MOD_VERSION", "版本：%s"], ["LANG_MOD_ID", "模组 ID：%s"],
                                                   ["LANG_MOD_NOT_LOADED", "未载入"], ["LANG_MOD_FOLDER", "文件夹：%s"],
                                                   ["LANG_MOD_SCRIPTS_STOPPED", "脚本已停止"]]})");
    store.Select(LANGUAGE_ENGLISH);
}

TEST_F(GuiManagerTest, ModListShowsFiveRowsAndScrolls)
{
    ModListTexts();
    AddMods(7);
    manager.Layout();
    Click(*manager.mainMenu->Find(MainMenuId::MODS));
    GuiBase& list = *manager.modList;
    ASSERT_TRUE(list.shown);
    EXPECT_EQ(list.width, 1080 - 128);
    EXPECT_EQ(list.height, 540 - 128);
    EXPECT_EQ(list.Find(ModListScreen::BACK)->x, (1080 - 128) / 2 - 120);
    for (int k = 0; k < 5; ++k) {
        const Button* row = list.FindAs<Button>(420 + k);
        EXPECT_TRUE(row->visible);
        EXPECT_EQ(row->text.Str(), "Mod " + std::to_string(k) + "\n#H1." + std::to_string(k));
        EXPECT_EQ(row->checked, k == 0);
    }
    EXPECT_EQ(list.FindAs<Label>(431)->text.Str(), "Mod 0\n\nVersion: 1.0\nMod ID: mod0\n");

    ScrollBar* scroll = list.FindAs<ScrollBar>(432);
    scroll->SetPosition(3);
    list.RaiseEvent(1, scroll);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(list.FindAs<Button>(420 + k)->text.Str().substr(0, 5), "Mod " + std::to_string(3 + k));
    EXPECT_FALSE(list.Find(424)->visible);
    Click(*list.Find(421));
    EXPECT_EQ(list.FindAs<Label>(431)->text.Str().substr(0, 5), "Mod 4");
    EXPECT_TRUE(list.FindAs<Button>(421)->checked);

    // Back to the menu; opening again selects the first mod and scrolls to the top.
    Click(*list.Find(ModListScreen::BACK));
    EXPECT_TRUE(manager.mainMenu->shown);
    EXPECT_FALSE(list.shown);
    Click(*manager.mainMenu->Find(MainMenuId::MODS));
    EXPECT_EQ(scroll->position, 0);
    EXPECT_TRUE(list.FindAs<Button>(420)->checked);

    // In Chinese every text of the description is Chinese; the mod's own values stay.
    Click(*list.Find(ModListScreen::BACK));
    LanguageStore::GetInstance().Select(LANGUAGE_CHINESE);
    Click(*manager.mainMenu->Find(MainMenuId::MODS));
    EXPECT_EQ(list.FindAs<Label>(431)->text.Str(), "Mod 0\n\n版本：1.0\n模组 ID：mod0\n");
}

// The mods the loading left out follow the loaded ones, each named as not loaded (in the player's
// language), and the selected one's description says what refused it in the loader's words; a
// loaded mod whose scripts were stopped says so in its row and its description.
TEST_F(GuiManagerTest, ModListShowsTheModsLeftOutWithTheirErrors)
{
    AddMods(2);
    mods.first->next->scriptsStopped = "Its script init.lua ran past its time budget of 2000 ms and was stopped.";
    mods.leftOut.push_back({"Broken", "Broken mod", "\"broken\" mod ID registration failed: The name is too long"});
    mods.leftOut.push_back({"odd", "odd", "Cannot read json object: null"});
    ModListTexts();
    LanguageStore::GetInstance().Select(LANGUAGE_CHINESE);
    Click(*manager.mainMenu->Find(MainMenuId::MODS));
    GuiBase& list = *manager.modList;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(list.Find(420 + k)->visible, k < 4) << k;
    EXPECT_EQ(list.FindAs<Button>(420)->text.Str(), "Mod 0\n#H1.0");
    EXPECT_EQ(list.FindAs<Button>(421)->text.Str(), "Mod 1\n#H脚本已停止");
    EXPECT_EQ(list.FindAs<Button>(422)->text.Str(), "Broken mod\n#H未载入");
    EXPECT_EQ(list.FindAs<Button>(423)->text.Str(), "odd\n#H未载入");
    Click(*list.Find(421));
    EXPECT_EQ(list.FindAs<Label>(431)->text.Str(),
              "Mod 1\n\n版本：1.1\n模组 ID：mod1\n\nIts script init.lua ran past its time budget of 2000 ms and was "
              "stopped.\n");
    Click(*list.Find(422));
    EXPECT_TRUE(list.FindAs<Button>(422)->checked);
    EXPECT_EQ(list.FindAs<Label>(431)->text.Str(),
              "Broken mod\n\n未载入\n文件夹：Broken\n\n\"broken\" mod ID registration failed: The name is too long");
    EXPECT_EQ(list.FindAs<ScrollBar>(432)->maximum, 4) << "the scroll bar counts them too";
}

// A line to tell the player is drawn after every form, over the top of the screen, and goes once
// it has been shown its updates; it catches no pointer.
TEST_F(GuiManagerTest, ANoticeLineIsDrawnOverTheFormsForAWhileAndCatchesNoPointer)
{
    const std::string line = "Chunk (3, 4) was damaged and has been generated again.";
    manager.AddNotice(line);
    Frame();
    // The last layout of the drawing pass is the notice's: a glyph for every character but the
    // spaces.
    const TextLayout& layout = renderer.GetLayout();
    EXPECT_EQ(layout.glyphCount, static_cast<int32_t>(line.size() - std::count(line.begin(), line.end(), ' ')));
    EXPECT_EQ(layout.colour, GuiManager::NOTICE_COLOUR);
    EXPECT_LT(layout.placedY, 40.0f) << "at the top of the screen";
    input.pointerX = 20;
    input.pointerY = 12;
    manager.UpdateInputCapture();
    EXPECT_FALSE(input.pointerOverGui);

    for (int i = 1; i < NoticeLines::SHOWN_UPDATES - 1; ++i) Frame();
    EXPECT_EQ(manager.Notices().Count(), 1u);
    Frame();
    EXPECT_TRUE(manager.Notices().Empty());
}

TEST(NoticeLines, KeepTheNewestFewEachOnOneLineAndCutAtACharacter)
{
    NoticeLines lines;
    lines.Add("");
    EXPECT_TRUE(lines.Empty());
    for (size_t i = 0; i < NoticeLines::MAX_LINES + 2; ++i) lines.Add("line " + std::to_string(i));
    EXPECT_EQ(lines.Count(), NoticeLines::MAX_LINES);
    EXPECT_EQ(lines.Text().substr(0, 7), "line 2\n") << "the oldest went";
    lines.Clear();
    lines.Add("two\nlines\r");
    EXPECT_EQ(lines.Text(), "two lines ");
    lines.Clear();
    // A line of wide characters is cut between two of them.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xE5\x8D\x95";
    lines.Add(wide);
    const std::string shown = lines.Text();
    ASSERT_LE(shown.size(), NoticeLines::MAX_LINE_BYTES + 3);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_EQ((shown.size() - 3) % 3, 0u) << "no character is split";
    // Lines age one update at a time; an older line goes first.
    lines.Clear();
    lines.Add("old");
    for (int i = 0; i < 100; ++i) lines.Update();
    lines.Add("new");
    for (int i = 100; i < NoticeLines::SHOWN_UPDATES; ++i) lines.Update();
    EXPECT_EQ(lines.Text(), "new");
    for (int i = 0; i < 100; ++i) lines.Update();
    EXPECT_TRUE(lines.Empty());
}

TEST_F(GuiManagerTest, FewModsHideTheEmptyRows)
{
    AddMods(3);
    Click(*manager.mainMenu->Find(MainMenuId::MODS));
    GuiBase& list = *manager.modList;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(list.Find(420 + k)->visible, k < 3) << k;
    EXPECT_EQ(list.FindAs<ScrollBar>(432)->position, 0);
}

TEST_F(GuiManagerTest, ClosingByIdClosesEveryGameWindowWhenOneIsShown)
{
    std::shared_ptr<GuiBase> chest = GuiBase::Create(nullptr), furnace = GuiBase::Create(nullptr),
                             page = GuiBase::Create(nullptr);
    for (const auto& f : {chest, furnace, page}) f->AttachToManager(&manager.Context());
    chest->guiId = 10;
    furnace->guiId = 6;
    chest->windowKind = furnace->windowKind = 1;
    page->guiId = 13;
    chest->Open();
    furnace->Open();
    page->Open();
    Frame();
    manager.CloseWindowById(42); // any id: all game windows go
    Frame();
    EXPECT_FALSE(chest->shown);
    EXPECT_FALSE(furnace->shown);
    EXPECT_TRUE(page->shown);
    manager.CloseWindowById(13);
    Frame();
    EXPECT_FALSE(page->shown);
    // A mod window (ids from 15) leaves the form list as it closes.
    std::shared_ptr<GuiBase> mod = GuiBase::Create(nullptr);
    mod->AttachToManager(&manager.Context());
    mod->guiId = 15;
    manager.CloseWindowById(15);
    const auto& forms = manager.Context().forms;
    EXPECT_EQ(std::find(forms.begin(), forms.end(), mod), forms.end());
}

// The death display: shown with the wait in ticks (every window and the pause page closing
// first, the hot bar kept), counting down one tick per call, its text the seconds left rounded
// up; the respawn, and leaving the game, end it.
TEST_F(GuiManagerTest, TheDeathDisplayClosesTheWindowsAndCountsTheWaitDownUntilItEnds)
{
    LanguageStore::GetInstance().SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_DEATH_WAIT", "Back in %d s"],
                                                                        ["LANG_DEATH_WAIT_ONE", "Back in %d second"]]})");
    LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
    std::shared_ptr<GuiBase> chest = GuiBase::Create(nullptr);
    chest->AttachToManager(&manager.Context());
    chest->guiId = 10;
    chest->windowKind = 1;
    chest->Open();
    manager.hotBar->Open();
    manager.pause->Open();
    Frame();
    ASSERT_TRUE(chest->shown);
    ASSERT_TRUE(manager.pause->shown);
    EXPECT_TRUE(manager.IsChatCovered(manager.chatInput.get())) << "the pause page lies where the chat would";

    manager.ShowDeathScreen(125);
    Frame();
    EXPECT_FALSE(chest->shown);
    EXPECT_FALSE(manager.pause->shown);
    EXPECT_TRUE(manager.hotBar->shown);
    ASSERT_TRUE(manager.deathDisplay->shown);
    EXPECT_TRUE(manager.IsDeathScreenShown());
    // The game is covered, but not the chat: the line saying how the player died is read there.
    EXPECT_TRUE(manager.IsGameCovered(manager.chatInput.get()));
    EXPECT_FALSE(manager.IsChatCovered(manager.chatInput.get()));
    const Label* countDown = manager.deathDisplay->FindAs<Label>(DeathDisplayId::COUNT_DOWN);
    ASSERT_NE(countDown, nullptr);
    const struct {
        int ticks;  // ticks counted down since it showed
        const char* text;
    } steps[] = {{0, "Back in 3 s"}, {5, "Back in 2 s"}, {64, "Back in 2 s"}, {65, "Back in 1 second"},
                 {124, "Back in 1 second"}, {125, "Back in 0 s"}, {400, "Back in 0 s"}};
    int counted = 0;
    for (const auto& step : steps) {
        for (; counted < step.ticks; ++counted) manager.TickDeathScreen();
        Frame();
        EXPECT_EQ(countDown->ShownText().Str(), step.text) << step.ticks;
    }
    Frame();
    EXPECT_FALSE(input.gameInputAllowed) << "the dead player takes no game input";

    manager.EndDeathScreen();
    Frame();
    EXPECT_FALSE(manager.deathDisplay->shown);
    EXPECT_FALSE(manager.IsDeathScreenShown());
    Frame();
    EXPECT_TRUE(input.gameInputAllowed);
    // Leaving the game while dead ends it too.
    manager.ShowDeathScreen(600);
    Frame();
    ASSERT_TRUE(manager.deathDisplay->shown);
    manager.CloseAllWindows(false);
    Frame();
    EXPECT_FALSE(manager.deathDisplay->shown);
    EXPECT_EQ(manager.GetMenuState()->respawnCountdown, 0);
}

// Escape in a game: it opens and closes the pause page over the bare game, closes a window
// (the backpack with it) or the chat line first, and never ends the death display's count-down:
// a dead player's Escape opens the pause page in the display's place (to quit), and the display
// comes back once the page is gone and the player is still dead.
TEST_F(GuiManagerTest, EscapeClosesWhatBlocksTheGameOrPausesAndKeepsTheDeathCountDown)
{
    std::shared_ptr<GuiBase> chest = GuiBase::Create(nullptr);
    chest->AttachToManager(&manager.Context());
    chest->guiId = 10;
    chest->windowKind = 1;
    chest->blocksGameInput = true;
    // In a game: the menu's first page is gone, the hot bar shows.
    for (const std::shared_ptr<GuiBase>& form : manager.Context().forms)
        if (form->shown) form->Close();
    manager.hotBar->Open();
    Frame();

    manager.PressEscape();
    Frame();
    EXPECT_TRUE(manager.pause->shown);
    manager.PressEscape();
    Frame();
    EXPECT_FALSE(manager.pause->shown);

    chest->Open();
    Frame();
    ASSERT_TRUE(chest->shown);
    manager.PressEscape();
    Frame();
    EXPECT_FALSE(chest->shown);
    EXPECT_FALSE(manager.pause->shown) << "the window closes first";

    manager.ShowDeathScreen(600);
    Frame();
    ASSERT_TRUE(manager.deathDisplay->shown);
    manager.chatInput->Open();
    Frame();
    ASSERT_TRUE(manager.chatInput->shown);
    manager.PressEscape();
    Frame();
    EXPECT_FALSE(manager.chatInput->shown);
    EXPECT_TRUE(manager.deathDisplay->shown);
    EXPECT_FALSE(manager.pause->shown) << "the chat line closes first";

    // Each way off the page, the display comes back with the count-down still running.
    const struct {
        const char* way;
        std::function<void()> leave;
    } ways[] = {
        {"Escape again", [&] { manager.PressEscape(); }},
        {"back to the game", [&] { Click(*manager.pause->Find(PauseDialogId::BACK)); }},
        {"the settings, then Escape",
         [&] {
             Click(*manager.pause->Find(PauseDialogId::SETTINGS));
             ASSERT_TRUE(manager.settings->shown);
             EXPECT_FALSE(manager.deathDisplay->shown) << "the settings stand where the pause page stood";
             manager.PressEscape();
         }},
    };
    for (const auto& way : ways) {
        const int32_t before = manager.GetMenuState()->respawnCountdown;
        manager.PressEscape();
        Frame();
        EXPECT_TRUE(manager.pause->shown) << way.way;
        EXPECT_FALSE(manager.deathDisplay->shown) << way.way << ": the page takes the display's place";
        EXPECT_TRUE(manager.IsDeathScreenShown()) << way.way;
        EXPECT_FALSE(input.gameInputAllowed) << way.way;
        manager.TickDeathScreen();
        Frame();
        EXPECT_FALSE(manager.deathDisplay->shown) << way.way;
        way.leave();
        Frame();
        Frame();
        EXPECT_FALSE(manager.pause->shown) << way.way;
        EXPECT_FALSE(manager.settings->shown) << way.way;
        EXPECT_TRUE(manager.deathDisplay->shown) << way.way << ": the count-down shows again";
        EXPECT_EQ(manager.GetMenuState()->respawnCountdown, before - 1) << way.way;
        EXPECT_FALSE(input.gameInputAllowed) << way.way << ": still dead";
    }

    // Back alive under the pause page: the page stays, the display does not come back.
    manager.PressEscape();
    Frame();
    ASSERT_TRUE(manager.pause->shown);
    manager.EndDeathScreen();
    Frame();
    manager.PressEscape();
    Frame();
    Frame();
    EXPECT_FALSE(manager.pause->shown);
    EXPECT_FALSE(manager.deathDisplay->shown);
    EXPECT_TRUE(input.gameInputAllowed);
    manager.PressEscape();
    Frame();
    EXPECT_TRUE(manager.pause->shown) << "alive again, Escape pauses";
}

TEST(DeathDisplayText, TheFirstNumberPlaceTakesTheSecondsAndNothingElseIsAFormat)
{
    const struct {
        const char* text;
        int seconds;
        const char* shown;
    } cases[] = {
        {"Respawning in %d seconds", 10, "Respawning in 10 seconds"},
        {"%d 秒后重生", 3, "3 秒后重生"},
        {"%d and %d", 1, "1 and %d"},
        {"%s %n %x %d", 7, "%s %n %x 7"},
        {"no place", 4, "no place"},
        {"", 4, ""},
        {"ends with %", 4, "ends with %"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeathDisplay::CountDownText(c.text, c.seconds), c.shown) << c.text;
    const int ticks[][2] = {{600, 10}, {599, 10}, {541, 10}, {540, 9}, {1, 1}, {0, 0}, {-5, 0}};
    for (const auto& t : ticks) EXPECT_EQ(DeathDisplay::SecondsLeft(t[0]), t[1]) << t[0];
}

TEST_F(GuiManagerTest, DragsMoveTheViewAgainstThePointer)
{
    GuiManager::DragRecord record;
    int32_t vx = 100, vy = 50;
    input.pointerX = 10;
    input.pointerY = 10;
    input.leftDown = input.leftHeld = true;
    GuiManager::TrackDrag(input, record, vx, vy);
    EXPECT_TRUE(record.active);
    input.leftDown = false;
    input.pointerX = 40;
    input.pointerY = 5;
    GuiManager::TrackDrag(input, record, vx, vy);
    EXPECT_EQ(vx, 70);
    EXPECT_EQ(vy, 55);
    input.leftHeld = false;
    input.leftUp = true;
    input.pointerX = 90;
    GuiManager::TrackDrag(input, record, vx, vy);
    EXPECT_FALSE(record.active);
    EXPECT_EQ(vx, 70);
}

} // namespace

// Every page, opened alone, keeps all its controls at least 8 pixels inside the game's default
// 1080 x 540 window and an 800 x 600 screen, and inside the 1080 x 810 that the window keeps its
// width for when it is resized to 800 x 600; no two of its buttons, scroll bars or edit boxes
// overlap: the mod list with a screenful of mods and its scroll bar, the world list with its page
// buttons, the world warning under a long list of missing mods.
TEST_F(GuiManagerTest, EveryPageFitsTheWindow)
{
    AddMods(7);
    MenuState& state = *manager.GetMenuState();
    state.warningWorldName = "Far";
    state.warningVid = 12;
    state.versionUsable = true;
    for (int i = 0; i < 40; ++i) state.missingMods.push_back({"m" + std::to_string(i), "Missing mod " + std::to_string(i), "1.0"});
    const auto takesInput = [](const Control& c) {
        return c.kind == Control::BUTTON || c.kind == Control::SCROLL_BAR || c.kind == Control::EDIT_BOX;
    };
    const struct {
        int32_t W, H;
    } screens[] = {{1080, 540}, {800, 600}, {1080, 810}};
    for (const auto& screen : screens) {
        width = screen.W;
        height = screen.H;
        const std::vector<std::shared_ptr<GuiBase>> forms = manager.Context().forms;
        for (const std::shared_ptr<GuiBase>& form : forms) {
            // The item windows and the hot bar follow their own placement (under and over the
            // backpack), tested with the item windows.
            if (form->controls.empty() || form->guiId >= 1) continue;
            for (const auto& other : forms) other->Close();
            form->Open();
            Frame();
            Frame(); // the warning places its buttons under its text as it draws
            ASSERT_TRUE(form->shown);
            for (const auto& control : form->controls) {
                const Control& c = *control;
                SCOPED_TRACE(std::to_string(screen.W) + " x " + std::to_string(screen.H) + ", control " +
                             std::to_string(c.controlId) + " of a form " + std::to_string(form->width) + " wide");
                EXPECT_GE(c.ScreenX(), 8);
                EXPECT_GE(c.ScreenY(), 8);
                EXPECT_LE(c.ScreenX() + c.width, screen.W - 8);
                EXPECT_LE(c.ScreenY() + c.height, screen.H - 8);
                if (!takesInput(c)) continue;
                for (const auto& other : form->controls) {
                    if (other.get() == &c || !takesInput(*other)) continue;
                    const bool apart = c.x + c.width <= other->x || other->x + other->width <= c.x ||
                                       c.y + c.height <= other->y || other->y + other->height <= c.y;
                    EXPECT_TRUE(apart) << "overlaps control " << other->controlId;
                }
            }
        }
    }
}

namespace {

class ItemWindowsTest : public GuiManagerTest {
protected:
    void SetUp() override
    {
        GuiManagerTest::SetUp();
        for (int32_t id : {1, 2, 3, 4}) items.AddUI(id, id == 2 ? 41 : 10, true);
        for (int32_t id : {5, 6, 7, 10, 11}) {
            items.AddUI(id, 30);
            items.open[id] = false;
        }
        manager.SetItemContainer(&items);
    }
    Cell* BackpackCell(int32_t slot) { return manager.backpack->FindAs<Cell>(ItemWindows::BACKPACK_FIRST_CELL + slot); }
    void PointAt(const Control& c)
    {
        input.pointerX = c.ScreenX() + c.width / 2;
        input.pointerY = c.ScreenY() + c.height / 2;
    }
    bool HotBarInteractive()
    {
        const Cell* cell = manager.hotBar->FindAs<Cell>(1);
        return cell && cell->allowPick && cell->allowPush;
    }

    FakeCellContainer items;
};

// The backpack key: the backpack with the equipment window over it and the own crafting grid
// beside that, the hot bar under the backpack and interactive; again: all closed, the hot bar
// back at the bottom and inert.
TEST_F(ItemWindowsTest, TheBackpackKeyOpensTheThreeWindowsAndClosesThemAgain)
{
    manager.hotBar->Open();
    Frame();
    EXPECT_EQ(manager.hotBar->x, width / 2 - 280);
    EXPECT_EQ(manager.hotBar->y, height - 56);
    EXPECT_FALSE(HotBarInteractive());

    manager.ToggleBackpack();
    Frame();
    GuiBase& inv = *manager.backpack;
    ASSERT_TRUE(inv.shown);
    ASSERT_TRUE(manager.equipment->shown);
    ASSERT_TRUE(manager.ownCrafting->shown);
    EXPECT_TRUE(HotBarInteractive());
    EXPECT_EQ(inv.x, width / 2 - 256);
    EXPECT_EQ(inv.y, height / 2 - 122 + 64);
    EXPECT_EQ(manager.equipment->x, inv.x);
    EXPECT_EQ(manager.equipment->y + manager.equipment->height, inv.y);
    EXPECT_EQ(manager.ownCrafting->x, manager.equipment->x + manager.equipment->width);
    EXPECT_EQ(manager.ownCrafting->y + manager.ownCrafting->height,
              manager.equipment->y + manager.equipment->height);
    EXPECT_EQ(manager.hotBar->y, inv.y + inv.height);
    EXPECT_EQ(manager.hotBar->x, inv.x + inv.width / 2 - 280);
    EXPECT_EQ(items.opened, (std::vector<int32_t>{1, 2, 3, 4}));
    // Forty cells in rows of ten, and the trash.
    ASSERT_NE(BackpackCell(0), nullptr);
    EXPECT_EQ(BackpackCell(39)->x, 16 + 48 * 9);
    EXPECT_EQ(BackpackCell(39)->y, 36 + 48 * 3);
    EXPECT_EQ(manager.backpack->FindAs<Cell>(ItemWindows::TRASH_CELL)->slotIndex, ItemWindows::TRASH_SLOT);
    Frame();
    EXPECT_FALSE(input.gameInputAllowed); // the backpack keeps the game's hands off

    manager.ToggleBackpack();
    Frame();
    EXPECT_FALSE(inv.shown);
    EXPECT_FALSE(manager.equipment->shown);
    EXPECT_FALSE(manager.ownCrafting->shown);
    EXPECT_FALSE(HotBarInteractive());
    EXPECT_EQ(items.closed, (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(manager.hotBar->y, height - 56);
}

TEST_F(ItemWindowsTest, ABlockWindowOpensOverTheBackpackAfterClosingTheOthers)
{
    manager.OpenWindow(ItemWindows::CHEST);
    Frame();
    ASSERT_TRUE(manager.chest->shown);
    ASSERT_TRUE(manager.backpack->shown);
    manager.OpenWindow(ItemWindows::FURNACE);
    Frame();
    EXPECT_FALSE(manager.chest->shown);
    EXPECT_TRUE(manager.furnace->shown);
    EXPECT_TRUE(manager.backpack->shown);
    EXPECT_TRUE(HotBarInteractive());
    EXPECT_EQ(manager.furnace->x, manager.backpack->x + 256 - 128);
    EXPECT_EQ(manager.furnace->y + manager.furnace->height, manager.backpack->y);
    // The furnace's flame reads value 1 of its UI.
    items.values[{ItemWindows::FURNACE, 1}] = 9;
    EXPECT_EQ(manager.furnace->uiValue(1), 9);
    // The anvil opens in the furnace's place, over the backpack.
    manager.OpenWindow(ItemWindows::ANVIL);
    Frame();
    EXPECT_FALSE(manager.furnace->shown);
    ASSERT_TRUE(manager.anvil->shown);
    EXPECT_TRUE(manager.backpack->shown);
    EXPECT_EQ(manager.anvil->y + manager.anvil->height, manager.backpack->y);
    // The enchanting table likewise.
    manager.OpenWindow(ItemWindows::ENCHANTING);
    Frame();
    EXPECT_FALSE(manager.anvil->shown);
    ASSERT_TRUE(manager.enchanting->shown);
    EXPECT_TRUE(manager.backpack->shown);
    EXPECT_EQ(manager.enchanting->y + manager.enchanting->height, manager.backpack->y);
    EXPECT_EQ(manager.enchanting->x + manager.enchanting->width / 2, manager.backpack->x + manager.backpack->width / 2);
    // Ids without a window here open nothing.
    manager.OpenWindow(99);
    Frame();
    EXPECT_TRUE(manager.enchanting->shown);
}

// The anvil's cost under the cells, and its result taken only with the levels (or in creative).
TEST_F(ItemWindowsTest, TheAnvilShowsTheCostAndLetsTheResultGoOnlyWithTheLevels)
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_REPAIR_NEED_EXP", "Costs %d levels %d%%"],
                                                   ["LANG_REPAIR_NEED_EXP_ONE", "Costs %d level"]]})");
    store.Select(LANGUAGE_ENGLISH);
    PlayerNS::Entity local;
    GuiManager::Collaborators c = manager.GetCollaborators();
    c.localPlayer = [&local] { return &local; };
    manager.Bind(c);
    items.AddUI(ItemWindows::ANVIL, 3);
    manager.OpenWindow(ItemWindows::ANVIL);
    Frame();
    ASSERT_TRUE(manager.anvil->shown);
    const Label* cost = manager.anvil->FindAs<Label>(ItemWindows::ANVIL_COST);
    const Cell* result = manager.anvil->FindAs<Cell>(ItemWindows::ANVIL_RESULT);
    ASSERT_NE(cost, nullptr);
    ASSERT_NE(result, nullptr);
    struct Case {
        int32_t value, level, mode;
        const char* text;
        bool takes;
    };
    const Case cases[] = {
        {0, 0, 0, "", true},
        {5, 4, 0, "Costs 5 levels %d%%", false},
        {5, 5, 0, "Costs 5 levels %d%%", true},
        {5, 4, 1, "Costs 5 levels %d%%", true},
        // A level gained while the cost stays lets the take through at once.
        {5, 9, 0, "Costs 5 levels %d%%", true},
        // One level is said in the singular.
        {1, 0, 0, "Costs 1 level", false},
        {-3, 0, 0, "", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value * 100 + k.level);
        items.values[{ItemWindows::ANVIL, 0}] = k.value;
        local.expLevel = k.level;
        local.gameMode = k.mode;
        Frame();
        EXPECT_EQ(cost->text.Str(), k.text);
        EXPECT_EQ(result->allowPick, k.takes);
    }
}

// The enchanting table's window as built: the title tab, the three square offers in a row and the
// item cell under the middle one, showing the UI's slot 0 (the hammer while it is empty). Each
// offer names the enchantment it gives and its level in levels, "reachable" only while the local
// player has the levels (or plays in creative mode), and a click asks the server for that offer
// only then.
TEST_F(ItemWindowsTest, TheEnchantingTableNamesItsOffersAndAsksOnlyForThoseThePlayerCanPay)
{
    RootRegistry(ModKind::ENCHANTMENT).Clear();
    const int32_t sharpness = RootRegistry(ModKind::ENCHANTMENT).Register("sharpness");
    const int32_t smite = RootRegistry(ModKind::ENCHANTMENT).Register("smite");
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_ENCHANT_REACHABLE_LEVEL", "Level %d"],
                                                   ["LANG_ENCHANT_UNREACHABLE_LEVEL", "Needs %d %s"],
                                                   ["LANG_ITEM_ENCHANT", "%s %s"]]})");
    store.Select(LANGUAGE_ENGLISH);
    PlayerNS::Entity local;
    GuiManager::Collaborators c = manager.GetCollaborators();
    c.localPlayer = [&local] { return &local; };
    manager.Bind(c);
    items.AddUI(ItemWindows::ENCHANTING, 2);
    items.slots[ItemWindows::ENCHANTING][0] = FakeCellContainer::Stack(KvTest::TestItems::GEM, 1);
    // In the world: the menu page is gone.
    manager.mainMenu->Close();
    Frame();
    manager.OpenWindow(ItemWindows::ENCHANTING);
    Frame();
    GuiBase& table = *manager.enchanting;
    ASSERT_TRUE(table.shown);
    EXPECT_EQ(items.opened.back(), ItemWindows::ENCHANTING);
    EXPECT_EQ(table.width, 286);
    EXPECT_EQ(table.height, 164);
    const struct {
        int32_t id, kind, x, y, w, h;
    } controls[] = {
        {331, Control::PICTURE_BOX, 64, -44, 158, 40}, {330, Control::LABEL, 64, -44, 158, 40},
        {333, Control::BUTTON, 16, 12, 80, 80},        {334, Control::BUTTON, 104, 12, 80, 80},
        {335, Control::BUTTON, 192, 12, 80, 80},       {332, Control::CELL, 122, 104, 44, 44},
    };
    for (const auto& k : controls) {
        SCOPED_TRACE(k.id);
        const Control* control = table.Find(k.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, k.kind);
        EXPECT_EQ(control->x, k.x);
        EXPECT_EQ(control->y, k.y);
        EXPECT_EQ(control->width, k.w);
        EXPECT_EQ(control->height, k.h);
    }
    EXPECT_EQ(table.FindAs<Label>(330)->textId, LANG_ENCHANT);
    size_t cells = 0;
    for (const std::unique_ptr<Control>& control : table.controls) cells += control->kind == Control::CELL;
    EXPECT_EQ(cells, 1u) << "the table's item cell only";

    // The cell is the UI's slot 0: the gem is picked from slot 0 of gui 9.
    Cell* item = table.FindAs<Cell>(ItemWindows::ENCHANT_ITEM);
    EXPECT_EQ(item->slotIndex, 0);
    EXPECT_EQ(item->emptyPicture, manager.NamedTexture("hammer"));
    Click(*item);
    ASSERT_EQ(items.clicks.size(), 1u);
    EXPECT_EQ(items.clicks[0].guiId, ItemWindows::ENCHANTING);
    EXPECT_EQ(items.clicks[0].slot, 0);

    Button* offers[ItemWindows::ENCHANT_OFFERS] = {};
    for (int32_t k = 0; k < ItemWindows::ENCHANT_OFFERS; ++k) offers[k] = table.FindAs<Button>(333 + k);
    struct Case {
        int32_t values[9];
        int32_t level, mode;
        const char* texts[3];
        bool asks[3];
    };
    const int32_t sh = sharpness, sm = smite;
    const Case cases[] = {
        // No offers (no single book in the cell).
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 30, 0, {"", "", ""}, {false, false, false}},
        // The server negated what a player of level 5 could not pay.
        {{3, -7, -12, sh, sm, sh, 1, 2, 3},
         5,
         0,
         {"sharpness I\nLevel 3", "smite II\nNeeds 7 %s", "sharpness III\nNeeds 12 %s"},
         {true, false, false}},
        // Levels gained since: the offer opens without waiting for the server.
        {{3, -7, -12, sh, sm, sh, 1, 2, 3},
         7,
         0,
         {"sharpness I\nLevel 3", "smite II\nLevel 7", "sharpness III\nNeeds 12 %s"},
         {true, true, false}},
        // Levels lost since: the offer closes.
        {{3, 7, 12, sh, sm, sh, 1, 2, 3},
         6,
         0,
         {"sharpness I\nLevel 3", "smite II\nNeeds 7 %s", "sharpness III\nNeeds 12 %s"},
         {true, false, false}},
        // Creative mode pays nothing.
        {{3, -7, -12, sh, sm, sh, 1, 2, 3},
         0,
         1,
         {"sharpness I\nLevel 3", "smite II\nLevel 7", "sharpness III\nLevel 12"},
         {true, true, true}},
        // A server that does not tell the enchantments: the cost alone.
        {{3, 0, 0, 0, 0, 0, 0, 0, 0}, 30, 0, {"Level 3", "", ""}, {true, false, false}},
        // A value no offer has shows nothing.
        {{INT32_MIN, 0, 0, sh, 0, 0, 1, 0, 0}, 30, 0, {"", "", ""}, {false, false, false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.values[1] * 100 + k.level * 10 + k.mode);
        for (int32_t i = 0; i < 9; ++i) items.values[{ItemWindows::ENCHANTING, i}] = k.values[i];
        local.expLevel = k.level;
        local.gameMode = k.mode;
        items.actions.clear();
        Frame();
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(offers[i]->text.Str(), k.texts[i]) << i;
            EXPECT_EQ(offers[i]->enabled, k.asks[i]) << i;
            Click(*offers[i]);
        }
        std::vector<FakeCellContainer::Click> expected;
        for (int32_t i = 0; i < 3; ++i)
            if (k.asks[i]) expected.push_back({ItemWindows::ENCHANTING, ItemWindows::ENCHANT_ACTION, i, 0});
        EXPECT_EQ(items.actions, expected);
    }
    // The window closes with the others and tells the container.
    manager.ToggleBackpack();
    Frame();
    EXPECT_FALSE(table.shown);
    EXPECT_NE(std::find(items.closed.begin(), items.closed.end(), ItemWindows::ENCHANTING), items.closed.end());
    RootRegistry(ModKind::ENCHANTMENT).Clear();
}

// The item a tooltip names: the visible cell under the pointer with an item, in the topmost shown
// window there; the hot bar only while a window is open; nothing while the cursor holds a stack
// or over a window's bare background.
TEST_F(ItemWindowsTest, TheTooltipNamesTheItemOfTheCellUnderThePointer)
{
    items.slots[1][0] = FakeCellContainer::Stack(KvTest::TestItems::GEM, 3);
    items.slots[2][0] = FakeCellContainer::Stack(KvTest::TestItems::SWORD, 1);
    items.slots[10].assign(30, SlotItemView());
    items.slots[10][4] = FakeCellContainer::Stack(KvTest::TestItems::APPLE, 2);
    manager.mainMenu->Close();
    manager.hotBar->Open();
    Frame();
    Cell* hotBarCell = manager.hotBar->FindAs<Cell>(1);
    PointAt(*hotBarCell);
    EXPECT_EQ(manager.HoveredItemCell(), nullptr) << "the hot bar alone names nothing";

    manager.OpenWindow(ItemWindows::CHEST);
    Frame();
    ASSERT_TRUE(manager.chest->shown);
    const Cell* chestCell = nullptr;
    for (const std::unique_ptr<Control>& c : manager.chest->controls)
        if (c->kind == Control::CELL && static_cast<const Cell&>(*c).slotIndex == 4)
            chestCell = static_cast<const Cell*>(c.get());
    ASSERT_NE(chestCell, nullptr);
    const struct {
        const char* what;
        const Control* at;
        const Cell* named;
    } cases[] = {
        {"a backpack cell with an item", BackpackCell(0), BackpackCell(0)},
        {"an empty backpack cell", BackpackCell(1), nullptr},
        {"the hot bar under an open window", hotBarCell, hotBarCell},
        {"a chest cell", chestCell, chestCell},
        {"the backpack's title, no cell", manager.backpack->Find(ItemWindows::BACKPACK_TITLE), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.at, nullptr);
        PointAt(*c.at);
        EXPECT_EQ(manager.HoveredItemCell(), c.named);
    }
    // A stack on the cursor: no tooltip over it.
    PointAt(*BackpackCell(0));
    items.held = FakeCellContainer::Stack(KvTest::TestItems::DIRT, 1);
    EXPECT_EQ(manager.HoveredItemCell(), nullptr);
}

// F1's toggle hides the game's interface: the hot bar (but not while a window makes it part of
// that window), the advancement notices and the notice lines; the windows the player opens stay.
TEST_F(ItemWindowsTest, TheToggleHidesTheInterfaceButNotTheOpenWindows)
{
    manager.mainMenu->Close();
    manager.hotBar->Open();
    manager.advancementNotices->Open();
    Frame();
    std::map<const GuiBase*, int> drawn;
    for (GuiBase* form : {manager.hotBar.get(), manager.advancementNotices.get(), manager.backpack.get()})
        form->onDraw = [&drawn](const std::shared_ptr<GuiBase>& f) { ++drawn[f.get()]; };
    const auto draws = [&] {
        drawn.clear();
        manager.DrawForms();
        return std::vector<int>{drawn[manager.hotBar.get()], drawn[manager.advancementNotices.get()],
                                drawn[manager.backpack.get()]};
    };
    EXPECT_EQ(draws(), (std::vector<int>{1, 1, 0}));
    manager.guiToggle = false;
    EXPECT_EQ(draws(), (std::vector<int>{0, 0, 0}));
    manager.ToggleBackpack();
    EXPECT_EQ(draws(), (std::vector<int>{1, 0, 1})) << "the hot bar belongs to the open backpack";
    manager.guiToggle = true;
    EXPECT_EQ(draws(), (std::vector<int>{1, 1, 1}));
}

// A tooltip stands right of and below the pointer, left of it at the screen's right edge and
// above it at the bottom edge, so that it never covers the item it names.
TEST(ItemTooltipPlace, RightOfThePointerUnlessTheEdgeCutsIt)
{
    const struct {
        int32_t px, py, w, h;
        int32_t x, y;
    } cases[] = {
        {100, 100, 200, 60, 116, 116},
        {900, 100, 200, 60, 684, 116},   // 916 + 200 + 8 > 1080: left of the pointer
        {100, 500, 200, 60, 116, 424},   // 516 + 60 + 8 > 540: above the pointer, 500 - 16 - 60
        {10, 10, 2000, 1000, 8, 8},      // larger than the screen: at its top-left margin
    };
    for (const auto& c : cases) {
        int32_t x = 0, y = 0;
        GuiManager::PlaceItemTooltip(c.px, c.py, c.w, c.h, 1080, 540, x, y);
        EXPECT_EQ(x, c.x) << c.px << "," << c.py;
        EXPECT_EQ(y, c.y) << c.px << "," << c.py;
    }
}

// The tooltip's lines: the item's name, the stack's enchantments (or the item's own for an item
// shown without a stack), and what it does, each in the current language.
TEST(ItemTextsTest, TooltipLinesNameTheItemItsEnchantmentsAndWhatItDoes)
{
    KvTest::TestItems testItems;
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetModList(nullptr);
    store.ClearFiles();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_ITEM_ENCHANT", "%s %s"],
                                                   ["LANG_ITEM_DURABLE", "Durability %d/%d"]]})");
    store.Select(LANGUAGE_ENGLISH);
    std::shared_ptr<ItemStack> sword = testItems.Stack(KvTest::TestItems::SWORD, 1);
    sword->SetDurable(24.5);
    Kelvane::ArrayList<EnchantmentNS::Entity> list;
    list.Add({KvTest::TestItems::UNBREAKING, 3});
    sword->SetEnchantments(list);
    const struct {
        const char* what;
        SlotItemView view;
        std::vector<std::string> lines;
    } cases[] = {
        {"a material", {KvTest::TestItems::GEM, 5, false, 0.0, nullptr}, {"gem"}},
        {"a worn, enchanted tool", {KvTest::TestItems::SWORD, 1, true, 24.5, sword},
         {"sword", "#Hunbreaking III", "#GDurability 25/100"}},
        {"a tool shown without a stack: whole, with the item's own enchantment",
         {KvTest::TestItems::PICK, 1, false, 0.0, nullptr},
         {"pick", "#Hsharp I", "#GDurability 50/50"}},
        {"nothing", {}, {}},
        {"an id without a record", {99, 1, false, 0.0, nullptr}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ItemTexts::TooltipLines(c.view), c.lines);
    }
    EXPECT_EQ(ItemTexts::TooltipText({"gem", "#Gshiny"}), "#Agem\n#Gshiny");
    store.ClearFiles();
    store.Reset();
}

// Enchantment levels read as Roman numerals up to ten and in digits beyond.
TEST(ItemTextsTest, LevelsReadAsRomanNumeralsUpToTen)
{
    const struct {
        int32_t level;
        const char* text;
    } cases[] = {{1, "I"}, {4, "IV"}, {9, "IX"}, {10, "X"}, {11, "11"}, {0, "0"}, {-2, "-2"}, {255, "255"}};
    for (const auto& c : cases) EXPECT_EQ(ItemTexts::LevelNumeral(c.level), c.text) << c.level;
}

// The own grid's button puts the GUI into lookup mode: the next cell click moves nothing and opens
// the item browser and the recipe lookup on what makes the item; for an item with no recipes the
// lookup opens all the same and says so, as it does for such an item clicked inside it.
TEST_F(ItemWindowsTest, TheGridsButtonLooksTheNextClickedItemUp)
{
    KvTest::TestItems testItems;
    Mod mod;
    for (NameIdMapper& registry : mod.registries) {
        registry.SetBase(true);
        registry.SetPrefix("base:");
    }
    FillSearchActionTable();
    RecipeStore recipes;
    recipes.RegisterConfigName(mod, "Smelt");
    recipes.ReadConfig(mod, "Smelt", Kelvane::Json::Load(R"({"sourceGroups": [{"slotCount": 1, "searchAction": "SA_FIX"}],
                                                             "resultSlotCount": 1})"));
    recipes.ReadRecipe(Kelvane::Json::Load(R"({"config": "Smelt", "pattern": ["D"], "elements": [["D", "dirt"]],
                                               "results": [{"id": "gem"}]})"));
    manager.Lookup().SetKinds(0, 1, 0);
    items.AddUI(LookupWindows::BROWSER, 10);
    items.AddUI(LookupWindows::LOOKUP, 100);
    items.open[LookupWindows::BROWSER] = items.open[LookupWindows::LOOKUP] = false;
    items.slots[2][0] = FakeCellContainer::Stack(KvTest::TestItems::GEM, 3);
    items.slots[2][1] = FakeCellContainer::Stack(KvTest::TestItems::SWORD, 1);
    manager.ToggleBackpack();
    Frame();
    Control* button = manager.ownCrafting->Find(ItemWindows::LOOKUP_BUTTON);
    ASSERT_NE(button, nullptr);

    Click(*button);
    Click(*BackpackCell(0));
    EXPECT_FALSE(manager.Context().itemLookup);
    EXPECT_TRUE(items.clicks.empty()) << "the gem stays where it is";
    EXPECT_EQ(items.held.itemId, 0);
    EXPECT_TRUE(manager.recipeLookup->shown);
    EXPECT_TRUE(manager.itemBrowser->shown);
    EXPECT_FALSE(manager.backpack->shown);
    EXPECT_EQ(manager.Lookup().current.item, KvTest::TestItems::GEM);
    // The page shows the recipe: dirt in, a gem out, the searched gem in the header.
    EXPECT_EQ(items.slots[13][0].itemId, KvTest::TestItems::DIRT);
    EXPECT_EQ(items.slots[13][1].itemId, KvTest::TestItems::GEM);
    EXPECT_EQ(items.slots[13][99].itemId, KvTest::TestItems::GEM);
    EXPECT_TRUE(manager.recipeLookup->FindAs<Button>(LookupWindows::FIRST_KIND_TAB)->visible);
    EXPECT_FALSE(manager.recipeLookup->FindAs<Button>(LookupWindows::FIRST_KIND_TAB + 1)->visible);
    // A click on the dirt inside the lookup looks it up in turn: nothing makes dirt, so the gem's
    // search stays, and the page says so over the dirt's name.
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_RECIPE_NONE_MAKES", "No recipe makes %s."]]})");
    store.Select(LANGUAGE_ENGLISH);
    Click(*manager.recipeLookup->FindAs<Cell>(LookupWindows::FIRST_RECIPE_CELL));
    EXPECT_EQ(manager.Lookup().current.item, KvTest::TestItems::GEM);
    EXPECT_TRUE(manager.Lookup().history.empty());
    EXPECT_EQ(manager.Lookup().unmatched.item, KvTest::TestItems::DIRT);
    EXPECT_EQ(items.slots[13][99].itemId, KvTest::TestItems::DIRT);
    EXPECT_FALSE(manager.recipeLookup->FindAs<Cell>(LookupWindows::FIRST_RECIPE_CELL)->visible);
    EXPECT_FALSE(manager.recipeLookup->FindAs<Button>(LookupWindows::FIRST_KIND_TAB)->visible);
    const Label* hint = manager.recipeLookup->FindAs<Label>(LookupWindows::HINT);
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->visible);
    EXPECT_EQ(hint->text.Str(), "No recipe makes " + store.Get(LangTable::ITEM_NAME, KvTest::TestItems::DIRT).Str() + ".");

    // From the grid's button, an item nothing makes opens the lookup all the same to say so.
    manager.CloseAllWindows(true);
    for (GuiBase* form : {manager.backpack.get(), manager.equipment.get(), manager.ownCrafting.get()}) form->Open();
    Frame();
    Click(*button);
    ASSERT_TRUE(manager.Context().itemLookup);
    Click(*BackpackCell(1));
    EXPECT_FALSE(manager.Context().itemLookup);
    EXPECT_TRUE(items.clicks.empty()) << "the sword stays where it is";
    EXPECT_TRUE(manager.recipeLookup->shown);
    EXPECT_EQ(manager.Lookup().unmatched.item, KvTest::TestItems::SWORD);
    EXPECT_EQ(items.slots[13][99].itemId, KvTest::TestItems::SWORD);
}

// Give mode only for a creative player: a cell click then asks the chat for the item; in search
// mode the same click sends nothing.
TEST_F(ItemWindowsTest, TheBrowserGivesOnlyInCreativeMode)
{
    KvTest::TestItems testItems;
    testItems.registry.groupItems.resize(2);
    testItems.registry.groupItems[1].allItemIds = {KvTest::TestItems::APPLE, KvTest::TestItems::GEM};
    testItems.registry.rootGroups.resize(1);
    testItems.registry.rootGroups[0].groupIds.Add(1);
    for (int id = 1; id <= testItems.registry.ItemCount(); ++id) testItems.registry.rows[static_cast<size_t>(id)].enabled = true;
    items.AddUI(LookupWindows::BROWSER, 10);
    for (int id = 1; id < 10; ++id) items.slots[LookupWindows::BROWSER][static_cast<size_t>(id)] = FakeCellContainer::Stack(id, 1);
    PlayerNS::Entity local;
    std::vector<std::string> chat;
    GuiManager::Collaborators c = manager.GetCollaborators();
    c.localPlayer = [&local] { return &local; };
    c.sendChat = [&chat](const std::string& line) { chat.push_back(line); };
    manager.Bind(c);
    manager.Browser() = ItemBrowser();
    manager.itemBrowser->Open();
    manager.Layout();
    Frame();
    ASSERT_TRUE(manager.itemBrowser->shown);
    EXPECT_EQ(manager.itemBrowser->x, width - LookupWindows::BROWSER_WIDTH);
    // From under the status bars at the top right to the screen's bottom.
    EXPECT_EQ(manager.itemBrowser->y, GuiManager::STATUS_BARS_BOTTOM);
    EXPECT_EQ(manager.itemBrowser->y + manager.itemBrowser->height, height);
    Cell* first = manager.itemBrowser->FindAs<Cell>(LookupWindows::FIRST_CELL);
    ASSERT_TRUE(first && first->visible);
    EXPECT_EQ(first->slotIndex, KvTest::TestItems::APPLE);
    EXPECT_FALSE(manager.itemBrowser->FindAs<Cell>(LookupWindows::FIRST_CELL + 2)->visible);
    Button* mode = manager.itemBrowser->FindAs<Button>(LookupWindows::MODE);
    // The give command takes the player first, so the line names the local player (quoted when
    // the name holds a space, as a completed name is).
    struct Case {
        int32_t gameMode;
        const char* name;
        bool give;
        const char* player;
    };
    const Case cases[] = {{0, "Ann", false, nullptr}, {1, "Ann", true, "Ann"}, {1, "Ann Lee", true, "\"Ann Lee\""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.gameMode) + " " + k.name);
        chat.clear();
        manager.Browser().giveMode = false;
        local.gameMode = k.gameMode;
        local.account.name = Kelvane::IString(k.name);
        mode->Raise(GuiEvent::CLICK);
        EXPECT_EQ(manager.Browser().giveMode, k.give);
        EXPECT_EQ(mode->textId, k.give ? LANG_NEIMODE_GOD : LANG_NEIMODE_SEARCH);
        Click(*first);
        ASSERT_EQ(chat.size(), k.player ? 1u : 0u);
        if (k.player) {
            EXPECT_EQ(chat[0],
                      std::string("/give ") + k.player + " " + RootRegistry(ModKind::ITEM).GetName(KvTest::TestItems::APPLE));
        }
    }
}

// Typing in the browser's box searches every category (no tab checked) and keeps the items whose
// names hold the whole text; a tab chosen then narrows the search to it; emptying the box lists
// the first category again.
TEST_F(ItemWindowsTest, TypingInTheBrowsersBoxSearchesEveryCategory)
{
    KvTest::TestItems testItems;
    LanguageStore& store = LanguageStore::GetInstance();
    // Without mods' language files the items are named by their registered names.
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_SEARCH_PAGE", "%d / %d"]]})");
    store.Select(LANGUAGE_ENGLISH);
    testItems.registry.groupItems.resize(3);
    testItems.registry.groupItems[1].allItemIds = {KvTest::TestItems::APPLE, KvTest::TestItems::GEM, KvTest::TestItems::STONE};
    testItems.registry.groupItems[2].allItemIds = {KvTest::TestItems::DIRT};
    testItems.registry.rootGroups.resize(2);
    testItems.registry.rootGroups[0].groupIds.Add(1);
    testItems.registry.rootGroups[1].groupIds.Add(2);
    for (int id = 1; id <= testItems.registry.ItemCount(); ++id) testItems.registry.rows[static_cast<size_t>(id)].enabled = true;
    manager.Destroy();
    manager.Reset();
    GuiManager::Collaborators c = manager.GetCollaborators();
    manager.Bind(c);
    manager.Build(); // the category tabs come from the loaded item groups
    manager.SetItemContainer(&items);
    items.AddUI(LookupWindows::BROWSER, 10);
    for (int id = 1; id < 10; ++id) items.slots[LookupWindows::BROWSER][static_cast<size_t>(id)] = FakeCellContainer::Stack(id, 1);
    manager.itemBrowser->Open();
    Frame();
    // The second category: only the dirt.
    Button* second = manager.itemBrowser->FindAs<Button>(LookupWindows::FIRST_TAB + 1);
    ASSERT_NE(second, nullptr);
    second->SetRadioChecked(true, true);
    EXPECT_EQ(manager.Browser().category, 1);
    EXPECT_EQ(manager.Browser().list, (std::vector<int32_t>{KvTest::TestItems::DIRT}));
    EditBox* box = manager.itemBrowser->FindAs<EditBox>(LookupWindows::SEARCH_BOX);
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* text;
        std::vector<int32_t> list;
    };
    const Case cases[] = {
        {"e", {KvTest::TestItems::APPLE, KvTest::TestItems::GEM, KvTest::TestItems::STONE}},
        {"PPLE", {KvTest::TestItems::APPLE}},
        {"ton", {KvTest::TestItems::STONE}},
        {"gma", {}}, // its letters, not the whole text
        {"dirt", {KvTest::TestItems::DIRT}}, // the second category's item, found from the first's
        {"t", {KvTest::TestItems::STONE, KvTest::TestItems::DIRT}},
        {"", {KvTest::TestItems::APPLE, KvTest::TestItems::GEM, KvTest::TestItems::STONE}},
    };
    Button* first = manager.itemBrowser->FindAs<Button>(LookupWindows::FIRST_TAB);
    ASSERT_NE(first, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        box->text = Kelvane::IString(k.text);
        box->Raise(GuiEvent::TOGGLE);
        const bool searching = k.text[0] != 0;
        EXPECT_EQ(manager.Browser().category, searching ? ItemBrowser::ALL : 0);
        EXPECT_EQ(first->checked, !searching);
        EXPECT_FALSE(second->checked);
        EXPECT_EQ(manager.Browser().list, k.list);
        // The cells show the found items.
        const Cell* cell = manager.itemBrowser->FindAs<Cell>(LookupWindows::FIRST_CELL);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->visible, !k.list.empty());
        if (!k.list.empty()) {
            EXPECT_EQ(cell->slotIndex, k.list[0]);
        }
    }
    // A tab chosen while the box holds text: the search within that tab.
    box->text = Kelvane::IString("t");
    box->Raise(GuiEvent::TOGGLE);
    second->SetRadioChecked(true, true);
    EXPECT_EQ(manager.Browser().category, 1);
    EXPECT_EQ(manager.Browser().list, (std::vector<int32_t>{KvTest::TestItems::DIRT}));
    first->SetRadioChecked(true, true);
    EXPECT_EQ(manager.Browser().list, (std::vector<int32_t>{KvTest::TestItems::STONE}));
}

// Ten stones on the cursor, a left press on a backpack cell, the pointer over two more, the
// release: one split of three each, one stone left on the cursor.
TEST_F(ItemWindowsTest, ADragIsAppliedAsOneSplitWhenTheButtonIsReleased)
{
    manager.ToggleBackpack();
    Frame();
    items.held = FakeCellContainer::Stack(7, 10);
    PointAt(*BackpackCell(0));
    input.leftDown = input.leftHeld = true;
    Frame();
    for (int32_t slot : {1, 2}) {
        PointAt(*BackpackCell(slot));
        input.leftHeld = true;
        Frame();
    }
    EXPECT_TRUE(items.splits.empty());
    input.leftHeld = false;
    input.leftUp = true;
    Frame();
    ASSERT_EQ(items.splits.size(), 1u);
    EXPECT_EQ(items.splits[0].guiId, 2);
    EXPECT_EQ(items.splits[0].total, 9);
    EXPECT_EQ(items.splits[0].list, (CellContainer::SplitList{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(items.held.count, 1);
    EXPECT_EQ(manager.Context().drag.mode, CellDrag::NONE);
    EXPECT_FALSE(BackpackCell(0)->dragMarked);
    // A press and its release in one update put the stack down, too.
    PointAt(*BackpackCell(5));
    input.leftDown = input.leftHeld = input.leftUp = true;
    Frame();
    ASSERT_EQ(items.splits.size(), 2u);
    EXPECT_EQ(items.splits[1].list, (CellContainer::SplitList{{5, 1}}));
    EXPECT_TRUE(items.held.Empty());
}

// The trash tip's face holds its text, whatever the language makes of it: wrapped at the face's
// width (8 pixels in from each side, as Draw lays it out), its lines fit the face's height.
TEST_F(ItemWindowsTest, TheTrashTipsFaceHoldsItsText)
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_TRASH_TIP", "Drop items here to destroy them"]]})");
    store.SetBaseFile(LANGUAGE_CHINESE, R"({"ui": [["LANG_TRASH_TIP", "把物品放在这里就会销毁"]]})");
    config.knowTrash = false;
    for (const int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
        SCOPED_TRACE(language);
        store.Select(language);
        manager.ToggleBackpack();
        Frame();
        const Button* tip = manager.backpack->FindAs<Button>(ItemWindows::TRASH_TIP);
        ASSERT_TRUE(tip && tip->visible);
        ASSERT_TRUE(tip->wrap);
        const Kelvane::IString& text = tip->ShownText();
        renderer.Layout(0, 0, text.c_str(), static_cast<int>(text.Str().size()), tip->width - 16, tip->height,
                        tip->textAlignment, tip->textScale, 1, 0, true);
        EXPECT_LE(renderer.GetLayout().placedWidth, tip->width - 16);
        EXPECT_LE(renderer.GetLayout().placedHeight, tip->height);
        EXPECT_GE(renderer.GetLayout().placedHeight, 2 * static_cast<int32_t>(TextRenderer::LINE_HEIGHT * tip->textScale) - 1)
            << "the English text takes two lines, the Chinese one too";
        manager.ToggleBackpack();
        Frame();
    }
}

TEST_F(ItemWindowsTest, TheChestButtonsAskForTheirActionsAndTheTrashTipGoesOnce)
{
    manager.OpenWindow(ItemWindows::CHEST);
    Frame();
    for (int32_t id : {0, 1, 2, 3}) Click(*manager.chest->Find(id));
    ASSERT_EQ(items.actions.size(), 4u);
    const int32_t expected[4] = {3, 1, 2, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items.actions[i].guiId, ItemWindows::CHEST);
        EXPECT_EQ(items.actions[i].slot, expected[i]) << i;
    }
    Control* tip = manager.backpack->Find(ItemWindows::TRASH_TIP);
    ASSERT_TRUE(tip && tip->visible);
    config.knowTrash = false;
    Click(*tip);
    EXPECT_TRUE(config.knowTrash);
    EXPECT_FALSE(tip->visible);
}

// The backpack's title row shows the local player's level and hunger as the sync leaves them,
// following a change while the window shows; nothing without a local player. The pointer on the
// level tells the experience toward the next level (level L costs 2L + 7), on the hunger the food
// out of 100. Each text fits its label, in both languages, and the labels keep clear of the title
// and the sort button.
TEST_F(ItemWindowsTest, TheBackpackShowsTheLocalPlayersLevelAndHunger)
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_INVENTORY", "Inventory"], ["LANG_INVENTORY_EXP", "Level %d"],
                                                   ["LANG_INVENTORY_HUNGER", "Hunger %d"],
                                                   ["LANG_EXP_FORMAT", "Experience %d/%d"],
                                                   ["LANG_HUNGER_FORMAT", "Food %d/%d"]]})");
    store.SetBaseFile(LANGUAGE_CHINESE, R"({"ui": [["LANG_INVENTORY", "背包"], ["LANG_INVENTORY_EXP", "等级 %d"],
                                                   ["LANG_INVENTORY_HUNGER", "饥饿 %d"]]})");
    store.Select(LANGUAGE_ENGLISH);
    manager.ToggleBackpack();
    Frame();
    const Label* level = manager.backpack->FindAs<Label>(ItemWindows::BACKPACK_LEVEL);
    const Label* hunger = manager.backpack->FindAs<Label>(ItemWindows::BACKPACK_HUNGER);
    const Label* title = manager.backpack->FindAs<Label>(ItemWindows::BACKPACK_TITLE);
    const Control* sort = manager.backpack->Find(ItemWindows::BACKPACK_SORT);
    ASSERT_TRUE(level && hunger && title && sort);
    EXPECT_EQ(level->ShownText().Str(), "");
    EXPECT_EQ(hunger->ShownText().Str(), "");
    PointAt(*level);
    Frame();
    EXPECT_EQ(manager.HoveredHint(), nullptr);

    PlayerNS::Entity local;
    GuiManager::Collaborators c = manager.GetCollaborators();
    c.localPlayer = [&local] { return &local; };
    manager.Bind(c);
    struct Case {
        int32_t level, remain, hunger;
        const char *levelText, *hungerText, *expHint, *foodHint;
    };
    const Case cases[] = {
        {0, 0, 0, "Level 0", "Hunger 0", "Experience 0/7", "Food 0/100"},
        {3, 5, 70, "Level 3", "Hunger 70", "Experience 5/13", "Food 70/100"},
        {1000, 1999, 100, "Level 1000", "Hunger 100", "Experience 1999/2007", "Food 100/100"},
        // A level a script set past reason: the threshold stays a number.
        {INT32_MAX, 0, 0, "Level 2147483647", "Hunger 0", "Experience 0/2147483647", "Food 0/100"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.levelText);
        local.expLevel = k.level;
        local.remainExp = k.remain;
        local.hunger = k.hunger;
        Frame();
        EXPECT_EQ(level->ShownText().Str(), k.levelText);
        EXPECT_EQ(hunger->ShownText().Str(), k.hungerText);
        EXPECT_EQ(level->hint.Str(), k.expHint);
        EXPECT_EQ(hunger->hint.Str(), k.foodHint);
    }
    // The hint shows for the label under the pointer, and not while the cursor holds a stack.
    PointAt(*level);
    Frame();
    EXPECT_EQ(manager.HoveredHint(), level);
    PointAt(*hunger);
    Frame();
    EXPECT_EQ(manager.HoveredHint(), hunger);
    items.held = FakeCellContainer::Stack(KvTest::TestItems::GEM, 1);
    Frame();
    EXPECT_EQ(manager.HoveredHint(), nullptr);
    items.held = {};
    PointAt(*title);
    Frame();
    EXPECT_EQ(manager.HoveredHint(), nullptr);
    local.expLevel = 1000;

    const auto placedWidth = [this](const Label& label) {
        const Kelvane::IString& text = label.ShownText();
        renderer.Layout(0, 0, text.c_str(), static_cast<int>(text.Str().size()), 10000, label.height,
                        label.textAlignment, label.textScale, 1, 0, false);
        return renderer.GetLayout().placedWidth;
    };
    for (const int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
        SCOPED_TRACE(language);
        store.Select(language);
        Frame();
        EXPECT_NE(level->ShownText().Str().find("1000"), std::string::npos);
        EXPECT_LE(title->x + placedWidth(*title), level->x);
        EXPECT_LE(level->x + placedWidth(*level), hunger->x);
        EXPECT_LE(hunger->x + placedWidth(*hunger), sort->x);
    }
}

// The pointer on the health bar at the screen's top right tells the local player's health in
// numbers, as the sync leaves it; off the bar, with the interface hidden or without a local
// player it tells nothing.
TEST_F(ItemWindowsTest, TheHealthBarTellsTheHealthUnderThePointer)
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_HEALTH_FORMAT", "Health %d/%d"]]})");
    store.Select(LANGUAGE_ENGLISH);
    const int32_t left = width - GuiManager::HEALTH_BAR_MARGIN - GuiManager::HEALTH_BAR_WIDTH;
    const int32_t top = GuiManager::HEALTH_BAR_MARGIN, bottom = top + GuiManager::HEALTH_BAR_HEIGHT;
    input.pointerX = left + 10;
    input.pointerY = top + 5;
    EXPECT_EQ(manager.StatusHint(), "");

    PlayerNS::Entity local;
    local.health = 37;
    local.maxHealth = 120;
    GuiManager::Collaborators c = manager.GetCollaborators();
    c.localPlayer = [&local] { return &local; };
    manager.Bind(c);
    struct Case {
        int32_t x, y;
        bool tells;
    };
    const Case cases[] = {
        {left, top, true},
        {width - GuiManager::HEALTH_BAR_MARGIN - 1, bottom - 1, true},
        {left - 1, top + 5, false},
        {width - GuiManager::HEALTH_BAR_MARGIN, top + 5, false},
        {left + 10, top - 1, false},
        {left + 10, bottom, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x * 1000 + k.y);
        input.pointerX = k.x;
        input.pointerY = k.y;
        EXPECT_EQ(manager.StatusHint(), k.tells ? "Health 37/120" : "");
    }
    input.pointerX = left + 10;
    input.pointerY = top + 5;
    local.health = 120;
    EXPECT_EQ(manager.StatusHint(), "Health 120/120");
    manager.guiToggle = false;
    EXPECT_EQ(manager.StatusHint(), "");
    manager.guiToggle = true;
}

// The backpack's sort button asks the connection for server-bound 32, one request a click; without
// a connection it asks nothing.
TEST_F(ItemWindowsTest, TheBackpackSortButtonAsksTheServerToSort)
{
    int sorts = 0;
    GuiManager::Collaborators c = manager.GetCollaborators();
    c.sendSortBackpack = [&sorts] { ++sorts; };
    manager.Bind(c);
    manager.ToggleBackpack();
    Frame();
    Button* sort = manager.backpack->FindAs<Button>(ItemWindows::BACKPACK_SORT);
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->iconTexture, manager.NamedTexture("sort"));
    Click(*sort);
    Click(*sort);
    EXPECT_EQ(sorts, 2);
    c.sendSortBackpack = nullptr;
    manager.Bind(c);
    Click(*sort);
    EXPECT_EQ(sorts, 2);
    EXPECT_TRUE(items.actions.empty()) << "a sort is no UI action";
}

} // namespace
