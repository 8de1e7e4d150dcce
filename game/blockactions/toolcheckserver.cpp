// The server's tool checker: what a use does to the world.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "blockactions/actionserver.h"
#include "blockactions/toolcheck.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "enchantments/enchantmentregistry.h"
#include "world/chunkmanager.h"
#include "entities/locatormanager.h"
#include "items/itemai.h"
#include "items/itemregistry.h"
#include "items/itemscripthost.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcs/npcserver.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "world/worldmap.h"

namespace ToolNS {

CheckServer::CheckServer(const World& world, const Services& services) : Check(world, true), m_services(services) {}

void CheckServer::HitPlayer(const UseContext& ctx, PlayerNS::Entity& target, double direction, const BaseAttack& attack,
                            int32_t itemId)
{
    if (!m_services.players) return;
    PlayerNS::DamageSource source;
    source.reason = PlayerNS::REASON_PLAYER_ITEM;
    source.source = UNIQUE_ENTITY{ctx.userIndex, static_cast<uint32_t>(ctx.userGeneration)};
    source.extra = itemId;
    PlayerNS::StrikePlayer(*m_services.players, source, target, attack, PlayerNS::HIT_SOUND_DEFAULT, false, direction);
}

void CheckServer::HitPlayerFromNpc(const UseContext& ctx, PlayerNS::Entity& target, double direction,
                                   const BaseAttack& attack, int32_t itemId)
{
    if (!m_services.players) return;
    PlayerNS::DamageSource source;
    source.reason = PlayerNS::REASON_NPC_ITEM;
    source.source = UNIQUE_ENTITY{ctx.userIndex, static_cast<uint32_t>(ctx.userGeneration)};
    source.extra = itemId;
    PlayerNS::StrikePlayer(*m_services.players, source, target, attack, PlayerNS::HIT_SOUND_DEFAULT, false, direction);
}

void CheckServer::HitNpcs(const UseContext& ctx, Slot& slot, PlayerNS::Entity& user, const ObbDouble& box,
                          double direction, const BaseAttack& attack)
{
    if (!m_services.npcs || !m_world.chunks || slot.IsEmpty()) return;
    NpcNS::NpcServer& npcs = *m_services.npcs;
    // A copy: a strike may kill, drop and run scripts that search the grid again.
    std::vector<WorldNS::LocatorHandle> found;
    if (!std::isfinite(box.centreX) || !std::isfinite(box.centreY) || !std::isfinite(box.angle)) return;
    // The same bound on the box as the players' search: the grid walk stays small.
    const int32_t width = static_cast<int32_t>(std::min<uint32_t>(box.width, 1u << 16));
    const int32_t height = static_cast<int32_t>(std::min<uint32_t>(box.height, 1u << 16));
    m_world.chunks->SearchByRotatedRect(WorldNS::LOCATOR_NPC, found, width, height, box.centreX, box.centreY, box.angle);
    const ItemAIData* ai = ItemAIOf(slot.GetStackRaw()->ItemId());
    ItemScriptHost* host = g_itemRegistry ? g_itemRegistry->ScriptHost() : nullptr;
    // A script that checks its own hits on NPCs does the hitting: the swing strikes none itself.
    if (host && host->HasScript(slot.GetStackRaw()->GetItem()) && host->DefinesHook(slot.GetStackRaw()->GetItem(), "CheckHitNpc"))
        return;
    const bool wear = user.gameMode != GAME_MODE_CREATIVE && ai && ai->hitDecreaseDurable > 0;
    for (WorldNS::LocatorHandle key : found) {
        if (slot.IsEmpty()) return;
        NpcNS::Entity* target = npcs.Resolve(EntityNS::EntityOfLocatorHandle(key));
        if (!target || target->noCollisionByWeapon || target->health < 1 || target->HasState(EntityNS::STATE_KILLED))
            continue;
        // The weapon's script may change the attack or refuse the hit.
        BaseAttack hit = attack;
        const std::shared_ptr<ItemStack> stack = slot.GetStack();
        if (stack && host && host->HasScript(stack->GetItem()) && !host->ModifyHitNpc(*stack, *target, hit)) continue;
        // The weapon's looting enchantment adds to what the NPC drops when this strike kills it.
        const int32_t looting = stack ? stack->EnchantmentLevel(g_wellKnownEnchantments.looting) : 0;
        if (!npcs.Strike(NpcNS::SOURCE_PLAYER, ctx.userIndex, static_cast<uint32_t>(ctx.userGeneration), *target, hit,
                         true, direction, true, looting, false, false))
            continue;
        if (wear) WearSlot(user, slot, ai->hitDecreaseDurable);
    }
}

void CheckServer::DestroyFragileBlock(int x, int y)
{
    if (!m_services.actions) return;
    if (!m_services.actions->Map().ResolveFrontOrigin(x, y)) return;
    // As a player's break: drops, particles and sound.
    m_services.actions->DestroyFront(x, y, BlockNS::DestroyParameter::Plain());
}

void CheckServer::PlaySound(int32_t id, double x, double y, bool isGroup)
{
    if (!m_services.sounds) return;
    if (isGroup) PlaySoundGroupAt(id, x, y, m_services.sounds);
    else PlaySoundAt(m_services.sounds, x, y, id, false);
}

void CheckServer::WearSlot(PlayerNS::Entity& player, Slot& slot, double amount)
{
    if (WearToolInSlot(slot, amount))
        PlaySound(g_sounds.broken, player.x + player.width / 2, player.y + player.height / 2, false);
}

void CheckServer::WearNpcSlot(NpcNS::Entity& npc, Slot& slot, double amount)
{
    if (WearToolInSlot(slot, amount)) PlaySound(g_sounds.broken, npc.x + npc.width / 2, npc.y + npc.height / 2, false);
}

} // namespace ToolNS
