/*
 * Runs the server's tick of an NPC and stops it as soon as a step has removed the NPC, since the
 * later steps would act on one that has left the table. Removal for distance comes before the
 * timers and the routine, so a despawning NPC does nothing more in its last tick. The liquid and
 * burning methods turn state already held on the NPC into a splash, a sound or a buff.
 */
#include "npcs/npcaiserver.h"

#include <cmath>

#include "buffs/buffregistry.h"
#include "effects/effectbroadcaster.h"
#include "effects/effectevent.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "entities/entitycollider.h"
#include "npcs/npchotpath.h"
#include "world/liquidregistry.h"

namespace NpcNS {

namespace {

// The section ticket below which NPCs despawn at once, and at which they despawn in time.
constexpr int DESPAWN_TICKET = 3;

} // namespace

void AIServer::SaveBeforeDespawn(Entity& npc)
{
    if (npc.isAutoSave) m_npcs.savers.push_back(Capture(npc, Host()));
}

// Compares addresses, so an entity id that now leads to another NPC counts as gone too.
NPC_HOT_PATH bool AIServer::StillInTable(const Entity& npc) const { return m_npcs.GetByEntityID(npc.entityID) == &npc; }

NPC_HOT_PATH bool AIServer::Despawn(Entity& npc)
{
    if (!npc.isBoss && npc.time > 0 && m_collider != nullptr) {
        const int ticket = m_collider->LoadedCenterTicket(npc);
        const bool loaded = ticket >= 0;
        npc.SetControl(EntityNS::CONTROL_OUT_OF_LOADED, !loaded);
        bool gone = !loaded;
        if (!gone) {
            if (ticket < DESPAWN_TICKET) gone = true;
            else if (ticket == DESPAWN_TICKET) gone = ++npc.despawnCounter > DESPAWN_TICKS;
            else npc.despawnCounter = 0;
        }
        if (gone) {
            // The record is captured from the live NPC, so it has to be made before Remove.
            SaveBeforeDespawn(npc);
            m_npcs.Remove(npc);
            return true;
        }
    }
    // The cheap tests stand first, so players are searched for only on the period's ticks. A boss
    // removed here leaves no saver record.
    if (npc.isBoss && npc.time > 0 && npc.time % SEARCH_PERIOD == 0 &&
        !AnyPlayerAround(npc.x + npc.width / 2, npc.y + npc.height / 2, BOSS_REACH, BOSS_REACH)) {
        m_npcs.Remove(npc);
        return true;
    }
    return false;
}

NPC_HOT_PATH void AIServer::UpdateEntity(Entity& npc)
{
    // A script's Kill or KillByStrike since the last update: the NPC leaves now, nothing else runs.
    if (m_npcs.ApplyKillRequest(npc)) return;
    SanitiseMotion(npc);
    if (m_snapshots != nullptr) m_snapshots->ClearAnimationReset(npc);
    if (Despawn(npc)) return;
    if (npc.struck && ++npc.struckTimer > STRUCK_TICKS) {
        npc.struck = 0;
        npc.struckTimer = 0;
    }
    if (npc.hurtSoundCooldown > 0) --npc.hurtSoundCooldown;
    m_npcs.SideUpdate(npc);
    if (!StillInTable(npc)) return;
    if (!npc.netUpdate) ValidateTarget(npc);
    RunBuiltin(npc);
    UpdateNpc(npc);
}

NPC_HOT_PATH void AIServer::OnLiquidChange(Entity& npc, bool withSound)
{
    const bool inside = npc.touchLiquidID > 0;
    // Equal answers mean no surface was crossed. The negated speed test also turns away a NaN
    // speed.
    if ((npc.oldTouchLiquidID > 0) == inside || !(std::fabs(npc.spy) > 2.0)) return;
    // On leaving, the current id is no longer positive, so the colour comes from the liquid just
    // left.
    const int32_t liquid = inside ? npc.touchLiquidID : npc.oldTouchLiquidID;
    const double cx = npc.x + npc.width / 2, cy = npc.y + npc.height / 2;
    if (m_services.effects != nullptr) {
        const LiquidRegistry* liquids = Liquids();
        const uint32_t colour = liquids ? liquids->Get(liquid).color : 0xFFFFFFFFu;
        m_services.effects->Add(EffectEventKind::SPLASH, npc.width, npc.height, 0.0, 0.0, static_cast<int32_t>(colour),
                                0, cx, cy);
    }
    if (withSound && npc.time > 1) PlaySoundAt(m_services.sounds, cx, cy, g_sounds.splash, false);
}

NPC_HOT_PATH void AIServer::ApplySunBurn(Entity& npc)
{
    if (npc.burning && npc.time % BURN_PERIOD == 0) npc.buffs.AddBuff(true, g_buffs.fire, BURN_TICKS, false);
}

} // namespace NpcNS
