// The service units of the game machines: the client unit (CLIENT), the server unit (SERVER and
// SETUP) and the world-generation unit (WORLDGEN). The client and server units register the same
// names with the same argument checks; where the work belongs to the other side a function checks
// its arguments and does nothing (or gives a neutral value), so mods run the same code on both.
//
// Lookups of content names work in the scope of the side's operated mod: its own names and the
// base mod's bare, other mods' as "mod id:name". With no mod operated (code that runs outside
// any mod's callback) the scope is the base mod's.
//
// The modules of services that do not exist yet (the rest of misc, sound, lighting, effect,
// projectile, item, NPC and GUI utilities) join in their places of the registration
// order. GuiUtils.OpenGui opens mod-defined windows for a player through the server's window
// container (lua_modui.cpp).
#include <stdexcept>
#include <string>
#include <tuple>

#include <lua.hpp>

#include "entities/skeletonregistry.h"
#include "items/itemregistry.h"
#include "render/scriptsprite.h"
#include "luaapi/bindingunits.h"
#include "luaapi/dropservice.h"
#include "luaapi/effectutils.h"
#include "luaapi/gameinput.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/maputils.h"
#include "luaapi/moduibindings.h"
#include "luaapi/miscutils.h"
#include "luaapi/npcbindings.h"
#include "luaapi/projectilebindings.h"
#include "luaapi/playerlists.h"
#include "scripting/clientscripts.h"
#include "scripting/operatedmod.h"
#include "scripting/scriptrandom.h"
#include "content/loadedmods.h"
#include "client/clientworld.h"
#include "gui/clientgui.h"
#include "content/languagestore.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "core/kvscriptnotify.h"
#include "utils/kvlog.h"
#include "net/envirmentclient.h"
#include "net/envirmentserver.h"
#include "net/scriptworld.h"
#include "world/worldclock.h"
#include "world/worlddata.h"

using namespace Kelvane::LuaBind;

namespace {

// The user types the units' functions take or return, as far as their classes exist (entity
// handles, item stacks, entities, GUI hook data, sprite settings and join requests join with
// their functions).
const char* const kClientTypes[] = {"Item",          "CutRect",      "SpriteEx",
                                    "Mod",           "Color",        "UNIQUE_ENTITY",
                                    "PlayerNS::Entity", "BaseAttack", "ItemStackPtr",
                                    "ObbDouble",     "MyArrayList<PlayerNS::Entity*>", "TArrayList<PlayerNS::Entity*>",
                                    "NpcNS::Entity", "MyArrayList<NpcNS::Entity*>", "TArrayList<NpcNS::Entity*>", "EffectNS::Entity",
                                    "ProjectileNS::Entity", "MyArrayList<ProjectileNS::Entity*>", "GuiHookData", "MyArrayList<std::string>", "JoinNS::Data"};
const char* const kServerTypes[] = {"Item",       "Mod",          "UNIQUE_ENTITY", "PlayerNS::Entity", "BaseAttack",
                                    "ItemStackPtr", "ObbDouble", "MyArrayList<PlayerNS::Entity*>",
                                    "TArrayList<PlayerNS::Entity*>", "NpcNS::Entity", "MyArrayList<NpcNS::Entity*>",
                                    "TArrayList<NpcNS::Entity*>", "EffectNS::Entity", "ProjectileNS::Entity", "MyArrayList<ProjectileNS::Entity*>", "GuiHookData", "MyArrayList<std::string>", "JoinNS::Data", "Color"};
const char* const kWorldGenTypes[] = {"Item", "Mod"};

// ---- Reg ------------------------------------------------------------------------------------

// The registry a side's lookups of a kind go through.
const NameIdMapper& ScopeOf(int side, int kind)
{
    const Mod* mod = OperatedMod(side);
    return mod ? mod->registries[static_cast<size_t>(kind)] : RootRegistry(kind);
}

template <int Side, int Kind>
int LookUpID(const std::string& name)
{
    return ScopeOf(Side, Kind).GetID(name);
}

// The registered name of an id; an id that names nothing is a Lua error.
template <int Kind>
std::string NameOfID(int id)
{
    return RootRegistry(Kind).GetName(id);
}

// The joint number of a joint of a skeleton, the skeleton named in the operated mod's scope.
template <int Side>
int SkeletonJointID(const std::string& skeleton, const std::string& joint)
{
    const int id = ScopeOf(Side, ModKind::SKELETON).GetID(skeleton);
    if (!g_skeletonRegistry) throw std::runtime_error("The skeletons are not loaded.");
    return g_skeletonRegistry->At(id).JointID(joint);
}

int NoTextureID(const std::string&) { return 0; }
std::string NoTextureName(int) { return std::string(); }

// One ID and one IDName function per kind, in the module's order. The server and the world
// generation have no mod textures: their ModTextureID gives 0 and ModTextureIDName "" (the world
// generation has no ModTextureIDName at all).
template <int Side>
std::vector<Member> RegRows()
{
    const bool client = Side == ScriptSide::CLIENT;
    std::vector<Member> rows;
    auto pair = [&rows](Member id, Member name) {
        rows.push_back(std::move(id));
        rows.push_back(std::move(name));
    };
    pair(Static<&LookUpID<Side, ModKind::ITEM>>("ItemID"), Static<&NameOfID<ModKind::ITEM>>("ItemIDName"));
    pair(Static<&LookUpID<Side, ModKind::NPC>>("NpcID"), Static<&NameOfID<ModKind::NPC>>("NpcIDName"));
    pair(Static<&LookUpID<Side, ModKind::PROJECTILE>>("ProjectileID"),
         Static<&NameOfID<ModKind::PROJECTILE>>("ProjectileIDName"));
    pair(Static<&LookUpID<Side, ModKind::EFFECT>>("EffectID"), Static<&NameOfID<ModKind::EFFECT>>("EffectIDName"));
    pair(Static<&LookUpID<Side, ModKind::SOUND>>("SoundID"), Static<&NameOfID<ModKind::SOUND>>("SoundIDName"));
    pair(Static<&LookUpID<Side, ModKind::SOUND_GROUP>>("SoundGroupID"),
         Static<&NameOfID<ModKind::SOUND_GROUP>>("SoundGroupIDName"));
    pair(Static<&LookUpID<Side, ModKind::BUFF>>("BuffID"), Static<&NameOfID<ModKind::BUFF>>("BuffIDName"));
    pair(Static<&LookUpID<Side, ModKind::BLOCK>>("BlockID"), Static<&NameOfID<ModKind::BLOCK>>("BlockIDName"));
    pair(Static<&LookUpID<Side, ModKind::BLOCK_GROUP>>("BlockGroupID"),
         Static<&NameOfID<ModKind::BLOCK_GROUP>>("BlockGroupIDName"));
    pair(Static<&LookUpID<Side, ModKind::BLOCK_SUB_GROUP>>("BlockSubGroupID"),
         Static<&NameOfID<ModKind::BLOCK_SUB_GROUP>>("BlockSubGroupIDName"));
    pair(Static<&LookUpID<Side, ModKind::LIQUID>>("LiquidID"), Static<&NameOfID<ModKind::LIQUID>>("LiquidIDName"));
    pair(Static<&LookUpID<Side, ModKind::ENCHANTMENT>>("EnchantmentID"),
         Static<&NameOfID<ModKind::ENCHANTMENT>>("EnchantmentIDName"));
    rows.push_back(Static<&SkeletonJointID<Side>>("SkeletonJointID"));
    if (client) {
        pair(Static<&LookUpID<Side, ModKind::MOD_TEXTURE>>("ModTextureID"),
             Static<&NameOfID<ModKind::MOD_TEXTURE>>("ModTextureIDName"));
    } else if (Side == ScriptSide::SERVER) {
        pair(Static<&NoTextureID>("ModTextureID"), Static<&NoTextureName>("ModTextureIDName"));
    } else {
        rows.push_back(Static<&NoTextureID>("ModTextureID"));
    }
    pair(Static<&LookUpID<Side, ModKind::BLOCK_ENTITY>>("BlockEntityID"),
         Static<&NameOfID<ModKind::BLOCK_ENTITY>>("BlockEntityIDName"));
    pair(Static<&LookUpID<Side, ModKind::BIOME>>("BiomeID"), Static<&NameOfID<ModKind::BIOME>>("BiomeIDName"));
    pair(Static<&LookUpID<Side, ModKind::BIOME_TYPE>>("BiomeTypeID"),
         Static<&NameOfID<ModKind::BIOME_TYPE>>("BiomeTypeIDName"));
    pair(Static<&LookUpID<Side, ModKind::RECIPE_CONFIG>>("RecipeConfigID"),
         Static<&NameOfID<ModKind::RECIPE_CONFIG>>("RecipeConfigIDName"));
    pair(Static<&LookUpID<Side, ModKind::ORE_DICTIONARY>>("OreDictionaryID"),
         Static<&NameOfID<ModKind::ORE_DICTIONARY>>("OreDictionaryIDName"));
    pair(Static<&LookUpID<Side, ModKind::AMMO>>("AmmoID"), Static<&NameOfID<ModKind::AMMO>>("AmmoIDName"));
    pair(Static<&LookUpID<Side, ModKind::ADVANCEMENT>>("AdvancementID"),
         Static<&NameOfID<ModKind::ADVANCEMENT>>("AdvancementIDName"));
    pair(Static<&LookUpID<Side, ModKind::BUILDING>>("BuildingID"),
         Static<&NameOfID<ModKind::BUILDING>>("BuildingIDName"));
    return rows;
}

template <int Side>
const MemberList& RegMembers()
{
    static const MemberList rows(RegRows<Side>());
    return rows;
}

// ---- ItemRegistry.GetItemByIDName ---------------------------------------------------------------

template <int Side>
const Item* ItemByName(const std::string& name)
{
    const Mod* mod = OperatedMod(Side);
    if (mod == nullptr) {
        if (Side == ScriptSide::CLIENT) Kelvane::Log::ClientInfo("ItemRegistry_GetItemByIDName_c gpOperatedMod_c == nullptr");
        else if (Side == ScriptSide::SERVER) Kelvane::Log::ServerInfo("ItemRegistry_GetItemByIDName_s gpOperatedMod_s == nullptr");
        else Kelvane::Log::ServerInfo("ItemRegistry_GetItemByIDName_g g_worldGenData.pOperatedMod == nullptr");
    }
    if (g_itemRegistry == nullptr)
        Kelvane::ReportAndThrow("Cannot get item from ItemRegistry: %s", name.c_str());
    return g_itemRegistry->GetItemByIDName(mod, name);
}

template <int Side>
const MemberList& ItemRegistryMembers()
{
    static const MemberList rows{Static<&ItemByName<Side>>("GetItemByIDName")};
    return rows;
}

// ---- LangUtils.ModText ------------------------------------------------------------------------

// The operated mod's free text of the key ("" when it has none); outside any mod, the base mod's.
template <int Side>
std::string ModText(const std::string& key)
{
    const Mod* mod = OperatedMod(Side);
    if (mod == nullptr && g_modList != nullptr) mod = g_modList->first;
    if (mod == nullptr) return std::string();
    const std::string* text = LanguageStore::GetInstance().ModText(*mod, key);
    return text ? *text : std::string();
}

template <int Side>
const MemberList& LangUtilsMembers()
{
    static const MemberList rows{Static<&ModText<Side>>("ModText")};
    return rows;
}

// ---- SpriteRender (client only): atlas areas drawn with the shared settings ---------------------

SpriteEx& SharedSpriteEx() { return SharedScriptSprite().ex; }
CutRect& SharedSourceRect() { return SharedScriptSprite().source; }
Kelvane::Color& SharedColour() { return SharedScriptSprite().colour; }
void DrawSpriteEx(int32_t id, float x, float y) { DrawScriptSprite(id, x, y, true); }
void DrawSprite(int32_t id, float x, float y) { DrawScriptSprite(id, x, y, false); }

const MemberList& SpriteRenderMembers()
{
    static const MemberList rows{
        Pure(Static<&SharedSpriteEx>("GetSpriteEx")),
        Pure(Static<&SharedSourceRect>("GetSourceRect")),
        Pure(Static<&SharedColour>("GetColor")),
        Static<&DrawSpriteEx>("DrawEx"),
        Static<&DrawSprite>("Draw"),
    };
    return rows;
}

// ---- Mod.current ------------------------------------------------------------------------------

template <int Side>
Mod* CurrentMod()
{
    return OperatedMod(Side);
}

template <int Side>
const MemberList& ModCurrentMembers()
{
    static const MemberList rows{StaticVar<&CurrentMod<Side>>("current")};
    return rows;
}

// ---- Utils: the side's script random numbers ---------------------------------------------------

template <int Side>
int RandInt(int n)
{
    return ScriptRandom::RandInt(Side, n);
}
template <int Side>
bool RandTry(int n)
{
    return ScriptRandom::RandTry(Side, n);
}
template <int Side>
int RandIntArea(int a, int n)
{
    return ScriptRandom::RandIntArea(Side, a, n);
}
template <int Side>
double RandDouble(double d)
{
    return ScriptRandom::RandDouble(Side, d);
}
template <int Side>
double RandDoubleArea(double a, double d)
{
    return ScriptRandom::RandDoubleArea(Side, a, d);
}
template <int Side>
double RandSym(double d)
{
    return ScriptRandom::RandSym(Side, d);
}

template <int Side>
const MemberList& UtilsMembers()
{
    static const MemberList rows{
        Pure(Static<&RandInt<Side>>("RandInt")),
        Pure(Static<&RandTry<Side>>("RandTry")),
        Pure(Static<&RandIntArea<Side>>("RandIntArea")),
        Pure(Static<&RandDouble<Side>>("RandDouble")),
        Pure(Static<&RandDoubleArea<Side>>("RandDoubleArea")),
        Pure(Static<&RandSym<Side>>("RandSym")),
    };
    return rows;
}

// ---- MiscUtils (client) --------------------------------------------------------------------

// The camera's view in world pixels: item scripts turn the pointer's place on the window into the
// world point it shows. 0 without a client world.
const ClientCamera* ScriptCamera()
{
    ScriptClient* client = g_pScriptClient;
    return client ? client->ScriptCamera() : nullptr;
}
double ScreenX() { return ScriptCamera() ? ScriptCamera()->viewLeft : 0.0; }
double ScreenY() { return ScriptCamera() ? ScriptCamera()->viewTop : 0.0; }
int32_t ScreenWidth() { return ScriptCamera() ? ScriptCamera()->width : 0; }
int32_t ScreenHeight() { return ScriptCamera() ? ScriptCamera()->height : 0; }
// Whether the pointer and the buttons belong to the game this frame: no window that blocks the
// game is shown and the pointer is not over a form (a click on the hot bar digs nothing).
bool GameInputAllowed()
{
    ScriptClient* client = g_pScriptClient;
    ClientGui* gui = client ? client->ScriptGui() : nullptr;
    if (!gui) return false;
    const ClientInputState& in = gui->Input();
    return in.gameInputAllowed && !in.pointerOverGui;
}

// MiscUtils.AddTips(x, y, text, colour): a floating text on the client's tips (the colour's
// alpha is not used); positions that are not finite add nothing.
void AddTips(double x, double y, const std::string& text, const Kelvane::Color& colour)
{
    if (ScriptClient* client = g_pScriptClient) client->ScriptAddTextTip(x, y, text, colour.red, colour.green, colour.blue);
}

const MemberList& MiscUtilsClientMembers()
{
    static const MemberList rows{
        Static<&AddTips>("AddTips"),
        Pure(StaticVar<&ScreenX>("screenX")),
        Pure(StaticVar<&ScreenY>("screenY")),
        Pure(StaticVar<&ScreenWidth>("screenWidth")),
        Pure(StaticVar<&ScreenHeight>("screenHeight")),
        Pure(StaticVar<&GameInputAllowed>("gameInputAllowed")),
    };
    return rows;
}

// ---- MiscUtils: the clock and the weather ------------------------------------------------------

// The server's environment on a server thread; the client's copy of the clock on the client.
EnvirmentNS::EnvirmentServer* ServerEnvironment()
{
    ScriptWorld* world = ScriptWorlds::ServerForThisThread();
    return world ? world->serverEnvironment : nullptr;
}

template <int Side>
const WorldNS::Data* ClockWorld()
{
    if (Side == ScriptSide::CLIENT) {
        ScriptWorld* world = ScriptWorlds::ClientWorld();
        return world && world->clientEnvironment ? &world->clientEnvironment->World() : nullptr;
    }
    EnvirmentNS::EnvirmentServer* env = ServerEnvironment();
    return env ? &env->World() : nullptr;
}

template <int Side>
int32_t GetDayTime()
{
    const WorldNS::Data* w = ClockWorld<Side>();
    if (!w) return 0;
    const int32_t d = w->dayTime % EnvirmentNS::DAY_SECONDS;
    return d < 0 ? d + EnvirmentNS::DAY_SECONDS : d;
}
template <int Side>
double GetDaySpeed()
{
    const WorldNS::Data* w = ClockWorld<Side>();
    return w ? w->daySpeed : 0.0;
}
template <int Side>
int32_t GetWeatherTime()
{
    const WorldNS::Data* w = ClockWorld<Side>();
    return w ? w->weatherTime : 0;
}
template <int Side>
std::tuple<int32_t, int32_t, int32_t> GetDayTimeFormat(Opt<double>, Opt<double>, Opt<double>)
{
    const WorldNS::Data* w = ClockWorld<Side>();
    const EnvirmentNS::DayTimeFormat f = EnvirmentNS::GetDayTimeFormat(w ? w->dayTime : 0);
    return std::tuple<int32_t, int32_t, int32_t>(f.hours, f.minutes, f.seconds);
}
template <int Side>
bool IsNightNow()
{
    if (Side == ScriptSide::CLIENT) {
        ScriptWorld* world = ScriptWorlds::ClientWorld();
        return world && world->clientEnvironment && world->clientEnvironment->Night();
    }
    EnvirmentNS::EnvirmentServer* env = ServerEnvironment();
    return env && env->Night();
}
// The setters act on the server; the client checks the arguments and changes nothing.
template <int Side>
void SetDayTime(double seconds)
{
    if (Side == ScriptSide::CLIENT) return;
    if (EnvirmentNS::EnvirmentServer* env = ServerEnvironment()) env->SetDayTime(seconds);
}
template <int Side>
void SetDaySpeed(double speed)
{
    if (Side == ScriptSide::CLIENT) return;
    if (EnvirmentNS::EnvirmentServer* env = ServerEnvironment()) env->SetDaySpeed(speed);
}
template <int Side>
void SetWeatherTime(double ticks)
{
    if (Side == ScriptSide::CLIENT) return;
    if (EnvirmentNS::EnvirmentServer* env = ServerEnvironment()) env->SetWeatherTime(ticks);
}
template <int Side>
void SetDayTimeFormat(double hour, double minute, double second)
{
    if (Side == ScriptSide::CLIENT) return;
    if (EnvirmentNS::EnvirmentServer* env = ServerEnvironment()) env->SetDayTimeFormat(hour, minute, second);
}

template <int Side>
const MemberList& MiscUtilsClockMembers()
{
    static const MemberList rows{
        Static<&SetDayTime<Side>>("SetDayTime"),
        Pure(Static<&GetDayTime<Side>>("GetDayTime")),
        Static<&SetDaySpeed<Side>>("SetDaySpeed"),
        Pure(Static<&GetDaySpeed<Side>>("GetDaySpeed")),
        Static<&SetWeatherTime<Side>>("SetWeatherTime"),
        Pure(Static<&GetWeatherTime<Side>>("GetWeatherTime")),
        Static<&SetDayTimeFormat<Side>>("SetDayTimeFormat"),
        Pure(Static<&GetDayTimeFormat<Side>>("GetDayTimeFormat")),
        Pure(StaticVar<&IsNightNow<Side>>("isNight")),
    };
    return rows;
}

// ---- ClientStateManager ---------------------------------------------------------------------

// The client's screens as scripts may change them; nothing without a client.
void SaveAndExitGaming()
{
    if (ScriptClient* client = g_pScriptClient) client->SaveAndExitGaming();
}

void QuitGame()
{
    if (ScriptClient* client = g_pScriptClient) client->QuitGame();
}

// From the main menu only: the join request becomes the data and the connecting screen follows.
void StartJoining(const JoinNS::Data& data)
{
    if (ScriptClient* client = g_pScriptClient) client->ScriptStartJoining(data);
}

void Inert() {}
void InertJoin(const JoinNS::Data&) {}

const MemberList& ClientStateMembers()
{
    static const MemberList rows{Static<&StartJoining>("StartJoining"), Static<&SaveAndExitGaming>("SaveAndExitGaming"),
                                 Static<&QuitGame>("QuitGame")};
    return rows;
}

const MemberList& ServerStateMembers()
{
    static const MemberList rows{Pure(Static<&InertJoin>("StartJoining")), Pure(Static<&Inert>("SaveAndExitGaming")),
                                 Pure(Static<&Inert>("QuitGame"))};
    return rows;
}

// Sets netMode as its own chunk, as the unit's embedded code.
void RunEmbeddedChunk(lua_State* L, bool client)
{
    const char* code = client ? "\nnetMode = NET_MODE_CLIENT------ " : "\nnetMode = NET_MODE_SERVER------ ";
    const int top = lua_gettop(L);
    if (luaL_loadbuffer(L, code, std::char_traits<char>::length(code), "tolua: embedded Lua code 1") == 0)
        lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_settop(L, top);
}

template <int Side>
void RegisterServiceModules(lua_State* L)
{
    constexpr bool client = Side == ScriptSide::CLIENT;
    RegisterModule(L, "Reg", false, &RegMembers<Side>());
    RegisterModule(L, "ItemRegistry", false, &ItemRegistryMembers<Side>());
    RegisterModule(L, "LangUtils", false, &LangUtilsMembers<Side>());
    RegisterModule(L, "MapUtils", false, client ? &ClientMapUtilsMembers() : &ServerMapUtilsMembers());
    if (client) RegisterModule(L, "MiscUtils", true, &MiscUtilsClientMembers());
    RegisterModule(L, "MiscUtils", true, &MiscUtilsClockMembers<Side>());
    RegisterModule(L, "MiscUtils", true, client ? &ClientMiscExplosionMembers() : &ServerMiscExplosionMembers());
    RegisterModule(L, "MiscUtils", true, client ? &ClientMiscUtilsMembers() : &ServerMiscUtilsMembers());
    RegisterModule(L, "ProjectileUtils", false, client ? &ClientProjectileUtilsMembers() : &ServerProjectileUtilsMembers());
    RegisterModule(L, "ItemUtils", true, client ? &ClientItemUtilsMembers() : &ServerItemUtilsMembers());
    RegisterModule(L, "SoundUtils", false, client ? &ClientSoundUtilsMembers() : &ServerSoundUtilsMembers());
    RegisterModule(L, "LightingUtils", false, client ? &ClientLightingUtilsMembers() : &ServerLightingUtilsMembers());
    RegisterModule(L, "EffectUtils", false, client ? &ClientEffectUtilsMembers() : &ServerEffectUtilsMembers());
    RegisterScriptEffectClass(L);
    RegisterModule(L, "NpcUtils", false, client ? &ClientNpcUtilsMembers() : &ServerNpcUtilsMembers());
    RegisterModule(L, "PlayerUtils", false, client ? &ClientPlayerUtilsMembers() : &ServerPlayerUtilsMembers());
    // GuiUtils joins before Utils on the server, after it on the client.
    if (!client) RegisterModule(L, "GuiUtils", false, &ServerGuiUtilsMembers());
    RegisterModule(L, "Utils", false, &UtilsMembers<Side>());
    if (client) RegisterModule(L, "GuiUtils", false, &ClientGuiUtilsMembers());
    if (client) RegisterModule(L, "SpriteRender", false, &SpriteRenderMembers());
    RegisterModule(L, "Mod", true, &ModCurrentMembers<Side>());
    RegisterModule(L, "ClientStateManager", false, client ? &ClientStateMembers() : &ServerStateMembers());
    RegisterModule(L, "GameInput", true, client ? &ClientGameInputMembers() : &ServerGameInputMembers());
    RunEmbeddedChunk(L, client);
}

} // namespace

int OpenClientServiceBindings(lua_State* L)
{
    return OpenBindingUnit(L, kClientTypes, sizeof(kClientTypes) / sizeof(kClientTypes[0]),
                           [L] { RegisterServiceModules<ScriptSide::CLIENT>(L); });
}

int OpenServerServiceBindings(lua_State* L)
{
    return OpenBindingUnit(L, kServerTypes, sizeof(kServerTypes) / sizeof(kServerTypes[0]),
                           [L] { RegisterServiceModules<ScriptSide::SERVER>(L); });
}

int OpenWorldGenServiceBindings(lua_State* L)
{
    return OpenBindingUnit(L, kWorldGenTypes, sizeof(kWorldGenTypes) / sizeof(kWorldGenTypes[0]), [L] {
        RegisterModule(L, "Reg", false, &RegMembers<ScriptSide::WORLDGEN>());
        RegisterModule(L, "ItemRegistry", false, &ItemRegistryMembers<ScriptSide::WORLDGEN>());
        RegisterModule(L, "LangUtils", false, &LangUtilsMembers<ScriptSide::WORLDGEN>());
        RegisterModule(L, "Mod", true, &ModCurrentMembers<ScriptSide::WORLDGEN>());
    });
}
