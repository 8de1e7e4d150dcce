#pragma once
// What the block entities need of the game's Lua host, which stands above them: the scripted
// types' scripts (one per side and AI), each entity's share of them, and the emptying of Lua's
// references to an entity that goes away.
//
// Scripts are handed entities, their item slots and their mod data by reference (raw addresses
// in tolua boxes). An entity therefore tells the installed reference keeper, as it is freed,
// about every address of its own it may have handed out; the keeper empties those references
// in every running machine, so that a script that kept one gets a Lua error instead of freed
// memory. Without a keeper (no machine ever ran) there is nothing to empty.
//
// Main thread only (the server tick and the client's update).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/kvjson.h"

class Mod;

namespace BlockNS {

class ModEntity;
struct ClickParameter;

// What one entity holds of its type's script: its Lua object and its copy of the type's data.
// Freed with the last entity that holds it.
class EntityScriptInstance {
public:
    virtual ~EntityScriptInstance() = default;
    // The Lua object, as a registry reference of the machine that made it, and that machine's
    // registry (so that no other Lua state reads the number); 0 and null for none.
    virtual int ObjectRef() const = 0;
    virtual const void* ObjectRegistry() const = 0;
};

// An AI's initial script data ("data"), as the scripting host keeps it.
class EntityScriptData {
public:
    virtual ~EntityScriptData() = default;
};

// An AI's script on one side. Every operation does nothing (Save answers null) while the side's
// machine is stopped or the script lacks the hook; a hook that raises is reported and counts as
// having done nothing.
class EntityScript {
public:
    virtual ~EntityScript() = default;
    // The machine of the script's side runs and has read the script's hooks.
    virtual bool Running() const = 0;
    // Gives the entity its instance (the module's constructor), its copy of data, hands itself
    // to the instance and runs "Init". True when the script defines "Update".
    virtual bool Attach(ModEntity& entity, const EntityScriptData* data) = 0;
    // "CanUpdate" (a false or nil answer ends it) and "Update".
    virtual void Update(ModEntity& entity) = 0;
    virtual void OnPlaced(ModEntity& entity) = 0;
    virtual void OnKilled(ModEntity& entity) = 0;
    virtual void OnClicked(ModEntity& entity, const ClickParameter& click) = 0;
    // "Load" with the saved value; "Save"'s answer as JSON (null without the hook).
    virtual void Load(ModEntity& entity, const Kelvane::Json& value) = 0;
    virtual Kelvane::Json Save(ModEntity& entity) = 0;
    // Whether the script defines "Save" (while its machine runs).
    virtual bool Saves() const = 0;
    // "OnActivated" with the signal's state.
    virtual void Activated(ModEntity& entity, bool activated) = 0;
};

// Makes the scripts of the AIs while the game data load.
class EntityScriptMaker {
public:
    virtual ~EntityScriptMaker() = default;
    // The script of one side (1 server, 0 client) of an AI's "script" object, whose "path" is read
    // below folder. Throws std::runtime_error when the script cannot be found or registered.
    virtual std::shared_ptr<EntityScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script,
                                                     const std::string& folder) = 0;
    // The holder of an AI's "data".
    virtual std::shared_ptr<EntityScriptData> MakeData(const Kelvane::Json& value) = 0;
    // Sets the AI's script that the "default" key names behind this one (kept, not read).
    virtual void SetDefault(EntityScript& script, const std::shared_ptr<EntityScript>& fallback) = 0;
};

// Empties Lua's references to objects that are about to be freed.
class EntityReferenceKeeper {
public:
    virtual ~EntityReferenceKeeper() = default;
    // Every reference to the object at that address pushed under one of the type names, in every
    // running machine.
    virtual void Forget(const void* object, const char* const* typeNames, size_t typeCount) = 0;
};

// The keeper in use, or null.
EntityReferenceKeeper* ReferenceKeeper();
// Installs (or with null removes) the keeper; it outlives its installation.
void SetReferenceKeeper(EntityReferenceKeeper* keeper);
// Forget through the installed keeper, when there is one.
void ForgetReferences(const void* object, const char* const* typeNames, size_t typeCount);

} // namespace BlockNS
