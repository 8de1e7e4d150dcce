#pragma once
// EntityNS::Collider: what a manager's movement step asks of its side's entity collider: sweep
// an entity from its previous position to its current one through the blocks, writing the
// outcome into its resolved record and collision state bits. One per side; managers hold it by
// pointer and move nothing while they have none.
#include "entities/active.h"

namespace EntityNS {

class Collider {
public:
    virtual ~Collider() = default;
    // False when the sweep could not run (an unloaded area, an unsupported shape).
    virtual bool Move(Active& entity, bool passPlatforms) = 0;
};

} // namespace EntityNS
