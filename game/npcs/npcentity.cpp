#include "npcs/npcentity.h"

#include <utility>

namespace NpcNS {

void Entity::Init()
{
    // The base record keeps its own reset rules (the seed, the kept control bits).
    Entity fresh;
    static_cast<EntityNS::Active&>(fresh) = static_cast<const EntityNS::Active&>(*this);
    fresh.Reset();
    *this = std::move(fresh);
}

} // namespace NpcNS
