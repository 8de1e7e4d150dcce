#include "blockentities/entityfactory.h"

#include "blockentities/machines.h"
#include "blockentities/modentity.h"

namespace BlockNS {

std::shared_ptr<Entity> EntityFactory::Create(const EntityDescription& d, int32_t xInChunk, int32_t yInChunk,
                                              int32_t chunkXi, int32_t chunkYi) const
{
    std::shared_ptr<Entity> e;
    switch (d.kind) {
    case KIND_STORAGE: e = std::make_shared<StorageEntity>(); break;
    case KIND_SHOOTER: e = std::make_shared<ShooterEntity>(); break;
    case KIND_SMELT: e = std::make_shared<SmeltEntity>(m_recipes); break;
    case KIND_TOWER: e = std::make_shared<TowerEntity>(); break;
    case KIND_BREW: e = std::make_shared<BrewEntity>(m_recipes); break;
    case KIND_MODDER:
        e = std::make_shared<ModderEntity>();
        e->id = d.id;
        break;
    case KIND_MOD:
        e = m_scripted ? m_scripted->Create(d.id) : std::make_shared<ModEntity>(d.id);
        if (e) e->id = d.id;
        break;
    default: return nullptr;
    }
    if (!e) return nullptr;
    if (d.kind == KIND_SMELT || d.kind == KIND_BREW) e->Reset();
    e->SetPlace(xInChunk, yInChunk, chunkXi, chunkYi);
    return e;
}

} // namespace BlockNS
