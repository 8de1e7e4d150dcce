/*
 * Turns drops into packet bodies and applies received bodies to the client's copies. Each writer
 * has a reader that must take the same fields in the same order and width. The packet readers work
 * in three stages: read the whole body, check that nothing follows it, then check the numbers and
 * only then touch a copy. A malformed body therefore throws before any change, while a well-formed
 * one with unusable numbers is dropped quietly.
 */
#include "drops/droppackets.h"

#include <cmath>
#include <stdexcept>

#include "drops/dropclient.h"
#include "entities/entitymotion.h"
#include "items/itemstack.h"
#include "utils/kvbytestream.h"

namespace DropNS {

namespace {

// Holds a sync record between reading and storing, so a read that throws halfway leaves the drop
// as it was. The counters stay unsigned here, as on the wire, until Store caps them.
struct SyncRecord {
    double x = 0.0, y = 0.0, speedX = 0.0, speedY = 0.0, baseSpeedX = 0.0, baseSpeedY = 0.0;
    uint32_t pickupDelay = 0, pullTicks = 0;
    UNIQUE_ENTITY target;
    bool attracted = false;
};

// Places a sweep can take and speeds of at most a chunk a tick: anything beyond comes from a
// broken or hostile server and would carry the copy off for good.
constexpr double MAX_PLACE = 2145386496.0; // the collider's coordinate bound
// For a 16-pixel box this speed gives 16384 / 16 = 1024 sub-steps, the most that CountTick
// accepts.
constexpr double MAX_SPEED = 16384.0;

bool Within(std::initializer_list<double> values, double bound)
{
    // The negated test also turns away NaN, which fails every comparison.
    for (double v : values)
        if (!(std::fabs(v) <= bound)) return false;
    return true;
}

// A body that goes on past its record is not one of ours: nothing of it is applied.
void EndOfRecord(const Kelvane::ByteStream& in)
{
    if (in.ReadableCount() != 0) throw std::length_error("a drop packet goes on past its record");
}

// Counters from the wire are unsigned; one past int32 would count down for ever.
int32_t Counter(uint32_t value, int32_t max) { return value > static_cast<uint32_t>(max) ? max : static_cast<int32_t>(value); }

} // namespace

void WriteCreate(const Entity& drop, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(drop.entityID));
    out.WriteVarUInt(drop.uniqueID);
    // The centre is sent because Create takes a centre; the sync record sends the corner instead,
    // which Store writes straight into x and y.
    out.WriteDouble(drop.CentreX());
    out.WriteDouble(drop.CentreY());
    out.WriteDouble(drop.spx);
    out.WriteDouble(drop.spy);
    // The id goes ahead of the stack's own fields, and ItemStack::CreateFromByteStream takes both
    // on the reading side.
    out.WriteVarInt(drop.itemStack->ItemId());
    drop.itemStack->WriteToByteStream(out, drop.itemStack->FullMask());
}

void WriteState(const Entity& drop, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(drop.entityID));
    WriteSync(drop, out);
}

void WriteRemove(int32_t index, Kelvane::ByteStream& out) { out.WriteVarUInt(static_cast<uint32_t>(index)); }

void WriteSync(const Entity& drop, Kelvane::ByteStream& out)
{
    out.WriteDouble(drop.x);
    out.WriteDouble(drop.y);
    out.WriteDouble(drop.spx);
    out.WriteDouble(drop.spy);
    out.WriteDouble(drop.baseSpeedX);
    out.WriteDouble(drop.baseSpeedY);
    out.WriteVarUInt(static_cast<uint32_t>(drop.pickupDelay));
    out.WriteVarUInt(static_cast<uint32_t>(drop.pullTicks));
    // The handle goes out as two fixed 32-bit values, unlike the varint counters above, and
    // ReadRecord must match that.
    out.Write<uint32_t>(static_cast<uint32_t>(drop.target.entityID));
    out.Write<uint32_t>(drop.target.uniqueID);
    out.WriteBoolean(drop.attracted);
}

namespace {

// The reads run as separate statements in WriteSync's order; moving one would shift the fields
// after it.
SyncRecord ReadRecord(Kelvane::ByteStream& in)
{
    SyncRecord r;
    r.x = in.ReadDouble();
    r.y = in.ReadDouble();
    r.speedX = in.ReadDouble();
    r.speedY = in.ReadDouble();
    r.baseSpeedX = in.ReadDouble();
    r.baseSpeedY = in.ReadDouble();
    r.pickupDelay = in.ReadVarUInt();
    r.pullTicks = in.ReadVarUInt();
    r.target.entityID = static_cast<int32_t>(in.Read<uint32_t>());
    r.target.uniqueID = in.Read<uint32_t>();
    r.attracted = in.ReadBoolean();
    return r;
}

void Store(const SyncRecord& r, Entity& drop)
{
    // All or nothing: one number out of bounds discards the whole record, so a copy does not get a
    // new place with an old speed.
    if (!Within({r.x, r.y}, MAX_PLACE) || !Within({r.speedX, r.speedY, r.baseSpeedX, r.baseSpeedY}, MAX_SPEED)) return;
    drop.x = r.x;
    drop.y = r.y;
    drop.spx = r.speedX;
    drop.spy = r.speedY;
    drop.baseSpeedX = r.baseSpeedX;
    drop.baseSpeedY = r.baseSpeedY;
    // A delay of 3000000000 becomes 2147483647 instead of a negative number, which StepMotion
    // would not count down. The pull count is capped because the pull speed grows with it.
    drop.pickupDelay = Counter(r.pickupDelay, 0x7FFFFFFF);
    drop.pullTicks = Counter(r.pullTicks, Drop::MAX_PULL_TICKS);
    drop.target = r.target;
    drop.attracted = r.attracted;
}

} // namespace

// Does not check for bytes after the record, unlike the packet readers below.
void ReadSync(Entity& drop, Kelvane::ByteStream& in) { Store(ReadRecord(in), drop); }

void ReadCreatePacket(DropClient& drops, Kelvane::ByteStream& in)
{
    const uint32_t index = in.ReadVarUInt();
    const uint32_t uniqueID = in.ReadVarUInt();
    const double x = in.ReadDouble();
    const double y = in.ReadDouble();
    const double speedX = in.ReadDouble();
    const double speedY = in.ReadDouble();
    std::shared_ptr<ItemStack> stack = ItemStack::CreateFromByteStream(in);
    EndOfRecord(in);
    // An index above 0x7FFFFFFF would turn negative in the cast. Zero and indices too large for
    // the map are left to CreateFromPacket.
    if (!Within({x, y}, MAX_PLACE) || !Within({speedX, speedY}, MAX_SPEED) || index > 0x7FFFFFFFu) return;
    drops.CreateFromPacket(static_cast<int32_t>(index), uniqueID, std::move(stack), x, y, speedX, speedY);
}

void ReadStatePacket(DropClient& drops, Kelvane::ByteStream& in)
{
    const uint32_t index = in.ReadVarUInt();
    // Read before the index is looked up, so a malformed body throws even when no copy has that
    // index.
    const SyncRecord record = ReadRecord(in);
    EndOfRecord(in);
    if (index > 0x7FFFFFFFu) return;
    if (Entity* drop = drops.FindCopy(static_cast<int32_t>(index))) Store(record, *drop);
}

void ReadMotionPacket(DropClient& drops, Kelvane::ByteStream& in)
{
    const EntityNS::EntityMotion m = EntityNS::ReadEntityMotion(in);
    EndOfRecord(in);
    if (!Within({m.x, m.y}, MAX_PLACE) || !Within({m.speedX, m.speedY}, MAX_SPEED)) return;
    // The motion's entityID is the server's index, so it goes through the same lookup as the other
    // packets.
    if (Entity* drop = drops.FindCopy(m.entityID)) EntityNS::StoreEntityMotion(m, *drop);
}

void ReadRemovePacket(DropClient& drops, Kelvane::ByteStream& in)
{
    const uint32_t index = in.ReadVarUInt();
    EndOfRecord(in);
    if (index > 0x7FFFFFFFu) return;
    drops.RemoveFromPacket(static_cast<int32_t>(index));
}

} // namespace DropNS
