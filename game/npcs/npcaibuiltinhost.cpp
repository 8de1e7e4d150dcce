/*
 * Passes what a built-in routine asks of its side on to the AI and its services. Targets, liquids
 * and the player search go to the AI; sounds, effects, flames and block breaking go to services
 * that may be absent, and then the request is dropped without a report. The block and NPC ids are
 * copied at construction, so later changes to the well-known ones do not reach a host already
 * made.
 */
#include "npcs/npcaibuiltinhost.h"

#include <cmath>

#include "effects/effectbroadcaster.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "npcs/npcai.h"
#include "npcs/npchotpath.h"

namespace NpcNS {

NPC_HOT_PATH AIBuiltinHost::AIBuiltinHost(AI& ai, WorldNS::WorldMap& map) : m_ai(ai), m_map(map) { ids = BuiltinIds::FromWellKnown(); }

NPC_HOT_PATH Npc& AIBuiltinHost::Manager() { return m_ai.Manager(); }

NPC_HOT_PATH bool AIBuiltinHost::ResolveTarget(const Entity& npc, TargetBox& box)
{
    return m_ai.ResolveTarget(npc, box.x, box.y, box.width, box.height);
}

NPC_HOT_PATH bool AIBuiltinHost::IsServer() const { return m_ai.IsServer(); }

NPC_HOT_PATH void AIBuiltinHost::CheckLiquid(Entity& npc, bool withSound) { m_ai.CheckLiquid(npc, withSound); }

NPC_HOT_PATH void AIBuiltinHost::ApplyLiquid(Entity& npc) { m_ai.ApplyLiquid(npc); }

void AIBuiltinHost::PlaySound(BuiltinSound, int32_t tileX, int32_t tileY)
{
    // The one built-in sound (a destroyer making its eaters) is the monster's call.
    SoundSender* sounds = m_ai.Services().sounds;
    if (sounds != nullptr && g_sounds.monster != 0) sounds->Add(g_sounds.monster, tileX, tileY, false);
}

void AIBuiltinHost::BreakFrontWithDrops(int32_t tileX, int32_t tileY)
{
    const auto& breakFront = m_ai.Services().breakFrontWithDrops;
    if (breakFront) breakFront(tileX, tileY);
}

void AIBuiltinHost::QueueEffect(int32_t event, double x, double y)
{
    if (EffectBroadcaster* effects = m_ai.Services().effects) effects->Add(event, 0, 0, 0.0, 0.0, 0, 0, x, y);
}

void AIBuiltinHost::SearchPlayers(double centreX, double centreY, double halfWidth, double halfHeight)
{
    // The boss deaths search a fixed box; anything else finds nobody rather than overflow the
    // locator's integer rectangle.
    constexpr double LIMIT = 1.0e6;
    // The test is negated as a whole so that a NaN half size fails it too. Clearing the query
    // keeps the players of an earlier search from being read as the result of this one.
    if (!(halfWidth > 0.0 && halfWidth <= LIMIT && halfHeight > 0.0 && halfHeight <= LIMIT)) {
        m_ai.PlayerQuery().clear();
        return;
    }
    // Doubled before the cast: at the limit, 1.0e6 gives 2000000, well inside an int.
    m_ai.AnyPlayerAround(centreX, centreY, static_cast<int>(halfWidth * 2), static_cast<int>(halfHeight * 2));
}

void AIBuiltinHost::SpawnFlame(double x, double y, double speedX, double speedY, float scale)
{
    const auto& spawnFlame = m_ai.Services().spawnFlame;
    if (spawnFlame) spawnFlame(x, y, speedX, speedY, scale);
}

} // namespace NpcNS
