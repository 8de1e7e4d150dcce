// Scripted containers and data watchers under arbitrary bytes. The first byte picks the part:
//   0 the GUI data reader of a container (the Lua side stands in: it only counts entries);
//   1 the slot command reader: a queue read back must write the same bytes it read;
//   2 a watcher of plain values and item slots reading changes, then all values, then a check;
//   3 a server session in game with a container open over cells of its player's backpack, fed
//     records of {selector byte, u16 length, body}: the selector picks server-bound 39, 40, 41,
//     42, 44, 51 or 53, or (0) a tick: the players' pre-update and the player sync.
// Nothing may crash or throw anything but a standard exception; in part 3 the player's items are
// never made or lost, whatever the packets say, and the reader holds no stream afterwards.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "containers/basecontainer.h"
#include "containers/containerscripts.h"
#include "containers/guicontainer.h"
#include "containers/slotcommandqueue.h"
#include "containers/syncableslot.h"
#include "content/loadedmods.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "gamefuzz.h"
#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/playersync.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/worlddata.h"
#include "kvfuzzreader.h"

using Kelvane::ByteStream;

namespace {

enum : int { DIRT = 1, STONE = 2, SWORD = 3 };

// Opens a container for any key above 0; its ensure shows backpack cells 10-13 and the trash.
class StandIn : public ContainerScripts {
public:
    PlayerNS::Entity* player = nullptr;
    int32_t next = 100;
    size_t received = 0;
    int32_t RunOpenHooks(Mod*, int32_t key, PlayerNS::Entity& p, int32_t, int32_t) override
    {
        player = &p;
        return key > 0 ? next++ : NO_REF;
    }
    int32_t ContainerOfGui(Mod*, int32_t) override { return next++; }
    void Release(int32_t) override {}
    void Ensure(BaseContainer& c) override
    {
        if (!player) return;
        for (int cell = 10; cell < 14; ++cell) c.AddSlotToContainer(player->backpackInventory, cell, false);
        c.AddSlotToContainer(player->trashInventory, 0, true);
    }
    bool CanInteractWith(BaseContainer&, PlayerNS::Entity&) override { return true; }
    void OnUpdate(BaseContainer&) override {}
    void OnDetectChange(BaseContainer& c) override { c.DetectAndSendChangeInteger(1, static_cast<int32_t>(received)); }
    bool HasReceiveHook() const override { return true; }
    void OnReceiveChange(BaseContainer&, int32_t, const GuiDataValue&) override { ++received; }
    void OnEvent(BaseContainer&, int32_t, const std::string&) override { ++received; }
    void OnClose(BaseContainer&) override {}
    void UIEnsure(GuiContainer&) override {}
    void UIOnClose(GuiContainer&) override {}
    void UIOnUpdate(GuiContainer&) override {}
    void Forget(const void*, size_t) override {}
};

struct Shared {
    ItemRegistry items;
    std::shared_ptr<StandIn> scripts = std::make_shared<StandIn>();
    Mod* mod = nullptr;
    Shared()
    {
        ClearRootRegistries();
        const struct {
            const char* name;
            int type, max, durable;
        } defs[] = {{"dirt", BLOCKS, 64, 0}, {"stone", BLOCKS, 64, 0}, {"sword", TOOLS, 1, 100}};
        for (const auto& d : defs) {
            RootRegistry(ModKind::ITEM).Register(d.name);
            ItemTypeData row;
            row.type = d.type;
            row.max = d.max;
            row.durable = d.durable;
            row.group = 1;
            items.rows.push_back(row);
        }
        items.Build();
        g_itemRegistry = &items;
        g_modList = std::make_unique<ModList>();
        auto m = std::make_unique<Mod>();
        m->modId = "fuzzmod";
        mod = g_modList->Append(std::move(m));
        SetContainerScripts(true, scripts);
        SetContainerScripts(false, scripts);
    }
    std::shared_ptr<ItemStack> Stack(int id, int count) const { return ItemStack::Create(items.GetItemByID(id), count); }
};

Shared& S()
{
    static Shared shared;
    return shared;
}

template <class F>
void Quietly(F&& f)
{
    try {
        f();
    } catch (const std::exception&) {
    }
}

void GuiData(const uint8_t* data, size_t size)
{
    S().scripts->player = nullptr; // no player: the container shows no slots
    BaseContainer c(false, S().mod, 7, 1, 0, 0);
    ByteStream in;
    in.Borrow(data, static_cast<unsigned>(size));
    Quietly([&] { c.GuiDataReader(in); });
}

void Commands(const uint8_t* data, size_t size)
{
    SlotCommandQueue q;
    ByteStream in;
    in.Borrow(data, static_cast<unsigned>(size));
    bool ok = false;
    Quietly([&] {
        q.Read(in);
        ok = true;
    });
    if (!ok) {
        if (!q.Empty()) __builtin_trap(); // a failed read leaves nothing to run
        return;
    }
    ByteStream out;
    q.Write(out);
    SlotCommandQueue again;
    again.Read(out);
    if (again.Size() != q.Size()) __builtin_trap();
    for (size_t i = 0; i < q.Size(); ++i)
        if (!(again.Elements()[i] == q.Elements()[i])) __builtin_trap();
}

void Watcher(const uint8_t* data, size_t size)
{
    auto inv = Inventory::Create(3);
    DataWatcher w;
    w.Add(std::make_shared<Kelvane::PlainSyncableObject<int>>(1), 1, 0);
    w.Add(std::make_shared<Kelvane::PlainSyncableObject<std::string>>("s"), 1, 0);
    w.Add(std::make_shared<Kelvane::PlainSyncableObject<bool>>(false), 0, 0);
    for (int i = 0; i < 3; ++i) w.AddSlot(inv->GetSlot(i), i == 0 ? 2 : 0, 0);
    ByteStream in;
    in.Borrow(data, static_cast<unsigned>(size));
    Quietly([&] { w.ReadChanges(in); });
    Quietly([&] { w.ReadAll(in); });
    // A check never changes a slot.
    ByteStream before;
    for (int i = 0; i < 3; ++i) inv->GetSlot(i)->WriteFull(before);
    Quietly([&] { w.ReadCheck(in, 3); });
    ByteStream after;
    for (int i = 0; i < 3; ++i) inv->GetSlot(i)->WriteFull(after);
    if (before.Count() != after.Count() || std::memcmp(before.Data(), after.Data(), before.Count()) != 0) __builtin_trap();
    w.Collect(true);
    ByteStream out;
    w.WriteChangedFor(3, out);
    w.EndTick();
}

// The player manager outlives the runs: its first block of 64 players is large, and made and freed
// with every run it took a fifth of the target's time (fresh pages under the sanitiser). A run's
// player goes back to it when the run ends, so each run's player is made afresh in the same slot
// under the same entity id.
PlayerNS::PlayerServer& KeptPlayers()
{
    static PlayerNS::PlayerServer players;
    return players;
}

struct Server {
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer& players = KeptPlayers();
    SessionNS::SessionServer sessions{false};
    ServerBoundPacketReader reader{&sessions};
    Kelvane::Session engine;
    SessionNS::Session* session = nullptr;
    PlayerNS::Entity* player = nullptr;

    Server()
    {
        world.worldName = "fuzz";
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.clock = [] { return uint64_t(1000); };
        sessions.SetContext(c);
        std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine);
        sessions.Add(entity);
        session = static_cast<SessionNS::Session*>(entity.get());
        session->state = SessionNS::IN_GAME;
        session->name = "Fuzz";
        Account account;
        account.name = "Fuzz";
        session->playerSlot = players.CreatePlayer(512.0 * 16, 380.0 * 16, account);
        session->view.SetViewCenter(512, 390);
        player = players.GetPlayer(session->playerSlot);
        player->backpackInventory->GetSlot(10)->PushStack(S().Stack(DIRT, 10));
        player->backpackInventory->GetSlot(11)->PushStack(S().Stack(DIRT, 60));
        player->backpackInventory->GetSlot(12)->PushStack(S().Stack(STONE, 5));
        player->backpackInventory->GetSlot(13)->PushStack(S().Stack(SWORD, 1));
        // Container 1 open and answered.
        player->OpenGui(S().mod, 1, 0, 0, false);
        players.Prepare();
        if (!player->containerElements.empty()) player->containerElements[0].state = 2;
    }
    int64_t Items() const
    {
        return player->CountItems(DIRT) * 1000000 + player->CountItems(STONE) * 1000 + player->CountItems(SWORD);
    }
};

void Session(const uint8_t* data, size_t size)
{
    static const int32_t IDS[] = {0,
                                  ServerBoundId::MOD_GUI_CLOSE,
                                  ServerBoundId::MOD_GUI_STATE,
                                  ServerBoundId::SLOT_COMMANDS,
                                  ServerBoundId::MOD_GUI_EVENT,
                                  ServerBoundId::PLAYER_DATA_WATCHER_CHECK,
                                  ServerBoundId::OPEN_GUI_REMOTE,
                                  ServerBoundId::MOD_GUI_DATA_WATCHER_CHECK};
    {
        Server server;
        const int64_t items = server.Items();
        KvFuzz::ForEachRecord(data, size, 128, [&](uint8_t selector, const uint8_t* body, size_t n) {
            const int32_t id = IDS[selector % 8];
            if (id == 0) {
                server.players.Prepare();
                PlayerNS::SyncPlayersToSessions({&server.sessions, &server.players, &server.writer});
                server.engine.sendStream.Clear();
            } else {
                ByteStream stream;
                stream.Borrow(body, static_cast<unsigned>(n));
                Quietly([&] { server.reader.ReadPacket(static_cast<unsigned>(id), *server.session, stream); });
            }
            if (server.reader.HeldStream() != nullptr) __builtin_trap();
            if (server.Items() != items) __builtin_trap();
        });
    }
    // The player goes with the server's sessions.
    KeptPlayers().Clear();
    if (KeptPlayers().PoolCount() != 0) __builtin_trap();
    S().scripts->player = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("containers");
    S();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    switch (data[0] % 4) {
    case 0: GuiData(data + 1, size - 1); break;
    case 1: Commands(data + 1, size - 1); break;
    case 2: Watcher(data + 1, size - 1); break;
    default: Session(data + 1, size - 1); break;
    }
    return 0;
}
