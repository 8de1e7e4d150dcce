/*
 * Ties one placed block's entity to the script of its type. SetType stores the id, copies the
 * type's settings and attaches the script; after that each event method looks the script up again
 * through Script() and does nothing when there is none. Script data go in through LoadScriptData
 * and out through SaveScriptData, with m_data holding the last data read for as long as no script
 * runs.
 */
#include "blockentities/modentity.h"

#include <ctime>

#include "blockentities/definitions.h"

using Kelvane::Json;

namespace BlockNS {

ModEntity::ModEntity(int32_t typeId) : Entity(KIND_MOD), randSeed(static_cast<uint32_t>(std::time(nullptr)))
{
    id = typeId;
}

ModEntity::~ModEntity()
{
    // The mod data went to scripts under its type's class or the plain one.
    const char* types[2] = {"UserData", nullptr};
    size_t count = 1;
    const int t = modData.TypeIndex();
    // Index 0 or less, or one past the type table, leaves only "UserData" in the list, so count is
    // 1 or 2.
    if (t > 0 && g_userDataTypes && t < g_userDataTypes->Count()) types[count++] = g_userDataTypes->Get(t).fullName.c_str();
    ForgetReferences(&modData, types, count);
    // And its item slots, which scripts were handed themselves.
    static const char* const kSlot[] = {"SPIE"};
    for (int i = 0; i < modData.ItemSlotCount(); ++i) ForgetReferences(&modData.ItemSlot(i), kSlot, 1);
    static const char* const kWatcher[] = {"DataWatcher"};
    ForgetReferences(&dataWatcher, kWatcher, 1);
}

std::shared_ptr<Entity> ModEntity::Clone() const
{
    // The copy constructor is private, so std::make_shared could not call it.
    std::shared_ptr<ModEntity> copy(new ModEntity(*this));
    // The member-wise copy also took the script reference, its state and the shared instance. They
    // are cleared so that two entities never claim one script object.
    copy->scriptObjectRef = -2;
    copy->scriptObjectState = nullptr;
    copy->instance.reset();
    copy->alive = false;
    return copy;
}

EntityScript* ModEntity::Script() const
{
    const BlockEntityAIData* type = g_blockEntityDefinitions ? g_blockEntityDefinitions->Find(id) : nullptr;
    return type ? type->serverScript.get() : nullptr;
}

void ModEntity::SetType(int32_t typeId)
{
    id = typeId;
    const BlockEntityAIData* type = g_blockEntityDefinitions ? g_blockEntityDefinitions->Find(typeId) : nullptr;
    // An unknown id is still stored, but the settings of an earlier type stay as they were.
    if (type == nullptr) return;
    updating = type->updating;
    if (type->modDataType > 0 && g_userDataTypes) modData.SetType(type->modDataType);
    // The data a type starts its entities with, kept while no script saves them.
    if (type->hasData) m_data = type->data;
    // Attach comes last, so the script meets the typed mod data and starting data already in
    // place.
    if (type->serverScript && type->serverScript->Attach(*this, type->scriptData.get())) updating = true;
}

void ModEntity::Update()
{
    if (!updating) return;
    if (EntityScript* s = Script()) s->Update(*this);
}

void ModEntity::OnPlaced()
{
    if (EntityScript* s = Script()) s->OnPlaced(*this);
}

void ModEntity::OnKilled()
{
    if (EntityScript* s = Script()) s->OnKilled(*this);
}

void ModEntity::OnClicked(const ClickParameter& click)
{
    if (EntityScript* s = Script()) s->OnClicked(*this, click);
}

void ModEntity::DispatchActivated(bool activated)
{
    if (EntityScript* s = Script()) s->Activated(*this, activated);
}

void ModEntity::LoadScriptData(const Json& data)
{
    m_data = data;
    if (EntityScript* s = Script()) s->Load(*this, data);
}

Json ModEntity::SaveScriptData() const
{
    EntityScript* s = Script();
    // Without a running script the data read last stay as they were.
    if (s == nullptr || !s->Running()) return m_data;
    // A running script that does not save yields an empty value, not the old m_data.
    return s->Saves() ? s->Save(const_cast<ModEntity&>(*this)) : Json();
}

Json ModEntity::SaveModData() const { return modData.ToJson(); }

void ModEntity::LoadModData(const Json& data)
{
    if (data.IsObject()) modData.FromJson(data);
}

} // namespace BlockNS
