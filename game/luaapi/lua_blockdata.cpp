/*
 * Gives scripts the block, mod texture and ore records of the loaded block table. The lookups by
 * id check the number first, then that the table exists, then the range, and only then index; the
 * two group lookups answer 0 for ids below 1 before they ask for the table. The maximum id, the
 * ore groups and the seed test do without the throwing check and have a plain answer while no
 * table is loaded. One list of classes and modules drives the registration at the end.
 */
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "blocks/blockdatatable.h"
#include "luaapi/blockdataclasses.h"
#include "luaapi/definitionlists.h"
#include "luaapi/itemdefbindings.h"
#include "luaapi/runtimeentities.h"
#include "type/kvstring.h"

using namespace Kelvane::LuaBind;
using BlockNS::BlockData;
using BlockNS::ModTextureData;

// The same four type names appear in BlockDataClassTables, though in another order; keep the two
// sets in step.
const char* const kBlockDataClassTypes[] = {"BlockData", "ModTextureData", "OreData", "OreGroup"};
const size_t kBlockDataClassTypeCount = sizeof kBlockDataClassTypes / sizeof kBlockDataClassTypes[0];

namespace {

// Callers that cannot answer without the table come through here, and their name goes into the
// error text.
const BlockDataTable& Table(const char* function)
{
    if (g_blockDataTable == nullptr)
        throw std::runtime_error(Kelvane::IString("%s: there are no blocks (the game data are not loaded).", function).Str());
    return *g_blockDataTable;
}

// A script names records by id: one past the table would read past its end.
// Ids that are no number of 32 bits (NaN, infinities) are errors rather than block 0.
const BlockData* BlockDataOf(double value)
{
    // The number is checked before the table, so NaN is reported as a bad id even when no data are
    // loaded.
    const int id = CheckedId(value, "BlockUtils.GetData", "block id");
    const BlockDataTable& t = Table("BlockUtils.GetData");
    // The count itself is a valid id, because record 0 sits in front of blocks 1 to count: with a
    // count of 500, ids 0 to 500 pass and 501 throws. The blocks array must therefore hold count +
    // 1 records.
    if (id < 0 || id > t.BlockCount())
        throw std::out_of_range(Kelvane::IString("BlockUtils.GetData: the block id %d lies outside 0..%d.", id, t.BlockCount()).Str());
    // The result points into the table, so it is good only while the table stays loaded and its
    // records stay in place.
    return &t.blocks[static_cast<size_t>(id)];
}

// Gives 0 instead of throwing while no table is loaded, so a script's loop from 1 to maxID simply
// does nothing.
int MaxBlockID() { return g_blockDataTable ? g_blockDataTable->BlockCount() : 0; }

int GroupID(double value)
{
    const int id = CheckedId(value, "BlockUtils.GetGroupID", "block id");
    // Block 0 and negative ids belong to group 0, and they get that answer even before the data
    // are loaded. Truncation comes first, so 0.9 is answered as block 0.
    if (id < 1) return 0;
    const BlockDataTable& t = Table("BlockUtils.GetGroupID");
    // Only the upper end needs testing, since ids below 1 have already returned.
    if (id > t.BlockCount())
        throw std::out_of_range(Kelvane::IString("BlockUtils.GetGroupID: the block id %d lies past %d.", id, t.BlockCount()).Str());
    return t.blocks[static_cast<size_t>(id)].group;
}

// Keeps the same rules as GroupID, with 0 for ids below 1 and an error past the last block; a
// change to one should be made to both.
int SubGroupID(double value)
{
    const int id = CheckedId(value, "BlockUtils.GetSubGroupID", "block id");
    if (id < 1) return 0;
    const BlockDataTable& t = Table("BlockUtils.GetSubGroupID");
    if (id > t.BlockCount())
        throw std::out_of_range(
            Kelvane::IString("BlockUtils.GetSubGroupID: the block id %d lies past %d.", id, t.BlockCount()).Str());
    return t.blocks[static_cast<size_t>(id)].subGroup;
}

const ModTextureData* ModTextureDataOf(double value)
{
    const int id = CheckedId(value, "ModTextureUtils.GetData", "mod texture id");
    const BlockDataTable& t = Table("ModTextureUtils.GetData");
    // The limit comes from the array's own size: 3 textures allow ids 0 to 2. The cast to int
    // precedes the subtraction, so an empty array gives -1 and every id is refused, where an
    // unsigned size would wrap round to a huge limit.
    const int max = static_cast<int>(t.modTextures.size()) - 1;
    if (id < 0 || id > max)
        throw std::out_of_range(Kelvane::IString("ModTextureUtils.GetData: the mod texture id %d lies outside 0..%d.", id, max).Str());
    return &t.modTextures[static_cast<size_t>(id)];
}

// The registry's ore groups (nil before the game data exist).
const std::vector<BlockNS::OreGroup>* OreGroups() { return g_blockDataTable ? &g_blockDataTable->oreGroups.Vector() : nullptr; }
// Returns the group's own list by reference, so the entries live as long as the group does.
const std::vector<BlockNS::OreDistribution>& OreGroupList(const BlockNS::OreGroup& g) { return g.dataList.Vector(); }

const MemberList& OreDataMembers()
{
    using O = BlockNS::OreDistribution;
    static const MemberList rows{
        Pure(Var<&O::oreId>("oreID", "oreId", true)),
        Pure(Var<&O::density>("density", nullptr, true)),
        Pure(Var<&O::radius>("radius", nullptr, true)),
        Pure(Var<&O::startYi>("startYi", nullptr, true)),
        Pure(Var<&O::endYi>("endYi", nullptr, true)),
    };
    return rows;
}

const MemberList& OreGroupMembers()
{
    static const MemberList rows{
        Pure(Property<&OreGroupList>("dataList", "oreDistributions")),
        Pure(Var<&BlockNS::OreGroup::name>("name", nullptr, true)),
    };
    return rows;
}

// The test needs the whole table as well as the block, so this wrapper supplies the global one;
// with none loaded the answer is false and the null pointer is never followed.
bool CanSeed(const BlockData& block, int itemId) { return g_blockDataTable && g_blockDataTable->CanSeed(block, itemId); }
bool HasAnimation(const BlockData& block) { return block.HasAnimation(); }

const MemberList& BlockDataMembers()
{
    // Scripts know textureData as textureLocation. The last two rows are methods that take the
    // block as their first parameter.
    static const MemberList rows{
        Pure(Var<&BlockData::textureData>("textureLocation", nullptr, true)),
        Pure(Var<&BlockData::group>("group", nullptr, true)),
        Pure(Var<&BlockData::subGroup>("subGroup", nullptr, true)),
        Pure(Var<&BlockData::stepSoundId>("stepSoundId", nullptr, true)),
        Pure(Var<&BlockData::stepSoundGroupId>("stepSoundGroupId", nullptr, true)),
        Pure(Var<&BlockData::functionSoundId>("functionSoundId", nullptr, true)),
        Pure(Var<&BlockData::functionSoundGroupId>("functionSoundGroupId", nullptr, true)),
        Pure(Var<&BlockData::functionSoundId2>("functionSoundId2", nullptr, true)),
        Pure(Var<&BlockData::functionSoundGroupId2>("functionSoundGroupId2", nullptr, true)),
        Pure(Var<&BlockData::functionSoundId3>("functionSoundId3", nullptr, true)),
        Pure(Var<&BlockData::functionSoundGroupId3>("functionSoundGroupId3", nullptr, true)),
        Pure(Var<&BlockData::functionSoundId4>("functionSoundId4", nullptr, true)),
        Pure(Var<&BlockData::functionSoundGroupId4>("functionSoundGroupId4", nullptr, true)),
        Pure(Var<&BlockData::isRipen>("isRipen", nullptr, true)),
        Pure(Var<&BlockData::isDoorOpened>("isDoorOpened", nullptr, true)),
        Pure(Var<&BlockData::isDoorClosed>("isDoorClosed", nullptr, true)),
        Pure(Method<&CanSeed>("CanSeed", "CanSeed")),
        Pure(Method<&HasAnimation>("HasAnimation", "HasAnimation")),
    };
    return rows;
}

const MemberList& ModTextureDataMembers()
{
    static const MemberList rows{
        Pure(Var<&ModTextureData::textureData>("textureLocation", nullptr, true)),
        Pure(Var<&ModTextureData::width>("width", nullptr, true)),
        Pure(Var<&ModTextureData::height>("height", nullptr, true)),
        Pure(Var<&ModTextureData::frameXs>("frameXs", nullptr, true)),
        Pure(Var<&ModTextureData::frameYs>("frameYs", nullptr, true)),
        Pure(Var<&ModTextureData::frameSpeed>("frameSpeed", nullptr, true)),
        Pure(Var<&ModTextureData::tagUsage>("tagUsage", nullptr, true)),
        Pure(Var<&ModTextureData::loopPlay>("loopPlay", nullptr, true)),
        Pure(Var<&ModTextureData::userDisabled>("userDisabled", nullptr, true)),
    };
    return rows;
}

const MemberList& BlockUtilsMembers()
{
    // maxID and oreGroups are read as variables, without a call, through functions that test the
    // table pointer themselves. The other three are calls that can throw, and they are not wrapped
    // in Pure.
    static const MemberList rows{
        Pure(StaticVar<&MaxBlockID>("maxID")),
        Static<&BlockDataOf>("GetData"),
        Static<&GroupID>("GetGroupID"),
        Static<&SubGroupID>("GetSubGroupID"),
        Pure(StaticVar<&OreGroups>("oreGroups")),
    };
    return rows;
}

const MemberList& ModTextureUtilsMembers()
{
    static const MemberList rows{Static<&ModTextureDataOf>("GetData")};
    return rows;
}

} // namespace

const std::vector<RuntimeTable>& BlockDataClassTables()
{
    // A null type name marks a module, which has functions or variables but no objects of its own.
    static const std::vector<RuntimeTable> tables{
        {"OreData", "OreData", &OreDataMembers},
        {"OreGroup", "OreGroup", &OreGroupMembers},
        {"BlockData", "BlockData", &BlockDataMembers},
        {"BlockUtils", nullptr, &BlockUtilsMembers},
        {"ModTextureData", "ModTextureData", &ModTextureDataMembers},
        {"ModTextureUtils", nullptr, &ModTextureUtilsMembers},
    };
    return tables;
}

void RegisterBlockDataClasses(lua_State* L)
{
    // The module flag depends on the path's text, compared as a std::string because comparing the
    // bare pointers would compare addresses. If BlockUtils is renamed in the list, or another
    // module gains variables, the comparison has to change with it.
    for (const RuntimeTable& t : BlockDataClassTables()) {
        if (t.typeName) RegisterClass(L, t.path, t.typeName, "", nullptr, &t.members());
        // BlockUtils carries variables (maxID, oreGroups).
        else RegisterModule(L, t.path, std::string(t.path) == "BlockUtils", &t.members());
    }
}
