// Strikes on NPCs, the contact hits NPCs give players, and a player's item used on an NPC.
#include <algorithm>
#include <cmath>

#include "content/gamerandom.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "npcs/npcserver.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "utils/kvlog.h"
#include "world/rays.h"

namespace NpcNS {

namespace {

constexpr double PI = 3.14159265358979323846;

// x and y are the top left corner of an entity's box, so half its size leads to the centre.
double CentreX(const EntityNS::Active& e) { return e.x + e.width / 2; }
double CentreY(const EntityNS::Active& e) { return e.y + e.height / 2; }

// Strict comparisons: boxes that only share an edge do not touch.
bool Overlap(const EntityNS::Active& a, const EntityNS::Active& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

// Knockback is enabled here, and playSound turns into its opposite, Strike's silent.
void NpcServer::ScriptStrike(Entity& npc, const Npc::StrikeSource& source, const BaseAttack& attack, double angle,
                             bool invulnerable, int32_t looting, bool playSound)
{
    Strike(source.kind, source.key.entityID, source.key.uniqueID, npc, attack, true, angle, invulnerable, looting,
           !playSound, false);
}

// Refusals come first, then the hit is cleaned up and rolled, the NPC is marked, killed or pushed,
// and last come the tip, the effect and the sound. These last three also follow a killing hit.
bool NpcServer::Strike(int32_t sourceKind, int32_t sourceId, uint32_t sourceUniqueId, Entity& npc, BaseAttack attack,
                       bool knockBackEnabled, double angle, bool startImmunity, int32_t lootingLevel, bool silent,
                       bool noKnockBack)
{
    if (!IsServer() || npc.noHurt || npc.struck) return false;
    // The attack is this call's own copy, which the hook may change; the limits below therefore
    // have to come after it.
    if (ScriptHost* host = GetScriptHost(); host != nullptr && npc.scripts && !host->RunModifyHit(npc, attack)) return false;
    const NpcTypeRecord& t = Registry().Type(npc.id);
    // A hit's direction comes from scripts too: one that is no number hits from nowhere.
    angle = std::isfinite(angle) ? WorldNS::FixAngle(angle) : 0.0;
    attack.attack = std::max(0, attack.attack);
    attack.knockBack = std::max(0, attack.knockBack);
    attack.crit = std::clamp(attack.crit, 0, 100);
    npc.defense.ClampNonNegative();

    const uint32_t r1 = GameRandomDraw();
    const uint32_t r2 = GameRandomDraw();
    const bool critical = static_cast<int32_t>(r2 % 100) < attack.crit;
    // With attack 20, defence 8 and r1 = 32768 this is 1.125 * 20 - 4 = 18.5: 18 dealt, or 37 when
    // critical.
    double damage = (1.0 + 0.25 * r1 / 65536.0) * attack.attack - 0.5 * npc.defaultDefenseValue;
    // Each hit deals at least 1, and a critical one at least 2, however high the defence. The
    // negated test also catches a value that is no number.
    if (!(damage >= 1.0)) damage = 1.0;
    if (critical) damage *= 2.0;
    // Attack is an int32 and defence only lowers it: the product stays within int range.
    const int32_t dealt = static_cast<int32_t>(std::min(damage, 2147483647.0));

    // Any source makes such an NPC angry, but only a player becomes its target.
    if (npc.defaultAngry) {
        if (sourceKind == SOURCE_PLAYER) npc.playerTargetIndex = UNIQUE_ENTITY{sourceId, sourceUniqueId};
        npc.angry = 1;
    }
    npc.hurt = 1;
    npc.struckSinceSync = 1;
    // While struck is set, the check at the top refuses further hits, so a hit without immunity
    // leaves the NPC open to the next one at once.
    if (startImmunity) {
        npc.struck = 1;
        npc.struckTimer = 0;
    }
    if (npc.health >= 1) {
        if (static_cast<int64_t>(npc.health) - dealt < 1) {
            // Set before the hooks and Kill: they see a dead NPC, and a strike made from inside
            // them finds health below 1 and does not kill it a second time.
            npc.health = 0;
            if (sourceKind == SOURCE_PLAYER && m_players != nullptr && m_hooks != nullptr) {
                if (PlayerNS::Entity* player = m_players->Resolve(UNIQUE_ENTITY{sourceId, sourceUniqueId}))
                    m_hooks->RunKillNpcHooks(*player, npc);
            }
            Kill(npc, knockBackEnabled ? 1.0 : 0.0, angle, ClampLooting(lootingLevel), false);
        } else {
            npc.health -= dealt;
            const double k = npc.defaultKnockBackDefenseValue;
            // A resistance of 0 or less, or of 1 or more, means no push at all. Knockback 10 with
            // k = 0.25 pushes 7.5, and with k = 0.1 the 9 is cut to 8.
            if (!noKnockBack && knockBackEnabled && attack.knockBack > 0 && k > 0.0 && k < 1.0) {
                const double push = std::min(8.0, attack.knockBack * (1.0 - k));
                if (angle > -PI / 2 && angle < PI / 2) npc.spx += push;
                else npc.spx -= push;
                // Only an NPC standing on the ground is lifted: a push of 7.5 with k = 0.25 takes
                // 7.5 * 0.8 * 0.75 = 4.5 from spy.
                if (npc.hasGravity && npc.HasState(EntityNS::STATE_STAND)) npc.spy -= push * 0.8 * (1.0 - k);
            }
        }
    }
    // The damage tip, also of the killing hit and of hits on an NPC already dead.
    const uint32_t r3 = GameRandomDraw();
    // Both numbers are drawn even without an outlet, so a hit's draws here do not depend on one
    // being linked.
    const uint32_t r4 = GameRandomDraw();
    if (m_outlet != nullptr)
        m_outlet->DamageTip(dealt, critical, CentreX(npc) + static_cast<int32_t>(r4 & 15) - 8,
                            npc.y - 16 + static_cast<int32_t>(r3 & 7) - 4);
    if (t.particleColor != 0 && m_outlet != nullptr) {
        // Without knockback the effect gets the direction (0, 0).
        const double c = knockBackEnabled ? std::cos(angle) : 0.0, s = knockBackEnabled ? std::sin(angle) : 0.0;
        m_outlet->Effect(27, npc.width, npc.height, c, s, static_cast<int32_t>(t.particleColor), CentreX(npc), CentreY(npc));
    }
    if (!silent && npc.hurtSoundCooldown == 0 && !t.hurtSounds.empty()) {
        // The pause starts even when the entry drawn below is 0 and nothing is heard.
        npc.hurtSoundCooldown = HURT_SOUND_TICKS;
        const int32_t sound = t.hurtSounds[NextRandom(static_cast<int32_t>(t.hurtSounds.size()))];
        if (sound > 0 && m_outlet != nullptr) m_outlet->PlaySound(sound, CentreX(npc), CentreY(npc), false);
    }
    return true;
}

// The hostile NPCs are gathered once, before the players are visited, so the NPC list is not
// walked again for each player.
void NpcServer::ContactPlayers()
{
    if (m_players == nullptr) return;
    std::vector<Entity*> hostile;
    ForEachLive([&](Entity& npc) {
        if (npc.IsEnemy() && npc.health > 0) hostile.push_back(&npc);
    });
    if (hostile.empty()) return;
    m_players->ForEachLive([&](PlayerNS::Entity& player) {
        // Asked once: every hostile NPC touching the player strikes and is heard by its hooks,
        // although the first strike's hurt window leaves the others doing nothing.
        if (player.dying || player.isInvincible) return;
        for (Entity* npc : hostile) {
            if (!Overlap(player, *npc)) continue;
            // Points from the NPC to the player, so the hit drives the player away from it.
            const double angle = std::atan2(CentreY(player) - CentreY(*npc), CentreX(player) - CentreX(*npc));
            PlayerNS::DamageSource source;
            source.reason = PlayerNS::REASON_NPC;
            source.source = UNIQUE_ENTITY{npc->entityID, npc->uniqueID};
            PlayerNS::StrikePlayer(*m_players, source, player, npc->baseAttack, PlayerNS::HIT_SOUND_DEFAULT, true, angle);
            if (m_hooks != nullptr) m_hooks->RunOnHitByNpc(player, *npc);
        }
    });
}

// The cheap checks on the message's numbers come first, and the hook runs only after all of them
// have passed. A dying player is refused without a log line.
bool NpcServer::UseItemOnNpc(PlayerNS::Entity& player, int32_t slot, int32_t npcEntityID, int32_t kind)
{
    if (slot < 0 || slot > 9) {
        Kelvane::Log::ServerWarn("An item use on an NPC names hot-bar slot %d: refused.", slot);
        return false;
    }
    Entity* npc = GetByEntityID(npcEntityID);
    if (npc == nullptr || npc->health < 1) {
        Kelvane::Log::ServerWarn("An item use names NPC %d, which does not live: refused.", npcEntityID);
        return false;
    }
    if (player.dying) return false;
    // The nearest point of the NPC's box from the player's centre.
    const double px = CentreX(player), py = CentreY(player);
    // Clamping the centre to the box gives its nearest point: px = 100 against a box from 160 to
    // 192 gives 160, 60 pixels away. A centre inside the box has distance 0.
    const double nx = std::clamp(px, npc->x, npc->x + npc->width), ny = std::clamp(py, npc->y, npc->y + npc->height);
    // Negated so that a distance that is no number is refused too.
    if (!(std::hypot(px - nx, py - ny) <= USE_REACH)) {
        Kelvane::Log::ServerWarn("An item use on NPC %d out of reach: refused.", npcEntityID);
        return false;
    }
    return m_hooks != nullptr && m_hooks->InteractWithNpc(player, slot, *npc, kind);
}

} // namespace NpcNS
