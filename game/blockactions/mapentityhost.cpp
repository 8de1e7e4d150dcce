#include "blockactions/mapentityhost.h"

#include "blockentities/machines.h"
#include "world/worldmap.h"

namespace BlockNS {

bool MapEntityHost::PlaceEntity(int x, int y, int32_t kind, int32_t, const PlaceParameter&)
{
    const Entity* e = m_map.GetBlockEntity(x, y);
    return e != nullptr && e->kind == kind;
}

void MapEntityHost::RemoveEntity(int, int, int32_t, const DestroyParameter&) {}

void MapEntityHost::SetShooterDirection(int x, int y, int32_t direction)
{
    auto* shooter = dynamic_cast<ShooterEntity*>(m_map.GetBlockEntity(x, y));
    if (!shooter || direction < 0 || direction > 3) return;
    shooter->direction = static_cast<uint8_t>(direction);
    shooter->SetAnimation(direction);
    shooter->MarkChanged();
}

int32_t MapEntityHost::ClickEntity(int, int, PlayerNS::Entity&, const ClickParameter&) { return 0; }

} // namespace BlockNS
