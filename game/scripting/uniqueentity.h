#pragma once
// UNIQUE_ENTITY: an entity's handle as scripts hold it. On the server the 1-based slot of the
// entity manager's handle table and the slot's generation; on the client the server's key of a
// replicated entity. A lookup gives the entity only while the slot is live and the generation
// matches, so a stale handle finds nothing.
#include <cstdint>

struct UNIQUE_ENTITY {
    uint32_t eid = 0;
    uint32_t uid = 0;
};
