// A mod window on the client: client-bound 85 opens its form over the GUI with the type's size,
// borders and placement, the client script's cells become live cells of the form and follow the
// script's writes, each frame runs "Update" and each layout "Resize", a failing hook or a refusing
// script closes the window and asks the server to close it too, and closing the form frees the
// window and empties what its scripts kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "game/modui/windowmachine.h"
#include "game/scripting/scriptfixture.h"
#include "gui/cell.h"
#include "gui/clientitemcontainer.h"
#include "gui/guimanager.h"
#include "integrate/kvintegratedenv.h"
#include "itemui/buicontainerclient.h"
#include "modui/modui.h"
#include "modui/moduiregistry.h"
#include "modui/modwindow.h"
#include "render/spriterender.h"
#include "render/textrenderer.h"

using KvTest::ScriptFixture;

namespace {

// Drives the client's GUI and window container without a server: a test hands in the record the
// server would send, lets the manager update and draw its forms, and reads the result from the
// forms, the container and the script machine. Closes meant for the server land in a list instead.
// Updating brings the form up and drawing runs the script hooks, so the order open, update, draw
// decides what a check may expect.
class ClosesRecorded : public BuiClientSender {
public:
    void SendClick(GuiId, int32_t, int32_t, int32_t) override {}
    void SendClose(GuiId id) override { closed.push_back(id); }
    void SendSplit(GuiId, int32_t, const SplitList&) override {}
    void SendRefusalSeen(GuiId) override {}
    void SendBlockClick(int32_t, int32_t) override {}
    void SendAction(GuiId, int32_t, int32_t) override {}
    // Kept in order and with repeats, so comparing the whole list also fails on a close sent twice
    // or for the wrong window.
    std::vector<GuiId> closed;
};

class ModWindowTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The box drops two borders, so its form must keep the other two. The tray's own place, 5
        // and 6, must give way to the one beside the backpack, while pinned has no autoResize and
        // keeps its 70 and 80.
        WriteBaseMod({{"data/mod_uis.json", R"([{"box": {"width": 200, "height": 100, "autoResize": true,
                                                          "removeBorderTop": true, "removeBorderRight": true,
                                                          "script": {"path": "box.lua"}},
                                                  "tray": {"width": 300, "height": 60, "autoResize": true,
                                                           "resizeWithInventory": true, "loadInventoryGUI": true,
                                                           "x": 5, "y": 6},
                                                  "pinned": {"width": 50, "height": 40, "x": 70, "y": 80},
                                                  "shy": {"script": {"path": "shy.lua"}},
                                                  "brittle": {"script": {"path": "brittle.lua"}},
                                                  "chest": {"hookBlockEntityId": "Storage"}}])"},
                      {"scripts/box.lua", "function OnLoad() self:AddCell(7, 10, 20, 40, 40) self:AddCell(3, 60, 20, 40, 40) end\n"
                                          "function Update() frames = (frames or 0) + 1 end\n"
                                          "function Resize() layouts = (layouts or 0) + 1 end\n"},
                      {"scripts/shy.lua", "function CheckOnLoad() return false end\n"},
                      {"scripts/brittle.lua", "function Update() error('brittle') end\n"}});
        LoadMods();
        ASSERT_NE(g_modUIRegistry, nullptr);
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        GuiManager::Collaborators c;
        c.textRenderer = &renderer;
        c.screenSize = [](int32_t& w, int32_t& h) {
            w = 1000;
            h = 600;
        };
        // The callback runs after SetUp has returned, so it takes a copy of this pointer; a
        // reference to the local would dangle.
        GuiManager* m = &manager;
        c.openModWindow = [m](BuiContainerClient& uis, int32_t id, const ModUIRecord& record) {
            ModWindows::Open(*m, uis, id, record);
        };
        manager.Bind(c);
        manager.SetItemContainer(&cells);
        manager.Build();
        container.Setup(&sender);
    }
    void TearDown() override
    {
        manager.Destroy();
        ScriptFixture::TearDown();
    }
    // The server opens a mod window (client-bound 85); the GUI shows it at its next update.
    void OpenFromServer(GuiId id, const ModUIRecord& record)
    {
        container.OnModUIOpened(id, record);
        manager.UpdateForms();
    }
    ModUIRecord Record(const std::string& name)
    {
        ModUIRecord r;
        r.typeId = RootRegistry(ModKind::MOD_UI).FindID(name);
        return r;
    }
    // Null when no open form has the id. The shared pointer can keep a form alive after the
    // manager has let it go, so one taken earlier does not tell whether the form is still open;
    // ask again.
    std::shared_ptr<GuiBase> FormOf(GuiId id)
    {
        for (const auto& f : manager.Context().forms)
            if (f->guiId == id) return f;
        return nullptr;
    }
    static std::string Eval(ModUIVM* vm, const std::string& expression) { return ModUITest::Eval(vm, expression); }
    // The machine belongs to the window type and not to a window, so it can still be read after
    // the window has closed. The lookup is unchecked: the name must be a type from SetUp that has
    // a script.
    ModUIVM* ClientVM(const std::string& name)
    {
        return g_modUIRegistry->Find(RootRegistry(ModKind::MOD_UI).FindID(name))->clientVM.get();
    }

    TextRenderer renderer;
    GuiManager manager;
    ClosesRecorded sender;
    BuiContainerClient container;
    // Declared last because it is built from references to container and manager: members are made
    // in order of declaration and destroyed in reverse.
    ClientItemContainer cells{container, manager};
};

} // namespace

TEST_F(ModWindowTest, TheServersWindowOpensAsAFormWithTheScriptsLiveCells)
{
    OpenFromServer(15, Record("box"));
    std::shared_ptr<GuiBase> form = FormOf(15);
    ASSERT_NE(form, nullptr);
    auto* window = dynamic_cast<ModUI*>(container.FindUI(15));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(form->modUI.get(), window);
    EXPECT_TRUE(form->shown);
    EXPECT_EQ(form->windowKind, 1);
    EXPECT_TRUE(form->blocksGameInput);
    EXPECT_EQ(form->width, 200);
    EXPECT_EQ(form->height, 100);
    EXPECT_EQ(static_cast<uint32_t>(form->borders), NineSliceEdge::LEFT | NineSliceEdge::BOTTOM);
    EXPECT_EQ(form->x, 1000 / 2 - 100) << "centred";
    EXPECT_EQ(form->y, 600 / 2 - 50);
    EXPECT_EQ(window->GetX(), form->x) << "the window reads the form's place";

    // Slots follow the order of the AddCell calls and not the ids: OnLoad adds 7 first, which
    // takes slot 0, then 3, which takes slot 1.
    auto* live = form->FindAs<Cell>(7);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->slotIndex, 0);
    EXPECT_EQ(form->FindAs<Cell>(3)->slotIndex, 1);
    EXPECT_EQ(live->x, 10);
    EXPECT_EQ(window->GetCell(7)->live, live);
    EXPECT_TRUE(window->GetCell(7)->visible) << "the live cell's state read back";
    // The script's writes move the live objects.
    window->GetCell(7)->SetX(33);
    window->GetCell(7)->SetVisible(false);
    window->SetWidth(240);
    EXPECT_EQ(live->x, 33);
    EXPECT_FALSE(live->visible);
    EXPECT_EQ(form->width, 240);

    // A frame: the layout runs Resize, the form Update.
    manager.DrawForms();
    // Both counters start as nil and one draw brings each to 1, so this also shows that opening
    // the window ran neither hook.
    EXPECT_EQ(Eval(ClientVM("box"), "frames"), "1");
    EXPECT_EQ(Eval(ClientVM("box"), "layouts"), "1");

    // The player closes it: the server is told, the window freed, what the script kept emptied.
    EXPECT_EQ(Eval(ClientVM("box"), "(function() kept = self:GetCell(7) return kept.x end)()"), "33");
    // From here window and live may point at freed objects, so the checks go by id and by the kept
    // reference.
    form->Close();
    manager.DrawForms();
    EXPECT_EQ(container.FindUI(15), nullptr);
    EXPECT_EQ(FormOf(15), nullptr);
    EXPECT_EQ(sender.closed, std::vector<GuiId>{15});
    EXPECT_NE(Eval(ClientVM("box"), "kept.x").find("invalid 'self'"), std::string::npos);
}

TEST_F(ModWindowTest, PlacementFollowsTheTypeBesideTheBackpackOrWhereItSays)
{
    OpenFromServer(15, Record("tray"));
    std::shared_ptr<GuiBase> tray = FormOf(15);
    ASSERT_NE(tray, nullptr);
    manager.DrawForms();
    ASSERT_NE(manager.backpack, nullptr);
    EXPECT_TRUE(manager.backpack->shown) << "loadInventoryGUI opens the backpack";
    const GuiBase& pack = *manager.backpack;
    EXPECT_EQ(pack.x, 1000 / 2 - pack.width / 2);
    // Tray and backpack are centred vertically as one block. With a backpack 200 high the block is
    // 260 high: the backpack's top is 360 - 130 = 230, the tray's is 170, and the block runs from
    // 170 to 430 around the middle at 300.
    EXPECT_EQ(pack.y, 600 / 2 + 60 - (60 + pack.height) / 2);
    EXPECT_EQ(tray->x, pack.x + pack.width / 2 - 150);
    EXPECT_EQ(tray->y, pack.y - 60) << "directly above the backpack";

    OpenFromServer(16, Record("pinned"));
    std::shared_ptr<GuiBase> pinned = FormOf(16);
    ASSERT_NE(pinned, nullptr);
    manager.DrawForms();
    EXPECT_EQ(pinned->x, 70) << "without autoResize the type's own place";
    EXPECT_EQ(pinned->y, 80);
    EXPECT_EQ(FormOf(15), nullptr) << "one game window at a time";
    EXPECT_EQ(container.FindUI(15), nullptr);
    EXPECT_EQ(sender.closed, std::vector<GuiId>{15});
}

TEST_F(ModWindowTest, AWindowTheClientCannotShowIsRefusedAndTheServerAskedToCloseIt)
{
    ModUIRecord unknown;
    unknown.typeId = 999;
    GuiHookData withChest;
    // The reference is marked valid, but the test makes no block entity for it to find.
    withChest.blockEntityRef.valid = true;
    ModUIRecord chest = Record("chest");
    withChest.ToBytes(chest.hookData);
    struct Case {
        const char* what;
        GuiId id;
        ModUIRecord record;
    };
    // Each case has an id of its own, because the closes of the whole loop pile up in one list and
    // the id tells the cases apart.
    const std::vector<Case> cases = {{"an unknown type", 15, unknown},
                                     {"a script that refuses", 16, Record("shy")},
                                     {"a chest that is not there", 17, chest},
                                     {"a chest window without its chest", 18, Record("chest")},
                                     {"a fixed id", 3, Record("box")}};
    for (const Case& c : cases) {
        OpenFromServer(c.id, c.record);
        for (const auto& form : manager.Context().forms) EXPECT_EQ(form->modUI, nullptr) << c.what;
        EXPECT_EQ(dynamic_cast<ModUI*>(container.FindUI(c.id)), nullptr) << c.what;
    }
    EXPECT_EQ(sender.closed, (std::vector<GuiId>{15, 16, 17, 18})) << "the fixed id is not the mod windows' to close";
    // The same id twice: the second is refused, the first stays.
    OpenFromServer(20, Record("box"));
    // A close carries only the id, so one sent for the refused window would name the first as
    // well. The width tells which one is showing: 200 for the box, 50 for pinned.
    OpenFromServer(20, Record("pinned"));
    ASSERT_NE(FormOf(20), nullptr);
    EXPECT_EQ(FormOf(20)->width, 200);
    auto* first = dynamic_cast<ModUI*>(container.FindUI(20));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->open);
    EXPECT_EQ(first->Form(), FormOf(20));
    EXPECT_EQ(sender.closed, (std::vector<GuiId>{15, 16, 17, 18})) << "nothing more to close";
}

TEST_F(ModWindowTest, AnUpdateThatFailsClosesTheWindow)
{
    OpenFromServer(15, Record("brittle"));
    ASSERT_NE(FormOf(15), nullptr);
    // The first draw runs the failing Update, inside Logged to capture its error. The second
    // leaves room for the close to come a frame after the failure.
    KvTest::Logged([&] { manager.DrawForms(); });
    manager.DrawForms();
    EXPECT_EQ(FormOf(15), nullptr);
    EXPECT_EQ(container.FindUI(15), nullptr);
    EXPECT_EQ(sender.closed, std::vector<GuiId>{15});
}
