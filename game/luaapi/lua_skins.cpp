// The skin records as scripts see them: the class Skin (a reference into the skin registry,
// readable and writable) and the module SkinUtils (maxID, GetSkin).
#include "luaapi/skinbindings.h"

#include <cstdint>
#include <string>
#include <vector>

#include "luaapi/gameluaclasses.h"
#include "luaapi/stringlists.h"
#include "players/skinregistry.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/luavalues.h"

using namespace Kelvane::LuaBind;

const char* const kSkinBindingTypes[] = {"Skin"};
const size_t kSkinBindingTypeCount = sizeof kSkinBindingTypes / sizeof kSkinBindingTypes[0];

namespace {

std::vector<std::string>& AuthorsOf(Skin& self) { return self.authors; }

// A list assigned replaces the authors with a copy of its names.
void SetAuthors(Skin& self, std::vector<std::string>& value)
{
    if (&value != &self.authors) self.authors = value;
}

const MemberList& SkinMembers()
{
    static const MemberList rows{
        Pure(Var<&Skin::headTexture>("headTexture")),
        Pure(Var<&Skin::bodyTexture>("bodyTexture")),
        Pure(Var<&Skin::legTexture>("legTexture")),
        Pure(Var<&Skin::hairTexture>("hairTexture")),
        Pure(Var<&Skin::clothTexture>("clothTexture")),
        Pure(Var<&Skin::pantTexture>("pantTexture")),
        Pure(Var<&Skin::isFemale>("isFemale")),
        Pure(Var<&Skin::name>("name", "stdname")),
        Property<&AuthorsOf, &SetAuthors>("authors"),
        Pure(Var<&Skin::mod>("mod", "pMod")),
    };
    return rows;
}

// The highest skin id (-1 before the game data exist).
int32_t SkinMaxID() { return g_skinRegistry ? g_skinRegistry->Count() : -1; }

// The record of an id from 0 (the defaults) to maxID; nil for any other id.
Skin* SkinOf(double id)
{
    if (!g_skinRegistry || !(id >= 0.0 && id < static_cast<double>(g_skinRegistry->Count()) + 1.0)) return nullptr;
    return &g_skinRegistry->At(static_cast<int64_t>(id));
}

const MemberList& SkinUtilsMembers()
{
    static const MemberList rows{StaticVar<&SkinMaxID>("maxID"), Static<&SkinOf>("GetSkin")};
    return rows;
}

} // namespace

void RegisterSkinClass(lua_State* L) { RegisterClass(L, "Skin", "Skin", "", nullptr, &SkinMembers()); }

void RegisterSkinUtils(lua_State* L) { RegisterModule(L, "SkinUtils", true, &SkinUtilsMembers()); }
