#include "blockactions/mapentityhost.h"

#include "blockentities/machines.h"
#include "blockentities/modentity.h"
#include "world/worldmap.h"

namespace BlockNS {

bool MapEntityHost::PlaceEntity(int x, int y, int32_t kind, int32_t, const PlaceParameter&)
{
    // Held for the hook: a script may break its own block meanwhile.
    const std::shared_ptr<Entity> e = m_map.GetSharedBlockEntity(x, y);
    if (e == nullptr || e->kind != kind) return false;
    e->OnPlaced();
    return true;
}

void MapEntityHost::RemoveEntity(int x, int y, int32_t kind, const DestroyParameter&)
{
    // The entity itself goes with its block; its script hears of it first.
    const std::shared_ptr<Entity> e = m_map.GetSharedBlockEntity(x, y);
    if (e && (kind == 0 || e->kind == kind)) e->OnKilled();
}

void MapEntityHost::SetShooterDirection(int x, int y, int32_t direction)
{
    auto* shooter = dynamic_cast<ShooterEntity*>(m_map.GetBlockEntity(x, y));
    if (!shooter || direction < 0 || direction > 3) return;
    shooter->direction = static_cast<uint8_t>(direction);
    shooter->SetAnimation(direction);
    shooter->MarkChanged();
}

int32_t MapEntityHost::ClickEntity(int x, int y, PlayerNS::Entity&, const ClickParameter& p)
{
    const std::shared_ptr<Entity> e = m_map.GetSharedBlockEntity(x, y);
    if (e && e->kind == KIND_MOD) e->OnClicked(p);
    // A scripted entity opens no window of its own.
    return 0;
}

void MapEntityHost::ActivateEntity(int x, int y, bool on)
{
    // Held for the hook: the script may break its own block meanwhile.
    const std::shared_ptr<Entity> e = m_map.GetSharedBlockEntity(x, y);
    if (e && e->kind == KIND_MOD) static_cast<ModEntity&>(*e).DispatchActivated(on);
}

} // namespace BlockNS
