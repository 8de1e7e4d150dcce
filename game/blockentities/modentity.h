#pragma once
// BlockNS::ModEntity: the entity of a block whose preset names a scripted type (kind 7). Its
// type id picks the hooks; until a type's script runs it, the entity keeps the script data it
// was read with, so that writing its chunk again loses none of it.
#include <memory>

#include "blockentities/entity.h"
#include "content/userdata.h"

namespace BlockNS {

class ModEntity : public Entity {
public:
    explicit ModEntity(int32_t typeId) : Entity(KIND_MOD) { id = typeId; }
    // A copy has no script object of its own.
    std::shared_ptr<Entity> Clone() const override
    {
        auto copy = std::make_shared<ModEntity>(*this);
        copy->scriptObjectRef = -2;
        copy->scriptObjectState = nullptr;
        return copy;
    }
    void LoadScriptData(const Kelvane::Json& data) override { m_data = data; }
    Kelvane::Json SaveScriptData() const override { return m_data; }
    Kelvane::Json ToJson() const override { return Kelvane::Json(); }
    void FromJson(const Kelvane::Json&) override {}

    // The typed mod data its type gives it (scripts' modData and syncData both name it).
    UserData modData;
    // The object its type's script made for it, as a registry reference (-2: none) and the
    // registry table it lives in, so that no other Lua state reads it.
    int32_t scriptObjectRef = -2;
    const void* scriptObjectState = nullptr;

private:
    Kelvane::Json m_data;
};

// The modder block's entity keeps its type id too, so that references to it resolve.
} // namespace BlockNS
