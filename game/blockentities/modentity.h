#pragma once
// BlockNS::ModEntity: the entity of a block whose preset names a scripted type (kind 7). Its
// type id picks the hooks; until a type's script runs it, the entity keeps the script data it
// was read with, so that writing its chunk again loses none of it.
#include <memory>

#include "blockentities/entity.h"

namespace BlockNS {

class ModEntity : public Entity {
public:
    explicit ModEntity(int32_t typeId) : Entity(KIND_MOD) { id = typeId; }
    std::shared_ptr<Entity> Clone() const override { return std::make_shared<ModEntity>(*this); }
    void LoadScriptData(const Kelvane::Json& data) override { m_data = data; }
    Kelvane::Json SaveScriptData() const override { return m_data; }
    Kelvane::Json ToJson() const override { return Kelvane::Json(); }
    void FromJson(const Kelvane::Json&) override {}

private:
    Kelvane::Json m_data;
};

// The modder block's entity keeps its type id too, so that references to it resolve.
} // namespace BlockNS
