// The server's tool checker: what a use does to the world.
#include <cmath>

#include "blockactions/actionserver.h"
#include "blockactions/toolcheck.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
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

} // namespace ToolNS
