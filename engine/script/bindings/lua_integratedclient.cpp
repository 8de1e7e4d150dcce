// IntegratedClient: the engine's main client as a reference (an IntegratedEnv in Lua, so every
// environment member works on it), with its render and window-resize script listeners.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/lualisteners.h"

namespace Kelvane {
namespace LuaBind {

namespace {

IntegratedClient* Main() { return IntegratedClient::GetMain(); }
// The id is how a script names the listener to remove, so it has to keep the one it was given when
// adding.
void RemoveOnRender(IntegratedClient& client, const EntityID& id) { client.RemoveOnRenderScriptListener(id); }
void RemoveOnWindowResize(IntegratedClient& client, const EntityID& id)
{
    client.RemoveOnWindowResizeScriptListener(id);
}

// The client is argument 1 and the script's function argument 2, hence the 2 below. The lambda
// hands the wrapped callback to the client and passes back what the client returns.
int AddOnRender(lua_State* L)
{
    IntegratedClient& self = AdderSelf<IntegratedClient>(L, "addOnRenderListener", "AddOnRenderScriptListener");
    // The lambda captures self by reference, so it may only be called before this function returns
    // and must not be stored.
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.AddOnRenderScriptListener(callback);
    });
}
int AddOnWindowResize(lua_State* L)
{
    IntegratedClient& self =
        AdderSelf<IntegratedClient>(L, "addOnWindowResizeListener", "AddOnWindowResizeScriptListener");
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.AddOnWindowResizeScriptListener(callback);
    });
}

} // namespace

const MemberList* IntegratedClientMembers()
{
    // Only removal is listed here; the matching add functions work on the Lua stack directly and
    // are Raw rows in the extension list.
    static const MemberList rows{
        Method<&RemoveOnRender>("removeOnRenderListener", "RemoveOnRenderScriptListener"),
        Method<&RemoveOnWindowResize>("removeOnWindowResizeListener", "RemoveOnWindowResizeScriptListener"),
    };
    return &rows;
}

const MemberList* IntegratedClientModule()
{
    // This is the way in for scripts: they read main and then call the listener functions on it.
    static const MemberList rows{Pure(StaticVar<&Main>("main"))};
    return &rows;
}

const MemberList* IntegratedClientExtension()
{
    static const MemberList rows{
        Raw<&AddOnRender>("addOnRenderListener"),
        Raw<&AddOnWindowResize>("addOnWindowResizeListener"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
