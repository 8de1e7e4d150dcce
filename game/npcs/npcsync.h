#pragma once
// The NPC sync records and the snapshot they are measured against.
//
// SynEntity is the baseline of one AI step: the values the AI works on, captured from the NPC.
// The full record carries the baseline block (the NPC's current values in plain mode, the
// snapshot's in baseline mode), in baseline mode the snapshot's flags and user data and a list
// of the fields where the NPC differs from the snapshot, then the NPC's flags word and user data.
// The short record carries position, speed, tick counter, seed and flags only.
//
// Readers take records from the wire: a record is read whole into a scratch copy and checked
// before anything of it is applied, so a short or bad record changes nothing. Positions and
// speeds that are not finite or lie beyond what the collider can sweep are refused
// (BadSyncRecord). Main thread only.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "items/userdata.h"
#include "entities/uniqueentity.h"

namespace Kelvane {
class ByteStream;
}

namespace NpcNS {

struct Entity;

// A record whose values no NPC can have.
class BadSyncRecord : public std::runtime_error {
public:
    explicit BadSyncRecord(const std::string& what) : std::runtime_error(what) {}
};

// Flags word bits beyond the seven state bits (dir, stand, colTop, colLeft, colRight, colOver,
// ridOnSlope in bits 0-6).
enum SyncFlag : int32_t {
    SYNC_FLAG_STATE_BITS = 0x7F,
    SYNC_FLAG_CLIMBING = 1 << 7,
    SYNC_FLAG_ANGRY = 1 << 8,
    SYNC_FLAG_HURRY = 1 << 9,
    SYNC_FLAG_NO_MOVE = 1 << 10,
};

// The flags word of an NPC, and the reverse (the killed bit of the state byte is kept).
int32_t FlagsOf(const Entity& npc);
void ApplyFlags(Entity& npc, int32_t flags);

// Largest place (pixels) and speed (pixels a tick) a record may carry: the collider's coordinate
// bound, and a chunk a tick.
constexpr double MAX_SYNC_PLACE = 2145386496.0;
constexpr double MAX_SYNC_SPEED = 16384.0;

struct SynEntity {
    double x = 0.0, y = 0.0, speedX = 0.0, speedY = 0.0;
    uint32_t randSeed = 0;
    int32_t state = 0, walkTimer = 0, phaseLength = 0, time = 0;
    UNIQUE_ENTITY target;
    uint8_t walking = 0;
    int32_t animation = 0, animationTickTime = 0, stateTimer = 0;
    int32_t flags = 0;
    UserData userData;

    // Every field takes the NPC's value (the flags from its flags word, the user data copied).
    void Capture(const Entity& npc);
    // The reverse; each value is written only when it differs.
    void ApplyTo(Entity& npc) const;
};

// Change-list tags of the baseline mode (0 ends the list).
enum SyncTag : uint8_t {
    TAG_END = 0,
    TAG_X = 1,
    TAG_Y,
    TAG_SPEED_X,
    TAG_SPEED_Y,
    TAG_RAND_SEED,
    TAG_STATE,
    TAG_WALK_TIMER,
    TAG_PHASE_LENGTH,
    TAG_TIME,
    TAG_TARGET,
    TAG_WALKING,
    TAG_ANIMATION,
    TAG_ANIMATION_TICK_TIME,
    TAG_STATE_TIMER,
    TAG_LAST = TAG_STATE_TIMER,
};

// A new NPC's sync state: a snapshot of its current values, and its last-sent copies taken from
// them.
void StartSync(Entity& npc);
// The last-sent copies of the numbered properties take the NPC's current values.
void RefreshSentProperties(Entity& npc);

// The full record. Plain mode: the baseline block from the NPC. Baseline mode: the block from
// the snapshot (the NPC's own values when it has none), the snapshot's flags and user data, the
// changes from snapshot to NPC in tag order, then the NPC's flags and user data.
void WriteNpcSyncData(const SynEntity* snapshot, const Entity& npc, Kelvane::ByteStream& stream, bool baselineMode);
// Reads a full record: the baseline block, the first flags word and user data go into the NPC.
// In baseline mode the snapshot (snapshot, or the NPC's own, made when it has none) becomes the
// NPC's values with the change list, the second flags word and user data, and the NPC's
// resyncRequest becomes 1. Tags above the last known one are skipped without a value. A change
// list may hold at most 4096 entries.
void ReadNpcSyncData(SynEntity* snapshot, Entity& npc, Kelvane::ByteStream& stream, bool baselineMode);
// Checks a full record and moves the stream past it, changing nothing (a refused packet is read
// whole this way).
void SkipNpcSyncData(Kelvane::ByteStream& stream, bool baselineMode);

// The short record: x, y, speedX, speedY (f64), time (varint), randSeed, flags (int32).
void WriteNpcShortSyncData(const Entity& npc, Kelvane::ByteStream& stream);
// Into the NPC, with its previous position and speeds set to the new ones (the next sweep starts
// there). Returns the noMove bit of the flags.
bool ReadNpcShortSyncData(Kelvane::ByteStream& stream, Entity& npc);

} // namespace NpcNS
