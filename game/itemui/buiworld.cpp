#include "itemui/buiworld.h"

#include "blockactions/actionserver.h"
#include "blockentities/entityfactory.h"
#include "blocks/blockdata.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "enchantments/enchantmentregistry.h"
#include "recipes/recipestore.h"
#include "recipes/recipeutils.h"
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
void BuiWorld::PlayBlockAnimation(int32_t, int32_t) {}
void BuiWorld::PlaySoundGroup(const std::string&, int32_t, int32_t) {}

std::shared_ptr<BuiBlockEntity> MapBuiWorld::FindBlockEntity(int32_t x, int32_t y, int32_t kind)
{
    if (!m_map.IsUnitLoaded(x, y)) return nullptr;
    std::shared_ptr<BlockNS::Entity> e = m_map.GetSharedBlockEntity(x, y);
    if (!e || !e->alive || e->kind != kind) return nullptr;
    return e;
}

bool MapBuiWorld::IsLoaded(int32_t x, int32_t y) { return m_map.IsUnitLoaded(x, y); }

bool MapBuiWorld::ResolveFront(int32_t& x, int32_t& y)
{
    int id = 0;
    if (m_map.GetFrontID(x, y, id) != WorldNS::WorldMap::OK || id == 0) return false;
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
    m_map.Chunks().MarkUnitChanged(x, y);
}

bool MapBuiWorld::IsSmeltable(int32_t itemId)
{
    // The recipes the map's machines work, where it has machines; the loaded tables otherwise.
    const BlockNS::EntityFactory* f = m_map.BlockEntityFactory();
    if (f && f->Recipes()) return f->Recipes()->IsSmeltInput(itemId);
    return g_recipeStore && RecipeUtils::AcceptsItem(*g_recipeStore, g_wellKnownRecipeConfigs.smelt, itemId, 0);
}

bool MapBuiWorld::IsBrewInput(int32_t itemId, int32_t inputSlot)
{
    const BlockNS::EntityFactory* f = m_map.BlockEntityFactory();
    if (f && f->Recipes()) return f->Recipes()->IsBrewInput(itemId, inputSlot);
    return g_recipeStore && RecipeUtils::AcceptsItem(*g_recipeStore, g_wellKnownRecipeConfigs.brew, itemId, inputSlot);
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
    if (id > 0) m_actions->PlaySoundAt(x, y, 0, id);
}
