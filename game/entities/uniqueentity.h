#pragma once
// UNIQUE_ENTITY: the handle of any entity, as packets, saved references and scripts hold it.
// On the server entityID is the entity's entry in its manager's handle table plus one (0 = no
// entity) and uniqueID the value the manager stamped on it when it was inserted; a client copy
// carries the server's pair. A handle resolves only while its entry is alive and the object's
// uniqueID still equals the handle's, so a handle kept past the entity's removal finds nothing,
// even after its entry was reused.
#include <cstdint>

struct UNIQUE_ENTITY {
    int32_t entityID = 0;
    uint32_t uniqueID = 0;

    bool operator==(const UNIQUE_ENTITY& o) const { return entityID == o.entityID && uniqueID == o.uniqueID; }
    bool operator!=(const UNIQUE_ENTITY& o) const { return !(*this == o); }
};
