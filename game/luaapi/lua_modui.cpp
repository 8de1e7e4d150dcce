// GuiHookData, Container, Control and Cell as scripts see them, and GuiUtils.OpenGui.
#include <cstdint>
#include <memory>
#include <string>

#include <lua.hpp>

#include "content/mod.h"
#include "content/modkind.h"
#include "itemui/buicontainerserver.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/moduibindings.h"
#include "luaapi/npcbindings.h"
#include "luaapi/projectilebindings.h"
#include "luaapi/referencebindings.h"
#include "modui/moduiregistry.h"
#include "net/scriptworld.h"
#include "players/playerserver.h"
#include "scripting/operatedmod.h"

namespace Kelvane {
namespace LuaBind {
// Ties the C++ type to the class name SPIE, under which slot pointers pass between C++ and Lua
// here: CellHookSlot and GetTempSlot hand one out, HookBlockEntitySlot takes one in.
KV_LUA_REFERENCE_CLASS(::SPIE, "SPIE");
} // namespace LuaBind
} // namespace Kelvane

using namespace Kelvane::LuaBind;

namespace {

// ---- GuiHookData ------------------------------------------------------------------------------------
// Reading a reference gives a reference into the record (SetRef on it changes the record);
// assigning copies the given reference in.

WorldNS::BlockEntityRef& HookBlockEntity(const GuiHookData& d) { return const_cast<GuiHookData&>(d).blockEntityRef; }
void SetHookBlockEntity(GuiHookData& d, const WorldNS::BlockEntityRef& r) { d.blockEntityRef = r; }
ModNpcEntityRef& HookNpc(const GuiHookData& d) { return const_cast<GuiHookData&>(d).npcRef; }
void SetHookNpc(GuiHookData& d, const ModNpcEntityRef& r) { d.npcRef = r; }
ModProjectileEntityRef& HookProjectile(const GuiHookData& d) { return const_cast<GuiHookData&>(d).projectileRef; }
void SetHookProjectile(GuiHookData& d, const ModProjectileEntityRef& r) { d.projectileRef = r; }
ModPlayerEntityRef& HookPlayer(const GuiHookData& d) { return const_cast<GuiHookData&>(d).playerRef; }
void SetHookPlayer(GuiHookData& d, const ModPlayerEntityRef& r) { d.playerRef = r; }

// Every form of the constructor returns a record Lua owns and collects.
GuiHookData NewGuiHookData() { return GuiHookData(); }

// The one source of this class's members: RegisterModUIClasses passes the list itself, ModUITables
// the address of this function. A member added here reaches both.
const MemberList& GuiHookDataMembers()
{
    // Built on the first call and kept for the life of the program, so the reference handed out
    // stays valid for whoever stores it.
    static const MemberList rows{
        Pure(Property<&HookBlockEntity, &SetHookBlockEntity>("blockEntityRef")),
        Pure(Property<&HookNpc, &SetHookNpc>("npcRef")),
        Pure(Property<&HookProjectile, &SetHookProjectile>("projectileRef")),
        Pure(Property<&HookPlayer, &SetHookPlayer>("playerRef")),
        Pure(Ctor<&NewGuiHookData>()),
        // The plain calls GuiHookData.new() and GuiHookData.new_local(), beside the class's own.
        Pure(Static<&NewGuiHookData>("new")),
        Pure(Static<&NewGuiHookData>("new_local")),
    };
    return rows;
}

// ---- Control and Cell -------------------------------------------------------------------------------

int32_t ControlId(const ModControl& c) { return c.id; }
// Position, size and the two switches go through the control's own getters and setters, while the
// id above is read straight from its field.
int32_t ControlX(const ModControl& c) { return c.GetX(); }
int32_t ControlY(const ModControl& c) { return c.GetY(); }
int32_t ControlWidth(const ModControl& c) { return c.GetWidth(); }
int32_t ControlHeight(const ModControl& c) { return c.GetHeight(); }
bool ControlEnabled(const ModControl& c) { return c.GetEnabled(); }
bool ControlVisible(const ModControl& c) { return c.GetVisible(); }
void SetControlX(ModControl& c, int32_t v) { c.SetX(v); }
void SetControlY(ModControl& c, int32_t v) { c.SetY(v); }
void SetControlWidth(ModControl& c, int32_t v) { c.SetWidth(v); }
void SetControlHeight(ModControl& c, int32_t v) { c.SetHeight(v); }
void SetControlEnabled(ModControl& c, bool v) { c.SetEnabled(v); }
void SetControlVisible(ModControl& c, bool v) { c.SetVisible(v); }

// The id row has a getter and no setter, so a script cannot renumber a control. Cell names this
// class as its base, so a change to these rows also reaches cells.
const MemberList& ControlMembers()
{
    static const MemberList rows{
        Pure(Property<&ControlId>("id")),
        Pure(Property<&ControlX, &SetControlX>("x", "bind_x")),
        Pure(Property<&ControlY, &SetControlY>("y", "bind_y")),
        Pure(Property<&ControlWidth, &SetControlWidth>("width", "bind_width")),
        Pure(Property<&ControlHeight, &SetControlHeight>("height", "bind_height")),
        Pure(Property<&ControlEnabled, &SetControlEnabled>("enabled", "bind_enabled")),
        Pure(Property<&ControlVisible, &SetControlVisible>("visible", "bind_visible")),
    };
    return rows;
}

bool CellAllowPush(const ModCell& c) { return c.GetAllowPush(); }
bool CellAllowPick(const ModCell& c) { return c.GetAllowPick(); }
void SetCellAllowPush(ModCell& c, bool v) { c.SetAllowPush(v); }
void SetCellAllowPick(ModCell& c, bool v) { c.SetAllowPick(v); }
// HookedSlot is not a const call, yet a property getter takes its object as const, hence the cast.
// The result is a pointer, so the script works on the slot itself and not on a copy of it.
SPIE* CellHookSlot(const ModCell& c) { return const_cast<ModCell&>(c).HookedSlot(); }
void HookBlockEntitySlot(ModCell& c, const SPIE& slot) { c.HookBlockEntitySlot(slot); }

// Holds only what a cell adds. The id, position, size, enabled and visible rows come from Control,
// the base named when Cell is registered.
const MemberList& CellMembers()
{
    static const MemberList rows{
        Pure(Property<&CellAllowPush, &SetCellAllowPush>("allowPush", "bind_allowPush")),
        Pure(Property<&CellAllowPick, &SetCellAllowPick>("allowPick", "bind_allowPick")),
        Pure(Property<&CellHookSlot>("hookSlot", "__GetHookItem")),
        Method<&HookBlockEntitySlot>("HookBlockEntitySlot", "HookBlockEntitySlot"),
    };
    return rows;
}

// ---- Container ----------------------------------------------------------------------------------------

int32_t WindowX(const ModUI& w) { return w.GetX(); }
int32_t WindowY(const ModUI& w) { return w.GetY(); }
int32_t WindowWidth(const ModUI& w) { return w.GetWidth(); }
int32_t WindowHeight(const ModUI& w) { return w.GetHeight(); }
bool WindowVisible(const ModUI& w) { return w.GetVisible(); }
void SetWindowX(ModUI& w, int32_t v) { w.SetX(v); }
void SetWindowY(ModUI& w, int32_t v) { w.SetY(v); }
void SetWindowWidth(ModUI& w, int32_t v) { w.SetWidth(v); }
void SetWindowHeight(ModUI& w, int32_t v) { w.SetHeight(v); }
void SetWindowVisible(ModUI& w, bool v) { w.SetVisible(v); }
// Gives the window's own record and not a copy: a script that calls SetRef on a reference inside
// it changes what the window holds. The row has no setter, so the record cannot be replaced as a
// whole.
GuiHookData& WindowHookData(const ModUI& w) { return const_cast<ModUI&>(w).hookData; }

// The script picks the id, and GetCell later finds the cell by that same number.
void AddCell(ModUI& w, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) { w.AddCell(id, x, y, width, height); }
// nil for an id the window does not have.
ModCell* GetCell(const ModUI& w, int32_t id) { return w.GetCell(id); }
// nil outside 0 .. the cell count - 1.
SPIE* GetTempSlot(ModUI& w, int32_t index) { return w.GetTempSlot(index); }

// Lua calls the class Container while the C++ type is ModUI. Both names appear at registration and
// in ModUITables and must agree there.
const MemberList& ContainerMembers()
{
    static const MemberList rows{
        Pure(Property<&WindowX, &SetWindowX>("x", "bind_x")),
        Pure(Property<&WindowY, &SetWindowY>("y", "bind_y")),
        Pure(Property<&WindowWidth, &SetWindowWidth>("width", "bind_width")),
        Pure(Property<&WindowHeight, &SetWindowHeight>("height", "bind_height")),
        Pure(Property<&WindowVisible, &SetWindowVisible>("visible", "bind_visible")),
        Pure(Property<&WindowHookData>("hookData")),
        Method<&AddCell>("AddCell", "AddCell"),
        Pure(Method<&GetCell>("GetCell", "GetCell")),
        Pure(Method<&GetTempSlot>("GetTempSlot", "GetTempSlot")),
    };
    return rows;
}

// ---- GuiUtils.OpenGui -----------------------------------------------------------------------------------

// The window is asked for at the player's container; it opens at the container's next tick when
// the type takes the hook data. Nothing for a player without a session in game or a name no mod
// window type has.
void OpenGuiServer(PlayerNS::Entity& player, const std::string& name, int32_t x, int32_t y, const GuiHookData& data)
{
    if (!player.IsServerSide()) return;
    // A thread that runs no server world gets null here. That turns into a null player manager on
    // the next line and ends the call in the test after it.
    ScriptWorld* world = ScriptWorlds::ServerForThisThread();
    PlayerNS::PlayerServer* players = world ? world->serverPlayers : nullptr;
    // The entity must be the very object the manager holds under its id. Comparing addresses turns
    // away a copy, or an old entity whose id now belongs to another player. The session links are
    // tested last because the next line goes through them.
    if (!players || players->GetPlayer(player.entityID) != &player || !players->GetSessionLinks()) return;
    BuiContainerServer* uis = players->GetSessionLinks()->ItemUIs(player);
    if (!uis || !g_modUIRegistry) return;
    // The name is looked up in the registry of the mod now operated on the server, or in the root
    // registry when no mod is operated. The same name can therefore lead to different ids
    // depending on whose script is running.
    const Mod* mod = OperatedMod(ScriptSide::SERVER);
    const NameIdMapper& names = mod ? mod->registries[ModKind::MOD_UI] : RootRegistry(ModKind::MOD_UI);
    const int32_t typeId = names.FindID(name);
    // Ids count from 1, so 0 or a negative result means the name was not found. A positive id must
    // also have an entry in g_modUIRegistry before a window is built from it.
    if (typeId <= 0 || !g_modUIRegistry->Find(typeId)) return;
    // The request has two halves: this record, with the hook data written out as bytes, and the
    // live window made below. Both get the same type id and hook data and must stay in step. The
    // position travels in the record alone, as the window's constructor does not take it.
    ModUIRecord record;
    record.typeId = typeId;
    record.x = x;
    record.y = y;
    data.ToBytes(record.hookData);
    uis->RequestModUI(record, std::make_shared<ModUI>(uis, typeId, data, true));
}

// Does nothing, but keeps the server function's parameters, so a script that runs on both sides
// can make the same call on the client without an error.
void OpenGuiClient(PlayerNS::Entity&, const std::string&, int32_t, int32_t, const GuiHookData&) {}

} // namespace

// The server's and the client's GuiUtils both offer OpenGui with the same arguments; only the
// function behind the name differs. A change to one signature has to be made in the other too.
const MemberList& ServerGuiUtilsMembers()
{
    static const MemberList rows{Static<&OpenGuiServer>("OpenGui")};
    return rows;
}

const MemberList& ClientGuiUtilsMembers()
{
    static const MemberList rows{Pure(Static<&OpenGuiClient>("OpenGui"))};
    return rows;
}

// Each row gives the Lua class name, the C++ type name and the function that builds the members.
// The names repeat those in RegisterModUIClasses, so a class renamed or added in one place needs
// the same change in the other.
const std::vector<RuntimeTable>& ModUITables()
{
    static const std::vector<RuntimeTable> tables{
        {"GuiHookData", "GuiHookData", &GuiHookDataMembers},
        {"Container", "ModUI", &ContainerMembers},
        {"Control", "ModControl", &ControlMembers},
        {"Cell", "ModCell", &CellMembers},
    };
    return tables;
}

void RegisterModUIClasses(lua_State* L)
{
    // The only class here with a collector: its constructor returns records by value that Lua
    // owns, so Lua must also destroy them.
    RegisterClass(L, "GuiHookData", "GuiHookData", "", ValueCollector<GuiHookData>(), &GuiHookDataMembers());
    // No collector for this class or the two after it. Scripts get these objects as references to
    // things the C++ side owns, and Lua must not delete them.
    RegisterClass(L, "Container", "ModUI", "", nullptr, &ContainerMembers());
    RegisterClass(L, "Control", "ModControl", "", nullptr, &ControlMembers());
    // Names ModControl as its base and so comes after the Control registration.
    RegisterClass(L, "Cell", "ModCell", "ModControl", nullptr, &CellMembers());
}
