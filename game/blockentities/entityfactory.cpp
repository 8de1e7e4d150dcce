/*
 * Turns an entity description into a live entity at its place in a chunk. A switch on the kind
 * picks the class and hands the recipe lookup to the machines that search it; one shared ending
 * then drops a null result, resets the furnace and the brewing stand and sets the place.
 */
#include "blockentities/entityfactory.h"

#include "blockentities/electricentities.h"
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
        // With scripted types installed their answer stands, so an unknown id stays null; the
        // plain ModEntity is made only when no scripted types are set.
        e = m_scripted ? m_scripted->Create(d.id) : std::make_shared<ModEntity>(d.id);
        if (e) e->id = d.id;
        break;
    // Kinds 8 to 18 have no enumerator. The numbers are the indexes of kKindNames, 8 for
    // ThermalGenerator up to 18 for ElectricRecycler, so both lists must change together.
    case 8: e = std::make_shared<ThermalGeneratorEntity>(); break;
    case 9: e = std::make_shared<GeoGeneratorEntity>(); break;
    case 10: e = std::make_shared<SolarGeneratorEntity>(); break;
    case 11: e = std::make_shared<WaterGeneratorEntity>(); break;
    case 12: e = std::make_shared<WindGeneratorEntity>(); break;
    case 13: e = std::make_shared<ElectricFurnaceEntity>(m_recipes); break;
    case 14: e = std::make_shared<ElectricMaceratorEntity>(); break;
    case 15: e = std::make_shared<ElectricExtractorEntity>(); break;
    case 16: e = std::make_shared<ElectricCompressorEntity>(); break;
    case 17: e = std::make_shared<ElectricMetalFormerEntity>(); break;
    case 18: e = std::make_shared<ElectricRecyclerEntity>(); break;
    case KIND_ELECTRIC_STORAGE: e = std::make_shared<ElectricStorageEntity>(); break;
    default: return nullptr;
    }
    // Only the scripted case can arrive here with null.
    if (!e) return nullptr;
    if (d.kind == KIND_SMELT || d.kind == KIND_BREW) e->Reset();
    e->SetPlace(xInChunk, yInChunk, chunkXi, chunkYi);
    return e;
}

} // namespace BlockNS
