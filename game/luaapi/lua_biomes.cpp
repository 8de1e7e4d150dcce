/*
 * Answers scripts' questions about biomes from the loaded registry: the biomes of a type, a
 * biome's record with its nested terrain, liquid, tree and mushroom records, and its buildings. A
 * lookup makes sure that the registry exists, turns the script's number into a checked id and
 * tests its range before indexing, so a bad request ends in an exception and not in a read outside
 * a table. Records are returned by reference into the registry, while buildings are copied into
 * new Lua tables.
 */
#include "luaapi/biomebindings.h"

#include <stdexcept>

#include <lua.hpp>

#include "luaapi/definitionlists.h"
#include "luaapi/itemdefbindings.h"
#include "type/kvstring.h"

using namespace Kelvane::LuaBind;

// The same six type names appear in BiomeTables; a class added there needs its name here too.
const char* const kBiomeBindingTypes[] = {"BiomeTerrain", "BiomeTerrains", "BiomeLiquidInfo",
                                          "BiomeTreeInfo", "BiomeMushroomInfo", "BiomeData"};
const size_t kBiomeBindingTypeCount = sizeof kBiomeBindingTypes / sizeof kBiomeBindingTypes[0];

namespace {

// The function name serves only the error text, so that a script's author sees which call came too
// early.
const BiomeNS::Registry& Biomes(const char* function)
{
    if (g_biomeRegistry == nullptr)
        throw std::runtime_error(Kelvane::IString("%s: there are no biomes (the game data are not loaded).", function).Str());
    return *g_biomeRegistry;
}

const BiomeNS::BiomeType& TypeOf(const BiomeNS::Registry& r, double value, const char* function)
{
    const int32_t type = CheckedId(value, function, "biome type");
    // MaxBiomeTypeID is itself a valid id, so types must hold one entry more than it: with a
    // maximum of 3, ids 0 to 3 pass and 4 throws. CheckedId has already truncated toward zero, so
    // 3.9 counts as 3 and -0.5 as 0.
    if (type < 0 || type > r.MaxBiomeTypeID())
        throw std::out_of_range(Kelvane::IString("%s: the biome type %d lies outside 0..%d.", function, type, r.MaxBiomeTypeID()).Str());
    return r.types[static_cast<size_t>(type)];
}

int32_t GetBiomeIDByType(double type, double index)
{
    const char* function = "BiomeUtils.GetBiomeIDByType";
    const BiomeNS::BiomeType& t = TypeOf(Biomes(function), type, function);
    const int32_t i = CheckedId(index, function, "index");
    const int32_t count = static_cast<int32_t>(t.biomeIds.size());
    // The index counts from 0, unlike Lua's lists: a type with 3 biomes takes 0 to 2. A type with
    // no biomes refuses every index, so scripts should loop from 0 to GetBiomeCountByType minus 1.
    if (i < 0 || i >= count)
        throw std::out_of_range(Kelvane::IString("%s: the index %d lies outside the type's %d biomes.", function, i, count).Str());
    return t.biomeIds[static_cast<size_t>(i)];
}

// A valid type without biomes gives 0, while a type outside the range throws.
int32_t GetBiomeCountByType(double type)
{
    const char* function = "BiomeUtils.GetBiomeCountByType";
    return static_cast<int32_t>(TypeOf(Biomes(function), type, function).biomeIds.size());
}

// GetBuildings goes through this lookup too, so it accepts the same ids and fails in the same way.
const BiomeData& GetData(double value)
{
    const char* function = "BiomeUtils.GetData";
    const BiomeNS::Registry& r = Biomes(function);
    const int32_t id = CheckedId(value, function, "biome id");
    if (id < 0 || id > r.MaxBiomeID())
        throw std::out_of_range(Kelvane::IString("%s: the biome id %d lies outside 0..%d.", function, id, r.MaxBiomeID()).Str());
    return r.biomes[static_cast<size_t>(id)];
}

// The biome's single buildings (largest limitSize first) as a list of tables, for the world
// generation's scripts to request.
Pushed GetBuildings(lua_State* L, double value)
{
    // The lookup can throw, so it runs before anything is pushed onto the Lua stack.
    const std::vector<BiomeNS::SingleBuilding>& list = GetData(value).buildingInfo;
    lua_createtable(L, static_cast<int>(list.size()), 0);
    int i = 0;
    for (const BiomeNS::SingleBuilding& b : list) {
        // Eight numbers and three flags make 11 fields. The figure only reserves room, so a wrong
        // count would cost speed and not correctness.
        lua_createtable(L, 0, 11);
        // The value is pushed above the building's table, which is therefore at -2; lua_setfield
        // pops the value and leaves the table on top for the next field.
        const auto number = [L](const char* key, double v) {
            lua_pushnumber(L, v);
            lua_setfield(L, -2, key);
        };
        // Flags need real booleans: the number 0 counts as true in a Lua condition.
        const auto flag = [L](const char* key, bool v) {
            lua_pushboolean(L, v);
            lua_setfield(L, -2, key);
        };
        number("buildingId", b.buildingId);
        number("density", b.density);
        number("specificChunkXi", b.specificChunkXi);
        number("specificChunkYi", b.specificChunkYi);
        number("genBeginXi", b.genBeginXi);
        number("genEndXi", b.genEndXi);
        number("genBeginYi", b.genBeginYi);
        number("genEndYi", b.genEndYi);
        flag("isSpecificGen", b.isSpecificGen);
        flag("isSpecificNoGen", b.isSpecificNoGen);
        flag("fixSurfaceLine", b.fixSurfaceLine);
        // The increment comes first, so the first building lands at 1 and the second at 2, as
        // ipairs expects. The call also pops the building's table, leaving the list on top for the
        // next round.
        lua_rawseti(L, -2, ++i);
    }
    // The list is the single result; a biome without buildings gives an empty table, not nil.
    return Pushed{1};
}

// These four accessors return the vectors by reference, so calling them copies no list; what they
// return lives only as long as its record.
const std::vector<BiomeNS::Terrain>& Terrains(const BiomeTerrains& t) { return t.terrains; }
const std::vector<BiomeNS::Terrain>& SpecialTerrains(const BiomeTerrains& t) { return t.specialTerrains; }
const std::vector<int32_t>& TreeStyles(const BiomeTreeInfo& t) { return t.styles; }
const std::vector<int32_t>& MushroomStyles(const BiomeMushroomInfo& t) { return t.styles; }

const MemberList& TerrainMembers()
{
    using T = BiomeNS::Terrain;
    static const MemberList rows{
        Pure(Var<&T::name>("name", nullptr, true)),
        Pure(Var<&T::times>("times", nullptr, true)),
        Pure(Var<&T::size>("size", nullptr, true)),
        Pure(Var<&T::height>("height", nullptr, true)),
    };
    return rows;
}

const MemberList& TerrainsMembers()
{
    // Scripts know the field transitionName as transition.
    static const MemberList rows{
        Pure(Property<&Terrains>("terrains")),
        Pure(Property<&SpecialTerrains>("specialTerrains")),
        Pure(Var<&BiomeTerrains::transitionName>("transition", "transitionName", true)),
        Pure(Var<&BiomeTerrains::transitionTag>("transitionTag", nullptr, true)),
    };
    return rows;
}

const MemberList& LiquidInfoMembers()
{
    static const MemberList rows{
        Pure(Var<&BiomeLiquidInfo::liquidId>("liquidID", "liquidId", true)),
        Pure(Var<&BiomeLiquidInfo::maxAllowCount>("maxAllowCount", nullptr, true)),
    };
    return rows;
}

const MemberList& TreeInfoMembers()
{
    static const MemberList rows{
        Pure(Property<&TreeStyles>("styles")),
        Pure(Var<&BiomeTreeInfo::density>("density", nullptr, true)),
    };
    return rows;
}

const MemberList& MushroomInfoMembers()
{
    static const MemberList rows{
        Pure(Property<&MushroomStyles>("styles")),
        Pure(Var<&BiomeMushroomInfo::density>("density", nullptr, true)),
    };
    return rows;
}

const MemberList& BiomeDataMembers()
{
    static const MemberList rows{
        Pure(Var<&BiomeData::biomeType>("biomeType", nullptr, true)),
        Pure(Var<&BiomeData::terrains>("terrains", nullptr, true)),
        Pure(Var<&BiomeData::liquidInfo>("liquidInfo", nullptr, true)),
        Pure(Var<&BiomeData::scale>("scale", nullptr, true)),
        Pure(Var<&BiomeData::treeInfo>("treeInfo", nullptr, true)),
        Pure(Var<&BiomeData::mushroomInfo>("mushroomInfo", nullptr, true)),
        Pure(Var<&BiomeData::oreGroupName>("oreGroupName", nullptr, true)),
    };
    return rows;
}

const MemberList& BiomeUtilsMembers()
{
    // These four can throw, on a bad id or before the data are loaded; none is wrapped in Pure,
    // unlike the field rows above.
    static const MemberList rows{
        Static<&GetBiomeIDByType>("GetBiomeIDByType"),
        Static<&GetBiomeCountByType>("GetBiomeCountByType"),
        Static<&GetData>("GetData"),
        Static<&GetBuildings>("GetBuildings"),
    };
    return rows;
}

} // namespace

// A null type name marks a plain module instead of a class. RegisterBiomeBindings walks this list,
// so a new row is registered with no further change there.
const std::vector<RuntimeTable>& BiomeTables()
{
    static const std::vector<RuntimeTable> tables{
        {"BiomeTerrain", "BiomeTerrain", &TerrainMembers},
        {"BiomeTerrains", "BiomeTerrains", &TerrainsMembers},
        {"BiomeLiquidInfo", "BiomeLiquidInfo", &LiquidInfoMembers},
        {"BiomeTreeInfo", "BiomeTreeInfo", &TreeInfoMembers},
        {"BiomeMushroomInfo", "BiomeMushroomInfo", &MushroomInfoMembers},
        {"BiomeData", "BiomeData", &BiomeDataMembers},
        {"BiomeUtils", nullptr, &BiomeUtilsMembers},
    };
    return tables;
}

void RegisterBiomeBindings(lua_State* L)
{
    for (const RuntimeTable& t : BiomeTables()) {
        if (t.typeName) RegisterClass(L, t.path, t.typeName, "", nullptr, &t.members());
        else RegisterModule(L, t.path, false, &t.members());
    }
}
