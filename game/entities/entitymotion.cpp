#include "entities/entitymotion.h"

#include "entities/packetfields.h"

namespace EntityNS {

void WriteEntityMotion(Kelvane::ByteStream& stream, const Active& entity)
{
    stream.WriteVarInt(entity.entityID);
    stream.WriteDouble(entity.x);
    stream.WriteDouble(entity.y);
    WriteF32(stream, entity.spx);
    // A standing entity does not fall: its clients need no vertical speed to play it back.
    WriteF32(stream, entity.HasState(STATE_STAND) ? 0.0 : entity.spy);
}

EntityMotion ReadEntityMotion(Kelvane::ByteStream& stream)
{
    EntityMotion m;
    m.entityID = stream.ReadIntVarLen();
    m.x = stream.ReadDouble();
    m.y = stream.ReadDouble();
    m.speedX = stream.ReadFloat();
    m.speedY = stream.ReadFloat();
    return m;
}

void StoreEntityMotion(const EntityMotion& motion, Active& copy)
{
    copy.x = motion.x;
    copy.y = motion.y;
    copy.spx = motion.speedX;
    copy.spy = motion.speedY;
}

} // namespace EntityNS
