// The list page that the account list and the world list share, driven by clicks through the form
// pass: delete mode ends on every way back into the list and shows one back button at a time;
// texts too wide for their buttons lose the end of the name.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "content/langkeys.h"
#include "game/gui/menufixture.h"
#include "gui/accountscreens.h"
#include "gui/listpage.h"
#include "gui/worldscreens.h"
#include "players/account.h"
#include "render/textrenderer.h"
#include "world/worldlist.h"

namespace fs = std::filesystem;

namespace {

class ListPageTest : public KvTest::MenuFixture {
protected:
    // What a case needs to know of one of the two lists.
    struct Kind {
        const char* what;
        std::shared_ptr<GuiBase> GuiManager::*list;
        std::shared_ptr<GuiBase> GuiManager::*create;
        std::shared_ptr<GuiBase> GuiManager::*dialog;
        ListPage::Ids ids;
        int32_t createName, createConfirm, createBack;
        int32_t selectTitle;
        bool MenuState::*deleteMode;
        std::function<void(const std::string&)> make;
        std::function<void()> clear;
    };

    std::vector<Kind> Kinds()
    {
        using A = AccountScreens;
        using W = WorldScreens;
        return {
            {"accounts", &GuiManager::accountList, &GuiManager::createCharacter, &GuiManager::deleteAccountDialog,
             {A::LIST_TITLE, A::LIST_DELETE, A::LIST_PREVIOUS, A::LIST_NEXT, A::LIST_BACK, A::LIST_CREATE,
              A::LIST_FIRST_ENTRY},
             A::CREATE_NAME, A::CREATE_CONFIRM, A::CREATE_BACK, LANG_SELECT_PLAYER, &MenuState::accountDeleteMode,
             [](const std::string& name) {
                 Account account;
                 account.name = Kelvane::IString(name);
                 ASSERT_TRUE(AccountUtils::Save(account));
             },
             [this] { fs::remove_all(data / "accounts"); }},
            {"worlds", &GuiManager::worldList, &GuiManager::createWorldDialog, &GuiManager::deleteWorldDialog,
             {W::LIST_TITLE, W::LIST_DELETE, W::LIST_PREVIOUS, W::LIST_NEXT, W::LIST_BACK, W::LIST_CREATE,
              W::LIST_FIRST_ENTRY},
             W::CREATE_NAME, W::CREATE_CONFIRM, W::CREATE_BACK, LANG_SELECT_MAP, &MenuState::worldDeleteMode,
             [](const std::string& name) {
                 ASSERT_EQ(WorldNS::CreateWorld(name, 1, 0), WorldNS::CreateWorldResult::CREATED);
             },
             [this] { fs::remove_all(data / "worlds"); }},
        };
    }

    // The visible buttons of the form that read "back".
    int BackButtons(const GuiBase& form)
    {
        int n = 0;
        for (const auto& control : form.controls)
            if (const auto* button = dynamic_cast<const Button*>(control.get()))
                if (button->visible && button->textId == LANG_BACK) ++n;
        return n;
    }
};

} // namespace

// Delete mode starts with the toggle and ends on every way into the list: back from the create
// page, after creating an entry, after the menus were left and entered again, after a cancelled
// and after a confirmed delete. In delete mode the toggle reads cancel beside the one back button;
// afterwards the title asks to choose, the toggle reads delete, one back button shows, and
// choosing one's own entry goes on instead of asking to delete it.
TEST_F(ListPageTest, DeleteModeEndsOnEveryWayIntoTheList)
{
    using Way = std::function<void(const Kind&)>;
    const struct {
        const char* way;
        Way go;
    } ways[] = {
        {"back from the create page",
         [this](const Kind& k) {
             Click(*(manager.*k.list), k.ids.create);
             Click(*(manager.*k.create), k.createBack);
         }},
        {"after creating an entry",
         [this](const Kind& k) {
             Click(*(manager.*k.list), k.ids.create);
             Type(*(manager.*k.create), k.createName, "Newcomer");
             Click(*(manager.*k.create), k.createConfirm);
         }},
        {"the menus left and entered again",
         [this](const Kind& k) {
             manager.ShowFirstPage();
             Frame();
             Show(manager.*k.list);
         }},
        {"a cancelled delete",
         [this](const Kind& k) {
             Click(*(manager.*k.list), k.ids.firstEntry);
             ASSERT_EQ(Shown(), std::vector<GuiBase*>{(manager.*k.dialog).get()});
             Click(*(manager.*k.dialog), FormParts::DELETE_BACK);
         }},
        {"a confirmed delete",
         [this](const Kind& k) {
             Click(*(manager.*k.list), k.ids.firstEntry + 2);
             ASSERT_EQ(Shown(), std::vector<GuiBase*>{(manager.*k.dialog).get()});
             Click(*(manager.*k.dialog), FormParts::DELETE_CONFIRM);
         }},
    };
    State().join.playerName = "Ann";
    for (const Kind& kind : Kinds()) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(kind.what) + ", " + way.way);
            kind.clear();
            for (const char* name : {"Ann", "Bob", "Cid"}) kind.make(name);
            hosted.clear();
            Show(manager.*kind.list);
            GuiBase& list = *(manager.*kind.list);
            const Button& toggle = *list.FindAs<Button>(kind.ids.deleteToggle);

            Click(list, kind.ids.deleteToggle);
            ASSERT_TRUE(State().*kind.deleteMode);
            EXPECT_EQ(toggle.textId, LANG_CANCEL) << "the toggle cancels, it is no second back button";
            EXPECT_TRUE(list.Find(kind.ids.back)->visible);
            EXPECT_EQ(BackButtons(list), 1);

            way.go(kind);
            ASSERT_EQ(Shown(), std::vector<GuiBase*>{&list});
            EXPECT_FALSE(State().*kind.deleteMode);
            EXPECT_EQ(list.FindAs<Label>(kind.ids.title)->textId, kind.selectTitle);
            EXPECT_EQ(toggle.textId, LANG_DELETE);
            EXPECT_TRUE(list.Find(kind.ids.back)->visible);
            EXPECT_EQ(BackButtons(list), 1);

            // "Ann" is still first: choosing it goes on.
            ASSERT_EQ(list.FindAs<Button>(kind.ids.firstEntry)->text.Str().substr(0, 3), "Ann");
            Click(list, kind.ids.firstEntry);
            EXPECT_TRUE(Clicked());
            if (&list == manager.accountList.get()) {
                EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.worldList.get()});
                EXPECT_EQ(State().join.playerName, "Ann");
            } else {
                EXPECT_EQ(hosted.size(), 1u);
                EXPECT_TRUE(Shown().empty());
            }
        }
    }
}

// A text too wide for its box keeps as much of the name as fits, then "...", then the rest; a
// name is never cut inside a character. Without a renderer the text stays whole.
TEST(ListPageFitTest, TooWideTextsLoseTheEndOfTheName)
{
    TextRenderer renderer;
    const std::string wo = "\xE6\x88\x91"; // one Chinese character, three bytes
    // At scale 0.5 a byte below 0x80 is 8 pixels wide.
    const struct {
        std::string name, detail;
        int32_t width;
        std::string fitted;
    } cases[] = {
        {"Alpha", " (2 mods)", 200, "Alpha (2 mods)"},
        {"Alpha", " (2 mods)", 14 * 8, "Alpha (2 mods)"},      // exactly fits
        {"Alphabet", " (2 mods)", 16 * 8, "Alph... (2 mods)"}, // one byte over: "..." takes three more
        {"Alphabet", "", 7 * 8, "Alph..."},
        {"Alphabet", " (2 mods)", 8 * 8, "... (2 mods)"},      // not even the detail fits: no name left
        {wo + wo + wo, "", 300, wo + wo + wo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fitted);
        EXPECT_EQ(ListPage::FitText(&renderer, c.name, c.detail, c.width, 0.5f), c.fitted);
    }
    EXPECT_EQ(ListPage::FitText(nullptr, "Alphabet", " (2 mods)", 8, 0.5f), "Alphabet (2 mods)");

    // A long name of multi-byte characters is cut between characters, and what is left fits.
    std::string name;
    for (int i = 0; i < 40; ++i) name += wo;
    const std::string fitted = ListPage::FitText(&renderer, name, " tail", 300, 0.5f);
    ASSERT_GT(fitted.size(), std::string("... tail").size());
    const std::string kept = fitted.substr(0, fitted.size() - std::string("... tail").size());
    EXPECT_EQ(kept.size() % 3, 0u);
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    EXPECT_EQ(fitted.substr(kept.size()), "... tail");
    renderer.Layout(0, 0, fitted.c_str(), static_cast<int>(fitted.size()), 0, 0, 9, 0.5f, 0, 0, false);
    EXPECT_LE(renderer.GetLayout().placedWidth, 300);
    const std::string longer = name.substr(0, kept.size() + 3) + "... tail";
    renderer.Layout(0, 0, longer.c_str(), static_cast<int>(longer.size()), 0, 0, 9, 0.5f, 0, 0, false);
    EXPECT_GT(renderer.GetLayout().placedWidth, 300);
}
