#pragma once
// The NPC types the NPC packet targets know: "hover" (16 x 16) and "walk" (21 x 30), loaded once
// through the registry's own phases from a fuzz mod's "data\npcs.json".
#include <cstdlib>

#include "contentfuzz.h"
#include "npcs/npcregistry.h"

namespace NpcFuzz {

inline NpcRegistry& Types(const char* name)
{
    static NpcRegistry* registry = [name] {
        ContentFuzz::Initialize(name);
        ContentFuzz::SetFiles({{"data/npcs.json", R"([{"hover": {"width": 16, "height": 16, "health": 20},
                                   "walk": {"width": 21, "height": 30, "health": 15, "gravity": true}}])"}});
        static NpcRegistry types;
        static Mod mod;
        ContentFuzz::SetUpMod(mod, "npcs");
        if (!ContentFuzz::LoadPhases(mod, [&] {
                types.Register(mod);
                types.Initialize(mod);
            }) ||
            types.TypeCount() != 3)
            std::abort();
        return &types;
    }();
    return *registry;
}

} // namespace NpcFuzz
