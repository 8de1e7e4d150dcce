// The account list, the delete-account dialog and the character creation against a real GUI
// manager: the refresh from the accounts folder, paging with its page buttons, delete mode, the
// way on to the world list or the server list, the name messages and the skin choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/gui/menufixture.h"
#include "gui/accountscreens.h"
#include "gui/worldscreens.h"
#include "players/account.h"
#include "players/playerskeleton.h"
#include "players/skinregistry.h"
#include "render/boneobject.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/textfill.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"

namespace fs = std::filesystem;
using A = AccountScreens;

namespace {

std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class AccountScreensTest : public KvTest::MenuFixture {
protected:
    void MakeAccount(const std::string& name)
    {
        Account account;
        account.name = Kelvane::IString(name);
        ASSERT_TRUE(AccountUtils::Save(account)) << name;
    }
    fs::path File(const std::string& stem) const { return data / "accounts" / (stem + ".dat"); }
    GuiBase& List() { return *manager.accountList; }
    GuiBase& Create() { return *manager.createCharacter; }
    GuiBase& Delete() { return *manager.deleteAccountDialog; }
    std::vector<std::string> ListedNames()
    {
        std::vector<std::string> names;
        for (const AccountListEntry& e : State().accounts) names.push_back(e.name);
        return names;
    }
    int32_t MessageKey() { return Create().FindAs<Label>(A::CREATE_MESSAGE)->textId; }
    std::vector<int32_t> VisibleSlots() { return Visible(Create(), A::CREATE_FIRST_SKIN, 5); }
    int32_t CheckedSlot()
    {
        for (int32_t id = A::CREATE_FIRST_SKIN; id < A::CREATE_FIRST_SKIN + 5; ++id)
            if (Create().FindAs<Button>(id)->visible && Create().FindAs<Button>(id)->checked) return id;
        return -1;
    }
};

} // namespace

// Five accounts a page; the page buttons show only where there is a page to go to.
TEST_F(AccountScreensTest, PagesShowFiveAccountsAndOnlyUsefulPageButtons)
{
    const struct {
        int accounts;
        std::vector<int> shownPerPage;
    } cases[] = {{0, {0}}, {1, {1}}, {5, {5}}, {6, {5, 1}}, {11, {5, 5, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accounts);
        fs::remove_all(data / "accounts");
        for (int i = 0; i < c.accounts; ++i) MakeAccount("Player" + std::to_string(10 + i));
        State().accountPage = 0;
        Show(manager.accountList);
        ASSERT_EQ(State().accounts.size(), static_cast<size_t>(c.accounts));
        const int pages = static_cast<int>(c.shownPerPage.size());
        for (int page = 0; page < pages; ++page) {
            SCOPED_TRACE(page);
            ASSERT_EQ(State().accountPage, page);
            const int shown = c.shownPerPage[static_cast<size_t>(page)];
            EXPECT_EQ(Visible(List(), A::LIST_FIRST_ENTRY, 5).size(), static_cast<size_t>(shown));
            if (shown > 0) {
                EXPECT_EQ(List().FindAs<Button>(A::LIST_FIRST_ENTRY)->text.Str(),
                          "Player" + std::to_string(10 + 5 * page));
            }
            EXPECT_EQ(List().Find(A::LIST_PREVIOUS)->visible, page > 0);
            EXPECT_EQ(List().Find(A::LIST_NEXT)->visible, page < pages - 1);
            if (page < pages - 1) {
                Click(List(), A::LIST_NEXT);
                EXPECT_TRUE(Clicked());
            }
        }
        if (pages > 1) {
            Click(List(), A::LIST_PREVIOUS);
            EXPECT_EQ(State().accountPage, pages - 2);
        }
    }
}

// Single player leads from the main menu through the account list to the world list with the
// chosen name, multiplayer on to the server list. The community button beside them only clicks.
TEST_F(AccountScreensTest, ChoosingAnAccountLeadsOnAsTheMainMenuChose)
{
    MakeAccount("Ann");
    MakeAccount("Bob");
    ASSERT_TRUE(manager.mainMenu->shown);
    Click(*manager.mainMenu, MainMenuId::SINGLE_PLAYER);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_FALSE(State().join.multiplayer);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(List().FindAs<Label>(A::LIST_TITLE)->textId, LANG_SELECT_PLAYER);
    EXPECT_TRUE(List().Find(A::LIST_FIRST_ENTRY)->enabled);

    Click(List(), A::LIST_FIRST_ENTRY + 1);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(State().join.playerName, "Bob");
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.worldList.get()});

    Click(*manager.worldList, WorldScreens::LIST_BACK);
    Click(List(), A::LIST_BACK);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{manager.mainMenu.get()});

    Click(*manager.mainMenu, MainMenuId::DISCORD);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.mainMenu.get()});

    Click(*manager.mainMenu, MainMenuId::MULTI_PLAYER);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_TRUE(State().join.multiplayer);
    ASSERT_TRUE(List().Find(A::LIST_FIRST_ENTRY)->enabled);
    Click(List(), A::LIST_FIRST_ENTRY);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(State().join.playerName, "Ann");
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.serverList.get()});
}

// Delete mode: the confirmation shows the name in yellow, back keeps the account, delete removes
// its file and backup, and the list comes back on a clamped page, out of delete mode. An account
// is deleted by the file it was read from, whatever name it stores; unreadable files are left out.
TEST_F(AccountScreensTest, DeleteModeConfirmsAndRemovesTheAccountsOwnFile)
{
    for (const char* name : {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay"}) MakeAccount(name);
    MakeAccount("Gus");
    fs::rename(File("Gus"), File("Zed")); // stores "Gus", lives in "Zed.dat"
    fs::remove(fs::path(File("Gus").string() + ".bak"));
    MakeAccount("Gus"); // another account, really in "Gus.dat"
    KvTest::WriteAll(File("Junk"), "not an account");
    KvTest::Logged([&] { Show(manager.accountList); });
    ASSERT_EQ(ListedNames(), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan", "Eve", "Fay", "Gus", "Gus"}));
    ASSERT_EQ(State().accounts[7].file, "Zed");
    fs::remove(File("Junk")); // its read errors would fill the log of every refresh below

    Click(List(), A::LIST_DELETE);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(List().FindAs<Label>(A::LIST_TITLE)->textId, LANG_DELETE_PLAYER);
    EXPECT_EQ(List().FindAs<Button>(A::LIST_DELETE)->textId, LANG_CANCEL);
    EXPECT_EQ(List().FindAs<Button>(A::LIST_DELETE)->iconTexture, -1);
    Click(List(), A::LIST_NEXT);
    Click(List(), A::LIST_FIRST_ENTRY + 2); // the "Gus" in "Zed.dat"
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Delete()});
    EXPECT_EQ(Delete().FindAs<Label>(A::DELETE_NAME)->text.Str(), "Gus");
    EXPECT_EQ(Delete().FindAs<Label>(A::DELETE_NAME)->colour, 0xFF00FFFFu);
    Click(Delete(), A::DELETE_BACK);
    EXPECT_TRUE(Clicked());
    EXPECT_TRUE(fs::exists(File("Zed")));
    EXPECT_FALSE(State().accountDeleteMode);

    Click(List(), A::LIST_DELETE);
    Click(List(), A::LIST_FIRST_ENTRY + 2);
    Click(Delete(), A::DELETE_CONFIRM);
    EXPECT_TRUE(Clicked());
    EXPECT_FALSE(fs::exists(File("Zed")));
    EXPECT_FALSE(fs::exists(fs::path(File("Zed").string() + ".bak")));
    EXPECT_TRUE(fs::exists(File("Gus")));
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_FALSE(State().accountDeleteMode);
    EXPECT_EQ(State().accountPage, 1);

    // Deleting down to five accounts brings the list back to its first page.
    for (const int32_t entry : {A::LIST_FIRST_ENTRY + 1, int32_t{A::LIST_FIRST_ENTRY}}) {
        Click(List(), A::LIST_DELETE);
        Click(List(), entry);
        Click(Delete(), A::DELETE_CONFIRM);
    }
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan", "Eve"}));
    EXPECT_EQ(State().accountPage, 0);
    EXPECT_FALSE(List().Find(A::LIST_PREVIOUS)->visible);
}

// The name message follows the typed name, first rule first; a refused name makes nothing, the
// create button still clicks and the screen stays.
TEST_F(AccountScreensTest, TheNameMessageExplainsEveryRefusedName)
{
    MakeAccount("bob");
    Show(manager.accountList);
    Click(List(), A::LIST_CREATE);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Create()});
    EXPECT_EQ(MessageKey(), LANG_PLAYER_NAME_CANNOT_EMPTY);
    const struct {
        std::string name;
        int32_t key;
    } cases[] = {
        {"Ann Lee", LANG_NOTHING},
        {std::string(20, 'a'), LANG_NOTHING},
        {std::string(21, 'a'), LANG_PLAYER_NAME_LENGTH_LIMIT},
        // A Chinese letter is two wide, as in code page 936, whatever its three UTF-8 bytes:
        // ten of them fit the limit and are then refused as letters outside the allowed ones.
        {Repeat("\xE6\x88\x91", 10), LANG_PLAYER_NAME_FORCE_FORMAT},
        {"a" + Repeat("\xE6\x88\x91", 10), LANG_PLAYER_NAME_LENGTH_LIMIT},
        {Repeat("\xC3\xA9", 10), LANG_PLAYER_NAME_FORCE_FORMAT},
        {Repeat("\xC3\xA9", 11), LANG_PLAYER_NAME_LENGTH_LIMIT},
        {"a/b", LANG_PLAYER_NAME_WRONG_FORMAT},
        {"..", LANG_PLAYER_NAME_WRONG_FORMAT},
        {"a?", LANG_PLAYER_NAME_WRONG_FORMAT},
        {"ann-lee", LANG_PLAYER_NAME_FORCE_FORMAT},
        {"BOB", LANG_PLAYER_NAME_EXIST},
        {"bob", LANG_PLAYER_NAME_EXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Type(Create(), A::CREATE_NAME, c.name);
        EXPECT_EQ(MessageKey(), c.key);
        EXPECT_FALSE(Clicked());
        if (c.key == LANG_NOTHING) continue;
        Click(Create(), A::CREATE_CONFIRM);
        EXPECT_TRUE(Clicked());
        EXPECT_EQ(Shown(), std::vector<GuiBase*>{&Create()});
        EXPECT_EQ(AccountUtils::List(), std::vector<std::string>{"bob"});
    }
    Type(Create(), A::CREATE_NAME, "");
    EXPECT_EQ(MessageKey(), LANG_PLAYER_NAME_CANNOT_EMPTY);
}

// Creating an account writes its file and lists it; without registered skins the skin slots, their
// arrows and the detail labels stay hidden, the gender buttons still act as radio buttons and the
// account gets skin 1. Back leaves the screen without writing anything.
TEST_F(AccountScreensTest, CreatingAnAccountWithoutSkinsWritesItAndListsIt)
{
    Show(manager.accountList);
    Click(List(), A::LIST_CREATE);
    EXPECT_TRUE(Clicked());
    EXPECT_TRUE(Create().FindAs<Button>(A::CREATE_FEMALE)->checked);
    EXPECT_TRUE(VisibleSlots().empty());
    for (const int32_t id : {A::CREATE_PREVIOUS, A::CREATE_NEXT, A::CREATE_DETAIL, A::CREATE_AUTHORS})
        EXPECT_FALSE(Create().Find(id)->visible) << id;
    Click(Create(), A::CREATE_MALE);
    EXPECT_TRUE(Clicked());
    EXPECT_TRUE(Create().FindAs<Button>(A::CREATE_MALE)->checked);
    EXPECT_FALSE(Create().FindAs<Button>(A::CREATE_FEMALE)->checked);
    EXPECT_TRUE(VisibleSlots().empty());
    EXPECT_TRUE(State().skins.empty());
    EXPECT_EQ(State().skinPage, 0);
    EXPECT_EQ(State().skinSelection, 0);

    Type(Create(), A::CREATE_NAME, "Kim");
    Click(Create(), A::CREATE_BACK);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_TRUE(AccountUtils::List().empty());

    // Reopening resets the screen: female again, an empty name box and its first message.
    Click(List(), A::LIST_CREATE);
    EXPECT_TRUE(Create().FindAs<Button>(A::CREATE_FEMALE)->checked);
    EXPECT_FALSE(Create().FindAs<Button>(A::CREATE_MALE)->checked);
    EXPECT_TRUE(Create().FindAs<EditBox>(A::CREATE_NAME)->text.Empty());
    EXPECT_EQ(MessageKey(), LANG_PLAYER_NAME_CANNOT_EMPTY);
    Type(Create(), A::CREATE_NAME, "Kim");
    Click(Create(), A::CREATE_CONFIRM);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_TRUE(fs::exists(File("Kim")));
    EXPECT_EQ(ListedNames(), std::vector<std::string>{"Kim"});
    Account read;
    ASSERT_TRUE(AccountUtils::Load("Kim", read));
    EXPECT_EQ(read.name.Str(), "Kim");
}

// With registered skins: opening offers the female skins, five a page with the first chosen and
// its details shown; male lists only male skins and chooses the first; a single page hides both
// arrows; choosing a slot moves the choice and its details.
TEST_F(AccountScreensTest, TheSkinChoiceFollowsGenderPagesAndSlots)
{
    for (int32_t id = 1; id <= 8; ++id)
        skins.push_back({id, id != 3 && id != 8, "Skin" + std::to_string(id), "Base", {"Ann", "Bob"}});
    Show(manager.createCharacter);
    EXPECT_EQ(State().skins, (std::vector<int32_t>{1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(VisibleSlots().size(), 5u);
    EXPECT_EQ(CheckedSlot(), A::CREATE_FIRST_SKIN);
    EXPECT_FALSE(Create().Find(A::CREATE_PREVIOUS)->visible);
    EXPECT_TRUE(Create().Find(A::CREATE_NEXT)->visible);
    EXPECT_EQ(Create().FindAs<Label>(A::CREATE_DETAIL)->text.Str(), "Skin1 of Base");
    EXPECT_EQ(Create().FindAs<Label>(A::CREATE_AUTHORS)->text.Str(), "By Ann, Bob");

    // Language texts fill in their "%s" only: other percent signs are shown as they are.
    LanguageStore::GetInstance().SetBaseFile(LANGUAGE_ENGLISH,
                                             R"({"ui": [["LANG_SKIN_DETAIL", "%d%n %s (%s) %s %x"]]})");
    LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
    Click(Create(), A::CREATE_FIRST_SKIN + 2);
    EXPECT_EQ(State().skinSelection, 2);
    EXPECT_EQ(CheckedSlot(), A::CREATE_FIRST_SKIN + 2);
    EXPECT_EQ(Create().FindAs<Label>(A::CREATE_DETAIL)->text.Str(), "%d%n Skin4 (Base)  %x");

    Click(Create(), A::CREATE_NEXT);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(State().skinPage, 1);
    EXPECT_EQ(VisibleSlots(), std::vector<int32_t>{A::CREATE_FIRST_SKIN});
    EXPECT_EQ(CheckedSlot(), -1); // the choice is on the other page
    EXPECT_TRUE(Create().Find(A::CREATE_PREVIOUS)->visible);
    EXPECT_FALSE(Create().Find(A::CREATE_NEXT)->visible);

    Click(Create(), A::CREATE_MALE);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(State().skins, (std::vector<int32_t>{3, 8}));
    EXPECT_EQ(State().skinPage, 0);
    EXPECT_EQ(State().skinSelection, 0);
    EXPECT_EQ(VisibleSlots().size(), 2u);
    EXPECT_EQ(CheckedSlot(), A::CREATE_FIRST_SKIN);
    EXPECT_FALSE(Create().Find(A::CREATE_PREVIOUS)->visible);
    EXPECT_FALSE(Create().Find(A::CREATE_NEXT)->visible);
    EXPECT_EQ(Create().FindAs<Label>(A::CREATE_DETAIL)->text.Str(), "%d%n Skin3 (Base)  %x");
}

// The previews: the hovered account's figure in its skin beside the list, leaning at most 0.02
// from rest and counting its frames; the creation screen's figures of the page's skins on their
// slots, dressed with their overlays.
TEST_F(AccountScreensTest, PreviewsShowTheHoveredAccountsSkinAndThePagesSkins)
{
    EXPECT_EQ(A::PreviewAngle(0), 0.0);
    EXPECT_NEAR(A::PreviewAngle(32), 0.084, 1e-12);
    EXPECT_NEAR(A::PreviewAngle(96), -0.0625, 1e-12);
    EXPECT_EQ(A::PreviewAngle(128), 0.0);
    EXPECT_EQ(A::PreviewAngle(500), 0.0);
    EXPECT_EQ(A::PreviewAngle(-3), 0.0);

    ClearRootRegistries();
    SkinRegistry registry;
    const auto tex = [](int n) { return Kelvane::TextureLocation(static_cast<unsigned>(n), false, 2); };
    for (int32_t id = 1; id <= 3; ++id) {
        RootRegistry(ModKind::SKIN).Register("s" + std::to_string(id));
        Skin skin;
        skin.headTexture = tex(10 * id);
        skin.bodyTexture = tex(10 * id + 1);
        skin.legTexture = tex(10 * id + 2);
        skin.hairTexture = tex(10 * id + 3);
        skin.clothTexture = tex(10 * id + 4);
        skin.pantTexture = tex(10 * id + 5);
        skin.isFemale = true;
        registry.SetRecord(id, skin);
        skins.push_back({id, true, "Skin", "Base", {}});
    }
    Account kim;
    kim.Reset();
    kim.name = Kelvane::IString("Kim");
    kim.skinId = 2;
    ASSERT_TRUE(AccountUtils::Save(kim));
    Show(manager.accountList);
    Frame();
    EXPECT_EQ(State().accountPreviewSkeleton, nullptr); // nothing hovered
    const Control* entry = List().Find(A::LIST_FIRST_ENTRY);
    input.pointerX = entry->ScreenX() + 5;
    input.pointerY = entry->ScreenY() + 5;
    for (int frame = 0; frame < 40; ++frame) Frame();
    ASSERT_NE(State().accountPreviewSkeleton, nullptr);
    const SkeletonNS::Entity& figure = *State().accountPreviewSkeleton;
    EXPECT_EQ(figure.BoneById(PlayerNS::PlayerBone::BODY).layers[0].texture, tex(21));
    EXPECT_EQ(figure.BoneById(PlayerNS::PlayerBone::BODY).layers[1].texture, tex(24));
    EXPECT_EQ(figure.BoneById(PlayerNS::PlayerBone::HEAD).layers[1].texture, tex(23));
    EXPECT_EQ(figure.BoneById(PlayerNS::PlayerBone::LEG_A_LOWER).layers[1].texture, tex(25));
    EXPECT_EQ(State().accountPreviewCounter, 40);
    EXPECT_NEAR(figure.BoneById(PlayerNS::PlayerBone::BODY).angle, 0.02, 1e-6);
    // Placed back where it was after its screen-mode drawing.
    EXPECT_EQ(figure.x, 0.0);
    for (int frame = 0; frame < 110; ++frame) Frame();
    EXPECT_EQ(State().accountPreviewCounter, 10); // 150 frames: wrapped after 140

    Show(manager.createCharacter);
    const int32_t used = State().skinPreviewCounter;
    Frame();
    EXPECT_EQ(State().skinPreviewCounter, used + 1);
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const PlayerNS::Bone* bone = manager.GetAccountScreens()->CreationPreview(k);
        ASSERT_NE(bone, nullptr);
        const BonePart& torso = bone->figure.parts[PlayerNS::Bone::BODY];
        EXPECT_EQ(torso.layers[0].texture, tex(10 * (k + 1) + 1));
        EXPECT_EQ(torso.layers[1].texture, tex(10 * (k + 1) + 4));
        const Control* slot = Create().Find(A::CREATE_FIRST_SKIN + k);
        EXPECT_EQ(bone->x, slot->ScreenX() + 27);
        EXPECT_EQ(bone->y, slot->ScreenY() + 24);
        // The torso leans by the cycle's angle, each figure 12 frames further on.
        EXPECT_NEAR(torso.angle, A::PreviewAngle(used + 12 * k), 1e-12);
        // The figure stands on its slot: the torso at the root offsets.
        EXPECT_EQ(torso.x, bone->x + 8);
    }
    EXPECT_EQ(manager.GetAccountScreens()->CreationPreview(3), nullptr);
    ClearRootRegistries();
}

// The shipped languages name the chosen skin and its mod in the skin detail, and its authors.
TEST(AccountScreensLanguageTest, TheSkinDetailNamesTheSkinAndItsModInBothLanguages)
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
        const std::string detail = FillInText(store.Text(LANG_SKIN_DETAIL).Str(), std::vector<std::string>{"Wanderer", "Grovanthel"});
        EXPECT_NE(detail.find("Wanderer"), std::string::npos) << detail;
        EXPECT_NE(detail.find("Grovanthel"), std::string::npos) << detail;
        const std::string authors = FillInText(store.Text(LANG_SKIN_AUTHORS).Str(), std::vector<std::string>{"Ann"});
        EXPECT_NE(authors.find("Ann"), std::string::npos) << authors;
    }
    store.ClearFiles();
    store.Reset();
}
