// The digging, placing and clicking rows of the server-bound reader (12 dig, 43 place, 31 the held
// axe on a log, 21 a click on a block, 14 a wire laid, 15 the held cutter's cut, and the never-sent
// 13, 25, 26) on an in-game session
// whose player stands on a floor of
// dirt and stone beside a column of logs and holds tools (an axe in its held cell) and blocks,
// beside a second player. Nothing may crash or throw anything but a standard exception; the reader
// holds no stream after a packet; and no packet makes or loses a block: for every block kind, the
// units holding it, its item among the drops and in both players' cells add up to what they were
// at the start of the run (a log and its stripped form count as one kind). Wires likewise: per
// colour, the wires on the area, their items among the drops and in the cells add up to the start,
// and no cell keeps the flood's mark.
//
// The chest, the torch and the grass answer clicks by their native behaviours (a chest's lid, a
// bed's spawn point, a sleeping block's text).
//
// Input: records of {selector byte, u16 length, body}. Selector 0 runs the dig list's tick and
// its crack stages; selectors from 0xF0 send a click (21), from 0xE0 a cut (15, the cutter held
// for it); any other selects one of the rows above.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "blockactions/nativebehaviours.h"
#include "blockactions/serverdiglist.h"
#include "blockactions/wiresystem.h"

// The tests' world fixture reports a misuse of its fake host as a test failure; here it is a finding.
struct FuzzFailure {
    ~FuzzFailure() { __builtin_trap(); }
    template <class T>
    FuzzFailure& operator<<(const T&)
    {
        return *this;
    }
};
#define ADD_FAILURE() FuzzFailure()
#include "game/blockactions/blockfixture.h"
#include "gamefuzz.h"
#include "kvfuzzreader.h"
#include "net/clientboundwriter.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/account.h"
#include "utils/kvbytestream.h"
#include "world/worlddata.h"

using namespace BlockTest;

namespace {

const uint8_t ROWS[] = {12, 43, 12, 43, 13, 14, 25, 26, 31};
// Selectors from here on click (kept apart so that the other rows' seeds keep their meaning).
constexpr uint8_t CLICK_SELECTOR = 0xF0;
constexpr uint8_t CLICK_ROW = 21;
constexpr uint8_t CUT_SELECTOR = 0xE0;
constexpr uint8_t CUT_ROW = 15;
// The cells of the wire items (red, green, blue, yellow) and of the wire cutter.
constexpr int WIRE_CELL = 33, CUTTER_CELL = 9;
// The area every run resets and counts: what the players reach, on the floor's rows.
constexpr int LEFT = 496, RIGHT = 536, TOP = 384, BOTTOM = 416, FLOOR = 400;
// Block kinds that are conserved, with the item each drops and is placed from.
const int KINDS[][2] = {{DIRT, DIRT_ITEM}, {STONE, STONE_ITEM}, {SAND, SAND_ITEM}, {GRASS, GRASS_ITEM},
                        {TORCH, TORCH_ITEM}, {SOFT, SOFT_ITEM}, {CHEST, CHEST_ITEM}, {WALL, WALL_ITEM},
                        {LOG, LOG_ITEM}};
// The held cell: the axe's.
constexpr int AXE_CELL = 8;
constexpr size_t KIND_COUNT = sizeof KINDS / sizeof KINDS[0];

struct Run {
    BlockWorld blocks;
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    SessionNS::SessionServer sessions{false};
    ServerBoundPacketReader reader{&sessions};
    Kelvane::Session engine[2];
    SessionNS::Session* session[2] = {nullptr, nullptr};
    PlayerNS::Entity* player[2] = {nullptr, nullptr};
    std::unique_ptr<BlockNS::WireSystem> wires;
    // The wire items' ids by colour, and the cutter's.
    int32_t wireItem[4] = {0, 0, 0, 0};
    int32_t cutter = 0;

    Run()
    {
        world.worldName = "fuzz";
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &blocks.players;
        c.map = &blocks.map;
        c.actions = blocks.actions.get();
        sessions.SetContext(c);
        BlockNS::RegisterServerBehaviours();
        const auto click = [](const char* name) {
            const int32_t* id = BlockNS::BehaviourNames(BlockNS::HookKind::CLICKED).Find(name);
            return id ? BlockNS::Hook{*id} : BlockNS::Hook{};
        };
        blocks.Def(CHEST).pOnClicked = click("ClickStorage");
        blocks.Def(TORCH).pOnClicked = click("ClickBed");
        blocks.Def(GRASS).pOnClicked = click("ClickWakeSnowQueen");
        reader.SetBlockSystems(blocks.actions.get(), blocks.digs.get());
        for (int colour = 1; colour <= 4; ++colour) {
            RootRegistry(ModKind::ITEM).Register("wire" + std::to_string(colour));
            ItemTypeData row;
            row.type = WIRES;
            row.max = 99;
            row.wireId = colour;
            row.enabled = true;
            blocks.items.rows.push_back(row);
            wireItem[colour - 1] = blocks.items.ItemCount();
        }
        RootRegistry(ModKind::ITEM).Register("cutter");
        ItemTypeData cut;
        cut.type = TOOLS;
        cut.max = 1;
        cut.toolTypeName = "WIRE_CUTTER";
        cut.enabled = true;
        blocks.items.rows.push_back(cut);
        cutter = blocks.items.ItemCount();
        blocks.items.Build();
        wires.reset(new BlockNS::WireSystem(*blocks.actions));
        blocks.actions->SetWires(wires.get());
        const char* names[2] = {"Fuzz", "Other"};
        for (int i = 0; i < 2; ++i) {
            std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine[i]);
            sessions.Add(entity);
            session[i] = static_cast<SessionNS::Session*>(entity.get());
            session[i]->state = SessionNS::IN_GAME;
            session[i]->name = names[i];
            Account account;
            account.name = names[i];
            session[i]->playerSlot = blocks.players.CreatePlayer(0, 0, account);
            player[i] = blocks.players.GetPlayer(session[i]->playerSlot);
        }
        // The sessions' item UIs, which a click goes through.
        sessions.UpdateItemUIs();
    }

    // Every run starts from the same world, cells and records (the objects are kept across runs:
    // a chunk's cells cost far more than a run's packets).
    void Reset()
    {
        blocks.digs->Clear();
        blocks.drops.drops.clear();
        for (int x = LEFT; x <= RIGHT; ++x)
            for (int y = TOP; y <= BOTTOM; ++y) {
                WorldNS::Unit& u = blocks.chunks.GetChunk(0, 0)->At(x, y);
                u = WorldNS::Unit();
                if (y >= FLOOR) u.word1 = static_cast<uint32_t>(y < FLOOR + 3 ? DIRT : STONE);
                if (y >= FLOOR - 4 && y < FLOOR && x % 7 == 0) u.word2 = WALL;
            }
        blocks.map.SetFront(505, FLOOR - 1, TORCH, 0, false);
        blocks.map.SetFront(520, FLOOR - 1, GRASS, 0, false);
        blocks.map.SetFront(525, FLOOR - 1, CHEST, 0, false);
        for (int y = FLOOR - 4; y < FLOOR; ++y) blocks.map.SetFront(510, y, LOG, 0, false);
        blocks.chunks.ResetChangeLists();
        for (int i = 0; i < 2; ++i) {
            PlayerNS::Entity& p = *player[i];
            p.Empty();
            p.gameMode = 0;
            p.hasSpawn = 0;
            p.spawnXi = p.spawnYi = 0;
            p.x = (512 + 6 * i) * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
            p.y = FLOOR * 16.0 - PlayerNS::Entity::HEIGHT;
        }
        PlayerNS::Entity& p = *player[0];
        const int give[][3] = {{0, SHOVEL, 1},     {1, PICK, 1},      {2, DIRT_ITEM, 20},  {3, STONE_ITEM, 20},
                               {4, WALL_ITEM, 9},  {5, TORCH_ITEM, 4}, {6, SAND_ITEM, 5}, {7, CHEST_ITEM, 1},
                               {AXE_CELL, AXE, 1}, {37, WOOD_PICK, 1},  {30, SOFT_ITEM, 6}, {31, FOREVER_PICK, 1},
                               {32, GRASS_ITEM, 3}};
        for (const auto& g : give) blocks.Give(p, g[0], g[1], g[2]);
        for (int c = 0; c < 4; ++c) blocks.Give(p, WIRE_CELL + c, wireItem[c], 5 + c);
        blocks.Give(p, CUTTER_CELL, cutter, 1);
        blocks.Give(*player[1], 1, wireItem[0], 3);
        p.heldSlot = AXE_CELL;
        blocks.Give(*player[1], 0, SHOVEL, 1);
    }

    // How many of each kind exist: placed (a furniture once, at its origin; a wall kind in either
    // layer), dropped, or held. One pass over the area for all kinds, kept out of the coverage
    // instrumentation: it is the check, not the code under test, and would dominate every run.
    KV_FUZZ_UNINSTRUMENTED void Count(int64_t out[])
    {
        int64_t byBlock[BLOCK_COUNT] = {};
        int64_t byItem[ITEM_COUNT] = {};
        for (int x = LEFT - 2; x <= RIGHT + 2; ++x) {
            const WorldNS::Chunk& chunk = *blocks.chunks.GetChunk(0, 0);
            for (int j = 0; j <= BOTTOM - TOP + 4; ++j) {
                const WorldNS::Unit& u = chunk.At(x, TOP - 2 + j);
                const uint32_t f = u.FrontID(), w = u.WallID();
                if (f < BLOCK_COUNT && !u.IsSubUnit()) ++byBlock[f];
                if (w < BLOCK_COUNT) ++byBlock[w];
            }
        }
        for (const DropRecord& d : blocks.drops.drops)
            if (d.itemId > 0 && d.itemId < ITEM_COUNT) byItem[d.itemId] += d.count;
        for (const PlayerNS::Entity* p : player)
            for (int i = 0; i < p->backpackInventory->GetSlotCount(); ++i)
                if (const ItemStack* s = p->backpackInventory->FindSlot(i)->GetStackRaw())
                    if (s->ItemId() > 0 && s->ItemId() < ITEM_COUNT) byItem[s->ItemId()] += s->GetStackSize();
        byBlock[LOG] += byBlock[STRIPPED_LOG];
        for (size_t k = 0; k < KIND_COUNT; ++k) out[k] = byBlock[KINDS[k][0]] + byItem[KINDS[k][1]];
    }

    // Per colour: wires on the area (and -1 for a cell that kept the flood's mark) plus the
    // colour's items dropped and held.
    KV_FUZZ_UNINSTRUMENTED void CountWires(int64_t out[4])
    {
        for (int c = 0; c < 4; ++c) out[c] = 0;
        // Column by column as Count walks (a chunk lookup per unit was most of a run's time).
        for (int x = LEFT - 2; x <= RIGHT + 2; ++x) {
            const WorldNS::Chunk& chunk = *blocks.chunks.GetChunk(0, 0);
            for (int j = 0; j <= BOTTOM - TOP + 4; ++j) {
                const WorldNS::Unit& u = chunk.At(x, TOP - 2 + j);
                if (u.WireWalkMark()) out[0] = -1000000;
                for (int c = 0; c < 4; ++c) out[c] += (u.Wires() >> c) & 1;
            }
        }
        for (int c = 0; c < 4; ++c) {
            out[c] += blocks.drops.Count(wireItem[c]);
            for (const PlayerNS::Entity* p : player) out[c] += p->CountItems(wireItem[c]);
        }
    }

    void Packet(uint8_t selector, const uint8_t* body, size_t n, const int64_t start[], const int64_t wireStart[])
    {
        if (selector == 0) {
            blocks.digs->Update();
            blocks.digs->SendStages(blocks.host);
            for (auto& s : blocks.host.sessions) s->packets.clear();
        } else {
            Kelvane::ByteStream stream;
            stream.Borrow(body, static_cast<unsigned>(n));
            try {
                const bool cut = selector >= CUT_SELECTOR && selector < CLICK_SELECTOR;
                const uint8_t row = selector >= CLICK_SELECTOR ? CLICK_ROW : cut ? CUT_ROW : ROWS[selector % sizeof ROWS];
                player[0]->heldSlot = cut ? CUTTER_CELL : AXE_CELL;
                reader.ReadPacket(row, *session[0], stream);
                player[0]->heldSlot = AXE_CELL;
            } catch (const std::exception&) {
                // The engine drops the packet.
            }
        }
        if (reader.HeldStream() != nullptr) __builtin_trap();
        int64_t now[KIND_COUNT];
        Count(now);
        for (size_t k = 0; k < KIND_COUNT; ++k)
            if (now[k] != start[k]) __builtin_trap();
        int64_t wiresNow[4];
        CountWires(wiresNow);
        for (int c = 0; c < 4; ++c)
            if (wiresNow[c] != wireStart[c]) __builtin_trap();
        // Every cell holds a count its item allows.
        for (PlayerNS::Entity* p : player)
            for (int i = 0; i < p->backpackInventory->GetSlotCount(); ++i)
                if (const ItemStack* s = p->backpackInventory->FindSlot(i)->GetStackRaw())
                    if (s->GetStackSize() < 1 || s->GetStackSize() > s->MaxStackSize()) __builtin_trap();
        for (Kelvane::Session& e : engine) e.sendStream.Clear();
        blocks.effects.Flush();
        blocks.sounds.Broadcast();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("blockpackets");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Run run;
    run.Reset();
    int64_t start[KIND_COUNT];
    run.Count(start);
    int64_t wireStart[4];
    run.CountWires(wireStart);
    KvFuzz::ForEachRecord(data, size, 128, [&](uint8_t selector, const uint8_t* body, size_t n) {
        run.Packet(selector, body, n, start, wireStart);
    });
    return 0;
}
