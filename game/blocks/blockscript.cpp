/*
 * Maps a hook's slot to its script function name through a table in enum order, so a new hook
 * needs its name at the same position.
 */
#include "blocks/blockscript.h"

namespace BlockNS {

const char* ScriptHookName(ScriptHook hook)
{
    static const char* const names[SCRIPT_HOOK_COUNT] = {
        "OnPlayerCollide",    "OnPlayerOverlap",     "UpdateScreen", "RenderFurniture", "PreRenderFurniture",
        "PostRenderFurniture", "OnRandomTick",       "OnPlaced",     "OnClicked",       "OnSignal",
        "OnDestroy"};
    const int i = static_cast<int>(hook);
    return i >= 0 && i < SCRIPT_HOOK_COUNT ? names[i] : "";
}

} // namespace BlockNS
