#pragma once
// SoundUtils, LightingUtils and EffectUtils of the client and server service units, and the
// EffectNS.Entity class their effect functions answer with.
//
// A script never holds a pointer into the effect manager: an EffectNS.Entity is a value Lua owns
// that names a live client effect by its handle (resolved at every use; once the effect has gone
// every member is a Lua error) or carries a scratch effect of its own (the server's effects, and
// the client's outside the view), which takes no part in the game. Numbers that would reach an
// integer cast (cells, channels, durations, tiles) are checked first: a non-finite position or
// duration does nothing.
#include <cstdint>
#include <memory>

#include "effects/effect.h"
#include "entities/uniqueentity.h"
#include "script/bindings/luabind.h"

struct ScriptEffect {
    // A live client effect (entityID > 0) or, when scratch is set, the script's own copy.
    UNIQUE_ENTITY handle;
    std::shared_ptr<EffectNS::Entity> scratch;

    // The effect the members read and write: the scratch, or the live effect; a gone effect is a
    // std::runtime_error.
    EffectNS::Entity& Target() const;
};

namespace Kelvane {
namespace LuaBind {
KV_LUA_VALUE_CLASS(::ScriptEffect, "EffectNS::Entity");
} // namespace LuaBind
} // namespace Kelvane

// What EffectUtils.Create gives an effect when the script names no alpha: opaque, so that the
// effect shows rather than being faded out by its first update (a whole number: it is the
// optional argument's default).
constexpr double SCRIPT_EFFECT_DEFAULT_ALPHA = 1.0;
// Delayed lights longer than this many lighting passes are held to it.
constexpr int32_t MAX_SCRIPT_LIGHT_DELAY = 1 << 20;

// The effect's user data by reference (modData, syncData). The machine is listed so that its
// references into the data are forgotten when the data goes: ForgetEffectData, which the
// client's manager runs for a held effect before freeing it and ReleaseScratchEffect (a scratch
// copy's deleter) runs for a collected copy.
Kelvane::LuaBind::Pushed PushEffectData(lua_State* L, const ScriptEffect& effect);
void ForgetEffectData(const EffectNS::Entity& effect);
void ReleaseScratchEffect(EffectNS::Entity* effect);

const Kelvane::LuaBind::MemberList& ScriptEffectMembers();
// Registers EffectNS.Entity into the EffectNS module of the current (global) module.
void RegisterScriptEffectClass(lua_State* L);

const Kelvane::LuaBind::MemberList& ClientSoundUtilsMembers();
const Kelvane::LuaBind::MemberList& ServerSoundUtilsMembers();
const Kelvane::LuaBind::MemberList& ClientLightingUtilsMembers();
const Kelvane::LuaBind::MemberList& ServerLightingUtilsMembers();
const Kelvane::LuaBind::MemberList& ClientEffectUtilsMembers();
const Kelvane::LuaBind::MemberList& ServerEffectUtilsMembers();
