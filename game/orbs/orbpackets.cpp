/*
 * Turns orbs into packet bodies and applies such bodies to the client's copies. Writers and
 * readers share a field order, so both must change together. A packet reader takes the entire body
 * and checks its end before it looks at ranges or touches a copy: a malformed body throws with
 * nothing changed, while a well-formed one with impossible values or an unknown index is dropped
 * quietly.
 */
#include "orbs/orbpackets.h"

#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include "entities/entitymotion.h"
#include "orbs/orbclient.h"
#include "utils/kvbytestream.h"

namespace ExperienceNS {

namespace {

// Holds a sync record between reading and storing, so that an exception halfway through leaves the
// orb as it was.
struct OrbSyncRecord {
    double x = 0.0, y = 0.0, speedX = 0.0, speedY = 0.0;
    uint32_t pullTicks = 0;
    UNIQUE_ENTITY target;
    bool attracted = false;
};

// Places a sweep can take and speeds of at most a chunk a tick: anything beyond comes from a
// broken or hostile server and would carry the copy off for good.
constexpr double ORB_MAX_PLACE = 2145386496.0; // the collider's coordinate bound
constexpr double ORB_MAX_SPEED = 16384.0;

// The test is a negated <= because a comparison with NaN is false: NaN and the infinities fail
// here, while a value of exactly the bound passes.
bool OrbWithin(std::initializer_list<double> values, double bound)
{
    for (double v : values)
        if (!(std::fabs(v) <= bound)) return false;
    return true;
}

void OrbEndOfRecord(const Kelvane::ByteStream& in)
{
    if (in.ReadableCount() != 0) throw std::length_error("an orb packet goes on past its record");
}

bool OrbFlag(Kelvane::ByteStream& in)
{
    const uint8_t b = in.Read<uint8_t>();
    if (b > 1) throw std::invalid_argument("an orb packet's flag byte is neither 0 nor 1");
    return b == 1;
}

// One statement a field keeps the reads in the order in which WriteSync writes.
OrbSyncRecord ReadOrbRecord(Kelvane::ByteStream& in)
{
    OrbSyncRecord r;
    r.x = in.ReadDouble();
    r.y = in.ReadDouble();
    r.speedX = in.ReadDouble();
    r.speedY = in.ReadDouble();
    r.pullTicks = in.ReadVarUInt();
    r.target.entityID = static_cast<int32_t>(in.Read<uint32_t>());
    r.target.uniqueID = in.Read<uint32_t>();
    r.attracted = OrbFlag(in);
    return r;
}

// Stores the record as a whole or not at all: one place or speed out of range leaves the target
// and the pull alone too.
void StoreOrbRecord(const OrbSyncRecord& r, Entity& orb)
{
    if (!OrbWithin({r.x, r.y}, ORB_MAX_PLACE) || !OrbWithin({r.speedX, r.speedY}, ORB_MAX_SPEED)) return;
    orb.x = r.x;
    orb.y = r.y;
    orb.spx = r.speedX;
    orb.spy = r.speedY;
    // Compared as unsigned before the cast: a count of 4000000000 would turn negative as int32_t,
    // but becomes 79 here.
    orb.pullTicks = r.pullTicks > static_cast<uint32_t>(Experience::MAX_PULL_TICKS) ? Experience::MAX_PULL_TICKS
                                                                                  : static_cast<int32_t>(r.pullTicks);
    // An id no player table can hold names nobody: the copy is simply not pulled.
    orb.target = r.target.entityID >= 0 ? r.target : UNIQUE_ENTITY();
    orb.attracted = r.attracted;
}

} // namespace

void WriteCreate(const Entity& orb, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(orb.entityID));
    out.WriteVarUInt(orb.uniqueID);
    out.WriteBoolean(orb.isMana);
    // The centre, unlike the corner in WriteSync, because the client hands it on to Create, which
    // takes a centre: an orb with x = 92 is sent as 100.
    out.WriteDouble(orb.CentreX());
    out.WriteDouble(orb.CentreY());
    out.WriteDouble(orb.spx);
    out.WriteDouble(orb.spy);
}

void WriteState(const Entity& orb, Kelvane::ByteStream& out)
{
    out.WriteVarUInt(static_cast<uint32_t>(orb.entityID));
    WriteSync(orb, out);
}

void WriteRemove(int32_t index, Kelvane::ByteStream& out) { out.WriteVarUInt(static_cast<uint32_t>(index)); }

void WriteSync(const Entity& orb, Kelvane::ByteStream& out)
{
    out.WriteDouble(orb.x);
    out.WriteDouble(orb.y);
    out.WriteDouble(orb.spx);
    out.WriteDouble(orb.spy);
    out.WriteVarUInt(static_cast<uint32_t>(orb.pullTicks));
    out.Write<uint32_t>(static_cast<uint32_t>(orb.target.entityID));
    out.Write<uint32_t>(orb.target.uniqueID);
    out.WriteBoolean(orb.attracted);
}

// The end of the stream is not checked here, so a caller may read on after the record.
void ReadSync(Entity& orb, Kelvane::ByteStream& in) { StoreOrbRecord(ReadOrbRecord(in), orb); }

void ReadCreatePacket(ExperienceClient& orbs, Kelvane::ByteStream& in)
{
    const uint32_t index = in.ReadVarUInt();
    const uint32_t uniqueID = in.ReadVarUInt();
    const bool isMana = OrbFlag(in);
    const double x = in.ReadDouble();
    const double y = in.ReadDouble();
    const double speedX = in.ReadDouble();
    const double speedY = in.ReadDouble();
    OrbEndOfRecord(in);
    // An index above 0x7FFFFFFF would turn negative in the cast; 0 and indices past the map's
    // range are refused in CreateFromPacket.
    if (!OrbWithin({x, y}, ORB_MAX_PLACE) || !OrbWithin({speedX, speedY}, ORB_MAX_SPEED) || index > 0x7FFFFFFFu) return;
    orbs.CreateFromPacket(static_cast<int32_t>(index), uniqueID, isMana, x, y, speedX, speedY);
}

void ReadStatePacket(ExperienceClient& orbs, Kelvane::ByteStream& in)
{
    const uint32_t index = in.ReadVarUInt();
    // The record is read even for an index without a copy, so that a malformed body throws either
    // way.
    const OrbSyncRecord record = ReadOrbRecord(in);
    OrbEndOfRecord(in);
    if (index > 0x7FFFFFFFu) return;
    if (Entity* orb = orbs.FindCopy(static_cast<int32_t>(index))) StoreOrbRecord(record, *orb);
}

void ReadMotionPacket(ExperienceClient& orbs, Kelvane::ByteStream& in)
{
    const EntityNS::EntityMotion m = EntityNS::ReadEntityMotion(in);
    OrbEndOfRecord(in);
    if (!OrbWithin({m.x, m.y}, ORB_MAX_PLACE) || !OrbWithin({m.speedX, m.speedY}, ORB_MAX_SPEED) || m.entityID < 0) return;
    if (Entity* orb = orbs.FindCopy(m.entityID)) EntityNS::StoreEntityMotion(m, *orb);
}

void ReadRemovePacket(ExperienceClient& orbs, Kelvane::ByteStream& in)
{
    const uint32_t index = in.ReadVarUInt();
    OrbEndOfRecord(in);
    if (index > 0x7FFFFFFFu) return;
    orbs.RemoveFromPacket(static_cast<int32_t>(index));
}

} // namespace ExperienceNS
