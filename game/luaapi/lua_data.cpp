// The data unit: the value types' user-type names, the global constants, DeathReason and
// GameMode, and the Mod class with its static members. Classes whose native types do not exist
// yet (attacks, buffs, hit boxes, content definitions, world generation) join in their places.
#include <lua.hpp>

#include "luaapi/gamebindings.h"
#include "luaapi/gameluaclasses.h"
#include "startup/gamedata.h"
#include "startup/mod.h"

using namespace Kelvane::LuaBind;

namespace {

const char* const kDataTypes[] = {
    "EnchantmentData", "TArrayList<SlotPtr*>", "ArrayList<OreData>", "BiomeMushroomInfo", "ArrayList<OreGroup>",
    "RecipeInputSlot", "BiomeLiquidInfo", "ModTextureData", "UserVar<double>", "OreGroup", "BaseDefense",
    "WorldGenChunkBufferElementMask", "WorldGenCode", "RecipeConfig", "CutRect", "WorldGenCodeConfig",
    "ArrayList<MapPos>", "WorldGenChunkBuffer", "MapPos", "BiomeData", "BaseAttack", "OreData", "BiomeTreeInfo",
    "ByteStream", "Color", "WorldGenChunkBufferElement", "Vector2", "Buff", "UNIQUE_ENTITY", "ItemStackPtr",
    "BiomeTerrains", "BiomeTerrain", "ArrayList<BiomeTerrain>", "UserVar<int>", "ListenerID", "Skin",
    "TArrayList<RecipeInputSlot*>", "PlayerNS::Entity", "RecipeEntity", "AdvanceNS::Data", "InventoryPtr", "Noise",
    "Point", "BlockData", "Item", "ModServerBoundPacket", "Enchantment", "TextureLocation", "SpriteEx", "Mod",
    "ModClientBoundPacket", "Hitbox", "TArrayList<int>", "BitFlags", "TArrayList<Mod*>", "Account",
};
static_assert(sizeof(kDataTypes) / sizeof(kDataTypes[0]) == 56, "the data unit declares 56 user types");

const MemberList& GlobalConstants()
{
    static const MemberList rows{
        Constant("GAME_MODE_SURVIVAL", 0), Constant("GAME_MODE_CREATIVE", 1), Constant("GAME_MODE_ADVENTURE", 2),
        Constant("OP_ANY", 0), Constant("OP_ADMIN", 1), Constant("OP_MASTER", 2), Constant("OP_DEVELOPER", 3),
        Constant("DIRECTION_LEFT", 0), Constant("DIRECTION_TOP", 1), Constant("DIRECTION_BOTTOM", 2),
        Constant("DIRECTION_RIGHT", 3),
        Constant("COLOR_BLACK", 4278190080.0), Constant("COLOR_WHITE", 4294967295.0),
        Constant("COLOR_GRAY", 4286611584.0), Constant("COLOR_RED", 4278190335.0),
        Constant("COLOR_GREEN", 4278255360.0), Constant("COLOR_BLUE", 4294901760.0),
        Constant("COLOR_YELLOW", 4278255615.0),
        Constant("NET_MODE_SERVER", 0), Constant("NET_MODE_CLIENT", 1),
        Constant("SHAPE_BOX", 0), Constant("SHAPE_CIRCLE", 1), Constant("SHAPE_ROTATE_BOX", 2),
        Constant("NPC_TYPE_NORMAL", 0), Constant("NPC_TYPE_ANIMAL", 1), Constant("NPC_TYPE_VILLAGER", 2),
        Constant("NPC_TYPE_ARTHROPODS", 3), Constant("NPC_TYPE_SMITE", 4), Constant("NPC_TYPE_BOSS", 5),
        Constant("ITEM_TYPE_NONE", 0), Constant("ITEM_TYPE_BLOCKS", 1), Constant("ITEM_TYPE_TOOLS", 2),
        Constant("ITEM_TYPE_MATERIALS", 3), Constant("ITEM_TYPE_WIRES", 4), Constant("ITEM_TYPE_PROJECTILES", 5),
        Constant("ITEM_TYPE_CHESTS", 6),
        Constant("TOOL_TYPE_NONE", 0), Constant("TOOL_TYPE_AXE", 1), Constant("TOOL_TYPE_PICKAXE", 2),
        Constant("TOOL_TYPE_SWORD", 3), Constant("TOOL_TYPE_BOW", 5), Constant("TOOL_TYPE_CROSS_BOW", 6),
        Constant("TOOL_TYPE_GUN", 7), Constant("TOOL_TYPE_HELMET", 9), Constant("TOOL_TYPE_CHESTPLATE", 10),
        Constant("TOOL_TYPE_LEGGINGS", 11), Constant("TOOL_TYPE_BOOK", 12), Constant("TOOL_TYPE_SHEARS", 13),
        Constant("TOOL_TYPE_HOE", 14), Constant("TOOL_TYPE_WIRE_CUTTER", 15), Constant("TOOL_TYPE_DRILL", 17),
        Constant("TOOL_TYPE_SAW", 18), Constant("TOOL_TYPE_STAFF", 19),
    };
    return rows;
}

const MemberList& DeathReasonMembers()
{
    static const MemberList rows{
        Constant("UNKNOWN", 0), Constant("SUICIDE", 1), Constant("FALL", 3), Constant("DROWN", 4),
        Constant("BOOM", 5), Constant("BURN", 6), Constant("LAVA", 7), Constant("STARVE", 8),
        Constant("BUFF", 9), Constant("POISON", 10),
    };
    return rows;
}

const MemberList& GameModeMembers()
{
    static const MemberList rows{Constant("Survival", 0), Constant("Creative", 1), Constant("Adventure", 2)};
    return rows;
}

const MemberList& ModMembers()
{
    static const MemberList rows{
        Pure(Var<&Mod::modId>("modId")),
        Pure(Var<&Mod::displayName>("displayName")),
        Pure(Var<&Mod::version>("version")),
        Pure(Var<&Mod::gameVersion>("gameVersion")),
        Pure(Var<&Mod::assetRootPath>("assetRootPath")),
    };
    return rows;
}

// The loaded mod of an id, or nil (also before the game data exist).
Mod* ModByID(const std::string& id) { return g_modList ? g_modList->GetByID(id) : nullptr; }

const MemberList& ModStatics()
{
    static const MemberList rows{Static<&ModByID>("GetByID")};
    return rows;
}

} // namespace

int OpenDataBindings(lua_State* L)
{
    return OpenBindingUnit(L, kDataTypes, sizeof(kDataTypes) / sizeof(kDataTypes[0]), [L] {
        GlobalConstants().Register(L);
        RegisterModule(L, "DeathReason", false, &DeathReasonMembers());
        RegisterClass(L, "Mod", "Mod", "", nullptr, &ModMembers());
        RegisterModule(L, "Mod", true, &ModStatics());
        RegisterModule(L, "GameMode", false, &GameModeMembers());
    });
}
