#pragma once
// BlockNS::ModEntity: the entity of a block whose preset names a scripted type (kind 7). Its
// type id picks the hooks: each operation looks its type up in the type table and runs the type's
// server script (blockentities/entityscript.h) with the entity's own random seed drawing for the
// server's scripts meanwhile.
//
// Until a type's script runs it (no script, or its machine is stopped), the entity keeps the
// script data it was read with, so that writing its chunk again loses none of it. Its typed mod
// data travel with its chunk beside the script data, by field name.
#include <cstdint>
#include <memory>

#include "blockentities/entity.h"
#include "containers/datawatcher.h"
#include "items/userdata.h"

struct BlockEntityAIData;

namespace BlockNS {

class ModEntity : public Entity {
public:
    explicit ModEntity(int32_t typeId);
    ~ModEntity() override;

    // A copy has no script object of its own.
    std::shared_ptr<Entity> Clone() const override;

    // Gives the entity its type: its "updating", its mod-data type, and, when the type has a
    // server script, its instance ("Init" runs); a type whose script defines "Update" updates.
    // An id that names no type leaves the entity without one.
    void SetType(int32_t typeId);

    void Update() override;
    void OnPlaced() override;
    void OnKilled() override;
    void OnClicked(const ClickParameter& click) override;
    void LoadScriptData(const Kelvane::Json& data) override;
    Kelvane::Json SaveScriptData() const override;
    Kelvane::Json SaveModData() const override;
    void LoadModData(const Kelvane::Json& data) override;
    Kelvane::Json ToJson() const override { return Kelvane::Json(); }
    void FromJson(const Kelvane::Json&) override {}
    // The wire signal's step: "OnActivated" with the signal's state.
    void DispatchActivated(bool activated);

    // The type's server script, or null.
    EntityScript* Script() const;

    // The typed mod data its type gives it (scripts' modData and syncData both name it).
    UserData modData;
    // The object its type's script made for it, as a registry reference (-2: none) and the
    // registry table it lives in, so that no other Lua state reads it.
    int32_t scriptObjectRef = -2;
    const void* scriptObjectState = nullptr;
    // What the entity holds of its type's script (null without one); freed with the last holder.
    std::shared_ptr<EntityScriptInstance> instance;
    // Draws the server scripts' random numbers while one of its hooks runs: the clock's seconds
    // when it was made.
    uint32_t randSeed;
    // The values its script shares with its window (scripts read it and assign another to it).
    DataWatcher dataWatcher;

private:
    ModEntity(const ModEntity&) = default;
    Kelvane::Json m_data;
};

// The modder block's entity keeps its type id too, so that references to it resolve.
} // namespace BlockNS
