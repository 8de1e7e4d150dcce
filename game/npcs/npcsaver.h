#pragma once
// The NPC persistence record: what makes a saved NPC this NPC rather than a fresh one of its
// type, as the saver list holds it and as a chunk's "npcs" array stores it (SaverJson). A record
// whose type name no loaded mod defines (a mod was removed) is kept whole and written back as it
// was read, so that the NPC returns when the mod does; a chunk element that is no object is
// skipped with a warning naming the chunk.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/kvjson.h"

class NameIdMapper;

namespace NpcNS {

struct Entity;
class Npc;
class ScriptHost;

struct SaverEntity {
    int32_t typeId = 0;
    double x = 0.0, y = 0.0, speedX = 0.0, speedY = 0.0;
    int32_t health = 0, maxHealth = 0, tag = 0, saveXi = 0, saveYi = 0;
    // The buff list's saved form ([{"id", "time"}]), kept as read; Restore merges it.
    Kelvane::Json buffs;
    // The item slots' stacks ([stack JSON or null per slot]), kept as read; Restore reads them.
    Kelvane::Json items;
    // The box, for the chunk tests only.
    int32_t width = 0, height = 0;
    // The Save hooks' value.
    Kelvane::Json tagData;
    bool hasTypeId = false, hasX = false, hasY = false, hasSpeedX = false, hasSpeedY = false;
    bool hasHealth = false, hasMaxHealth = false, hasTag = false, hasSaveXi = false, hasSaveYi = false;
    bool hasBuffs = false, hasTagData = false, hasItems = false;
    // A record of an unknown type: the element as it was read; empty otherwise.
    Kelvane::Json kept;

    bool IsKept() const { return !kept.IsNull(); }
};

// Positions beyond this many pixels either way are refused: no world reaches them, and the
// tile arithmetic of the NPC code must stay within int.
constexpr double MAX_SAVED_POSITION = 1.0e9;

enum class ReadResult { OK, KEPT, REFUSED };

// One element of a chunk's "npcs" into out; names: the NPC name registry. REFUSED (with why
// filled) for a non-object or a position that is no sane number; KEPT for an unknown type name
// (out.kept holds the element).
ReadResult ReadSaverJson(const Kelvane::Json& json, const NameIdMapper& names, SaverEntity& out, std::string& why);
// The record's JSON; a kept record's element as it was read.
Kelvane::Json WriteSaverJson(const SaverEntity& record, const NameIdMapper& names);

// The record of a live NPC, with its Save hooks' value (host may be null).
SaverEntity Capture(Entity& npc, ScriptHost* host);
// Makes a live NPC from a record in the manager (side: the manager's), with its saved health and
// Load hooks. Throws UnknownNpcType for a type the registry does not hold.
Entity& Restore(const SaverEntity& record, Npc& manager);

// A loaded chunk's "npcs" elements: every readable record becomes a live NPC; elements of unknown
// types are kept by the manager for the chunk (KeptOf), to be written back with it; the rest are
// skipped, each with a warning naming the chunk. Returns the NPCs made.
int AdoptChunkNpcs(Npc& manager, const std::vector<Kelvane::Json>& elements, int cx, int cy);

} // namespace NpcNS
