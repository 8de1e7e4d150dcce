#pragma once
// The skin records as scripts see them: the class Skin, registered by the runtime unit, and the
// module SkinUtils (maxID, GetSkin), registered by the data unit. Lua never makes or frees a skin.
#include <cstddef>

#include "players/skinregistry.h"
#include "script/bindings/luabind.h"

namespace Kelvane {
namespace LuaBind {
KV_LUA_REFERENCE_CLASS(::Skin, "Skin");
} // namespace LuaBind
} // namespace Kelvane

extern const char* const kSkinBindingTypes[];
extern const size_t kSkinBindingTypeCount;
void RegisterSkinClass(lua_State* L);
void RegisterSkinUtils(lua_State* L);
