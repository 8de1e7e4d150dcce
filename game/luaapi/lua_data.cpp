// The data unit: the value types' user-type names, the global constants, DeathReason and
// GameMode, the Mod class with its static members, and the content definitions' classes and
// modules (items, ores, blocks, recipes, biomes, advancements, the mods' packets) with the lists
// they hand out.
#include <iterator>
#include <stdexcept>
#include <vector>

#include <lua.hpp>

#include "luaapi/biomebindings.h"
#include "luaapi/bindingunits.h"
#include "luaapi/definitionlists.h"
#include "luaapi/itemdefbindings.h"
#include "luaapi/blockdataclasses.h"
#include "luaapi/containerbindings.h"
#include "luaapi/extrabindings.h"
#include "luaapi/modpacketbindings.h"
#include "luaapi/skinbindings.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/recipebindings.h"
#include "luaapi/advancementbindings.h"
#include "luaapi/runtimeentities.h"
#include "luaapi/worldgenclasses.h"
#include "buffs/buffregistry.h"
#include "items/itemregistry.h"
#include "content/loadedmods.h"
#include "content/languagestore.h"
#include "content/mod.h"

using namespace Kelvane::LuaBind;

namespace {

// The user types of the classes registered here. Each class that joins brings its type (the
// unit's full list runs to 56, from "EnchantmentData" to "Account"); declaring types that no
// class uses would only cost every machine's start.
const char* const kDataTypes[] = {"CutRect",  "BaseAttack", "Buff",        "UNIQUE_ENTITY", "Item",
                                  "Hitbox",   "BaseDefense", "Enchantment", "SpriteEx",      "Account",
                                  "Mod",      "UserVar<int>", "UserVar<double>", "BitFlags", "Point"};

// ---- value types ------------------------------------------------------------------------------
// Every constructor form (new, new_local and calling the class) hands its value to Lua's
// collector, so no value a script makes stays out of its pool.

UNIQUE_ENTITY NewEntityIndex() { return UNIQUE_ENTITY{}; }
UNIQUE_ENTITY NewEntityIndexOf(int32_t entityID, uint32_t uniqueID) { return UNIQUE_ENTITY{entityID, uniqueID}; }

const MemberList& EntityIndexMembers()
{
    static const MemberList rows{
        Pure(Var<&UNIQUE_ENTITY::entityID>("entityID", "eid")),
        Pure(Var<&UNIQUE_ENTITY::uniqueID>("uniqueID", "uid")),
        Pure(Ctor<&NewEntityIndex>()),
        Pure(Ctor<&NewEntityIndexOf>()),
    };
    return rows;
}

BaseAttack NewAttack(int32_t attack, int32_t knockBack, int32_t crit) { return BaseAttack{attack, knockBack, crit}; }
void RestoreAttack(BaseAttack& self) { self = BaseAttack{}; }

const MemberList& AttackMembers()
{
    static const MemberList rows{
        Pure(Var<&BaseAttack::attack>("attack")),
        Pure(Var<&BaseAttack::knockBack>("knockBack")),
        Pure(Var<&BaseAttack::crit>("crit")),
        Pure(Ctor<&NewAttack>()),
        Pure(Method<&RestoreAttack>("Restore", "SetDefault")),
    };
    return rows;
}

EnchantmentNS::Entity NewEnchantment(int32_t id, uint8_t level) { return EnchantmentNS::Entity{id, level}; }

const MemberList& EnchantmentMembers()
{
    static const MemberList rows{
        Pure(Var<&EnchantmentNS::Entity::id>("id")),
        Pure(Var<&EnchantmentNS::Entity::level>("level")),
        Pure(Ctor<&NewEnchantment>()),
    };
    return rows;
}

BuffNS::Entity NewBuff(int32_t id, int32_t time) { return BuffNS::Entity{id, time}; }

const MemberList& BuffMembers()
{
    static const MemberList rows{
        Pure(Var<&BuffNS::Entity::id>("id")),
        Pure(Var<&BuffNS::Entity::time>("time")),
        Pure(Ctor<&NewBuff>()),
    };
    return rows;
}

// Defence records live in players (and later NPCs): no constructor.
void RestoreDefense(EntityNS::BaseDefense& self) { self = EntityNS::BaseDefense{}; }

// ---- user-data storage, flag words and points ---------------------------------------------------
// No API hands these out; they are registered so that such a value, pushed under its type name,
// can be indexed. UserVar indexes name its fixed values (1-4 inline, 5 on the list); any other
// index is an error.

int32_t UserIntGet(const UserVar<int32_t>& self, int32_t index) { return self.At(index); }
void UserIntSet(UserVar<int32_t>& self, int32_t index, int32_t value) { self.At(index) = value; }
double UserDoubleGet(const UserVar<double>& self, int32_t index) { return self.At(index); }
void UserDoubleSet(UserVar<double>& self, int32_t index, double value) { self.At(index) = value; }

const MemberList& UserIntMembers()
{
    static const MemberList rows{
        Pure(Method<&UserIntGet>(".geti", "operator[]")),
        Pure(Method<&UserIntSet>(".seti", "operator&[]")),
    };
    return rows;
}

const MemberList& UserDoubleMembers()
{
    static const MemberList rows{
        Pure(Method<&UserDoubleGet>(".geti", "operator[]")),
        Pure(Method<&UserDoubleSet>(".seti", "operator&[]")),
    };
    return rows;
}

bool FlagGetConst(const BitFlags& self, int32_t index) { return self.Get(index); }
bool FlagGet(BitFlags& self, int32_t index) { return self.Get(index); }
void FlagSet(BitFlags& self, int32_t index, bool on) { self.Set(index, on); }

const MemberList& BitFlagsMembers()
{
    static const MemberList rows{
        Pure(Method<&FlagGetConst>(".geti", "operator[]")),
        Pure(Method<&FlagSet>(".seti", "operator&[]")),
        Pure(Method<&FlagGet>(".geti", "operator[]")),
    };
    return rows;
}

const MemberList& PointMembers()
{
    static const MemberList rows{
        Pure(Var<&EntityNS::Point::x>("x")),
        Pure(Var<&EntityNS::Point::y>("y")),
    };
    return rows;
}

const MemberList& DefenseMembers()
{
    using D = EntityNS::BaseDefense;
    static const MemberList rows{
        Pure(Var<&D::defense>("defense")),
        Pure(Var<&D::blastDefense>("blastDefense")),
        Pure(Var<&D::flameDefense>("flameDefense")),
        Pure(Var<&D::projectileDefense>("projectileDefense")),
        Pure(Var<&D::breathDefense>("breathDefense")),
        Pure(Var<&D::fallDefense>("fallDefense")),
        Pure(Var<&D::knockBackDefense>("knockBackDefense")),
        Pure(Method<&RestoreDefense>("Restore", "SetDefault")),
    };
    return rows;
}

Hitbox NewHitbox(double x, double y, int32_t width, int32_t height, double angle)
{
    return Hitbox{x, y, width, height, angle};
}
double HitboxCenterX(const Hitbox& self) { return self.CenterX(); }
double HitboxCenterY(const Hitbox& self) { return self.CenterY(); }
bool HitboxOverlap(const Hitbox& self, const Hitbox& other) { return self.Overlap(other); }
bool HitboxOverlapAABB(const Hitbox& self, const Hitbox& other) { return self.OverlapAABB(other); }

const MemberList& HitboxMembers()
{
    static const MemberList rows{
        Pure(Var<&Hitbox::x>("x")),
        Pure(Var<&Hitbox::y>("y")),
        Pure(Var<&Hitbox::width>("width")),
        Pure(Var<&Hitbox::height>("height")),
        Pure(Var<&Hitbox::angle>("angle")),
        Pure(Property<&HitboxCenterX>("centerX", "__CenterX")),
        Pure(Property<&HitboxCenterY>("centerY", "__CenterY")),
        Pure(Ctor<&NewHitbox>()),
        Pure(Method<&HitboxOverlap>("Overlap", "Overlap")),
        Pure(Method<&HitboxOverlapAABB>("OverlapAABB", "OverlapAABB")),
    };
    return rows;
}

// Drawing settings and source rectangles exist only as the shared ones of SpriteRender and the
// entities' own: no constructor.
const MemberList& SpriteExMembers()
{
    static const MemberList rows{
        Pure(Var<&SpriteEx::scaleRateX>("scaleRateX")),
        Pure(Var<&SpriteEx::scaleRateY>("scaleRateY")),
        Pure(Var<&SpriteEx::rotateX>("rotateX")),
        Pure(Var<&SpriteEx::rotateY>("rotateY")),
        Pure(Var<&SpriteEx::angle>("angle")),
        Pure(Var<&SpriteEx::flipHorizontal>("flipHorizontal")),
        Pure(Var<&SpriteEx::flipVertical>("flipVertical")),
    };
    return rows;
}

void SetCutRect(CutRect& self, int32_t x, int32_t y, uint32_t width, uint32_t height)
{
    self = CutRect{x, y, width, height};
}

const MemberList& RectangleMembers()
{
    static const MemberList rows{
        Pure(Var<&CutRect::x>("x")),
        Pure(Var<&CutRect::y>("y")),
        Pure(Var<&CutRect::width>("width")),
        Pure(Var<&CutRect::height>("height")),
        Pure(Method<&SetCutRect>("Set", "Set")),
    };
    return rows;
}

} // namespace

// ---- dot-form constructors of the extra unit ------------------------------------------------------
// The arguments start at position 1: Attack:new(1, 2, 3) passes the class table as the attack and
// fails. Later rows are tried first.

const MemberList& AttackDotNew()
{
    static const MemberList rows{Pure(Static<&NewAttack>("new"))};
    return rows;
}

const MemberList& EntityIndexDotNew()
{
    static const MemberList rows{Pure(Static<&NewEntityIndex>("new")), Pure(Static<&NewEntityIndexOf>("new"))};
    return rows;
}

const MemberList& EnchantmentDotNew()
{
    static const MemberList rows{Pure(Static<&NewEnchantment>("new"))};
    return rows;
}

const MemberList& BuffDotNew()
{
    static const MemberList rows{Pure(Static<&NewBuff>("new"))};
    return rows;
}

namespace {

// ---- LangUtils: content texts of the selected language -------------------------------------------

// The text of a content id in one table; an empty text reads as the empty default. An id that no
// table slot holds (below 1, past the kind's last id, or before any language is selected) gives
// nil rather than reading outside the table.
template <LangTable Table>
const char* LanguageText(int32_t id)
{
    if (id < 1) return nullptr;
    const Kelvane::IString* text = LanguageStore::GetInstance().Find(Table, id);
    return text ? text->c_str() : nullptr;
}

const MemberList& LangUtilsMembers()
{
    static const MemberList rows{
        Pure(Static<&LanguageText<LangTable::BUFF_NAME>>("BuffName")),
        Pure(Static<&LanguageText<LangTable::ITEM_NAME>>("ItemName")),
        Pure(Static<&LanguageText<LangTable::ITEM_INTRODUCTION>>("ItemIntroduction")),
        Pure(Static<&LanguageText<LangTable::ENCHANTMENT_NAME>>("EnchantmentName")),
        Pure(Static<&LanguageText<LangTable::NPC_NAME>>("NpcName")),
        Pure(Static<&LanguageText<LangTable::ADVANCEMENT_NAME>>("AdvancementName")),
        Pure(Static<&LanguageText<LangTable::ADVANCEMENT_DESCRIPTION>>("AdvancementDescription")),
    };
    return rows;
}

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
    // With the mods' open hooks of scripted containers (luaapi/lua_containers.cpp).
    static const MemberList rows([] {
        std::vector<Member> r{
            Pure(Var<&Mod::modId>("modId")),
            Pure(Var<&Mod::displayName>("displayName")),
            Pure(Var<&Mod::version>("version")),
            Pure(Var<&Mod::gameVersion>("gameVersion")),
            Pure(Var<&Mod::assetRootPath>("assetRootPath")),
        };
        for (const Member& m : ModGuiLoaderMembers().Rows()) r.push_back(m);
        for (const Member& m : ModPacketMembers().Rows()) r.push_back(m);
        return r;
    }());
    return rows;
}

// A local account as scripts make and fill them for AccountUtils: a new one is named "default"
// with skin 1.
Account NewAccount() { return Account(); }

const MemberList& AccountMembers()
{
    static const MemberList rows{
        Pure(Var<&Account::name>("name")),
        Pure(Var<&Account::skinId>("skinID", "skinId")),
        Pure(Ctor<&NewAccount>()),
    };
    return rows;
}

} // namespace

const MemberList& AccountDotNew()
{
    static const MemberList rows{Pure(Static<&NewAccount>("new"))};
    return rows;
}

namespace {

// The loaded mod of an id, or nil (also before the game data exist).
Mod* ModByID(const std::string& id) { return g_modList ? g_modList->GetByID(id) : nullptr; }

const MemberList& ModStatics()
{
    static const MemberList rows([] {
        std::vector<Member> r{Static<&ModByID>("GetByID")};
        for (const Member& m : ModListStatics().Rows()) r.push_back(m);
        return r;
    }());
    return rows;
}

// The record of an id; an id without one is a Lua error.
const Item* ItemByID(int id)
{
    if (g_itemRegistry == nullptr) throw std::runtime_error(Kelvane::IString("Cannot get item from ItemRegistry: %d", id).Str());
    return g_itemRegistry->GetItemByID(id);
}

const MemberList& ItemRegistryMembers()
{
    static const MemberList rows{Static<&ItemByID>("GetItemByID")};
    return rows;
}

// ---- BuffRegistry.GetIcon: what scripts that show a player's buffs draw ------------------------

// A buff's icon; an id naming no buff, or a buff without an icon, gives an invalid location (its
// "valid" reads false).
Kelvane::TextureLocation BuffIcon(int32_t id)
{
    const BuffType* type = g_buffRegistry ? g_buffRegistry->Find(id) : nullptr;
    return type && type->hasIcon ? type->icon : Kelvane::TextureLocation();
}

const MemberList& BuffRegistryMembers()
{
    static const MemberList rows{Pure(Static<&BuffIcon>("GetIcon"))};
    return rows;
}

} // namespace

const std::vector<RuntimeTable>& DataValueTables()
{
    static const std::vector<RuntimeTable> tables{
        {"EntityIndex", "UNIQUE_ENTITY", &EntityIndexMembers}, {"Attack", "BaseAttack", &AttackMembers},
        {"Enchantment", "Enchantment", &EnchantmentMembers},   {"Buff", "Buff", &BuffMembers},
        {"Defense", "BaseDefense", &DefenseMembers},          {"Hitbox", "Hitbox", &HitboxMembers},
        {"SpriteEx", "SpriteEx", &SpriteExMembers},          {"Rectangle", "CutRect", &RectangleMembers},
    };
    return tables;
}

int OpenDataBindings(lua_State* L)
{
    static const std::vector<const char*> types = [] {
        std::vector<const char*> all(std::begin(kDataTypes), std::end(kDataTypes));
        all.insert(all.end(), kRecipeBindingTypes, kRecipeBindingTypes + kRecipeBindingTypeCount);
        all.insert(all.end(), kWorldGenClassTypes, kWorldGenClassTypes + kWorldGenClassTypeCount);
        all.insert(all.end(), kBlockDataClassTypes, kBlockDataClassTypes + kBlockDataClassTypeCount);
        all.insert(all.end(), kDefinitionListTypes, kDefinitionListTypes + kDefinitionListTypeCount);
        all.insert(all.end(), kBiomeBindingTypes, kBiomeBindingTypes + kBiomeBindingTypeCount);
        all.insert(all.end(), kAdvancementBindingTypes, kAdvancementBindingTypes + kAdvancementBindingTypeCount);
        all.insert(all.end(), kModPacketBindingTypes, kModPacketBindingTypes + kModPacketBindingTypeCount);
        all.insert(all.end(), kSkinBindingTypes, kSkinBindingTypes + kSkinBindingTypeCount);
        return all;
    }();
    return OpenBindingUnit(L, types.data(), types.size(), [L] {
        RegisterClass(L, "EntityIndex", "UNIQUE_ENTITY", "", ValueCollector<UNIQUE_ENTITY>(), &EntityIndexMembers());
        GlobalConstants().Register(L);
        RegisterModule(L, "DeathReason", false, &DeathReasonMembers());
        RegisterClass(L, "UserVar_int_", "UserVar<int>", "", nullptr, &UserIntMembers());
        RegisterClass(L, "UserVar_double_", "UserVar<double>", "", nullptr, &UserDoubleMembers());
        RegisterClass(L, "BitFlags", "BitFlags", "", nullptr, &BitFlagsMembers());
        RegisterClass(L, "Attack", "BaseAttack", "", ValueCollector<BaseAttack>(), &AttackMembers());
        RegisterClass(L, "Enchantment", "Enchantment", "", ValueCollector<EnchantmentNS::Entity>(),
                      &EnchantmentMembers());
        RegisterClass(L, "Buff", "Buff", "", ValueCollector<BuffNS::Entity>(), &BuffMembers());
        RegisterClass(L, "Defense", "BaseDefense", "", nullptr, &DefenseMembers());
        RegisterClass(L, "Point", "Point", "", nullptr, &PointMembers());
        RegisterClass(L, "Hitbox", "Hitbox", "", ValueCollector<Hitbox>(), &HitboxMembers());
        RegisterClass(L, "SpriteEx", "SpriteEx", "", nullptr, &SpriteExMembers());
        RegisterClass(L, "Rectangle", "CutRect", "", nullptr, &RectangleMembers());
        // The lists the definitions hand out come first, so that every getter finds its class.
        RegisterDefinitionLists(L);
        RegisterModule(L, "ItemUtils", true, &ItemUtilsMembers());
        RegisterModule(L, "LangUtils", false, &LangUtilsMembers());
        RegisterModule(L, "Utils", false, &MathUtilsMembers());
        // The mods' packets join before Account.
        RegisterModPacketClasses(L);
        RegisterClass(L, "Account", "Account", "", ValueCollector<Account>(), &AccountMembers());
        RegisterClass(L, "Mod", "Mod", "", nullptr, &ModMembers());
        RegisterModule(L, "Mod", true, &ModStatics());
        RegisterSkinUtils(L);
        // Ores, blocks and mod textures, then enchantments and recipes, before the items.
        RegisterBlockDataClasses(L);
        RegisterRecipeBindings(L);
        RegisterAdvancementBindings(L);
        RegisterClass(L, "Item", "Item", "", nullptr, &ItemDefinitionMembers());
        RegisterModule(L, "ItemRegistry", false, &ItemRegistryMembers());
        RegisterModule(L, "BuffRegistry", false, &BuffRegistryMembers());
        RegisterBiomeBindings(L);
        RegisterModule(L, "GameMode", false, &GameModeMembers());
        RegisterWorldGenClasses(L);
    });
}
