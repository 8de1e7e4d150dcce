/*
 * Builds the bodies of client-bound NPC packets from an NPC and applies received bodies to the
 * client's copies of NPCs. The writers fix the field order that the matching readers follow, so a
 * change to one needs the same change in the other. ReadPacket picks a reader by packet id; most
 * readers parse and check the whole body first, then look the copy up by its server id and store
 * into it. The readers of full data and watcher changes differ, as they need the copy itself to
 * parse the watcher part. A missing copy gives false, while a malformed body throws BadSyncRecord.
 */
#include "npcs/npcpackets.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "entities/entitymotion.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npctype.h"
#include "buffs/buffpackets.h"
#include "npcs/npcclient.h"
#include "npcs/npcsync.h"
#include "utils/kvbytestream.h"

namespace NpcNS {

namespace {

using EntityNS::STATE_DIR;
using EntityNS::STATE_STAND;

// The one way the readers here report a malformed body. Being noreturn, it lets a check stand as a
// plain if with no return after it.
[[noreturn]] void Bad(int32_t id, const std::string& what)
{
    throw BadSyncRecord("client-bound " + std::to_string(id) + ": " + what);
}

// Expects the stream to hold just one body, so bytes left over mean that writer and reader
// disagree on the layout. Readers call it before storing plain fields, which keeps a body of the
// wrong length from changing the copy.
void EndOfRecord(const Kelvane::ByteStream& in, int32_t id)
{
    if (in.ReadableCount() != 0) Bad(id, "the body goes on past its record");
}

// The range is tested on the unsigned value, before the cast: 0 is refused, and so is 4294967295,
// which would otherwise turn into -1 and slip under an upper bound tested on signed numbers.
int32_t ReadId(Kelvane::ByteStream& in, int32_t id)
{
    const uint32_t v = in.ReadVarUInt();
    if (v < 1 || v > static_cast<uint32_t>(EntityNS::ClientEntityIdMap::MAX_SERVER_ID))
        Bad(id, "entity id " + std::to_string(v) + " is outside what the client holds");
    return static_cast<int32_t>(v);
}

void CheckPlace(double v, int32_t id)
{
    // Written as a negated <= so that NaN fails too: each comparison with NaN is false, and the
    // plain form "greater than the limit" would let it through. Infinities fail by size.
    if (!(std::fabs(v) <= MAX_SYNC_PLACE)) Bad(id, "a place no NPC can be");
}
void CheckSpeed(double v, int32_t id)
{
    if (!(std::fabs(v) <= MAX_SYNC_SPEED)) Bad(id, "a speed no NPC can have");
}

// The buff list's pairs into a list; a count beyond the bytes is a bad record.
void ReadBuffListInto(Kelvane::ByteStream& in, int32_t id, BuffList& out)
{
    try {
        out.ReadFromPacket(in);
    } catch (const BadSyncRecord&) {
        // Already in the form the callers expect, so it passes on unchanged; the handler below is
        // for other runtime errors, which gain the packet id here.
        throw;
    } catch (const std::runtime_error& e) {
        Bad(id, e.what());
    }
}

// The NPC's int32 or bool value of a property, stored.
void StoreProperty(Entity& npc, int32_t index, int32_t v)
{
    // Mirrors the switch in PropertyValue, and a new property needs a case in both as well as in
    // SentPropertyValue. An index without a case is dropped silently.
    switch (index) {
    case PROPERTY_STAND: npc.SetState(STATE_STAND, v != 0); break;
    case PROPERTY_DIR: npc.SetState(STATE_DIR, v != 0); break;
    case PROPERTY_STATE: npc.state = v; break;
    case PROPERTY_TAG: npc.tag = v; break;
    case PROPERTY_HEALTH: npc.health = v; break;
    case PROPERTY_MAX_HEALTH: npc.maxHealth = v; break;
    case PROPERTY_TOUCH_LIQUID: npc.touchLiquidID = v; break;
    case PROPERTY_ANGRY: npc.angry = v != 0; break;
    case PROPERTY_HURT: npc.hurt = v != 0; break;
    case PROPERTY_STRUCK: npc.struck = v != 0; break;
    default: break;
    }
}

// Parses the buffs into a local list and checks the numbers before the NPC is created, so a bad
// record leaves no half-made copy behind.
bool ReadCreate(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    const uint32_t uniqueID = in.ReadVarUInt();
    // Undoes the cast in WriteCreate: a type of -1 travels as 4294967295 and comes back as -1.
    const int32_t type = static_cast<int32_t>(in.ReadVarUInt());
    const double cx = in.ReadDouble(), cy = in.ReadDouble();
    const double sx = in.ReadDouble(), sy = in.ReadDouble();
    BuffList buffs;
    ReadBuffListInto(in, id, buffs);
    EndOfRecord(in, id);
    CheckPlace(cx, id);
    CheckPlace(cy, id);
    CheckSpeed(sx, id);
    CheckSpeed(sy, id);
    Entity* npc = npcs.CreateFromPacket(serverID, uniqueID, type, cx, cy, sx, sy);
    // The client may decline to create the NPC; the buffs just read are then dropped with the
    // local list.
    if (npc == nullptr) return false;
    npc->buffs = std::move(buffs);
    // Has to follow the move, since the bits must be built from the list the copy now holds.
    npc->buffs.RebuildBits();
    return true;
}

// Leaves the copy's own position and speed alone and only queues a snapshot, unlike ReadHurt,
// which sets them at once.
bool ReadMotion(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const EntityNS::EntityMotion m = EntityNS::ReadEntityMotion(in);
    EndOfRecord(in, id);
    CheckPlace(m.x, id);
    CheckPlace(m.y, id);
    CheckSpeed(m.speedX, id);
    CheckSpeed(m.speedY, id);
    Entity* npc = npcs.FindCopy(m.entityID);
    if (npc == nullptr) return false;
    // Played back by the client tick at the pace it arrives.
    npc->snapshots.Push(m.x, m.y, m.speedX, m.speedY);
    return true;
}

bool ReadProperty(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    const uint32_t index = in.ReadVarUInt();
    // Compared unsigned, so a huge index cannot become negative in the cast and pass as a small
    // one.
    if (index >= static_cast<uint32_t>(PROPERTY_COUNT)) {
        // An index of no property reads no value; what follows is not ours to read.
        in.SetReadPosition(in.Count());
        return false;
    }
    // The value's form on the wire depends on the index alone, bool or int32, with no tag to tell
    // them apart. Both sides therefore ask IsBoolProperty, and a property that changes kind there
    // changes the packet layout.
    const int32_t v = IsBoolProperty(static_cast<int32_t>(index)) ? (in.ReadBoolean() ? 1 : 0) : in.ReadInt32();
    EndOfRecord(in, id);
    Entity* npc = npcs.FindCopy(serverID);
    if (npc == nullptr) return false;
    StoreProperty(*npc, static_cast<int32_t>(index), v);
    return true;
}

bool ReadItemSlot(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    const uint32_t slot = in.ReadVarUInt();
    // The general limit can be tested without a copy, so a wild slot number is a bad record even
    // for an NPC the client does not hold. The NPC's own slot count is tested further down, once
    // the copy is found.
    if (slot >= MAX_TOOL_SLOTS) Bad(id, "slot " + std::to_string(slot) + " is outside every NPC's item slots");
    // Read whole into a slot of its own first: a bad item changes nothing.
    const std::shared_ptr<Slot> read = Slot::Create();
    try {
        read->ReadFromByteStream(in);
    } catch (const BadSyncRecord&) {
        throw;
    } catch (const std::exception& e) {
        // Any other failure in reading the item becomes a BadSyncRecord, so callers see one kind
        // of error for a bad body.
        Bad(id, std::string("the item slot: ") + e.what());
    }
    EndOfRecord(in, id);
    Entity* npc = npcs.FindCopy(serverID);
    if (npc == nullptr) return false;
    if (slot >= npc->toolSlots.size() || npc->toolSlots[slot] == nullptr)
        Bad(id, "slot " + std::to_string(slot) + " is outside the NPC's item slots");
    npc->toolSlots[slot]->SetStackDirect(read->GetStack());
    // Follows the store so that a stack received from the server does not stay marked as a change
    // made on this side.
    npc->toolSlots[slot]->ClearChanges();
    return true;
}

// Serves the packets whose body is an entity id and nothing more; the packet id alone decides what
// is done with it.
bool ReadIdPacket(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    EndOfRecord(in, id);
    switch (id) {
    case PACKET_REMOVE:
    case PACKET_REMOVE_CONFIRM:
        // The confirmation server-bound 47 would carry is not sent: servers refuse it.
        return npcs.RemoveFromPacket(serverID);
    // Of the ids ReadPacket sends here, only the animation reset is left for this branch. Another
    // id routed here would reset the animation as well.
    default: {
        Entity* npc = npcs.FindCopy(serverID);
        if (npc == nullptr) return false;
        npc->animation = 0;
        npc->animationTickTime = 0;
        npc->animationResetFlag = 1;
        return true;
    }
    }
}

bool ReadWatchAngle(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    const float angle = in.ReadFloat();
    EndOfRecord(in, id);
    // Only finiteness is required; the angle is stored as sent, with no wrapping into one turn.
    if (!std::isfinite(angle)) Bad(id, "the watch angle is not a finite number");
    Entity* npc = npcs.FindCopy(serverID);
    if (npc == nullptr) return false;
    npc->watchAngle = angle;
    return true;
}

bool ReadBuff(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    // The id is read twice: once through ReadId for its range check, then again by ReadBuffPacket,
    // which expects the body from its first byte. Without the step back it would take the next
    // field for the id.
    const unsigned start = in.GetReadPosition();
    const int32_t serverID = ReadId(in, id);
    in.SetReadPosition(start);
    const BuffPacket p = ReadBuffPacket(in, id == PACKET_ADD_BUFF);
    EndOfRecord(in, id);
    Entity* npc = npcs.FindCopy(serverID);
    if (npc == nullptr) return false;
    // Here the result comes from the buff list, so false can also mean that the copy exists but
    // the change was not applied.
    return ApplyBuffPacket(npc->buffs, p.change);
}

// Handles two layouts. PACKET_ALL_DATA has a baseline flag, the sync data and then the watcher's
// data; PACKET_ALL_DATA_AI has the sync data alone, is always read as baseline and is followed by
// one client AI step.
bool ReadAllData(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    const bool baseline = id == PACKET_ALL_DATA ? in.ReadBoolean() : true;
    // The record is checked whole before any of it is applied.
    const unsigned start = in.GetReadPosition();
    // Moves past the sync data without storing it, which checks it and also finds where the
    // watcher's part begins.
    SkipNpcSyncData(in, baseline);
    Entity* npc = npcs.FindCopy(serverID);
    if (npc == nullptr) {
        // The watcher's part is not parsed without a copy, so the cursor jumps to the end to leave
        // the body consumed.
        in.SetReadPosition(in.Count());
        return false;
    }
    if (id == PACKET_ALL_DATA) npc->dataWatcher.ReadAll(in);
    EndOfRecord(in, id);
    // The sync data lies before the watcher's part but is applied after it, so the end is kept,
    // the cursor goes back to start for the second pass, and is then put at the end again.
    const unsigned end = in.GetReadPosition();
    in.SetReadPosition(start);
    ReadNpcSyncData(nullptr, *npc, in, baseline);
    in.SetReadPosition(end);
    // Runs last so that the step works from the data just stored.
    if (id == PACKET_ALL_DATA_AI) npcs.StepClientAI(*npc);
    return true;
}

bool ReadHurt(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    const double x = in.ReadDouble(), y = in.ReadDouble();
    const double sx = in.ReadDouble(), sy = in.ReadDouble();
    const bool angry = in.ReadBoolean();
    UNIQUE_ENTITY target;
    target.entityID = static_cast<int32_t>(in.ReadVarUInt());
    target.uniqueID = in.ReadVarUInt();
    EndOfRecord(in, id);
    CheckPlace(x, id);
    CheckPlace(y, id);
    CheckSpeed(sx, id);
    CheckSpeed(sy, id);
    Entity* npc = npcs.FindCopy(serverID);
    if (npc == nullptr) return false;
    // Written straight to the copy, so a hit shows at the place and speed the server gave, without
    // waiting for the snapshots.
    npc->x = x;
    npc->y = y;
    npc->spx = sx;
    npc->spy = sy;
    npc->angry = angry;
    npc->playerTargetIndex = target;
    npc->hurt = 1;
    return true;
}

bool ReadShortSync(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    const unsigned start = in.GetReadPosition();
    // The first pass goes into a throwaway entity: an error midway or a wrong length then leaves
    // the real copy untouched. The second pass reads the same bytes into the copy.
    Entity scratch;
    ReadNpcShortSyncData(in, scratch);
    EndOfRecord(in, id);
    Entity* npc = npcs.FindCopy(serverID);
    if (npc == nullptr) return false;
    in.SetReadPosition(start);
    ReadNpcShortSyncData(in, *npc);
    return true;
}

// Looks the copy up before parsing, because only its watcher can read the changes. Without one,
// the byte count that WriteWatcherChanges puts in front lets the batch be skipped unread.
bool ReadWatcherChanges(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    Entity* npc = npcs.FindCopy(serverID);
    if (npc == nullptr) {
        const uint32_t n = in.ReadVarUInt();
        in.Skip(n);
        EndOfRecord(in, id);
        return false;
    }
    npc->dataWatcher.ReadChanges(in);
    EndOfRecord(in, id);
    return true;
}

bool ReadBaseAttack(NpcClient& npcs, Kelvane::ByteStream& in, int32_t id)
{
    const int32_t serverID = ReadId(in, id);
    // Gathered in a local and assigned in one go, so a body that fails partway never leaves a mix
    // of old and new attack values.
    BaseAttack a;
    a.attack = static_cast<int32_t>(in.ReadVarUInt());
    a.knockBack = static_cast<int32_t>(in.ReadVarUInt());
    a.crit = static_cast<int32_t>(in.ReadVarUInt());
    EndOfRecord(in, id);
    Entity* npc = npcs.FindCopy(serverID);
    if (npc == nullptr) return false;
    npc->baseAttack = a;
    return true;
}

} // namespace

// Part of the wire format: WriteProperty and ReadProperty both use it to choose between a boolean
// and an int32.
bool IsBoolProperty(int32_t index)
{
    return index == PROPERTY_STAND || index == PROPERTY_DIR || index == PROPERTY_ANGRY || index == PROPERTY_HURT ||
           index == PROPERTY_STRUCK;
}

// Flags come back as 0 or 1 whatever nonzero value the field holds, so two readings of a flag can
// be compared as plain numbers. An unknown index gives 0.
int32_t PropertyValue(const Entity& npc, int32_t index)
{
    switch (index) {
    case PROPERTY_STAND: return npc.HasState(STATE_STAND) ? 1 : 0;
    case PROPERTY_DIR: return npc.HasState(STATE_DIR) ? 1 : 0;
    case PROPERTY_STATE: return npc.state;
    case PROPERTY_TAG: return npc.tag;
    case PROPERTY_HEALTH: return npc.health;
    case PROPERTY_MAX_HEALTH: return npc.maxHealth;
    case PROPERTY_TOUCH_LIQUID: return npc.touchLiquidID;
    case PROPERTY_ANGRY: return npc.angry ? 1 : 0;
    case PROPERTY_HURT: return npc.hurt ? 1 : 0;
    case PROPERTY_STRUCK: return npc.struck ? 1 : 0;
    default: return 0;
    }
}

// Gives the values in lastSent in the same form as PropertyValue, so the two results for one index
// can be compared directly.
int32_t SentPropertyValue(const Entity& npc, int32_t index)
{
    const Entity::SentProperties& p = npc.lastSent;
    switch (index) {
    case PROPERTY_STAND: return p.stand ? 1 : 0;
    case PROPERTY_DIR: return p.dir ? 1 : 0;
    case PROPERTY_STATE: return p.state;
    case PROPERTY_TAG: return p.tag;
    case PROPERTY_HEALTH: return p.health;
    case PROPERTY_MAX_HEALTH: return p.maxHealth;
    case PROPERTY_TOUCH_LIQUID: return p.touchLiquidID;
    case PROPERTY_ANGRY: return p.angry ? 1 : 0;
    case PROPERTY_HURT: return p.hurt ? 1 : 0;
    case PROPERTY_STRUCK: return p.struck ? 1 : 0;
    default: return 0;
    }
}

void WriteCreate(const Entity& npc, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(npc.entityID));
    out.WriteVarUInt(npc.uniqueID);
    out.WriteVarUInt(static_cast<uint32_t>(npc.id));
    // The centre with integer halves of the box.
    out.WriteDouble(npc.x + npc.width / 2);
    // An NPC at y 100 with a height of 25 sends 112, not 112.5, as the half is cut to 12. Whoever
    // turns the centre back into a corner must cut the half in the same way.
    out.WriteDouble(npc.y + npc.height / 2);
    out.WriteDouble(npc.spx);
    out.WriteDouble(npc.spy);
    npc.buffs.WriteToPacket(out);
}

void WriteMotion(const Entity& npc, Kelvane::ByteStream& out) { EntityNS::WriteEntityMotion(out, npc); }

void WriteIdOnly(int32_t entityID, Kelvane::ByteStream& out) { out.WriteVarUInt(static_cast<uint32_t>(entityID)); }

void WriteProperty(const Entity& npc, int32_t index, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(npc.entityID));
    out.WriteVarUInt(static_cast<uint32_t>(index));
    if (IsBoolProperty(index)) out.WriteBoolean(PropertyValue(npc, index) != 0);
    else out.WriteInt32(PropertyValue(npc, index));
}

void WriteWatchAngle(int32_t entityID, float angle, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(entityID));
    out.WriteFloat(angle);
}

// Matches the PACKET_ALL_DATA layout in ReadAllData: the flag goes before the sync data because
// the reader needs it to parse what follows. PACKET_ALL_DATA_AI has no flag and no watcher part,
// so this body does not fit it.
void WriteAllData(const Entity& npc, bool baselineMode, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(npc.entityID));
    out.WriteBoolean(baselineMode);
    WriteNpcSyncData(npc.syncSnapshot.get(), npc, out, baselineMode);
    npc.dataWatcher.WriteAll(out);
}

void WriteHurt(const Entity& npc, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(npc.entityID));
    out.WriteDouble(npc.x);
    out.WriteDouble(npc.y);
    out.WriteDouble(npc.spx);
    out.WriteDouble(npc.spy);
    out.WriteBoolean(npc.angry != 0);
    out.WriteVarUInt(static_cast<uint32_t>(npc.playerTargetIndex.entityID));
    out.WriteVarUInt(npc.playerTargetIndex.uniqueID);
}

void WriteShortSync(const Entity& npc, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(npc.entityID));
    WriteNpcShortSyncData(npc, out);
}

void WriteWatcherChanges(int32_t entityID, const Kelvane::ByteStream& batch, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(entityID));
    // The count and the bytes both start at the batch's read position, so anything already read
    // from it is left out. An empty batch sends a count of 0.
    out.WriteVarUInt(batch.ReadableCount());
    out.AddBatch(batch.ReadPointer(), batch.ReadableCount());
}

void WriteItemSlot(const Entity& npc, int32_t slot, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(npc.entityID));
    out.WriteVarUInt(static_cast<uint32_t>(slot));
    // The sign is tested before the cast, as -1 would become a huge size_t. A slot out of range
    // and an empty pointer both end up as null and are sent as a single false.
    const Slot* held = slot >= 0 && static_cast<size_t>(slot) < npc.toolSlots.size()
                           ? npc.toolSlots[static_cast<size_t>(slot)].get()
                           : nullptr;
    if (held != nullptr) held->WriteFull(out);
    else out.WriteBoolean(false);
}

void WriteBaseAttack(const Entity& npc, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(npc.entityID));
    out.WriteVarUInt(static_cast<uint32_t>(npc.baseAttack.attack));
    out.WriteVarUInt(static_cast<uint32_t>(npc.baseAttack.knockBack));
    out.WriteVarUInt(static_cast<uint32_t>(npc.baseAttack.crit));
}

// Must list the same ids as the switch in ReadPacket: an id listed only here would reach the throw
// there.
bool IsNpcPacket(int32_t id)
{
    switch (id) {
    case PACKET_CREATE:
    case PACKET_MOTION:
    case PACKET_REMOVE:
    case PACKET_PROPERTY:
    case PACKET_ITEM_SLOT:
    case PACKET_ANIMATION_RESET:
    case PACKET_WATCH_ANGLE:
    case PACKET_ADD_BUFF:
    case PACKET_REMOVE_BUFF:
    case PACKET_ALL_DATA:
    case PACKET_HURT:
    case PACKET_SYNC_DATA:
    case PACKET_ALL_DATA_AI:
    case PACKET_WATCHER_CHANGES:
    case PACKET_BASE_ATTACK:
    case PACKET_REMOVE_CONFIRM: return true;
    default: return false;
    }
}

// True means the copy was found and the body applied. The default case throws invalid_argument,
// not BadSyncRecord, since a wrong id is the caller's mistake and not a fault in the bytes.
bool ReadPacket(int32_t id, NpcClient& npcs, Kelvane::ByteStream& in)
{
    switch (id) {
    case PACKET_CREATE: return ReadCreate(npcs, in, id);
    case PACKET_MOTION: return ReadMotion(npcs, in, id);
    case PACKET_REMOVE:
    case PACKET_REMOVE_CONFIRM:
    case PACKET_ANIMATION_RESET: return ReadIdPacket(npcs, in, id);
    case PACKET_PROPERTY: return ReadProperty(npcs, in, id);
    case PACKET_ITEM_SLOT: return ReadItemSlot(npcs, in, id);
    case PACKET_WATCH_ANGLE: return ReadWatchAngle(npcs, in, id);
    case PACKET_ADD_BUFF:
    case PACKET_REMOVE_BUFF: return ReadBuff(npcs, in, id);
    case PACKET_ALL_DATA:
    case PACKET_ALL_DATA_AI: return ReadAllData(npcs, in, id);
    case PACKET_HURT: return ReadHurt(npcs, in, id);
    case PACKET_SYNC_DATA: return ReadShortSync(npcs, in, id);
    case PACKET_WATCHER_CHANGES: return ReadWatcherChanges(npcs, in, id);
    case PACKET_BASE_ATTACK: return ReadBaseAttack(npcs, in, id);
    default: throw std::invalid_argument("client-bound " + std::to_string(id) + " is no NPC packet");
    }
}

} // namespace NpcNS
