// Schedule and IntegratedEnv: the environment's schedules, held by scripts as handles that look
// the schedule up at each use, and references to the environment, with their script listeners.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Get() finds the schedule anew for this call, because the handle holds only an environment and an
// id.
void RemoveScheduleListener(ScheduleHandle& s, const EntityID& id) { s.Get().listeners.RemoveScriptListener(id); }
int AddScheduleListener(lua_State* L)
{
    // AdderSelf yields the handle, and Get() turns it into the schedule that will own the
    // listener. The reference serves this call alone; keeping it would defeat the lookup at each
    // use.
    Schedule& self = AdderSelf<ScheduleHandle>(L, "addListener", "AddScriptListener").Get();
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.listeners.AddScriptListener(callback);
    });
}

unsigned FPS(const IntegratedEnv& env) { return env.GetFPS(); }
unsigned GameSpeed(const IntegratedEnv& env) { return env.GetGameSpeed(); }
bool IsMaxFPS(const IntegratedEnv& env) { return env.IsMaxFPS(); }
// Returned by reference, so a script works on the environment's own registry and not on a copy.
LuaRefRegistryWrapper& Registry(IntegratedEnv& env) { return env.GetLuaRefRegistry(); }
void RemoveOnUpdate(IntegratedEnv& env, const EntityID& id) { env.RemoveOnUpdateScriptListener(id); }
void RemoveOnStart(IntegratedEnv& env, const EntityID& id) { env.RemoveOnStartScriptListener(id); }
// Gives the new schedule's id, not a handle. A script passes that id to getSchedule to attach
// listeners and to removeSchedule to end it.
EntityID CreateSchedule(IntegratedEnv& env, Opt<unsigned> interval) { return env.CreateSchedule(interval); }
// A schedule that does not exist is refused at once.
ScheduleHandle GetSchedule(IntegratedEnv& env, const EntityID& id)
{
    // The result is dropped on purpose, as the call is made only for its failure on an unknown id.
    // Without it a script would get a handle that fails later, far from the mistake.
    env.GetSchedule(id);
    // The handle stores the environment's address without owning it, so the environment has to
    // outlive the handle.
    return ScheduleHandle{&env, id};
}
// Handles to this schedule are not updated; they still hold the id and look it up at their next
// use.
void RemoveSchedule(IntegratedEnv& env, const EntityID& id) { env.RemoveSchedule(id); }

int AddOnStart(lua_State* L)
{
    // Argument 1 is the environment and argument 2 the script's function, as in AddOnUpdate below.
    IntegratedEnv& self = AdderSelf<IntegratedEnv>(L, "addOnStartListener", "AddOnStartScriptListener");
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.AddOnStartScriptListener(callback);
    });
}
int AddOnUpdate(lua_State* L)
{
    IntegratedEnv& self = AdderSelf<IntegratedEnv>(L, "addOnUpdateListener", "AddOnUpdateScriptListener");
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.AddOnUpdateScriptListener(callback);
    });
}

} // namespace

const MemberList* ScheduleMembers()
{
    static const MemberList rows{Method<&RemoveScheduleListener>("removeListener", "RemoveScriptListener")};
    return &rows;
}

const MemberList* ScheduleExtension()
{
    static const MemberList rows{Raw<&AddScheduleListener>("addListener")};
    return &rows;
}

const MemberList* IntegratedEnvMembers()
{
    // getSchedule is the row that leads to the Schedule lists above: it returns the handle that
    // their functions take as self.
    static const MemberList rows{
        Property<&FPS>("fps", "__GetFPS"),
        Property<&GameSpeed>("gameSpeed", "__GetGameSpeed"),
        Property<&IsMaxFPS>("isMaxFPS", "__IsMaxFPS"),
        Pure(Property<&Registry>("registry", "__GetLuaRefRegistry")),
        Method<&RemoveOnUpdate>("removeOnUpdateListener", "RemoveOnUpdateScriptListener"),
        Method<&RemoveOnStart>("removeOnStartListener", "RemoveOnStartScriptListener"),
        Method<&CreateSchedule>("createSchedule", "CreateSchedule"),
        Method<&GetSchedule>("getSchedule", "GetSchedule"),
        Method<&RemoveSchedule>("removeSchedule", "RemoveSchedule"),
    };
    return &rows;
}

const MemberList* IntegratedEnvExtension()
{
    // These add functions return the ids that removeOnStartListener and removeOnUpdateListener
    // expect; each id belongs with its own kind of listener.
    static const MemberList rows{
        Raw<&AddOnStart>("addOnStartListener"),
        Raw<&AddOnUpdate>("addOnUpdateListener"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
