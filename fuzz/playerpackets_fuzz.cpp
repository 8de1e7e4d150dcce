// The client-bound player packet bodies and the client's player table under arbitrary bytes. The
// first byte picks a body (14's single item cell among them); a body that reads must read the same
// again after being written back, and a LocalPlayerData that reads (its backpack and equipment
// cells included) is applied to a client player manager that lives across runs,
// which must keep one local player at most and its id map consistent.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "gamefuzz.h"
#include "players/playerclient.h"
#include "game/players/playeritemsfixture.h"
#include "items/inventory.h"
#include "players/playeritems.h"
#include "players/playerpackets.h"
#include "utils/kvbytestream.h"

using Kelvane::ByteStream;
using namespace PlayerNS;

namespace {

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// A motion speed passes through a double: a signalling NaN comes back quiet.
bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

void CheckLocalPlayerData(ByteStream& in, PlayerClient& client)
{
    const LocalPlayerData a = ReadLocalPlayerData(in);
    // Written back, read and written again: the same bytes (compared as bytes, since the
    // account's JSON may hold NaN, which equals nothing).
    ByteStream out;
    WriteLocalPlayerData(out, a);
    const LocalPlayerData b = ReadLocalPlayerData(out);
    ByteStream again;
    WriteLocalPlayerData(again, b);
    if (out.ReadableCount() != 0 || again.Count() != out.Count() ||
        std::memcmp(again.Data(), out.Data(), out.Count()) != 0)
        __builtin_trap();

    Entity* local = ApplyLocalPlayerData(client, a);
    if (local != nullptr && (client.GetLocalPlayer() != local || client.FindByServerID(a.entityID) != local))
        __builtin_trap();
    int locals = 0;
    client.ForEachLive([&](Entity& p) {
        if (p.isLocalPlayer) ++locals;
        if (client.FindByServerID(p.serverID) != &p) __builtin_trap();
    });
    if (locals > 1) __builtin_trap();
    // Removal by the server's id, as client-bound 7 asks.
    if (a.op & 1) client.RemoveRemotePlayer(a.commandGameMode);
}

void CheckSmall(int which, ByteStream& in)
{
    ByteStream out;
    switch (which) {
    case 1: {
        const int32_t id = ReadPlayerRemove(in);
        WritePlayerRemove(out, id);
        if (ReadPlayerRemove(out) != id) __builtin_trap();
        break;
    }
    case 2: {
        const EntityNS::EntityMotion m = ReadPlayerMotion(in);
        Entity e;
        e.entityID = m.entityID;
        e.x = m.x;
        e.y = m.y;
        e.spx = m.speedX;
        e.spy = m.speedY;
        WritePlayerMotion(out, e);
        const EntityNS::EntityMotion r = ReadPlayerMotion(out);
        if (r.entityID != m.entityID || !Same(r.x, m.x) || !Same(r.speedY, m.speedY)) __builtin_trap();
        break;
    }
    case 3: {
        const PlayerMouseAngle p = ReadPlayerMouseAngle(in);
        WritePlayerMouseAngle(out, p);
        const PlayerMouseAngle r = ReadPlayerMouseAngle(out);
        if (r.entityID != p.entityID || !Same(r.mouseAngle, p.mouseAngle)) __builtin_trap();
        break;
    }
    case 4: {
        const PlayerToolUse p = ReadPlayerToolUse(in);
        WritePlayerToolUse(out, p);
        const PlayerToolUse r = ReadPlayerToolUse(out);
        if (r.entityID != p.entityID || r.actionId != p.actionId) __builtin_trap();
        break;
    }
    case 6: {
        // 14: one cell; a known kind reads its cell, which goes back out as the same bytes and
        // lands in a player's inventories only inside their bounds.
        const PlayerItemSlot p = ReadPlayerItemSlot(in);
        if (!IsPlayerItemKind(p.kind)) break;
        WritePlayerItemSlot(out, p.entityID, p.kind, p.slot, p.stack.get());
        const PlayerItemSlot r = ReadPlayerItemSlot(out);
        ByteStream again;
        WritePlayerItemSlot(again, r.entityID, r.kind, r.slot, r.stack.get());
        if (out.ReadableCount() != 0 || again.Count() != out.Count() ||
            std::memcmp(again.Data(), out.Data(), out.Count()) != 0)
            __builtin_trap();
        Entity e;
        const bool inside = p.kind == ITEM_KIND_TRASH || (p.slot >= 0 && p.slot < PlayerInventoryOfKind(e, p.kind)->GetSlotCount());
        if (ApplyPlayerItemSlot(e, r) != inside) __builtin_trap();
        if (e.mouseInventory->GetSlotCount() != 1 || e.backpackInventory->GetSlotCount() != 50 ||
            e.equipmentInventory->GetSlotCount() != 24 || e.enderInventory->GetSlotCount() != 30 ||
            e.trashInventory->GetSlotCount() != 1)
            __builtin_trap();
        break;
    }
    default: {
        const LocalPlayerTeleport p = ReadLocalPlayerTeleport(in);
        WriteLocalPlayerTeleport(out, p);
        const LocalPlayerTeleport r = ReadLocalPlayerTeleport(out);
        if (!Same(r.x, p.x) || !Same(r.y, p.y)) __builtin_trap();
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (GameFuzz::QuietScratchFolder("playerpackets"), true);
    (void)quiet;
    // Items the slot arrays and cells can name (kept for the whole run: the client's players hold
    // stacks of them).
    static PlayerItemsTest::TestItems* items = new PlayerItemsTest::TestItems();
    (void)items;
    static PlayerClient client;
    if (size == 0 || size > (1u << 16)) return 0;
    ByteStream in;
    if (size > 1) in.AddBatch(data + 1, static_cast<unsigned>(size - 1));
    try {
        if (data[0] % 7 == 0) CheckLocalPlayerData(in, client);
        else CheckSmall(data[0] % 7, in);
    } catch (const std::exception&) {
        // Refused bodies are the expected outcome of most inputs.
    }
    // The table stays bounded: at most one copy per server id the map can hold.
    if (client.PlayerCount() > 64) client.Clear();
    return 0;
}
