/*
 * Turns an NPC's changing state into sync records and back. SynEntity is the middle form: Capture
 * fills it from an NPC, the writers put it on the stream, and the readers take a whole record off
 * the stream and check it before the NPC is touched, so a bad record throws and leaves the NPC as
 * it was. A full record has a plain form and a baseline form, which adds the changes since the
 * snapshot; the short record carries only motion, time, seed and flags. Records hold no field
 * names or lengths, so each reader must follow its writer's order exactly, and both sides must
 * agree on the mode.
 */
#include "npcs/npcsync.h"

#include <cmath>

#include "items/slot.h"
#include "npcs/npcentity.h"
#include "utils/kvbytestream.h"

namespace NpcNS {

namespace {

using EntityNS::STATE_KILLED;

// The most change-list entries a record may hold: fourteen fields, each at most a few times over.
constexpr int MAX_CHANGES = 4096;

// Signed values travel as their unsigned 32-bit pattern: -1 is written as 4294967295 and comes
// back as -1.
int32_t ReadVarInt32(Kelvane::ByteStream& in) { return static_cast<int32_t>(in.ReadVarUInt()); }
void WriteVarInt32(Kelvane::ByteStream& out, int32_t value) { out.WriteVarUInt(static_cast<uint32_t>(value)); }

// Written as a negated <= so that a value that is no number fails too; a plain > would let it
// pass.
void CheckPlace(double v, const char* what)
{
    if (!(std::fabs(v) <= MAX_SYNC_PLACE)) throw BadSyncRecord(std::string("NPC sync record: ") + what + " is not a place an NPC can be");
}
void CheckSpeed(double v, const char* what)
{
    if (!(std::fabs(v) <= MAX_SYNC_SPEED)) throw BadSyncRecord(std::string("NPC sync record: ") + what + " is not a speed an NPC can have");
}

// Only place and speed have limits; the other fields are taken as they come.
void CheckMotion(const SynEntity& s)
{
    CheckPlace(s.x, "x");
    CheckPlace(s.y, "y");
    CheckSpeed(s.speedX, "speedX");
    CheckSpeed(s.speedY, "speedY");
}

// The order here is the format: a field added or moved must change in ReadBaseline as well. Flags
// and user data are not part of the block; the callers write them after it.
void WriteBaseline(const SynEntity& s, Kelvane::ByteStream& out)
{
    out.WriteDouble(s.x);
    out.WriteDouble(s.y);
    out.WriteDouble(s.speedX);
    out.WriteDouble(s.speedY);
    out.Write<uint32_t>(s.randSeed);
    WriteVarInt32(out, s.state);
    WriteVarInt32(out, s.walkTimer);
    WriteVarInt32(out, s.phaseLength);
    WriteVarInt32(out, s.time);
    WriteVarInt32(out, s.target.entityID);
    out.WriteVarUInt(s.target.uniqueID);
    out.Write<uint8_t>(s.walking);
    WriteVarInt32(out, s.animation);
    WriteVarInt32(out, s.animationTickTime);
    WriteVarInt32(out, s.stateTimer);
}

// Reads the block in WriteBaseline's order and widths. One field read differently would shift
// everything behind it.
void ReadBaseline(SynEntity& s, Kelvane::ByteStream& in)
{
    s.x = in.ReadDouble();
    s.y = in.ReadDouble();
    s.speedX = in.ReadDouble();
    s.speedY = in.ReadDouble();
    s.randSeed = in.Read<uint32_t>();
    s.state = ReadVarInt32(in);
    s.walkTimer = ReadVarInt32(in);
    s.phaseLength = ReadVarInt32(in);
    s.time = ReadVarInt32(in);
    s.target.entityID = ReadVarInt32(in);
    s.target.uniqueID = in.ReadVarUInt();
    s.walking = in.Read<uint8_t>();
    s.animation = ReadVarInt32(in);
    s.animationTickTime = ReadVarInt32(in);
    s.stateTimer = ReadVarInt32(in);
}

// The change list from a to b, in tag order, ended by TAG_END.
void WriteChanges(const SynEntity& a, const SynEntity& b, Kelvane::ByteStream& out)
{
    // The comma after each tag keeps tag and value under the same if, so neither is written
    // without the other.
    const auto tag = [&](SyncTag t) { out.Write<uint8_t>(t); };
    if (a.x != b.x) tag(TAG_X), out.WriteDouble(b.x);
    if (a.y != b.y) tag(TAG_Y), out.WriteDouble(b.y);
    if (a.speedX != b.speedX) tag(TAG_SPEED_X), out.WriteDouble(b.speedX);
    if (a.speedY != b.speedY) tag(TAG_SPEED_Y), out.WriteDouble(b.speedY);
    if (a.randSeed != b.randSeed) tag(TAG_RAND_SEED), out.Write<uint32_t>(b.randSeed);
    if (a.state != b.state) tag(TAG_STATE), WriteVarInt32(out, b.state);
    if (a.walkTimer != b.walkTimer) tag(TAG_WALK_TIMER), WriteVarInt32(out, b.walkTimer);
    if (a.phaseLength != b.phaseLength) tag(TAG_PHASE_LENGTH), WriteVarInt32(out, b.phaseLength);
    if (a.time != b.time) tag(TAG_TIME), WriteVarInt32(out, b.time);
    // A change in either half of the target sends both, since an entity ID only names its NPC or
    // player together with the unique ID.
    if (a.target != b.target) tag(TAG_TARGET), WriteVarInt32(out, b.target.entityID), out.WriteVarUInt(b.target.uniqueID);
    if (a.walking != b.walking) tag(TAG_WALKING), out.Write<uint8_t>(b.walking);
    if (a.animation != b.animation) tag(TAG_ANIMATION), WriteVarInt32(out, b.animation);
    if (a.animationTickTime != b.animationTickTime) tag(TAG_ANIMATION_TICK_TIME), WriteVarInt32(out, b.animationTickTime);
    if (a.stateTimer != b.stateTimer) tag(TAG_STATE_TIMER), WriteVarInt32(out, b.stateTimer);
    // Written even when nothing changed, because the reader stops only at this tag.
    tag(TAG_END);
}

// Applies the change list to s. A tag above the last known one carries no value.
void ReadChanges(SynEntity& s, Kelvane::ByteStream& in)
{
    // The limit keeps a damaged record from holding the reader in this loop. A field may come more
    // than once, and the last value stands.
    for (int n = 0;; ++n) {
        if (n > MAX_CHANGES) throw BadSyncRecord("NPC sync record: the change list does not end");
        const uint8_t tag = in.Read<uint8_t>();
        switch (tag) {
        case TAG_END: return;
        case TAG_X: s.x = in.ReadDouble(); break;
        case TAG_Y: s.y = in.ReadDouble(); break;
        case TAG_SPEED_X: s.speedX = in.ReadDouble(); break;
        case TAG_SPEED_Y: s.speedY = in.ReadDouble(); break;
        case TAG_RAND_SEED: s.randSeed = in.Read<uint32_t>(); break;
        case TAG_STATE: s.state = ReadVarInt32(in); break;
        case TAG_WALK_TIMER: s.walkTimer = ReadVarInt32(in); break;
        case TAG_PHASE_LENGTH: s.phaseLength = ReadVarInt32(in); break;
        case TAG_TIME: s.time = ReadVarInt32(in); break;
        case TAG_TARGET:
            s.target.entityID = ReadVarInt32(in);
            s.target.uniqueID = in.ReadVarUInt();
            break;
        case TAG_WALKING: s.walking = in.Read<uint8_t>(); break;
        case TAG_ANIMATION: s.animation = ReadVarInt32(in); break;
        case TAG_ANIMATION_TICK_TIME: s.animationTickTime = ReadVarInt32(in); break;
        case TAG_STATE_TIMER: s.stateTimer = ReadVarInt32(in); break;
        default: break;
        }
    }
}

// Everything a full record holds, read before any of it is applied: the baseline block with the
// first flags word and user data (what the NPC takes), and in baseline mode the same with the
// changes and the second flags and user data (what the snapshot takes).
struct FullRecord {
    // In plain mode only first is filled; second then keeps its defaults and must not be used.
    SynEntity first;
    SynEntity second;
};

// Reads and checks without touching any NPC. The first flags and user data follow the block in
// both modes, so the two forms share their beginning.
void ReadFull(FullRecord& r, Kelvane::ByteStream& in, bool baselineMode)
{
    ReadBaseline(r.first, in);
    r.first.flags = in.ReadInt32();
    r.first.userData.Read(in);
    CheckMotion(r.first);
    if (!baselineMode) return;
    // The change list names only what differs, so it has to start from a copy of the baseline.
    // With x 100 in the block and a change to 104, first.x stays 100 and second.x becomes 104.
    r.second = r.first;
    ReadChanges(r.second, in);
    r.second.flags = in.ReadInt32();
    r.second.userData.Read(in);
    // The changes can bring in new places and speeds, so the check on first does not cover them.
    CheckMotion(r.second);
}

// The NPC's baseline-block values, flags and user data as a snapshot.
void Apply(const SynEntity& s, Entity& npc)
{
    // Each value is overwritten, whether it differs or not, in contrast to SynEntity::ApplyTo.
    npc.x = s.x;
    npc.y = s.y;
    npc.spx = s.speedX;
    npc.spy = s.speedY;
    npc.randSeed = s.randSeed;
    npc.state = s.state;
    npc.walkTimer = s.walkTimer;
    npc.phaseLength = s.phaseLength;
    npc.time = s.time;
    npc.playerTargetIndex = s.target;
    npc.walking = s.walking;
    npc.animation = s.animation;
    npc.animationTickTime = s.animationTickTime;
    npc.stateTimer = s.stateTimer;
    ApplyFlags(npc, s.flags);
    npc.modData.CopyFrom(s.userData);
}

} // namespace

// Packs the synced state bits and four separate switches into one word; ApplyFlags is its inverse
// and must know the same bits.
int32_t FlagsOf(const Entity& npc)
{
    int32_t flags = npc.stateBits & SYNC_FLAG_STATE_BITS;
    if (npc.climbing) flags |= SYNC_FLAG_CLIMBING;
    if (npc.angry) flags |= SYNC_FLAG_ANGRY;
    if (npc.hurry) flags |= SYNC_FLAG_HURRY;
    if (npc.noMove) flags |= SYNC_FLAG_NO_MOVE;
    return flags;
}

void ApplyFlags(Entity& npc, int32_t flags)
{
    // The NPC's own killed bit is kept whatever the record says, so a record without it cannot
    // bring a killed NPC back. The other state bits are replaced, so one that is missing from the
    // flags is cleared.
    npc.stateBits = static_cast<uint8_t>((npc.stateBits & STATE_KILLED) | (flags & SYNC_FLAG_STATE_BITS));
    npc.climbing = (flags & SYNC_FLAG_CLIMBING) != 0;
    npc.angry = (flags & SYNC_FLAG_ANGRY) != 0;
    npc.hurry = (flags & SYNC_FLAG_HURRY) != 0;
    npc.noMove = (flags & SYNC_FLAG_NO_MOVE) != 0;
}

// Must cover the same fields as ApplyTo, the baseline block and the change list; a field left out
// here would be sent with a stale or default value.
void SynEntity::Capture(const Entity& npc)
{
    x = npc.x;
    y = npc.y;
    speedX = npc.spx;
    speedY = npc.spy;
    randSeed = npc.randSeed;
    state = npc.state;
    walkTimer = npc.walkTimer;
    phaseLength = npc.phaseLength;
    time = npc.time;
    target = npc.playerTargetIndex;
    walking = npc.walking;
    animation = npc.animation;
    animationTickTime = npc.animationTickTime;
    stateTimer = npc.stateTimer;
    flags = FlagsOf(npc);
    userData.CopyFrom(npc.modData);
}

void SynEntity::ApplyTo(Entity& npc) const
{
    // Each value only when it differs: a client's own steps between records keep what the record
    // does not change.
    if (npc.x != x) npc.x = x;
    if (npc.y != y) npc.y = y;
    if (npc.spx != speedX) npc.spx = speedX;
    if (npc.spy != speedY) npc.spy = speedY;
    if (npc.randSeed != randSeed) npc.randSeed = randSeed;
    if (npc.state != state) npc.state = state;
    if (npc.walkTimer != walkTimer) npc.walkTimer = walkTimer;
    if (npc.phaseLength != phaseLength) npc.phaseLength = phaseLength;
    if (npc.time != time) npc.time = time;
    if (npc.playerTargetIndex != target) npc.playerTargetIndex = target;
    if (npc.walking != walking) npc.walking = walking;
    if (npc.animation != animation) npc.animation = animation;
    if (npc.animationTickTime != animationTickTime) npc.animationTickTime = animationTickTime;
    if (npc.stateTimer != stateTimer) npc.stateTimer = stateTimer;
    if (FlagsOf(npc) != flags) ApplyFlags(npc, flags);
    // Copied without a comparison, unlike the values above.
    npc.modData.CopyFrom(userData);
}

// Notes the present values as those last sent. A property that is to be compared with its last
// sent value has to be stored here too.
void RefreshSentProperties(Entity& npc)
{
    Entity::SentProperties& p = npc.lastSent;
    p.stand = npc.HasState(EntityNS::STATE_STAND);
    p.dir = npc.HasState(EntityNS::STATE_DIR);
    p.state = npc.state;
    p.tag = npc.tag;
    p.health = npc.health;
    p.maxHealth = npc.maxHealth;
    p.touchLiquidID = npc.touchLiquidID;
    p.angry = npc.angry;
    p.hurt = npc.hurt;
    p.struck = npc.struck;
}

// Gives the NPC a new snapshot of its present state, in place of any it had, and brings all the
// last-sent values level with it. From here on only later changes count as differences.
void StartSync(Entity& npc)
{
    npc.syncSnapshot = std::make_shared<SynEntity>();
    npc.syncSnapshot->Capture(npc);
    npc.snapshotMoveMode = npc.moveMode;
    RefreshSentProperties(npc);
    npc.lastSentAttack = npc.baseAttack;
    // The slots as made: a session's first sight sends them all.
    for (const std::shared_ptr<Slot>& slot : npc.toolSlots)
        if (slot != nullptr) slot->ClearChanges();
}

// In baseline mode the record holds the snapshot in full and then the way to the present state: a
// snapshot x of 100 and a present x of 104 give 100 in the block and one TAG_X entry with 104.
void WriteNpcSyncData(const SynEntity* snapshot, const Entity& npc, Kelvane::ByteStream& stream, bool baselineMode)
{
    SynEntity current;
    current.Capture(npc);
    if (!baselineMode) {
        WriteBaseline(current, stream);
    } else {
        // Without a snapshot the present state is its own baseline, and the change list is just
        // its end tag.
        const SynEntity& base = snapshot ? *snapshot : current;
        WriteBaseline(base, stream);
        stream.WriteInt32(base.flags);
        base.userData.Write(stream);
        WriteChanges(base, current, stream);
    }
    // Ends both forms. In plain mode these are the first flags and user data that ReadFull expects
    // right after the block; in baseline mode they are the second.
    stream.WriteInt32(current.flags);
    current.userData.Write(stream);
}

// The whole record is read first, so an exception from it leaves both the NPC and the snapshot
// unchanged. In plain mode the snapshot is not touched.
void ReadNpcSyncData(SynEntity* snapshot, Entity& npc, Kelvane::ByteStream& stream, bool baselineMode)
{
    FullRecord r;
    ReadFull(r, stream, baselineMode);
    Apply(r.first, npc);
    if (!baselineMode) return;
    // A caller without a snapshot gets the NPC's own, made here if there is none yet.
    if (snapshot == nullptr) {
        if (!npc.syncSnapshot) npc.syncSnapshot = std::make_shared<SynEntity>();
        snapshot = npc.syncSnapshot.get();
    }
    // The NPC stands where the server's step began, the snapshot where it ended: the client runs
    // the step itself from there.
    *snapshot = r.second;
    npc.resyncRequest = 1;
}

// A record does not tell its length, so passing over it means reading it in full. The mode must be
// right here too, and a bad record throws as it does for a real read.
void SkipNpcSyncData(Kelvane::ByteStream& stream, bool baselineMode)
{
    FullRecord r;
    ReadFull(r, stream, baselineMode);
}

// Time comes before the seed here, the reverse of the baseline block, and user data is not sent.
void WriteNpcShortSyncData(const Entity& npc, Kelvane::ByteStream& stream)
{
    stream.WriteDouble(npc.x);
    stream.WriteDouble(npc.y);
    stream.WriteDouble(npc.spx);
    stream.WriteDouble(npc.spy);
    WriteVarInt32(stream, npc.time);
    stream.Write<uint32_t>(npc.randSeed);
    stream.WriteInt32(FlagsOf(npc));
}

// All values are read and the motion is checked before the first is stored. Returns whether the
// record's no-move flag is set.
bool ReadNpcShortSyncData(Kelvane::ByteStream& stream, Entity& npc)
{
    SynEntity s;
    s.x = stream.ReadDouble();
    s.y = stream.ReadDouble();
    s.speedX = stream.ReadDouble();
    s.speedY = stream.ReadDouble();
    const int32_t time = ReadVarInt32(stream);
    const uint32_t seed = stream.Read<uint32_t>();
    const int32_t flags = stream.ReadInt32();
    CheckMotion(s);
    // The previous values are set along with the current ones, so no step from the old place to
    // the new one remains between them.
    npc.x = npc.previous.x = s.x;
    npc.y = npc.previous.y = s.y;
    npc.spx = npc.previous.speedX = s.speedX;
    npc.spy = npc.previous.speedY = s.speedY;
    npc.time = time;
    npc.randSeed = seed;
    ApplyFlags(npc, flags);
    return (flags & SYNC_FLAG_NO_MOVE) != 0;
}

} // namespace NpcNS
