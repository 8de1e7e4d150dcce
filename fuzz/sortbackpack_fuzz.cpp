// Server-bound 32, the backpack's sort button, over any backpack: cells of any item (or none) with
// any count, even past the item's stack size or below 1, and any body. Per item nothing is made or
// lost, the hot bar is untouched, a sort that ran leaves the backpack packed (no empty cell before
// a full one), a second sort in the same tick is dropped, and sorting a sorted backpack in the next
// tick changes nothing.
//
// Input: 50 records of {item byte (0-7; 0 empty), count byte}, then the body of the packet.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "game/items/itemfixture.h"
#include "gamefuzz.h"
#include "items/inventory.h"
#include "items/slot.h"
#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/worlddata.h"

using Kelvane::ByteStream;

namespace {

using Cell = std::pair<int32_t, int32_t>;

KvTest::TestItems& Items()
{
    static KvTest::TestItems* items = new KvTest::TestItems();
    return *items;
}

PlayerNS::PlayerServer& ThePlayers()
{
    static PlayerNS::PlayerServer players;
    return players;
}

std::vector<Cell> BagCells(const Inventory& bag)
{
    std::vector<Cell> out;
    for (int i = 0; i < 50; ++i) {
        const Slot& s = *bag.GetSlot(i);
        out.push_back(s.IsEmpty() ? Cell{0, 0} : Cell{s.GetStack()->ItemId(), s.GetStack()->GetStackSize()});
    }
    return out;
}

std::map<int32_t, int64_t> Totals(const std::vector<Cell>& cells)
{
    std::map<int32_t, int64_t> totals;
    for (const Cell& c : cells)
        if (c.first != 0) totals[c.first] += c.second;
    return totals;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("sortbackpack");
    Items();
    ThePlayers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 100) return 0;
    {
        WorldNS::Data world;
        ClientBoundPacketWriter writer;
        SessionNS::SessionServer sessions{false};
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &ThePlayers();
        sessions.SetContext(c);
        ServerBoundPacketReader reader{&sessions};
        Kelvane::Session engine;
        std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine);
        sessions.Add(entity);
        SessionNS::Session& session = static_cast<SessionNS::Session&>(*entity);
        session.state = SessionNS::IN_GAME;
        session.name = "Fuzz";
        Account account;
        account.name = "Fuzz";
        session.playerSlot = ThePlayers().CreatePlayer(512.0 * 16, 380.0 * 16, account);
        PlayerNS::Entity* player = sessions.PlayerOf(session);
        if (!player) __builtin_trap();
        Inventory& bag = *player->backpackInventory;
        for (int i = 0; i < 50; ++i) {
            const int id = data[2 * i] % 8;
            const int count = data[2 * i + 1];
            if (id != 0 && count != 0) bag.GetSlot(i)->SetStackDirect(Items().Stack(id, count));
        }
        const std::vector<Cell> before = BagCells(bag);
        const auto send = [&](const uint8_t* body, size_t n) {
            ByteStream stream;
            stream.Borrow(body, static_cast<unsigned>(n));
            try {
                reader.ReadPacket(ServerBoundId::SORT_BACKPACK, session, stream);
            } catch (const std::exception&) {
            }
            if (reader.HeldStream() != nullptr) __builtin_trap();
        };
        send(data + 100, size - 100);
        const std::vector<Cell> once = BagCells(bag);
        if (Totals(once) != Totals(before)) __builtin_trap();
        for (int i = 0; i < 10; ++i)
            if (once[static_cast<size_t>(i)] != before[static_cast<size_t>(i)]) __builtin_trap();
        const bool sorted = size == 100;
        if (!sorted && once != before) __builtin_trap();
        if (sorted) {
            bool gap = false;
            for (int i = 10; i < 50; ++i) {
                if (once[static_cast<size_t>(i)].first == 0) gap = true;
                else if (gap) __builtin_trap();
            }
        }
        // A second sort in the tick is dropped after one that ran (and runs after one that failed);
        // in the next tick a sorted backpack stays as it is.
        const uint64_t dropped = reader.DroppedSorts();
        send(nullptr, 0);
        if (reader.DroppedSorts() != dropped + (sorted ? 1u : 0u)) __builtin_trap();
        if (sorted && BagCells(bag) != once) __builtin_trap();
        sessions.UpdateSessions();
        const std::vector<Cell> settled = BagCells(bag);
        send(nullptr, 0);
        if (BagCells(bag) != settled || Totals(settled) != Totals(before)) __builtin_trap();
        for (Kelvane::Session* e : {&engine}) e->sendStream.Clear();
    }
    ThePlayers().Clear();
    ThePlayers().Table().SetUniqueCounter(0);
    return 0;
}
