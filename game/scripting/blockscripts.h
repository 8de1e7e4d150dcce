#pragma once
// Block scripts. A block preset's "script" (blocks/blockscript.h) gets one BlockNS::LuaVM per side;
// each registers the script's Lua module with GameVM and, when its side's machine starts, binds
// the module's eleven hooks ("<module>/<hook>"), which it drops again when the machine stops.
// Every block that takes the preset shares the two objects.
//
// A hook is a plain function of the module: function M.OnClicked(x, y, click) ... end. It gets
// the block's unit position and the caller's values; the player as a PlayerNS::Entity object and
// the parameter records as objects of their types (BlockNS::PlaceParameter, ClickParameter,
// DestroyParameter). A record is the runner's copy: what a script writes into it stays there, and
// one a script keeps after the call stays readable (each nesting depth keeps its own copy for the
// object's life) but no longer means anything.
//
// A hook that raises is reported by the Lua callback (log and script-error notice) and the
// runner answers FAILED. Runners called while the side's machine is stopped run nothing and
// answer ABSENT. Main thread only, each side's script on its own side.
#include <deque>
#include <memory>
#include <string>

#include "blockactions/actionserver.h"
#include "blockactions/clickparameter.h"
#include "blocks/blockscript.h"
#include "scripting/scriptlistener.h"
#include "utils/kvjson.h"

namespace BlockNS {

// The hook names in slot order, as GameVM hears them.
const std::vector<const char*>& BlockHookNames();

// The class and kind names of the block scripts' listeners.
extern const char* const BLOCK_SCRIPT_CLASS_NAME; // "BlockNS::PosEntity"
extern const char* const BLOCK_SCRIPT_KIND_NAME;  // "Block"

class BaseLuaVM : public VMListener, public BlockScript {
public:
    // The script name + ".lua" in a folder of the mod, registered with the eleven hook names.
    // Throws std::runtime_error "Cannot find lua script: %s\n" for a missing file, and
    // "Lua Virtual Machine Init Error.\nMod ID: %s\nModule: %s\nError Description: %s" when
    // registering fails.
    BaseLuaVM(int side, Mod* mod, const std::string& folder, const std::string& name);

    void OnStart(GameVM::VMIndex index) override;
    void OnStop(GameVM::VMIndex index) override;

    Kelvane::LuaCallback* HookOf(ScriptHook hook) const;
    bool HasHook(ScriptHook hook) const override { return HookOf(hook) != nullptr; }

    HookRun RunPlayerCollide(int x, int y, PlayerNS::Entity& player, int32_t side) override;
    HookRun RunPlayerOverlap(int x, int y, PlayerNS::Entity& player) override;
    HookRun RunFrameHook(ScriptHook hook, int x, int y, int64_t frame) override;
    HookRun RunRandomTick(int x, int y) override;
    HookRun RunPlaced(int x, int y, const PlaceParameter& p) override;
    HookRun RunClicked(int x, int y, const ClickParameter& p) override;
    HookRun RunSignal(int x, int y, bool on) override;
    HookRun RunDestroy(int x, int y, const DestroyParameter& p) override;

private:
    template <class Push>
    HookRun Call(ScriptHook hook, int x, int y, Push push);
    template <class T>
    HookRun CallWithRecord(ScriptHook hook, int x, int y, const T& record, std::deque<T>& slots, const char* type);

    Kelvane::LuaCallback* m_hooks[SCRIPT_HOOK_COUNT] = {};
    // The records handed to scripts, one per nesting depth of calls with records.
    std::deque<PlaceParameter> m_placeSlots;
    std::deque<ClickParameter> m_clickSlots;
    std::deque<DestroyParameter> m_destroySlots;
    int m_recordDepth = 0;
};

// The object a preset's "script" makes for each side.
class LuaVM : public BaseLuaVM {
public:
    // script: the preset's "script" object, whose "path" names the Lua file below folder (".lua"
    // is added when the path lacks it).
    LuaVM(int side, Mod* mod, const Kelvane::Json& script, const std::string& folder);
};

// The maker the loader hands to the block table.
class LuaScriptMaker : public BlockScriptMaker {
public:
    std::shared_ptr<BlockScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script,
                                            const std::string& folder) override;
};
BlockScriptMaker& GetBlockScriptMaker();

} // namespace BlockNS
