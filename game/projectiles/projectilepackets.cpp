/*
 * Writes the server's projectile packets and applies them to the client's copies. The packet id,
 * which the body does not repeat, decides how ReadPacket reads it, so each writer and its reader
 * must agree on fields, order and widths. Every packet is read to its end and checked before a
 * copy changes: a malformed body throws, and one for an id the client does not hold returns false.
 * Server ids lead to local entities through Mapped. The full and kill packets share one record in
 * two forms, and a kill can be replayed by the scripts.
 */
#include "projectiles/projectilepackets.h"

#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "entities/cliententityidmap.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileregistry.h"
#include "utils/kvbytestream.h"

namespace ProjectileNS {

namespace {

// The bound itself is allowed. The test is written as a negated comparison because every
// comparison with NaN is false: NaN is refused along with the infinities.
void RequireWithin(std::initializer_list<double> values, double bound, const char* what)
{
    for (double v : values)
        if (!(std::fabs(v) <= bound))
            throw std::runtime_error(std::string("a projectile packet's ") + what + " is out of range");
}

// ReadPacket calls this once the fields are in and before it changes anything, so a body that is
// too long leaves the client as it was.
void EndOfBody(const Kelvane::ByteStream& in)
{
    if (in.ReadableCount() != 0) throw std::runtime_error("a projectile packet goes on past its record");
}

void WriteRef(Kelvane::ByteStream& out, const EntityRef& r)
{
    out.WriteInt32(r.kind);
    out.WriteInt32(r.entityID);
    // The unsigned id travels as the int32 with the same bits, 4294967295 as -1, and ReadRef casts
    // it back.
    out.WriteInt32(static_cast<int32_t>(r.uniqueID));
}

EntityRef ReadRef(Kelvane::ByteStream& in)
{
    EntityRef r;
    r.kind = in.ReadInt32();
    r.entityID = in.ReadInt32();
    r.uniqueID = static_cast<uint32_t>(in.ReadInt32());
    // Later code may rely on kind being 0, 1 or 2; the ids themselves are not checked here.
    if (r.kind < REF_NONE || r.kind > REF_NPC) throw std::runtime_error("a projectile packet names an entity of no kind");
    return r;
}

// Seven booleans, lowest bit first: the value 5 goes out as true, false, true and four times
// false. Bit 7 is not sent.
void WriteBits(Kelvane::ByteStream& out, uint8_t bits)
{
    for (int i = 0; i < 7; ++i) out.WriteBoolean((bits >> i) & 1);
}

// The mirror of WriteBits; bit 7 of the result is 0.
uint8_t ReadBits(Kelvane::ByteStream& in)
{
    uint8_t bits = 0;
    for (int i = 0; i < 7; ++i)
        if (in.ReadBoolean()) bits = static_cast<uint8_t>(bits | (1 << i));
    return bits;
}

// A wire count that no int32 field can hold is held at its top.
int32_t WireCount(uint32_t value) { return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value); }

// The result is never negative but can be 0, which Mapped answers with null and a creation
// refuses.
int32_t ReadId(Kelvane::ByteStream& in) { return WireCount(in.ReadVarUInt()); }

// Looks up the client's copy of a server id, or null. The unique id is compared as well, because
// the local index may since have passed to another projectile, which must not receive this one's
// packets.
Entity* Mapped(ProjectileClient& client, int32_t serverId)
{
    if (serverId < 1) return nullptr;
    const EntityNS::ClientEntityIdMap::Pair pair = client.ServerIds().Get(serverId);
    if (pair.localEntityID == 0) return nullptr;
    Entity* p = client.At(pair.localEntityID);
    return p && p->uniqueID == pair.uniqueID ? p : nullptr;
}

} // namespace

// Sends the centre and not the corner, as the client passes it straight to Create, which derives
// the corner from the type's size. Attack, owner, target and target time are left out; the full
// record carries them.
void WriteCreate(const Entity& p, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(p.entityID));
    out.WriteVarUInt(p.uniqueID);
    out.WriteVarUInt(static_cast<uint32_t>(p.id));
    out.WriteDouble(p.CentreX());
    out.WriteDouble(p.CentreY());
    out.WriteDouble(p.spx);
    out.WriteDouble(p.spy);
}

// Place goes out in doubles and speed in floats. A standing projectile reports a speed of 0
// whatever spx and spy hold, so the client's snapshot of it shows no movement.
void WriteMotion(const Entity& p, Kelvane::ByteStream& out)
{
    const bool stand = p.HasState(EntityNS::STATE_STAND);
    out.WriteVarUInt(static_cast<uint32_t>(p.entityID));
    out.WriteDouble(p.x);
    out.WriteDouble(p.y);
    out.WriteFloat(stand ? 0.0f : static_cast<float>(p.spx));
    out.WriteFloat(stand ? 0.0f : static_cast<float>(p.spy));
}

// Takes plain ids, so the entity need not exist any more when this is written.
void WriteRemove(int32_t id, uint32_t uniqueID, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(id));
    out.WriteVarUInt(uniqueID);
}

// The value's width depends on the code. The reader takes each code below PROP_STATE as a boolean
// and the others up to PROP_COUNT as an int32, so a new boolean property must be numbered below
// PROP_STATE. An unknown code is sent without a value, which the reader accepts.
void WriteProperty(const Entity& p, int32_t code, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(p.entityID));
    out.WriteVarUInt(static_cast<uint32_t>(code));
    switch (code) {
    case PROP_STAND: out.WriteBoolean(p.HasState(EntityNS::STATE_STAND)); break;
    case PROP_DIRECTION: out.WriteBoolean(p.HasState(EntityNS::STATE_DIR)); break;
    case PROP_STATE: out.WriteInt32(p.state); break;
    case PROP_STATE_TIMER: out.WriteInt32(p.stateTimer); break;
    case PROP_SPARE_INT: out.WriteInt32(p.spareInt); break;
    case PROP_TARGET_TIME: out.WriteInt32(p.targetTime); break;
    default: break;
    }
}

void WriteFloat(const Entity& p, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(p.entityID));
    out.WriteFloat(p.spareFloat);
}

void WriteKill(const Entity& p, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(p.entityID));
    WriteEntitySync(out, p, true);
}

void WriteFull(const Entity& p, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(p.entityID));
    WriteEntitySync(out, p, false);
}

// The full form describes the entity as it is now. The kill form describes it at the start of the
// killing step, together with what is needed to run the killing hook again. Nothing in the record
// says which form it is; the reader knows it from the packet id.
void WriteEntitySync(Kelvane::ByteStream& out, const Entity& p, bool killForm)
{
    out.WriteDouble(p.previous.x);
    out.WriteDouble(p.previous.y);
    out.WriteDouble(p.previous.speedX);
    out.WriteDouble(p.previous.speedY);
    if (!killForm) {
        out.WriteDouble(p.x);
        out.WriteDouble(p.y);
        out.WriteDouble(p.spx);
        out.WriteDouble(p.spy);
        out.WriteDouble(p.rotateAngle);
        WriteBits(out, p.stateBits);
        out.WriteVarUInt(static_cast<uint32_t>(p.time));
        p.modData.Write(out);
        out.WriteInt32(static_cast<int32_t>(p.randSeed));
    } else {
        out.WriteDouble(p.previous.rotateAngle);
        WriteBits(out, p.previous.stateBits);
        // One less than the current time, 41 when it stands at 42, to go with the previous place
        // and speed.
        out.WriteVarUInt(static_cast<uint32_t>(p.time - 1));
        // The mod data from the start of the server's update, since the killing step may already
        // have changed the current ones.
        p.prevModData.Write(out);
        out.WriteVarUInt(static_cast<uint32_t>(p.killHook));
        out.WriteInt32(p.killHookSeed);
        out.WriteInt32(p.killedSeed);
        out.WriteVarUInt(static_cast<uint32_t>(p.eventArgs.size()));
        // An empty vector's data pointer may be null, so nothing is appended for it.
        if (!p.eventArgs.empty()) out.AddBatch(p.eventArgs.data(), static_cast<unsigned>(p.eventArgs.size()));
    }
    // From here on both forms are the same.
    out.WriteVarUInt(static_cast<uint32_t>(p.targetTime));
    out.WriteBoolean(p.toNpc);
    out.WriteBoolean(p.toPlayer);
    WriteRef(out, p.owner);
    WriteRef(out, p.target);
    out.WriteInt32(p.baseAttack.attack);
    out.WriteInt32(p.baseAttack.knockBack);
    out.WriteInt32(p.baseAttack.crit);
}

void ReadEntitySync(Kelvane::ByteStream& in, Entity& p, bool killForm)
{
    // The record as read, applied only once all of it is in and checked.
    Entity r;
    // The scratch record starts from a copy of p's mod data, so Read does not touch p's own before
    // the checks.
    r.modData.CopyFrom(p.modData);
    r.previous.x = in.ReadDouble();
    r.previous.y = in.ReadDouble();
    r.previous.speedX = in.ReadDouble();
    r.previous.speedY = in.ReadDouble();
    if (!killForm) {
        r.x = in.ReadDouble();
        r.y = in.ReadDouble();
        r.spx = in.ReadDouble();
        r.spy = in.ReadDouble();
        r.rotateAngle = in.ReadDouble();
        r.stateBits = ReadBits(in);
        r.time = WireCount(in.ReadVarUInt());
        r.modData.Read(in);
        r.randSeed = static_cast<uint32_t>(in.ReadInt32());
        // The full form does not send the previous angle and bits. They are carried over from p
        // because its whole previous record is overwritten below.
        r.previous.rotateAngle = p.previous.rotateAngle;
        r.previous.stateBits = p.previous.stateBits;
    } else {
        // The copy goes back to where the server's stood before the killing step.
        r.x = r.previous.x;
        r.y = r.previous.y;
        r.spx = r.previous.speedX;
        r.spy = r.previous.speedY;
        r.rotateAngle = in.ReadDouble();
        r.previous.rotateAngle = r.rotateAngle;
        r.stateBits = ReadBits(in);
        // The kill form has a single angle and one set of bits, which serve as both the previous
        // and the current ones.
        r.previous.stateBits = r.stateBits;
        r.time = WireCount(in.ReadVarUInt());
        r.modData.Read(in);
        r.killHook = WireCount(in.ReadVarUInt());
        r.killHookSeed = in.ReadInt32();
        r.killedSeed = in.ReadInt32();
        const uint32_t n = in.ReadVarUInt();
        // Counted against what the body still holds before anything is sized for it.
        if (n > MAX_EVENT_ARGS || n > in.ReadableCount())
            throw std::runtime_error("a projectile kill record's arguments run past its body");
        r.eventArgs.resize(n);
        if (n) in.GetBatch(r.eventArgs.data(), n);
        // The random state returns to where it stood when the killing hook began, so a replay
        // draws the same numbers as the server did.
        r.randSeed = static_cast<uint32_t>(r.killHookSeed);
    }
    r.targetTime = WireCount(in.ReadVarUInt());
    r.toNpc = in.ReadBoolean();
    r.toPlayer = in.ReadBoolean();
    r.owner = ReadRef(in);
    r.target = ReadRef(in);
    r.baseAttack.attack = in.ReadInt32();
    r.baseAttack.knockBack = in.ReadInt32();
    r.baseAttack.crit = in.ReadInt32();
    // All places, speeds and the angle are checked before the first write to p, so a record
    // refused here leaves it untouched.
    RequireWithin({r.x, r.y, r.previous.x, r.previous.y}, MAX_PACKET_PLACE, "place");
    RequireWithin({r.spx, r.spy, r.previous.speedX, r.previous.speedY}, MAX_PACKET_SPEED, "speed");
    RequireWithin({r.rotateAngle}, 1e9, "angle");
    p.previous = r.previous;
    p.x = r.x;
    p.y = r.y;
    p.spx = r.spx;
    p.spy = r.spy;
    p.rotateAngle = r.rotateAngle;
    // The killed bit is the receiver's own.
    p.stateBits = static_cast<uint8_t>((p.stateBits & EntityNS::STATE_KILLED) | (r.stateBits & 0x7F));
    p.time = r.time;
    p.modData.CopyFrom(r.modData);
    p.randSeed = r.randSeed;
    // A full record leaves the kill fields alone, as it carries none.
    if (killForm) {
        p.killHook = r.killHook;
        p.killHookSeed = r.killHookSeed;
        p.killedSeed = r.killedSeed;
        p.eventArgs = std::move(r.eventArgs);
    }
    p.targetTime = r.targetTime;
    p.toNpc = r.toNpc;
    p.toPlayer = r.toPlayer;
    p.owner = r.owner;
    p.target = r.target;
    p.baseAttack = r.baseAttack;
}

// Must name the same ids as the cases of ReadPacket.
bool IsProjectilePacket(int32_t packetId)
{
    switch (packetId) {
    case PACKET_CREATE:
    case PACKET_MOTION:
    case PACKET_REMOVE:
    case PACKET_PROPERTY:
    case PACKET_FLOAT:
    case PACKET_KILL:
    case PACKET_FULL: return true;
    default: return false;
    }
}

// Returns true when the packet was applied, and false for an unknown packet id or a projectile the
// client does not hold. Malformed contents throw. The body is checked even when no copy exists, so
// a bad packet does not pass unnoticed.
bool ReadPacket(int32_t packetId, ProjectileClient& client, Kelvane::ByteStream& in)
{
    switch (packetId) {
    case PACKET_CREATE: {
        const int32_t serverId = ReadId(in);
        in.ReadVarUInt(); // the server's uniqueID: the copy has its own
        const int32_t typeId = WireCount(in.ReadVarUInt());
        const double cx = in.ReadDouble(), cy = in.ReadDouble(), sx = in.ReadDouble(), sy = in.ReadDouble();
        EndOfBody(in);
        // Checked before anything is made, since this id becomes a key of the server id map.
        if (serverId < 1 || serverId > EntityNS::ClientEntityIdMap::MAX_SERVER_ID)
            throw std::runtime_error("a projectile's server id " + std::to_string(serverId) + " is out of range");
        const ProjectileRegistry* registry = client.FindRegistry();
        if (registry == nullptr || !registry->IsType(typeId))
            throw std::runtime_error("projectile type " + std::to_string(typeId) + " is not one the client knows");
        RequireWithin({cx, cy}, MAX_PACKET_PLACE, "place");
        RequireWithin({sx, sy}, MAX_PACKET_SPEED, "speed");
        // A creation for an id the client still holds replaces that copy.
        if (Entity* old = Mapped(client, serverId)) client.RemoveFromPacket(old->entityID);
        // Made live, so walks see it at once. The attack, flags and target time are placeholders
        // until a full or kill record fills them in.
        Entity* p = client.Create(true, typeId, BaseAttack{}, false, false, 0, cx, cy, sx, sy);
        if (p == nullptr) throw std::runtime_error("the projectile could not be made");
        p->serverID = serverId;
        // Stores the local unique id with the index; Mapped compares the two later.
        client.ServerIds().Set(serverId, EntityNS::ClientEntityIdMap::Pair{p->entityID, p->uniqueID});
        return true;
    }
    case PACKET_MOTION: {
        const int32_t serverId = ReadId(in);
        const double x = in.ReadDouble(), y = in.ReadDouble();
        const double sx = in.ReadFloat(), sy = in.ReadFloat();
        EndOfBody(in);
        RequireWithin({x, y}, MAX_PACKET_PLACE, "place");
        RequireWithin({sx, sy}, MAX_PACKET_SPEED, "speed");
        Entity* p = Mapped(client, serverId);
        if (p == nullptr) return false;
        // The place is not set directly: UpdateEntity reads the snapshots, and only for types that
        // are neither predicted nor simulated here.
        p->snapshots.Push(x, y, sx, sy);
        return true;
    }
    case PACKET_REMOVE: {
        const int32_t serverId = ReadId(in);
        in.ReadVarUInt();
        EndOfBody(in);
        Entity* p = Mapped(client, serverId);
        if (p == nullptr) return false;
        client.RemoveFromPacket(p->entityID);
        // Forgotten after the entity is freed, so that later packets for this id find no copy.
        client.ServerIds().Forget(serverId);
        return true;
    }
    case PACKET_PROPERTY: {
        const int32_t serverId = ReadId(in);
        const uint32_t code = in.ReadVarUInt();
        bool flag = false;
        int32_t value = 0;
        // A code beyond the table carries no value and changes nothing.
        if (code < PROP_STATE) flag = in.ReadBoolean();
        else if (code < PROP_COUNT) value = in.ReadInt32();
        // An unknown code is tolerated only without a value; any bytes after it throw.
        EndOfBody(in);
        Entity* p = Mapped(client, serverId);
        if (p == nullptr) return false;
        switch (code) {
        case PROP_STAND: p->SetState(EntityNS::STATE_STAND, flag); break;
        case PROP_DIRECTION: p->SetState(EntityNS::STATE_DIR, flag); break;
        case PROP_STATE: p->state = value; break;
        case PROP_STATE_TIMER: p->stateTimer = value; break;
        case PROP_SPARE_INT: p->spareInt = value; break;
        case PROP_TARGET_TIME: p->targetTime = value; break;
        default: break;
        }
        return true;
    }
    case PACKET_FLOAT: {
        const int32_t serverId = ReadId(in);
        const float value = in.ReadFloat();
        EndOfBody(in);
        Entity* p = Mapped(client, serverId);
        if (p == nullptr) return false;
        p->spareFloat = value;
        return true;
    }
    case PACKET_KILL:
    case PACKET_FULL: {
        const int32_t serverId = ReadId(in);
        Entity* p = Mapped(client, serverId);
        // Read into a scratch record, also for an id the client lacks: the body is checked all
        // the same, and only a whole record lands in the copy.
        Entity scratch;
        // ReadEntitySync keeps some values of the record it fills, such as the killed bit and, in
        // the full form, the previous angle and bits. The scratch therefore starts with those of
        // the copy.
        if (p) {
            scratch.modData.CopyFrom(p->modData);
            scratch.stateBits = p->stateBits;
            scratch.previous = p->previous;
        }
        const bool kill = packetId == PACKET_KILL;
        ReadEntitySync(in, scratch, kill);
        EndOfBody(in);
        if (p == nullptr) return false;
        // These assignments repeat the ones at the end of ReadEntitySync, so a field added to the
        // record has to be copied here too, or it is lost with the scratch.
        p->previous = scratch.previous;
        p->x = scratch.x;
        p->y = scratch.y;
        p->spx = scratch.spx;
        p->spy = scratch.spy;
        p->rotateAngle = scratch.rotateAngle;
        p->stateBits = static_cast<uint8_t>((p->stateBits & EntityNS::STATE_KILLED) | (scratch.stateBits & 0x7F));
        p->time = scratch.time;
        p->modData.CopyFrom(scratch.modData);
        p->randSeed = scratch.randSeed;
        if (kill) {
            p->killHook = scratch.killHook;
            p->killHookSeed = scratch.killHookSeed;
            p->killedSeed = scratch.killedSeed;
            p->eventArgs = std::move(scratch.eventArgs);
            // The scripts replay the killing hook with the server's draws, and the copy is dead
            // at once (OnKilled has run); without scripts it ends where the server's did and is
            // taken by the removal that follows.
            ScriptHost* scripts = client.ScriptsOf(*p);
            if (scripts && p->killHook != 0) {
                // A hit hook replays with its target only when this client knows it.
                NpcNS::Entity* npc = nullptr;
                PlayerNS::Entity* player = nullptr;
                // The first eight bytes of the arguments name the target, its entity id and then
                // its unique id. With fewer bytes the hook is replayed without a target.
                if (p->eventArgs.size() >= 8) {
                    // Puts four bytes together with the lowest first: 2, 1, 0, 0 gives 2 + 256 =
                    // 258.
                    const auto word = [&](size_t i) {
                        uint32_t v = 0;
                        for (size_t b = 0; b < 4; ++b) v |= static_cast<uint32_t>(p->eventArgs[i + b]) << (8 * b);
                        return v;
                    };
                    const UNIQUE_ENTITY target{static_cast<int32_t>(word(0)), word(4)};
                    const ClientLinks& links = client.Links();
                    // Hook 8 is a hit on an NPC and hook 9 one on a player, so at most one of the
                    // two pointers is set. Both lookups are optional links.
                    if (p->killHook == 8 && links.findNpc) npc = links.findNpc(target);
                    if (p->killHook == 9 && links.findPlayer) player = links.findPlayer(target);
                }
                scripts->ReplayKill(*p, npc, player);
                // With the bit cleared, the kill pass in Tick passes over this copy and OnKilled
                // is not run again.
                p->SetState(EntityNS::STATE_KILLED, false);
                p->SetControl(EntityNS::CONTROL_INACTIVE, true);
                p->hidden = true;
            } else {
                // No replay is possible here, so the copy is only marked; the client's tick turns
                // the mark into the inactive control.
                p->SetState(EntityNS::STATE_KILLED, true);
            }
        }
        p->targetTime = scratch.targetTime;
        p->toNpc = scratch.toNpc;
        p->toPlayer = scratch.toPlayer;
        p->owner = scratch.owner;
        p->target = scratch.target;
        p->baseAttack = scratch.baseAttack;
        return true;
    }
    default: return false;
    }
}

} // namespace ProjectileNS
