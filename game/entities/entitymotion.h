#pragma once
// The entity motion record of the motion packets (players, NPCs, projectiles): varint entityID;
// f64 x; f64 y; f32 speedX; f32 speedY, speedY written as 0 while the entity stands.
#include <cstdint>

#include "entities/active.h"
#include "utils/kvbytestream.h"

namespace EntityNS {

struct EntityMotion {
    int32_t entityID = 0; // the server's
    double x = 0.0, y = 0.0;
    float speedX = 0.0f, speedY = 0.0f;
};

// Writes the record of a server entity.
void WriteEntityMotion(Kelvane::ByteStream& stream, const Active& entity);
// Throws std::overflow_error when the packet ends first.
EntityMotion ReadEntityMotion(Kelvane::ByteStream& stream);
// The record's place and speed into a client copy that takes them as they come (no snapshots).
void StoreEntityMotion(const EntityMotion& motion, Active& copy);

} // namespace EntityNS
