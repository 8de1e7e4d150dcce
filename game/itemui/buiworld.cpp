/*
 * Answers what the block UIs ask about the world around them. The base class answers every
 * question with a neutral value, while MapBuiWorld passes each one on to the world map, the recipe
 * tables, the enchantment registry or the block actions. A lookup that finds nothing comes back as
 * null, false, 0 or -1 rather than as an error, so callers have to test for those values.
 */
#include "itemui/buiworld.h"

#include <algorithm>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockentities/entityfactory.h"
#include "blockentities/storemachinerecipes.h"
#include "blocks/blockdata.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "enchantments/enchantmentregistry.h"
#include "world/chunkmanager.h"
#include "world/unit.h"
#include "world/worldmap.h"

std::shared_ptr<BuiBlockEntity> BuiWorld::FindBlockEntity(int32_t, int32_t, int32_t) { return nullptr; }
bool BuiWorld::IsLoaded(int32_t, int32_t) { return false; }
bool BuiWorld::ResolveFront(int32_t&, int32_t&) { return false; }
int32_t BuiWorld::FrontId(int32_t, int32_t) { return 0; }
int32_t BuiWorld::FrontSubGroup(int32_t, int32_t) { return 0; }
bool BuiWorld::IsSubUnit(int32_t, int32_t) { return false; }
int32_t BuiWorld::AnimationIndex(int32_t, int32_t) { return -1; }
void BuiWorld::SetAnimationIndex(int32_t, int32_t, int32_t) {}
int32_t BuiWorld::ClickBlock(int32_t, int32_t, PlayerNS::Entity&) { return 0; }
bool BuiWorld::IsSmeltable(int32_t) { return false; }
bool BuiWorld::IsBrewInput(int32_t, int32_t) { return false; }
int32_t BuiWorld::EnchantCandidates(int32_t) { return 0; }
EnchantmentNS::Entity BuiWorld::PickEnchantment(int32_t, uint32_t) { return EnchantmentNS::Entity{}; }
void BuiWorld::PlayBlockAnimation(int32_t, int32_t) {}
void BuiWorld::PlaySoundGroup(const std::string&, int32_t, int32_t) {}
void BuiWorld::PlaySound(const std::string&, int32_t, int32_t) {}

std::shared_ptr<BuiBlockEntity> MapBuiWorld::FindBlockEntity(int32_t x, int32_t y, int32_t kind)
{
    if (!m_map.IsUnitLoaded(x, y)) return nullptr;
    std::shared_ptr<BlockNS::Entity> e = m_map.GetSharedBlockEntity(x, y);
    // An entity no longer alive counts as absent even while a shared pointer still holds it.
    if (!e || !e->alive || e->kind != kind) return nullptr;
    return e;
}

bool MapBuiWorld::IsLoaded(int32_t x, int32_t y) { return m_map.IsUnitLoaded(x, y); }

bool MapBuiWorld::ResolveFront(int32_t& x, int32_t& y)
{
    int id = 0;
    if (m_map.GetFrontID(x, y, id) != WorldNS::WorldMap::OK || id == 0) return false;
    // The origin is worked out in copies, so the caller's x and y stay as they were whenever this
    // returns false.
    int ox = x, oy = y;
    if (!m_map.ResolveFrontOrigin(ox, oy)) return false;
    x = ox;
    y = oy;
    return true;
}

int32_t MapBuiWorld::FrontId(int32_t x, int32_t y)
{
    int id = 0;
    return m_map.GetFrontID(x, y, id) == WorldNS::WorldMap::OK ? id : 0;
}

int32_t MapBuiWorld::FrontSubGroup(int32_t x, int32_t y)
{
    const int32_t id = FrontId(x, y);
    // Id 0 means no front or an unloaded unit, so the block table is only asked about a real id.
    return id ? m_map.Block(id).subGroup : 0;
}

bool MapBuiWorld::IsSubUnit(int32_t x, int32_t y)
{
    const WorldNS::Unit* u = m_map.Chunks().FindUnit(x, y);
    return u && u->IsSubUnit();
}

int32_t MapBuiWorld::AnimationIndex(int32_t x, int32_t y)
{
    const WorldNS::Unit* u = m_map.Chunks().FindUnit(x, y);
    return u ? static_cast<int32_t>(u->AnimationIndex()) : -1;
}

void MapBuiWorld::SetAnimationIndex(int32_t x, int32_t y, int32_t index)
{
    WorldNS::Unit* u = m_map.Chunks().FindUnit(x, y);
    if (!u) return;
    u->SetAnimationIndex(static_cast<uint32_t>(index));
    // The unit is marked even when the index equals the old one; a caller that wants to avoid that
    // compares first.
    m_map.Chunks().MarkUnitChanged(x, y);
}

namespace {
// The recipes the map's machines work, where it has machines; the loaded tables otherwise.
const BlockNS::MachineRecipes& MachineRecipesOf(const WorldNS::WorldMap& map)
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const BlockNS::StoreMachineRecipes loaded;
    const BlockNS::EntityFactory* f = map.BlockEntityFactory();
    return f && f->Recipes() ? *f->Recipes() : loaded;
}
} // namespace

bool MapBuiWorld::IsSmeltable(int32_t itemId) { return MachineRecipesOf(m_map).IsSmeltInput(itemId); }

bool MapBuiWorld::IsBrewInput(int32_t itemId, int32_t inputSlot)
{
    return MachineRecipesOf(m_map).IsBrewInput(itemId, inputSlot);
}

int32_t MapBuiWorld::EnchantCandidates(int32_t level)
{
    return g_enchantmentRegistry ? static_cast<int32_t>(g_enchantmentRegistry->Candidates(level).size()) : 0;
}

int32_t MapBuiWorld::ClickBlock(int32_t x, int32_t y, PlayerNS::Entity& player)
{
    return m_actions ? m_actions->ClickFront(x, y, player) : 0;
}

void MapBuiWorld::PlayBlockAnimation(int32_t x, int32_t y)
{
    if (m_actions) m_actions->PlayAnimation(x, y, 0, 4, 4, false, 0);
}

void MapBuiWorld::PlaySoundGroup(const std::string& group, int32_t x, int32_t y)
{
    if (!m_actions) return;
    const int32_t id = RootRegistry(ModKind::SOUND_GROUP).FindID(group);
    // The group's id goes in the last argument and the single sound's place stays 0; PlaySound
    // fills them the other way round.
    if (id > 0) m_actions->PlaySoundAt(x, y, 0, id);
}

void MapBuiWorld::PlaySound(const std::string& name, int32_t x, int32_t y)
{
    if (!m_actions) return;
    const int32_t id = RootRegistry(ModKind::SOUND).FindID(name);
    if (id > 0) m_actions->PlaySoundAt(x, y, id, 0);
}

EnchantmentNS::Entity MapBuiWorld::PickEnchantment(int32_t level, uint32_t draw)
{
    EnchantmentNS::Entity pick{};
    if (!g_enchantmentRegistry) return pick;
    const std::vector<int32_t> candidates = g_enchantmentRegistry->Candidates(level);
    if (candidates.empty()) return pick;
    // The remainder turns any draw into a valid index: a draw of 17 over 5 candidates picks index
    // 2. The empty list has to be ruled out first, as a remainder by 0 is undefined.
    pick.id = candidates[draw % candidates.size()];
    // Offers run from level 1 to 30: the enchantment's level climbs from 1 to its maximum.
    const int32_t max = std::max(1, g_enchantmentRegistry->Find(pick.id)->allowMaxLevel);
    const int32_t offer = std::clamp(level, 1, 30);
    // Integer division sets the steps. With a maximum of 5, offer 1 gives 1 + 0 = 1, offer 15
    // gives 1 + 70 / 30 = 3 and offer 30 gives 1 + 145 / 30 = 5. A maximum of 1 gives 1 for every
    // offer.
    pick.level = static_cast<uint8_t>(std::clamp(1 + (offer - 1) * max / 30, 1, max));
    return pick;
}
