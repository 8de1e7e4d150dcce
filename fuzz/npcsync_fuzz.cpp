// The NPC sync record readers under arbitrary bytes: the first byte picks the full record in
// plain mode, in baseline mode, or the short record; the rest is the record. Nothing may crash
// or throw anything but a standard exception; a refused record changes nothing of the NPC; an
// accepted one leaves a finite place and speed within the bounds, and written again and read
// back it gives the same NPC.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "gamefuzz.h"
#include "npcs/npcentity.h"
#include "npcs/npcsync.h"
#include "utils/kvbytestream.h"

namespace {

bool Sane(const NpcNS::Entity& npc)
{
    return std::fabs(npc.x) <= NpcNS::MAX_SYNC_PLACE && std::fabs(npc.y) <= NpcNS::MAX_SYNC_PLACE &&
           std::fabs(npc.spx) <= NpcNS::MAX_SYNC_SPEED && std::fabs(npc.spy) <= NpcNS::MAX_SYNC_SPEED;
}

bool Same(const NpcNS::Entity& a, const NpcNS::Entity& b)
{
    return a.x == b.x && a.y == b.y && a.spx == b.spx && a.spy == b.spy && a.randSeed == b.randSeed &&
           a.state == b.state && a.time == b.time && a.walkTimer == b.walkTimer && a.stateBits == b.stateBits &&
           a.playerTargetIndex == b.playerTargetIndex && a.angry == b.angry && a.noMove == b.noMove &&
           a.modData.IntCount() == b.modData.IntCount() && a.modData.DoubleCount() == b.modData.DoubleCount() &&
           a.modData.BoolWordCount() == b.modData.BoolWordCount();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("npcsync");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int form = data[0] % 3;
    Kelvane::ByteStream in;
    in.Borrow(data + 1, static_cast<unsigned>(size - 1));
    NpcNS::Entity npc;
    npc.x = 3.0;
    npc.time = 5;
    try {
        if (form == 2) NpcNS::ReadNpcShortSyncData(in, npc);
        else NpcNS::ReadNpcSyncData(nullptr, npc, in, form == 1);
    } catch (const std::exception&) {
        if (npc.x != 3.0 || npc.time != 5 || npc.syncSnapshot || npc.resyncRequest != 0) __builtin_trap();
        return 0;
    }
    if (!Sane(npc)) __builtin_trap();
    if (form == 1 && (!npc.syncSnapshot || npc.resyncRequest != 1)) __builtin_trap();
    // Plain mode both ways gives the same NPC.
    Kelvane::ByteStream again;
    NpcNS::WriteNpcSyncData(nullptr, npc, again, false);
    NpcNS::Entity copy;
    NpcNS::ReadNpcSyncData(nullptr, copy, again, false);
    if (again.ReadableCount() != 0 || !Same(npc, copy)) __builtin_trap();
    return 0;
}
