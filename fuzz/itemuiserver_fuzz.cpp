// The item-UI rows of the server-bound reader (16 click, 17 close, 18 split, 19 refusal seen,
// 20 the never-sent held-item action, 21 block click, 22 action) on an in-game session whose
// player holds items, beside a chest, a furnace and a crafting table within reach and a chest out
// of it (the same objects for every run, reset to the same items). Nothing may crash or throw anything but a standard exception; the reader holds no stream
// after a packet; every cell holds 1..max items; and no packet makes an item: a count may only
// fall by what the trash held when the trash took something new.
//
// Input: records of {selector byte, u16 length, body}. Selector 0 ticks the item UIs (values,
// mirrors, distance closing); any other selects server-bound 16 + (selector % 7).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "blocks/blockdatatable.h"
#include "gamefuzz.h"
#include "itemuifuzz.h"
#include "net/clientboundwriter.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/worlddata.h"
#include "kvfuzzreader.h"

using namespace ItemUIFuzz;

namespace {

struct Run {
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer players;
    SessionNS::SessionServer sessions{false};
    ServerBoundPacketReader reader{&sessions};
    ItemUIFuzz::World uiWorld;
    Kelvane::Session engine;
    SessionNS::Session* session = nullptr;
    PlayerNS::Entity* player = nullptr;
    // The counts after the last packet: nothing runs between two packets, so they are the next
    // packet's counts before (walking every cell twice a packet took half the target's time).
    Counts last;
    bool counted = false;

    Run()
    {
        world.worldName = "fuzz";
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.itemUIWorld = &uiWorld;
        sessions.SetContext(c);
        std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine);
        sessions.Add(entity);
        session = static_cast<SessionNS::Session*>(entity.get());
        session->state = SessionNS::IN_GAME;
        session->name = "Fuzz";
        Account account;
        account.name = "Fuzz";
        session->playerSlot = players.CreatePlayer(512.0 * 16, 380.0 * 16, account);
        player = players.GetPlayer(session->playerSlot);
        uiWorld.Place(513, 381, BlockEntityKind::CHEST, 30, 10);
        uiWorld.Place(510, 381, BlockEntityKind::FURNACE, 4, 6);
        uiWorld.Place(512, 379, 0, 0, 5);
        uiWorld.Place(600, 381, BlockEntityKind::CHEST, 30, 10);
        sessions.UpdateItemUIs();
        Reset();
    }

    // Every run starts from the same items with no block UI open (the objects are kept across runs:
    // making a player's inventories costs far more than a run's packets).
    void Reset()
    {
        BuiContainerServer& uis = *session->itemUIs;
        for (GuiId id : uis.UIIds()) {
            BaseUI* ui = uis.FindUI(id);
            ui->result = 0;
            if (ui->open && !ui->permanent) uis.CloseUI(id);
            ui->ForgetSent();
        }
        player->Empty();
        player->x = 512.0 * 16;
        player->y = 380.0 * 16;
        for (auto& [pos, e] : uiWorld.entities)
            for (SPIE& slot : e->slots) SPIE::Clear(slot);
        PlayerNS::Entity& p = *player;
        Put(CellRef(p.backpackInventory->GetSlot(0)), DIRT, 64);
        Put(CellRef(p.backpackInventory->GetSlot(1)), DIRT, 7);
        Put(CellRef(p.backpackInventory->GetSlot(12)), STONE, 33);
        Put(CellRef(p.backpackInventory->GetSlot(13)), SWORD, 1);
        Put(CellRef(p.backpackInventory->GetSlot(20)), HELMET, 1);
        Put(CellRef(p.backpackInventory->GetSlot(21)), APPLE, 9);
        Put(CellRef(p.mouseInventory->GetSlot(0)), APPLE, 4);
        Put(CellRef(p.trashInventory->GetSlot(0)), STONE, 2);
        Entity& chest = *uiWorld.entities[{513, 381}];
        SPIE::Create(chest.slots[3], DIRT, 50);
        SPIE::Create(chest.slots[4], APPLE, 10);
        counted = false;
    }

    void Packet(uint8_t selector, const uint8_t* body, size_t n)
    {
        const Counts before = counted ? last : CountAll(*player, &uiWorld);
        const TrashBefore trash(*player->trashInventory);
        if (selector == 0) {
            sessions.UpdateItemUIs();
        } else {
            Kelvane::ByteStream stream;
            stream.Borrow(body, static_cast<unsigned>(n));
            try {
                reader.ReadPacket(16u + selector % 7u, *session, stream);
            } catch (const std::exception&) {
                // The engine drops the packet.
            }
        }
        if (reader.HeldStream() != nullptr) __builtin_trap();
        const Counts after = CountAll(*player, &uiWorld);
        CheckMove(before, after, trash);
        last = after;
        counted = true;
        engine.sendStream.Clear();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("itemuiserver");
    Items();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Run run;
    run.Reset();
    KvFuzz::ForEachRecord(data, size, 256, [](uint8_t selector, const uint8_t* body, size_t n) { run.Packet(selector, body, n); });
    return 0;
}
