#pragma once
// Block scripts as the block records hold them. A preset's "script" gives every block that takes
// the preset one script per side (BlockData::serverVM and clientVM), shared by all of them. The
// scripts belong to the script host, which stands above the blocks: the records hold them through
// this interface, the callers (block actions, player movement, the client's block scan and its
// furniture drawer) run their hooks through it without seeing Lua, and the table makes them
// through the BlockScriptMaker the loader hands it.
//
// A hook is a plain function of the script's module that takes the block's unit position. It is
// present only while the Lua machine of its side runs and the module defines it; a caller skips
// an absent hook and goes on with its native behaviour. A runner tells how the call went: ABSENT
// (nothing ran), DONE, or FAILED (the hook raised: the Lua callback reported it, the caller skips
// it and carries on).
//
// Main thread only; a script of one side is run only by the callers of that side.
#include <cstdint>
#include <memory>
#include <string>

#include "utils/kvjson.h"

class Mod;
namespace PlayerNS {
class Entity;
}

namespace BlockNS {

struct PlaceParameter;
struct DestroyParameter;
struct ClickParameter;

// The hooks, in the order of their slots.
enum class ScriptHook : int {
    ON_PLAYER_COLLIDE,
    ON_PLAYER_OVERLAP,
    UPDATE_SCREEN,
    RENDER_FURNITURE,
    PRE_RENDER_FURNITURE,
    POST_RENDER_FURNITURE,
    ON_RANDOM_TICK,
    ON_PLACED,
    ON_CLICKED,
    ON_SIGNAL,
    ON_DESTROY,
    COUNT
};
constexpr int SCRIPT_HOOK_COUNT = static_cast<int>(ScriptHook::COUNT);
// The function name a script gives the hook ("OnPlayerCollide" ...).
const char* ScriptHookName(ScriptHook hook);

enum class HookRun { ABSENT, DONE, FAILED };

// The sides a player touches a block with, as OnPlayerCollide hears them.
enum CollideSide : int32_t { COLLIDE_RIGHT = 0, COLLIDE_BOTTOM = 1, COLLIDE_TOP = 2, COLLIDE_LEFT = 3 };

class BlockScript {
public:
    virtual ~BlockScript() = default;

    virtual bool HasHook(ScriptHook hook) const = 0;
    // Player movement: the unit touched with the player's side (CollideSide).
    virtual HookRun RunPlayerCollide(int x, int y, PlayerNS::Entity& player, int32_t side) = 0;
    virtual HookRun RunPlayerOverlap(int x, int y, PlayerNS::Entity& player) = 0;
    // UpdateScreen and the three furniture drawing hooks: (x, y, the caller's frame counter).
    // Another hook runs nothing.
    virtual HookRun RunFrameHook(ScriptHook hook, int x, int y, int64_t frame) = 0;
    virtual HookRun RunRandomTick(int x, int y) = 0;
    virtual HookRun RunPlaced(int x, int y, const PlaceParameter& p) = 0;
    virtual HookRun RunClicked(int x, int y, const ClickParameter& p) = 0;
    // A wire signal reached the block (ActionServer::SignalFront).
    virtual HookRun RunSignal(int x, int y, bool on) = 0;
    virtual HookRun RunDestroy(int x, int y, const DestroyParameter& p) = 0;
};

// Whether the script is there and has the hook now.
inline bool HasScriptHook(const std::shared_ptr<BlockScript>& script, ScriptHook hook)
{
    return script && script->HasHook(hook);
}

// What the block table needs of the script host.
class BlockScriptMaker {
public:
    virtual ~BlockScriptMaker() = default;
    // The script of one side (1 server, 0 client) for a preset's "script" object, whose "path"
    // names the Lua file below folder ("scripts/" for the data file, the definition's own folder
    // for a "block_presets" definition). Throws std::runtime_error when the script cannot be found
    // or registered.
    virtual std::shared_ptr<BlockScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script,
                                                    const std::string& folder) = 0;
};

} // namespace BlockNS
