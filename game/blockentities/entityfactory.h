#pragma once
// EntityFactory: makes the entity of a kind at a unit. Machines get the recipe lookup they work
// with; scripted kinds go to the scripted types when the game has them.
#include <cstdint>
#include <memory>

#include "blockentities/entity.h"
#include "blockentities/machinerecipes.h"

namespace BlockNS {

// The scripted block-entity types (kind 7): the entity of a type id, null for an unknown id.
class ScriptedEntityTypes {
public:
    virtual ~ScriptedEntityTypes() = default;
    virtual std::shared_ptr<Entity> Create(int32_t typeId) const = 0;
};

class EntityFactory {
public:
    explicit EntityFactory(const MachineRecipes* recipes = nullptr, const ScriptedEntityTypes* scripted = nullptr)
        : m_recipes(recipes), m_scripted(scripted)
    {
    }
    void SetRecipes(const MachineRecipes* recipes) { m_recipes = recipes; }
    void SetScriptedTypes(const ScriptedEntityTypes* scripted) { m_scripted = scripted; }
    const MachineRecipes* Recipes() const { return m_recipes; }

    // The new entity at the unit (chunk-local xInChunk, yInChunk of chunk chunkXi, chunkYi), or
    // null for a kind this build does not make. Furnaces and brewing stands start reset.
    std::shared_ptr<Entity> Create(const EntityDescription& description, int32_t xInChunk, int32_t yInChunk,
                                   int32_t chunkXi, int32_t chunkYi) const;

private:
    const MachineRecipes* m_recipes;
    const ScriptedEntityTypes* m_scripted;
};

} // namespace BlockNS
