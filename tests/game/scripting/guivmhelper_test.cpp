// Scripted containers with a test mod's Lua container script on both sides: the mod's open hooks,
// the Container and GuiContainer classes and their hooks through the sides' GUIVMHelper, GUI data
// from the server's script to the client's, slot commands and events from the client's script,
// closing on both sides, and a container script that forgets its slots.
#include <gtest/gtest.h>

#include <string>

#include "game/scripting/scriptfixture.h"
#include "containers/basecontainer.h"
#include "containers/guicontainer.h"
#include "core/kvscriptnotify.h"
#include "players/playerentity.h"
#include "scripting/guivmhelper.h"

using KvTest::ScriptFixture;

namespace {

// Key 1 opens a Box over backpack cells 10 and 11 (its window on the client a BoxUI); key 2 a
// container whose constructor forgets its slots; any other key nothing.
const char* const kInit = R"(
local M = {}
M.__index = M
function M.new() return setmetatable({}, M) end

Box = class("Box", Container)
function Box:ctor(player, b)
    Container.ctor(self)
    self.b = b
    self:AddSlotToContainer(player.backpackInventory, 10)
    self:AddSlotToContainer(player.backpackInventory, 11, true)
end
function Box:CanInteractWith(player) return not refuse end
function Box:OnUpdate() updates = (updates or 0) + 1 end
function Box:OnDetectChange()
    self:DetectAndSendChangeInteger(1, self.b)
    self:DetectAndSendChangeString(2, "box")
    self:DetectAndSendChangeBoolean(3, true)
end
function Box:OnReceiveChange(id, value) received = (received or "") .. id .. "=" .. tostring(value) .. ";" end
function Box:OnEvent(id, s) events = (events or "") .. id .. ":" .. s .. ";" end
function Box:OnClose() closed = (closed or 0) + 1 end

BoxUI = class("BoxUI", GuiContainer)
function BoxUI:ctor(box)
    GuiContainer.ctor(self, box)
    self:TriggerServerEvent(9, "early")
end
function BoxUI:OnClose() uiClosed = (uiClosed or 0) + 1 end
function BoxUI:OnUpdate() uiUpdates = (uiUpdates or 0) + 1 end

Forgetful = class("Forgetful", Container)
function Forgetful:ctor() end

local function open(key, player, b, c)
    if key == 1 then lastBox = Box.new(player, b) return lastBox end
    if key == 2 then return Forgetful.new() end
    return nil
end
serverId = Mod.current:RegisterServerGuiLoaderCallback(open)
clientId = Mod.current:RegisterClientGuiLoaderCallback(function(key, player, b, c)
    local box = open(key, player, b, c)
    if box == nil then return nil end
    lastUI = BoxUI.new(box)
    return lastUI
end)
return M
)";

// The same init.lua runs in both machines, and each machine has its own globals. So `lastBox`,
// `events` or `closed` must be read with the right machine index, and a count on one side says
// nothing of the other.
class GuiVMHelperTest : public ScriptFixture {
protected:
    // The mod's files have to be on disk before LoadMods, and the machines start after it because
    // starting them runs init.lua. ModOf comes last, when the loaded mod can be looked up.
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod();
        WriteMod("boxes", Package("boxes"), {{"init.lua", kInit}});
        LoadMods();
        // A fatal assertion inside a helper returns from that helper alone, so SetUp asks here
        // whether to go on.
        ASSERT_FALSE(HasFatalFailure());
        StartVM(GameVM::SERVER);
        StartVM(GameVM::CLIENT);
        mod = ModOf("boxes");
        ASSERT_NE(mod, nullptr);
        // Only this entity is switched to the server's side; `client` keeps the control state it
        // was made with.
        server.SetControl(EntityNS::CONTROL_SERVER_SIDE, true);
    }
    Mod* mod = nullptr;
    // Two halves of one player with no connection between them. The tests carry over by hand what
    // one half produces for the other.
    PlayerNS::Entity server, client;
};

} // namespace

// init.lua calls both register functions on both machines, so the call for the other side has to
// answer nil rather than raise, or the rest of the script would not run.
TEST_F(GuiVMHelperTest, OpenHooksRegisterOnTheirOwnSideOnly)
{
    EXPECT_NE(Eval(GameVM::SERVER, "serverId"), "nil");
    EXPECT_EQ(Eval(GameVM::SERVER, "clientId"), "nil") << "the server's machine registers no client hook";
    EXPECT_NE(Eval(GameVM::CLIENT, "clientId"), "nil");
    EXPECT_EQ(Eval(GameVM::CLIENT, "serverId"), "nil");
    EXPECT_EQ(GetContainerScripts(true).get(), &GUIVMHelper::Of(true));
    // Walks every hook id, so an id added to the enum without a Lua function behind it fails here
    // under its own name.
    for (int i = 0; i < GUIVMHelper::HOOK_COUNT; ++i)
        EXPECT_NE(GUIVMHelper::Of(true).Hook(static_cast<GUIVMHelper::HookId>(i)), nullptr) << GUIVMHelper::HOOK_NAMES[i];
}

TEST_F(GuiVMHelperTest, AContainerScriptRunsOnBothSides)
{
    // Key 1 picks Box in the script's `open`. The 7 becomes `b` in Box:ctor and comes back below
    // as change 1 on the client.
    server.OpenGui(mod, 1, 7, 0, false);
    server.UpdateContainers();
    ASSERT_TRUE(server.IsGuiOpened(mod, 1));
    // A plain reference into the server's element list, valid until the server closes the
    // container further down.
    BaseContainer& theirs = *server.containerElements[0].container;
    EXPECT_EQ(theirs.GetSlotCount(), 2);
    EXPECT_EQ(theirs.GetSlot(0), server.backpackInventory->GetSlot(10));
    // Watcher entries count from 1 and slots from 0, so slot 1 is entry 2. Box:ctor passed `true`
    // as the third argument for it, which gives keepFlag 0.
    EXPECT_EQ(theirs.dataWatcher.Get(2)->keepFlag, 0) << "the second slot is the GUI's own";
    // The update that opens the container also runs its first OnUpdate, hence one and not zero.
    EXPECT_EQ(Eval(GameVM::SERVER, "updates"), "1");
    EXPECT_EQ(Eval(GameVM::SERVER, "lastBox:GetID()"), "1");
    EXPECT_EQ(Eval(GameVM::SERVER, "lastBox:GetSlotCount()"), "2");

    // The client opens its half when the server says so.
    client.OpenGui(mod, 1, 7, 0, true);
    client.UpdateContainers();
    ASSERT_TRUE(client.IsGuiOpened(mod, 1));
    ASSERT_EQ(client.guiContainers.size(), 1u);
    BaseContainer& mine = *client.containerElements[0].container;
    EXPECT_EQ(mine.GetSlot(1), client.backpackInventory->GetSlot(11));
    EXPECT_EQ(Eval(GameVM::CLIENT, "uiUpdates"), "1");
    // Opening on the client leaves one confirmation, with opened set to 1.
    ASSERT_EQ(client.containerConfirmElements.size(), 1u);
    EXPECT_EQ(client.containerConfirmElements[0].opened, 1);
    // An event raised before the window was bound waits, then goes.
    ASSERT_EQ(client.guiContainers[0]->events.size(), 1u);
    EXPECT_EQ(client.guiContainers[0]->events[0].text, "early");

    // GUI data from the server's script reaches the client's.
    Kelvane::ByteStream data;
    // The stream goes straight from the server's writer to the client's reader. The script's three
    // values arrive in the order of their ids, turned to text by `tostring`: the 7 from OpenGui,
    // "box" and true.
    theirs.GuiDataWriter(data);
    theirs.ClearGuiChanges();
    mine.GuiDataReader(data);
    EXPECT_EQ(Eval(GameVM::CLIENT, "received"), "1=7;2=box;3=true;");

    // The client's script queues commands and events for the server.
    Run(GameVM::CLIENT, "lastBox:CommandSlotMoveTo(lastBox, 0, lastBox, 1, 3) lastBox:CommandSwapSlot(lastBox, 0, nil, -1)");
    ASSERT_EQ(mine.GetCommandQueue().Size(), 2u);
    const SlotCommandQueue::SlotCommandElement& move = mine.GetCommandQueue().Elements()[0];
    EXPECT_EQ(move.type, SlotCommandQueue::SLOT_MOVE_TO);
    // A command names a container by its mod's index and its GUI key, here 1, and not by pointer,
    // so the other side can find its own half.
    EXPECT_EQ(move.modA, mod->index);
    EXPECT_EQ(move.containerA, 1);
    EXPECT_EQ(move.slotB, 1);
    EXPECT_EQ(move.count, 3);
    EXPECT_EQ(mine.GetCommandQueue().Elements()[1].modB, -1) << "no container: -1";
    // The two events part ways: the server event is queued in the window's list, while the client
    // event runs Box:OnEvent in this machine at once. That is why only 5 shows up in the client's
    // `events`.
    Run(GameVM::CLIENT, "lastUI:TriggerServerEvent(4, 'go') lastUI:TriggerClientEvent(5, 'here')");
    EXPECT_EQ(Eval(GameVM::CLIENT, "events"), "5:here;");
    // Plays the network's part: the queued events go to the server's container in order, so the
    // one raised in the constructor, 9, comes before 4.
    for (const GuiContainer::EventElement& e : client.guiContainers[0]->events) theirs.TriggerEvent(e.eventId, e.text);
    EXPECT_EQ(Eval(GameVM::SERVER, "events"), "9:early;4:go;");

    // Closing: the client's window hook at once, the container's at the next update.
    client.CloseGui(mod, 1, false);
    EXPECT_EQ(Eval(GameVM::CLIENT, "uiClosed"), "1");
    client.UpdateContainers();
    EXPECT_EQ(Eval(GameVM::CLIENT, "closed"), "1");
    server.CloseGui(mod, 1, true);
    server.UpdateContainers();
    EXPECT_EQ(Eval(GameVM::SERVER, "closed"), "1");
    EXPECT_TRUE(server.containerElements.empty());
    // A script that kept the native container after it went gets an error, not freed memory.
    EXPECT_NE(Eval(GameVM::SERVER, "lastBox.__n:GetSlotCount()").find("error"), std::string::npos);
    EXPECT_NE(Eval(GameVM::SERVER, "lastBox.__n.id").find("error"), std::string::npos);
    // Resetting drops the client's window too, so the native half kept in `lastUI.__n` must answer
    // with an error as well.
    client.ResetContainers();
    EXPECT_NE(Eval(GameVM::CLIENT, "lastUI.__n:TriggerServerEvent(1, 'x')").find("error"), std::string::npos);
}

TEST_F(GuiVMHelperTest, ARefusingOrBrokenContainerDoesNotOpen)
{
    // `refuse` makes Box:CanInteractWith return false. The container has been built by then, so
    // its OnClose still runs once, but it never gets as far as OnUpdate.
    Run(GameVM::SERVER, "refuse = true");
    server.OpenGui(mod, 1, 0, 0, false);
    server.UpdateContainers();
    EXPECT_TRUE(server.containerElements.empty());
    EXPECT_EQ(Eval(GameVM::SERVER, "closed"), "1");
    EXPECT_EQ(Eval(GameVM::SERVER, "updates"), "nil");

    std::string log = KvTest::Logged([&] {
        // Key 2 makes a container whose constructor skips Container.ctor. It is turned away with a
        // logged message instead of being opened half made.
        server.OpenGui(mod, 2, 0, 0, false);
        server.UpdateContainers();
    });
    EXPECT_TRUE(server.containerElements.empty());
    EXPECT_NE(log.find("Container is not initialized property!"), std::string::npos) << log;

    server.OpenGui(mod, 3, 0, 0, false); // no hook answers
    server.UpdateContainers();
    EXPECT_TRUE(server.containerElements.empty());
}

TEST_F(GuiVMHelperTest, StoppingAMachineForgetsItsSide)
{
    server.OpenGui(mod, 1, 0, 0, false);
    server.UpdateContainers();
    ASSERT_EQ(server.containerElements.size(), 1u);
    // Stopped with a container still open, so that the container outlives the machine its Lua
    // object lived in.
    KvTest::Logged([] { GameVM::GetInstance().Stop(GameVM::SERVER); });
    EXPECT_EQ(GetContainerScripts(true), nullptr);
    // The open container's Lua object is gone with its machine: releasing it touches nothing.
    server.ResetContainers();
    // A new start runs init.lua again, and the server's open hook is registered afresh.
    StartVM(GameVM::SERVER);
    EXPECT_NE(Eval(GameVM::SERVER, "serverId"), "nil");
}

TEST_F(GuiVMHelperTest, ScriptsAddAndUpdateWatcherValues)
{
    server.OpenGui(mod, 1, 0, 0, false);
    server.UpdateContainers();
    ASSERT_EQ(server.containerElements.size(), 1u);
    // The same watcher seen from C++, so the checks can compare what the script did with the
    // native entries.
    DataWatcher& w = server.containerElements[0].container->dataWatcher;
    // The three new entries get ids 3, 4 and 5. The doubled backslash leaves the escape to Lua,
    // which puts a real zero byte in the text. 300 does not fit a byte: 300 - 256 = 44.
    Run(GameVM::SERVER, "w = lastBox.__n.dataWatcher i = w:AddInteger(5, true) s = w:AddString('ab\\0cd') b = w:AddByte(300)");
    EXPECT_EQ(Eval(GameVM::SERVER, "i"), "3") << "after the two slots";
    EXPECT_EQ(Eval(GameVM::SERVER, "w:GetString(s)"), "ab") << "text up to its first zero byte";
    EXPECT_EQ(Eval(GameVM::SERVER, "w:GetByte(b)"), "44") << "the low 8 bits";
    // The second argument of the Add calls sets syncMode: `true` gives 1, and leaving it out, as
    // for entry 5, gives 0.
    EXPECT_EQ(w.Get(3)->syncMode, 1);
    EXPECT_EQ(w.Get(5)->syncMode, 0);
    // The mark is cleared first, so that the next two updates show which of them sets it.
    w.Get(3)->ClearChanged();
    Run(GameVM::SERVER, "w:UpdateInteger(i, 5)");
    EXPECT_FALSE(w.Get(3)->IsChanged()) << "an equal value leaves the mark";
    Run(GameVM::SERVER, "w:UpdateInteger(i, 6)");
    EXPECT_TRUE(w.Get(3)->IsChanged());
    EXPECT_NE(Eval(GameVM::SERVER, "w:GetInteger(s)").find("error"), std::string::npos) << "another type";
    EXPECT_NE(Eval(GameVM::SERVER, "w:GetInteger(99)").find("error"), std::string::npos) << "no entry";
    // Ids start at 1, so 0 is refused like any other id without an entry.
    EXPECT_NE(Eval(GameVM::SERVER, "w:GetInteger(0)").find("error"), std::string::npos);
    // Eval takes an expression, so the loop is wrapped in a function that is called on the spot.
    // It raises at the limit and leaves the entries added until then.
    EXPECT_NE(Eval(GameVM::SERVER, "(function() for k = 1, 5000 do w:AddBool(true) end end)()").find("error"), std::string::npos);
    EXPECT_EQ(w.Count(), 4096) << "bounded";
    EXPECT_EQ(Eval(GameVM::SERVER, "lastBox.__n.dataWatcher.count"), "4096");
}
