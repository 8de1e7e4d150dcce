#pragma once
// A block script without Lua for the callers' tests: it has the hooks it is given, records every
// call it hears as "<hook>@x,y[:extra]" and can make a hook fail (as a raising hook does) or run
// a native action while it runs.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/clickparameter.h"
#include "blocks/blockscript.h"

namespace KvTest {

class RecordingBlockScript : public BlockNS::BlockScript {
public:
    using Hook = BlockNS::ScriptHook;

    explicit RecordingBlockScript(std::set<Hook> hooks) : hooks(std::move(hooks)) {}

    bool HasHook(Hook hook) const override { return hooks.count(hook) != 0; }
    BlockNS::HookRun RunPlayerCollide(int x, int y, PlayerNS::Entity&, int32_t side) override
    {
        return Hear(Hook::ON_PLAYER_COLLIDE, x, y, std::to_string(side));
    }
    BlockNS::HookRun RunPlayerOverlap(int x, int y, PlayerNS::Entity&) override
    {
        return Hear(Hook::ON_PLAYER_OVERLAP, x, y, "");
    }
    BlockNS::HookRun RunFrameHook(Hook hook, int x, int y, int64_t frame) override
    {
        return Hear(hook, x, y, std::to_string(frame));
    }
    BlockNS::HookRun RunRandomTick(int x, int y) override { return Hear(Hook::ON_RANDOM_TICK, x, y, ""); }
    BlockNS::HookRun RunPlaced(int x, int y, const BlockNS::PlaceParameter& p) override
    {
        return Hear(Hook::ON_PLACED, x, y, std::to_string(p.placeDir));
    }
    BlockNS::HookRun RunClicked(int x, int y, const BlockNS::ClickParameter&) override
    {
        return Hear(Hook::ON_CLICKED, x, y, "");
    }
    BlockNS::HookRun RunSignal(int x, int y, bool on) override { return Hear(Hook::ON_SIGNAL, x, y, on ? "1" : "0"); }
    BlockNS::HookRun RunDestroy(int x, int y, const BlockNS::DestroyParameter& p) override
    {
        return Hear(Hook::ON_DESTROY, x, y, p.boom ? "boom" : "");
    }

    // The calls heard since the last Take, joined by spaces.
    std::string Take()
    {
        std::string out;
        for (const std::string& c : calls) out += (out.empty() ? "" : " ") + c;
        calls.clear();
        return out;
    }

    std::set<Hook> hooks;
    // Hooks that answer FAILED (after being heard).
    std::set<Hook> failing;
    // Run while a hook runs (after it is heard), as a script's own actions would.
    std::function<void(Hook, int, int)> action;
    std::vector<std::string> calls;

private:
    BlockNS::HookRun Hear(Hook hook, int x, int y, const std::string& extra)
    {
        if (!HasHook(hook)) return BlockNS::HookRun::ABSENT;
        calls.push_back(std::string(BlockNS::ScriptHookName(hook)) + "@" + std::to_string(x) + "," + std::to_string(y) +
                        (extra.empty() ? "" : ":" + extra));
        if (action) action(hook, x, y);
        return failing.count(hook) ? BlockNS::HookRun::FAILED : BlockNS::HookRun::DONE;
    }
};

inline std::shared_ptr<RecordingBlockScript> MakeRecordingScript(std::set<BlockNS::ScriptHook> hooks)
{
    return std::make_shared<RecordingBlockScript>(std::move(hooks));
}

} // namespace KvTest
