// The runtime binding unit: the classes and modules of the game's runtime objects, opened in every
// machine after the data unit: the entity base and player classes with their constant modules, the
// map and GUI constants, the account, world data and join bindings, the item stack, slot and
// inventory classes, MiscUtils.isSinglePlayerMode, and the small Lua prelude the mod UI scripts
// rely on, and the other runtime classes (lists, references, effects, skeletons, block entities,
// NPCs, projectiles, containers, mod UIs), each registered by the file of its binding.
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "luaapi/skinbindings.h"
#include "luaapi/recipebindings.h"
#include "luaapi/blockentitybindings.h"
#include "luaapi/bufflists.h"
#include "luaapi/jsonlists.h"
#include "luaapi/containerbindings.h"
#include "luaapi/extrabindings.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/itembindings.h"
#include "luaapi/moduibindings.h"
#include "luaapi/npcbindings.h"
#include "luaapi/projectilebindings.h"
#include "luaapi/playerlists.h"
#include "luaapi/stringlists.h"
#include "luaapi/referencebindings.h"
#include "luaapi/runtimeentities.h"
#include "players/account.h"
#include "script/luachunkcache.h"
#include "luaapi/bindingunits.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"
#include "world/encodedfile.h"
#include "world/hostedworld.h"
#include "world/worlddata.h"
#include "world/worlddatautils.h"

using namespace Kelvane::LuaBind;

namespace {

// The type names of the classes registered here, and of the values they hand out whose classes
// another unit registers (so that those values keep their type on states without that unit).
const char* const kRuntimeTypes[] = {"WorldNS::Data", "JoinNS::Data",  "EntityNS::Active", "PlayerNS::Entity", "SkeletonNS::Entity",
                                     "BaseDefense",   "UNIQUE_ENTITY", "Hitbox",           "BaseAttack",
                                     "SpriteEx",      "CutRect",       "Color",
                                     "ItemStackPtr",  "SlotPtr",       "InventoryPtr",     "Item",          "SPIE",
                                     "Enchantment",   "ListenerID",    "BaseContainer",    "GuiContainer",
                                     "SlotCommandQueue", "DataWatcher",   "ModPlayerEntityRef", "BlockNS::PlaceParameter",
                                     "MyArrayList<PlayerNS::Entity*>", "TArrayList<PlayerNS::Entity*>",
                                     "BlockNS::ClickParameter", "BlockNS::DestroyParameter", "ParameterStrike", "SourceCmd",
                                     "BlockNS::Entity", "BlockNS::ModEntity", "ModBlockEntityRef",
                                     "NpcNS::Entity", "NpcNS::BaseHook", "NpcNS::SetupData", "ModNpcEntityRef",
                                     "MyArrayList<NpcNS::Entity*>", "TArrayList<NpcNS::Entity*>", "TextureLocation",
                                     "ProjectileNS::Entity", "Point", "MyArrayList<ProjectileNS::Entity*>",
                                     "ModProjectileEntityRef", "GuiHookData", "ModUI", "ModControl", "ModCell",
                                     "TArrayList<std::string>", "MyArrayList<std::string>", "Skin", "TArrayList<Buff*>", "Buff",
                                     "MyArrayList<JsonModder>", "JsonModder", "TArrayList<ProjectileNS::Entity*>"};

// The unit's closing chunk: the table that names the mod UI's scripted kinds, and the function the
// mod UI host calls to make a window its hooks' self.
const char kEmbeddedChunk[] = "\nUsing = {}\nUsing.Npc = nil\nUsing.Projectile = nil\nUsing.Effect = nil\n"
                              "Using.Player = nil\nfunction __INIT_SELF__(p)\nself = p\nend\nreturn Using---- ";
static_assert(sizeof(kEmbeddedChunk) - 1 == 145, "the chunk's length is part of its identity");

const MemberList& MapUtilsConstants()
{
    static const MemberList rows{Constant("UNDERGROUND_LINE", 416), Constant("NETHER_LINE", 2450),
                                 Constant("NETHER_CAVE_LINE", 2560)};
    return rows;
}

const MemberList& GuiUtilsConstants()
{
    static const MemberList rows{
        Constant("CELL_SIZE", 46),       Constant("CELL_OFFSET", 48),       Constant("CELL_LARGE_SIZE", 64),
        Constant("BORDER_OFFSET", 16),   Constant("CAPTION_HEIGHT", 36),    Constant("INVENTORY_WIDTH", 512),
        Constant("INVENTORY_HEIGHT", 244),
    };
    return rows;
}

// ---- AccountUtils -------------------------------------------------------------------------------
// Names pass the account files' own checks: a name that cannot be a file name in the accounts
// folder reads nothing, writes nothing and removes nothing.

// A skin name the skin registry does not know gives the default skin; a file that cannot be read
// (its backup neither) gives false, as a missing one does.
bool LoadAccount(const std::string& name, Account& account)
{
    return AccountUtils::TryLoad(name, account) == AccountLoadResult::LOADED;
}

void RemoveAccount(const std::string& name) { AccountUtils::Remove(name); }

void SaveAccount(const Account& account) { AccountUtils::Save(account); }

const MemberList& AccountUtilsMembers()
{
    static const MemberList rows{
        Static<&LoadAccount>("Load"),
        Static<&RemoveAccount>("Remove"),
        Static<&SaveAccount>("Save"),
    };
    return rows;
}

// ---- WorldDataUtils -------------------------------------------------------------------------------

// The hosted world's folder belongs to its server and chunk thread while it is played.
void RefuseHostedWorld(const char* action, const std::string& name)
{
    if (WorldNS::IsWorldHosted(name))
        throw std::runtime_error(
            Kelvane::IString("Cannot %s the world \"%s\": it is being played.", action, name.c_str()).Str());
}

// Every failure to read gives false (logged), an unreadable base.dat and backup included.
bool LoadWorldData(const std::string& name, WorldNS::Data& data)
{
    try {
        return WorldNS::Data::Load(name, data);
    } catch (const WorldNS::FileCannotOpenException& e) {
        Kelvane::Log::Error("Failed to read world:%s %s", name.c_str(), e.Reason().c_str());
        return false;
    }
}

void RemoveWorldData(const std::string& name)
{
    RefuseHostedWorld("remove", name);
    WorldNS::Data::Remove(name);
}

void SaveWorldData(const WorldNS::Data& data)
{
    RefuseHostedWorld("save", data.worldName);
    data.Save();
}

int32_t GenerateSeed(const std::string& text) { return WorldDataUtils::SeedFromText(Kelvane::IString(text)); }

const MemberList& WorldDataUtilsMembers()
{
    static const MemberList rows{
        Static<&LoadWorldData>("Load"),
        Static<&RemoveWorldData>("Remove"),
        Static<&SaveWorldData>("Save"),
        Static<&GenerateSeed>("GenerateSeed"),
    };
    return rows;
}

// ---- WorldData ----------------------------------------------------------------------------------

WorldNS::Data NewWorldData() { return WorldNS::Data(); }

// The 64-bit counter reads as a number and is written from a 32-bit integer, sign-extended.
double GameTimeOf(const WorldNS::Data& data) { return static_cast<double>(data.gameTime); }
void SetGameTime(WorldNS::Data& data, int32_t value) { data.gameTime = value; }

const MemberList& WorldDataMembers()
{
    static const MemberList rows{
        Pure(Var<&WorldNS::Data::worldName>("worldName")),
        Pure(Var<&WorldNS::Data::worldSeed>("worldSeed")),
        Pure(Property<&GameTimeOf, &SetGameTime>("gameTime")),
        Pure(Var<&WorldNS::Data::dayTime>("dayTime")),
        Pure(Var<&WorldNS::Data::realDayTime>("realDayTime")),
        Pure(Var<&WorldNS::Data::daySpeed>("daySpeed")),
        Pure(Var<&WorldNS::Data::spawnXi>("spawnXi")),
        Pure(Var<&WorldNS::Data::spawnYi>("spawnYi")),
        Pure(Var<&WorldNS::Data::weatherTime>("weatherTime")),
        Pure(Var<&WorldNS::Data::gameMode>("gameMode")),
        Pure(Var<&WorldNS::Data::windSpeed>("windSpeed")),
        Pure(Var<&WorldNS::Data::windAcc>("windAcc")),
        Pure(Var<&WorldNS::Data::weatherRate>("weatherRate")),
        Pure(Var<&WorldNS::Data::isOnWeather>("isOnWeather")),
        Pure(Var<&WorldNS::Data::noPvp>("noPvp")),
        Pure(Var<&WorldNS::Data::noBlowTiles>("noBlowTiles")),
        Pure(Var<&WorldNS::Data::useLoginSystem>("useLoginSystem")),
        Pure(Var<&WorldNS::Data::noAllowWrongFormatPlayerName>("noAllowWrongFormatPlayerName")),
        Pure(Var<&WorldNS::Data::clientSideCharacters>("clientSideCharacters")),
        Pure(Ctor<&NewWorldData>()),
    };
    return rows;
}

// ---- JoinData -----------------------------------------------------------------------------------

JoinNS::Data NewJoinData() { return JoinNS::Data(); }

const MemberList& JoinDataMembers()
{
    static const MemberList rows{
        Pure(Var<&JoinNS::Data::playerName>("playerName")),
        Pure(Var<&JoinNS::Data::worldName>("worldName", "mapName")),
        Pure(Var<&JoinNS::Data::address>("address")),
        Pure(Var<&JoinNS::Data::port>("port")),
        Pure(Var<&JoinNS::Data::multiplayer>("multiplayer")),
        Pure(Ctor<&NewJoinData>()),
    };
    return rows;
}

} // namespace

const MemberList& WorldDataDotNew()
{
    static const MemberList rows{Pure(Static<&NewWorldData>("new"))};
    return rows;
}

const MemberList& JoinDataDotNew()
{
    static const MemberList rows{Pure(Static<&NewJoinData>("new"))};
    return rows;
}

namespace {

// ---- MiscUtils ----------------------------------------------------------------------------------

// The game always runs its server in its own process.
bool IsSinglePlayerMode() { return true; }

const MemberList& MiscUtilsVariables()
{
    static const MemberList rows{StaticVar<&IsSinglePlayerMode>("isSinglePlayerMode")};
    return rows;
}

} // namespace

int OpenRuntimeBindings(lua_State* L)
{
    return OpenBindingUnit(L, kRuntimeTypes, sizeof(kRuntimeTypes) / sizeof(kRuntimeTypes[0]), [L] {
        // The lists before the references and parameters, GUI hook data and mod UI classes after
        // them; skeletons, effects and block entities between the base class and players; NPCs
        // and projectiles after them.
        // Entity keys are handed out here; their class is the data unit's, which states of mod
        // command and UI scripts lack, so their values get the collector all the same.
        InstallCollector(L, "UNIQUE_ENTITY", ValueCollector<UNIQUE_ENTITY>());
        // So are the buff copies of a player's buff list.
        InstallCollector(L, "Buff", ValueCollector<BuffNS::Entity>());
        RegisterStringListClasses(L);
        RegisterBuffListClass(L);
        RegisterJsonListClass(L);
        RegisterPlayerListClasses(L);
        RegisterNpcListClasses(L);
        RegisterReferenceClasses(L);
        RegisterNpcRefClass(L);
        RegisterRuntimeEntityClasses(L);
        RegisterBlockEntityClasses(L);
        RegisterNpcClasses(L);
        RegisterProjectileClasses(L);
        RegisterModUIClasses(L);
        RegisterModule(L, "MapUtils", false, &MapUtilsConstants());
        RegisterModule(L, "GuiUtils", false, &GuiUtilsConstants());
        RegisterModule(L, "AccountUtils", false, &AccountUtilsMembers());
        RegisterSkinClass(L);
        RegisterClass(L, "WorldData", "WorldNS::Data", "", ValueCollector<WorldNS::Data>(), &WorldDataMembers());
        RegisterModule(L, "WorldDataUtils", false, &WorldDataUtilsMembers());
        RegisterClass(L, "JoinData", "JoinNS::Data", "", ValueCollector<JoinNS::Data>(), &JoinDataMembers());
        RegisterItemClasses(L);
        RegisterLegacySlotClass(L);
        RegisterContainerClasses(L);
        RegisterModule(L, "MiscUtils", true, &MiscUtilsVariables());
        // The embedded chunk's result is dropped, and so is its failure, as tolua's runner of
        // embedded code does; compiled once a process, as a script that a state runs.
        const int top = lua_gettop(L);
        if (Kelvane::LuaChunkCache::LoadScript(L, kEmbeddedChunk, sizeof(kEmbeddedChunk) - 1,
                                               "tolua: embedded Lua code 1") == 0)
            lua_pcall(L, 0, 0, 0);
        lua_settop(L, top);
    });
}
