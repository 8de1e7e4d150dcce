/*
 * Runs the server's side of a player's life: the tick, damage, death and respawn, teleports, stats
 * and items. TickPlayer is the centre, and its steps hand results to one another through fields of
 * the Entity, so their order matters. Damage of every kind goes through StrikePlayer, which calls
 * KillPlayer when health runs out; that starts a timer which TickPlayer counts down before calling
 * Respawn, and Respawn places the player through Teleport. World, sounds, tips and sessions are
 * reached through pointers that may be null, and the work that needs a missing one is skipped.
 */
#include "players/playerserver.h"

#include "advancements/advancementregistry.h"
#include "players/playeradvancements.h"
#include "worldgen/biomes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "blocks/blockdata.h"
#include "blocks/wellknownblocks.h"
#include "buffs/buffregistry.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/gamerandom.h"
#include "effects/effectbroadcaster.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "items/cellref.h"
#include "items/itemregistry.h"
#include "players/clientreports.h"
#include "tips/tipsender.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

namespace PlayerNS {

namespace {

constexpr double PI = 3.14159265358979323846;

// One draw of the game's generator in [0, 1).
double DrawUnit() { return GameRandomDraw() / 65536.0; }

// The comparisons are negated so that NaN, which fails every comparison, takes the first return
// and gives the maximum instead of reaching a cast with undefined behaviour. Values at or beyond
// either limit are clamped: 3e9 becomes 2147483647.
int32_t ClampToInt32(double v)
{
    if (!(v < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    if (!(v > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

PlayerServer* g_playerServer = nullptr;

PlayerServer::PlayerServer(EntityNS::Collider* collider) : Player(true, collider) {}

// The entityID is compared again, so an entry found under this number but carrying another id is
// not returned. A dying player still resolves, because only the killed state is tested;
// StrikePlayer turns the dying away itself.
Entity* PlayerServer::ResolveLive(int32_t id) const
{
    Entity* player = GetPlayer(id);
    return player && player->entityID == id && !player->HasState(EntityNS::STATE_KILLED) ? player : nullptr;
}

// ---- the tick ------------------------------------------------------------------------------------

void PlayerServer::Update()
{
    if (m_orbLinks != nullptr) {
        ForEachLive([this](Entity& player) {
            if (!player.dying) m_orbLinks->CollectTouchingOrbs(player);
        });
    }
    // Stands after the orb pass, so missing drop links do not stop orbs from being collected.
    if (m_links == nullptr) return;
    ForEachLive([this](Entity& player) {
        if (!player.dying) m_links->PickUpTouchingDrops(player);
    });
}

// The order carries data. UpdateLiquidAndBreath sets isNoBreathing, which ApplyBuffs reads for
// water breathing. isLavaImmune is cleared, granted again by ApplyBuffs while the buff lasts, and
// then read by ApplyEnvironmentDamage. Clearing it after the buffs would make fire defense
// useless, and not clearing it would make the immunity permanent.
void PlayerServer::TickPlayer(Entity& player)
{
    UpdateLiquidAndBreath(player);
    player.ResetMovementProperties();
    player.isLavaImmune = 0;
    player.isInvisibility = 0;
    CheckBed(player);
    ApplyBuffs(player);
    if (m_map) RunBlockCollisionHooks(player, *m_map);
    if (!player.dying) ApplyEnvironmentDamage(player);
    if (player.isInvincible) {
        // Counts after the environment damage, so protection won from a strike in this same tick
        // already loses one tick here.
        if (--player.invincibleTime <= 0) {
            player.isInvincible = 0;
            player.invincibleTime = 0;
        }
    }
    if (player.eatColdTime > 0) --player.eatColdTime;
    if (player.throwColdTime > 0) --player.throwColdTime;
    // A cooldown of 3 goes to 2, then 1, and the third tick sets 0 and clears throwableOut
    // together with it.
    if (player.throwableCooldown > 1) {
        --player.throwableCooldown;
    } else {
        player.throwableCooldown = 0;
        player.throwableOut = 0;
    }
    // A timer of 3 needs three ticks to reach 0 and the fourth respawns. A player killed by the
    // environment damage above has the first of these ticks counted in the same call.
    if (player.dying) {
        if (player.deathTimer > 0) --player.deathTimer;
        else Respawn(player);
    }
    player.previous.speedX = player.spx;
    player.previous.speedY = player.spy;
    // ApplyEnvironmentDamage spaces its damage by this counter modulo 16 and 32, so it must
    // advance exactly once a tick.
    ++player.time;
    RunTickScripts(player);
    CheckAdvancementEvents(player);
}

// Looks for the bed of a home after the player has been sent there; Respawn and GoHome set
// bedCheckPending. It searches around the player's present position, not around the stored spawn
// point, so the flag only makes sense once the player has been placed.
void PlayerServer::CheckBed(Entity& player)
{
    if (!player.bedCheckPending || !m_map) return;
    // A home without a bed has no bed to look for.
    if (!player.SpawnNeedsBed()) {
        player.bedCheckPending = 0;
        return;
    }
    // Searches one column of tiles, downwards from two above the player's centre. With the centre
    // at row 100 the first row read is 98 and the last 97 + BED_CHECK_ROWS.
    const int32_t x = player.GetCenterTileX(), top = player.GetCenterTileY() - 2;
    // Nothing is read of a chunk that is not there: the check waits for it.
    if (!m_map->Chunks().IsAreaLoaded(x, top, 0, BED_CHECK_ROWS - 1)) return;
    player.bedCheckPending = 0;
    for (int32_t y = top; y < top + BED_CHECK_ROWS; ++y) {
        int id = 0;
        // The group number must be above 0 before it is compared; otherwise an unset group would
        // match any block whose own subgroup is 0.
        if (m_map->GetFrontID(x, y, id) == WorldNS::WorldMap::OK && id > 0 && g_wellKnownBlocks.subGroupBed > 0 &&
            m_map->Block(id).subGroup == g_wellKnownBlocks.subGroupBed) {
            player.bedSpawnUnsure = 0;
            return;
        }
    }
    // A home marked unsure loses only its bed mark and stays the home, so later checks end at
    // SpawnNeedsBed or find nothing to clear. A home without this mark is removed altogether and
    // the player is told.
    if (player.bedSpawnUnsure) {
        player.bedSpawnUnsure = 0;
        player.hasBedSpawn = 0;
        return;
    }
    player.hasSpawn = 0;
    player.hasBedSpawn = 0;
    player.spawnXi = 0;
    player.spawnYi = 0;
    const Kelvane::IString& line = LanguageStore::GetInstance().Text(LANG_NO_BED);
    if (m_sessionLinks && !line.Str().empty()) m_sessionLinks->TellPlayer(player, line.Str());
}

void PlayerServer::CheckAdvancementEvents(Entity& player)
{
    const AdvanceNS::AdvancementProgress& progress = player.advancements;
    // The other events below test Pending first, so the biome lookup is made only while some
    // advancement still waits for it.
    Advancements::CheckHeldItems(player, m_sessionLinks);
    // A limit above the default 100 has been raised (mana pieces, scripts).
    if (!progress.Pending(AdvanceNS::MAGIC_LIMIT_UP).empty() && player.maxMana > 100)
        Advancements::Fire(player, AdvanceNS::MAGIC_LIMIT_UP, 0, m_sessionLinks);
    if (!progress.Pending(AdvanceNS::GO_NETHER_BIOME).empty() && m_sessionLinks && g_biomeRegistry &&
        g_wellKnownBiomes.netherLayer > 0) {
        const int32_t biome = m_sessionLinks->PlayerBiome(player);
        // The id is held to 1 through MaxBiomeID before it is used to look up the registry.
        if (biome > 0 && biome <= g_biomeRegistry->MaxBiomeID() &&
            g_biomeRegistry->Biome(biome).biomeType == g_wellKnownBiomes.netherLayer)
            Advancements::Fire(player, AdvanceNS::GO_NETHER_BIOME, 0, m_sessionLinks);
    }
}

void PlayerServer::ApplyBuffs(Entity& player)
{
    if (!player.buffs.HasAnyBuff()) return;
    player.buffs.Update(true);
    // Tested again because the update may have ended the last buff.
    if (player.dying || !player.buffs.HasAnyBuff()) return;
    // Refills the breath every tick under water. ApplyEnvironmentDamage then takes 0.001, leaving
    // 0.999, so the drowning strike at 0 is never reached while the buff lasts.
    if (player.buffs.HasBuff(g_buffs.waterBreathing) && player.isNoBreathing) player.breathRate = 1.0;
    if (player.buffs.HasBuff(g_buffs.fireDefense)) player.isLavaImmune = 1;
}

void PlayerServer::UpdateLiquidAndBreath(Entity& player)
{
    if (m_chunks == nullptr) return;
    UpdateTouchLiquid(player, *m_chunks);
    if (player.dying) return;
    Splash(player);
    if (player.touchLiquidID > 0 && g_liquidRegistry) {
        const LiquidData& liquid = g_liquidRegistry->Get(player.touchLiquidID);
        // Repeated on every tick of contact, so the liquid's buffs are given again until the
        // player leaves it; the buffs it rules out are removed just as often.
        for (const LiquidBuff& b : liquid.buffs) player.buffs.AddBuff(true, b.id, b.time, false);
        for (const int32_t id : liquid.noBuffs) player.buffs.RemoveBuff(true, id);
    }
    // The head: water deep enough over it stops the breath.
    const int hx = static_cast<int>(std::floor((player.x + player.width / 2) / 16.0));
    // The head is sampled 8 pixels below the top edge, in tiles of 16. Floor matters above row 0:
    // y = -20 gives -0.75 and row -1, where a plain cast would give row 0.
    const int hy = static_cast<int>(std::floor((player.y + 8.0) / 16.0));
    // Read only: the cell keeps its section's form.
    const WorldNS::Unit* head = m_chunks->PeekUnit(hx, hy);
    // Only water stops the breath, and an amount of exactly 32 still lets the player breathe.
    if (head && g_wellKnownLiquids.water > 0 && head->LiquidID() == static_cast<uint32_t>(g_wellKnownLiquids.water) &&
        head->LiquidAmount() > 32) {
        player.isNoBreathing = 1;
        return;
    }
    player.isNoBreathing = 0;
    // Breath returns five times as fast as it is lost: about 200 ticks from empty to full, against
    // about 1000 from full to empty.
    player.breathRate = std::min(player.breathRate + 0.005, 1.0);
}

void PlayerServer::Splash(Entity& player)
{
    const bool inside = player.touchLiquidID > 0;
    // Goes on only in the tick that crosses the surface, in either direction, and only at a
    // vertical speed above 2.0. The negated comparison also turns away a NaN speed.
    if ((player.oldInLiquid > 0) == inside || !(std::fabs(player.spy) > 2.0)) return;
    const int cx = player.GetCenterTileX(), cy = player.GetCenterTileY();
    if (!m_chunks->IsUnitLoaded(cx, cy)) return;
    // When leaving, touchLiquidID no longer names the liquid, so the one touched before supplies
    // the colour.
    const int32_t liquid = inside ? player.touchLiquidID : player.oldInLiquid;
    const double px = player.x + player.width / 2, py = player.y + player.height / 2;
    if (m_effects) {
        const uint32_t colour = g_liquidRegistry ? g_liquidRegistry->Get(liquid).color : 0xFFFFFFFFu;
        m_effects->Add(EffectEventKind::SPLASH, player.width, player.height, 0.0, 0.0, static_cast<int32_t>(colour), 0,
                       px, py);
    }
    // A cell whose liquid waits in the simulation's queue is still settling: no sound.
    const WorldNS::Unit* centre = m_chunks->FindUnit(cx, cy);
    if (centre && !centre->LiquidQueued()) ::PlaySoundAt(m_sounds, px, py, g_sounds.splash, false);
}

void PlayerServer::ApplyEnvironmentDamage(Entity& player)
{
    // Liquids hurt once in 16 ticks. The strike also grants invincibility, which makes
    // StrikePlayer refuse a drowning or fall strike later in the same tick.
    if (player.touchLiquidID > 0 && player.time % 16 == 0 && g_liquidRegistry) {
        const int32_t damage = g_liquidRegistry->Get(player.touchLiquidID).damage;
        if (damage > 0) {
            const bool lava = player.touchLiquidID == g_wellKnownLiquids.lava && g_wellKnownLiquids.lava > 0;
            BaseAttack attack;
            attack.attack = damage;
            if (!lava) StrikePlayer(*this, DamageSource{REASON_DROWN, {}, 0}, player, attack, HIT_SOUND_DEFAULT, true, 0.0);
            else if (!player.isLavaImmune)
                StrikePlayer(*this, DamageSource{REASON_LAVA, {}, 0}, player, attack, HIT_SOUND_DEFAULT, true, 0.0);
        }
    }
    if (player.isNoBreathing) {
        // With the breath used up, a strike of 3 comes every 32 ticks. It grants no invincibility,
        // so drowning does not shield the player from other attacks.
        if (player.breathRate <= 0.0 && player.time % 32 == 0) {
            BaseAttack attack;
            attack.attack = 3;
            StrikePlayer(*this, DamageSource{REASON_DROWN, {}, 0}, player, attack, HIT_SOUND_DEFAULT, false, 0.0);
        }
        player.breathRate = std::max(player.breathRate - 0.001, 0.0);
    }
    const bool stands = player.HasState(EntityNS::STATE_STAND);
    // Reads the count built up by earlier ticks, before this tick changes it. A count of 50 gives
    // (50 - 20) / 2 = 15 attack; 21 gives 0 and no strike. The count is cleared even when the
    // strike is refused, so one fall is charged once.
    if (player.fallCounter > 20 && (stands || player.landed)) {
        BaseAttack attack;
        attack.attack = (player.fallCounter - 20) / 2;
        if (attack.attack > 0)
            StrikePlayer(*this, DamageSource{REASON_FALL, {}, 0}, player, attack, HIT_SOUND_DEFAULT, true, 0.0);
        player.fallCounter = 0;
    }
    // Counts ticks of falling at 12.0 or faster. A slower tick without landed set starts the count
    // over, so only an unbroken fast fall adds up.
    if (!stands && player.spy >= 12.0) {
        if (player.fallCounter < std::numeric_limits<int32_t>::max()) ++player.fallCounter;
    } else if (!player.landed) {
        player.fallCounter = 0;
    }
}

// ---- damage, death, respawn ------------------------------------------------------------------------

bool StrikePlayer(PlayerServer& server, const DamageSource& source, Entity& player, const BaseAttack& attack,
                  int32_t sound, bool invincible, double angle)
{
    // The single way damage reaches a player. The pointer must be the very object registered under
    // its id, so a client copy or an unregistered player is refused. All refusals come before the
    // random draws and before any field changes.
    if (!player.IsServerSide() || server.GetPlayer(player.entityID) != &player) return false;
    if (attack.attack == 0 && attack.knockBack == 0 && attack.crit == 0) return false;
    if (player.gameMode == 1 || player.isInvincible || player.dying) return false;
    if (!std::isfinite(angle)) return false;

    const double a = std::max(attack.attack, 0);
    const int32_t crit = std::min(std::max(attack.crit, 0), 100);
    player.baseDefense.ClampNonNegative();
    const EntityNS::BaseDefense& defense = player.baseDefense;

    const double r = DrawUnit();
    // With attack 20, a draw of 0.4 and defense 10 this is 1.1 * 20 - 5 = 17. A fallDefense of 3
    // would lower a fall to 17 - 6 = 11.
    double damage = (1.0 + 0.25 * r) * a - 0.5 * defense.defense;
    switch (source.reason) {
    case REASON_FALL: damage -= 2.0 * defense.fallDefense; break;
    case REASON_BOOM: damage -= 2.0 * defense.blastDefense; break;
    case REASON_PROJECTILE:
    case REASON_NPC_PROJECTILE:
    case REASON_PLAYER_PROJECTILE: damage -= defense.projectileDefense; break;
    default: break;
    }
    // Compares a draw of 0 to 99 with the clamped chance, so 0 never gives a critical hit and 100
    // always does.
    const bool critical = static_cast<int32_t>(GameRandomDraw() % 100) < crit;

    player.isInvincible = invincible ? 1 : 0;
    if (invincible) player.invincibleTime = PlayerServer::HIT_INVINCIBLE_TICKS;

    // The floor comes before the doubling: a strike fully absorbed by defense still deals 1, or 2
    // when critical. The same holds for a strike that carries only knockback.
    damage = std::max(damage, 1.0);
    if (critical) damage *= 2.0;
    const int32_t dealt = ClampToInt32(damage);

    if (player.health <= 0 || static_cast<int64_t>(player.health) - dealt <= 0) {
        player.health = 0;
        server.KillPlayer(source, player);
    } else {
        player.health -= dealt;
        if (attack.knockBack > 0) {
            // Multiplied in 64 bits so that large values cannot overflow, then capped at 10. For a
            // standing, motionless player with no knockback defense, knockBack 4 and angle 0, u is
            // 4, vx is 4 and vy is -2, which the next step raises to a hop of -3.
            const int64_t product = (1 - static_cast<int64_t>(defense.knockBackDefense)) * attack.knockBack;
            const int64_t u = std::min<int64_t>(product, 10);
            const bool stands = player.HasState(EntityNS::STATE_STAND);
            double vx = angle > -PI / 2 && angle < PI / 2 ? player.spx + u : player.spx - u;
            double vy = player.spy - static_cast<double>(u / 2);
            if (stands && -3.0 < vy) vy = -3.0;
            // Knockback may not push a player past 10, but does not slow one who was already
            // faster: a speed of 8 plus 4 gives 10, while 14 plus 4 gives 14.
            if (std::fabs(vx) > 10.0) {
                const double sign = vx < 0 ? -1.0 : 1.0;
                vx = std::fabs(player.spx) < 10.0 ? sign * 10.0 : sign * std::fabs(player.spx);
            }
            // Only recorded here; spx and spy stay as they are and knockbackPending marks the new
            // speed as waiting.
            player.knockbackSpeedX = vx;
            player.knockbackSpeedY = vy;
            player.knockbackPending = 1;
        }
    }
    // Armour wears by the damage after defense and critical, on a killing strike too.
    if (source.reason != REASON_UNKNOWN && source.reason != REASON_SUICIDE) player.WearArmour(dealt);
    server.AddPlayerTip(player, TipNS::TIP_DAMAGE, dealt, critical);
    if (sound == HIT_SOUND_DEFAULT) server.PlayHitSoundAt(player);
    else if (sound > 0) server.PlaySoundAt(sound, player);
    return true;
}

bool PlayerServer::StrikeByIndex(const DamageSource& source, int32_t playerId, const BaseAttack& attack,
                                 bool invincible, double angle)
{
    Entity* player = ResolveLive(playerId);
    if (player == nullptr) return false;
    return StrikePlayer(*this, source, *player, attack, HIT_SOUND_DEFAULT, invincible, angle);
}

void PlayerServer::KillPlayer(const DamageSource& source, Entity& player)
{
    // The hook runs while dying is still 0, so scripts see the player before the death state is
    // entered and before the buffs are removed.
    RunHook(player, Hook::OnKilled);
    player.dying = 1;
    player.deathTimer = DEATH_TICKS;
    player.health = 0;
    player.RemoveAllBuff();
    PlayHitSoundAt(player);
    const std::string message = DeathMessage(source, player);
    if (m_sessionLinks && !message.empty()) m_sessionLinks->BroadcastChat(message);
}

void PlayerServer::Respawn(Entity& player)
{
    player.dying = 0;
    player.deathTimer = 0;
    if (player.hasSpawn) {
        TeleportToSpawn(player, player.spawnXi, player.spawnYi, false);
        // Set after the player has been moved. CheckBed has already run in this tick, so the
        // search starts with the next one.
        player.bedCheckPending = 1;
    } else {
        TeleportToWorldSpawn(player);
    }
    // A fast fall that was still being counted at death must not be charged at the spawn point.
    player.fallCounter = 0;
    // Back with full breath: one who drowned would otherwise gasp on dry land at her spawn.
    player.breathRate = 1.0;
    player.isNoBreathing = 0;
    player.isInvincible = 1;
    player.invincibleTime = RESPAWN_INVINCIBLE_TICKS;
    // The creatures that killed her at her spawn point do not wait there for her.
    if (m_npcLinks)
        m_npcLinks->SendAwayHostilesAround(player.x + player.width / 2.0, player.y + player.height / 2.0,
                                           RESPAWN_CLEAR_RADIUS);
    // Last, so scripts find the player already placed, breathing and invincible.
    RunHook(player, Hook::OnRespawn);
}

// ---- sounds ------------------------------------------------------------------------------------------

void PlayerServer::PlayHitSoundAt(const Entity& player)
{
    ::PlayHitSoundAt(m_sounds, player.x + player.width / 2, player.y + player.height / 2);
}

void PlayerServer::PlaySoundAt(int32_t soundId, const Entity& player)
{
    ::PlaySoundAt(m_sounds, player.x + player.width / 2, player.y + player.height / 2, soundId, true);
}

void PlayerServer::PlayLocalSound(const Entity& player) { PlaySoundAt(g_sounds.weapon, player); }

// ---- stats -----------------------------------------------------------------------------------------

void PlayerServer::AddExperience(Entity& player, int32_t amount)
{
    // Kept from before the gain. Several levels gained at once give a single level tip, showing
    // the level reached.
    const int32_t level = player.expLevel;
    player.InsideAddExp(amount);
    PlayOrbSoundAt(m_sounds, player.x + player.width / 2, player.y + player.height / 2);
    AddPlayerTip(player, TipNS::TIP_EXPERIENCE, amount, false);
    if (player.expLevel > level) AddPlayerTip(player, TipNS::TIP_LEVEL, player.expLevel, false);
}

void PlayerServer::AddPlayerTip(const Entity& player, int32_t kind, int32_t value, bool critical)
{
    if (m_tips == nullptr) return;
    // Scatters the number by up to 3 pixels sideways and up to 8 upwards, so tips in quick
    // succession do not cover each other. The draws come after the null test: without a tip sender
    // the game's generator does not advance.
    const double r1 = DrawUnit(), r2 = DrawUnit();
    m_tips->AddNumber(kind, value, critical, player.x + player.width / 2 + r1 * 6 - 3, player.y - r2 * 8);
}

bool PlayerServer::HealWithTip(Entity& player, int32_t amount, bool tip)
{
    if (!player.Heal(amount)) return false;
    if (tip && m_tips != nullptr) m_tips->AddNumber(TipNS::TIP_HEAL, amount, false, player.x + player.width / 2, player.y);
    return true;
}

bool PlayerServer::AddMagicWithTip(Entity& player, int32_t amount, bool tip)
{
    if (!player.AddMagic(amount)) return false;
    if (tip && m_tips != nullptr) m_tips->AddNumber(TipNS::TIP_MANA, amount, false, player.x + player.width / 2, player.y);
    return true;
}

// ---- teleports -------------------------------------------------------------------------------------

bool PlayerServer::Teleport(Entity& player, double x, double y, bool portalSound)
{
    // Rejects the target before anything changes, so a false return leaves position and flags as
    // they were.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > MAX_COORDINATE || std::fabs(y) > MAX_COORDINATE)
        return false;
    // The dead wait where they fell: their client takes any placement for the respawn and would
    // play on while the server holds them dead. The respawn clears dying before it places.
    if (player.dying) return false;
    // Played here at the old position and again below, once x and y have changed, so both ends of
    // the portal are heard.
    if (portalSound) PlayPortalSoundAt(m_sounds, player.x + player.width / 2, player.y + player.height / 2);
    player.teleported = 1;
    player.awaitingArrival = 1;
    player.x = x;
    player.y = y;
    if (portalSound) PlayPortalSoundAt(m_sounds, player.x + player.width / 2, player.y + player.height / 2);
    if (m_sessionLinks) m_sessionLinks->PlayerTeleported(player);
    return true;
}

bool PlayerServer::TeleportToSpawn(Entity& player, int32_t ux, int32_t uy, bool portalSound)
{
    // Tiles to pixels: tile 100 becomes 1600.0. Multiplying as double keeps large tile numbers
    // from overflowing, and Teleport then refuses those beyond its limit.
    return Teleport(player, ux * 16.0, uy * 16.0, portalSound);
}

bool PlayerServer::TeleportToWorldSpawn(Entity& player)
{
    int ux = WORLD_SPAWN_X, uy = WORLD_SPAWN_Y;
    // Without a map the fixed world spawn tile is used unchanged.
    if (m_map) m_map->FindDrySpawnPosition(ux, uy);
    return TeleportToSpawn(player, ux, uy, false);
}

bool PlayerServer::GoHome(Entity& player, bool checkBed)
{
    if (!player.hasSpawn) return false;
    TeleportToSpawn(player, player.spawnXi, player.spawnYi, false);
    if (checkBed) player.bedCheckPending = 1;
    return true;
}

// ---- items -----------------------------------------------------------------------------------------

int32_t PlayerServer::AddBackpack(Entity& player, int32_t itemId, int32_t count)
{
    if (itemId < 1 || count < 1 || g_itemRegistry == nullptr) return 0;
    const auto found = g_itemRegistry->items.find(itemId);
    if (found == g_itemRegistry->items.end() || !found->second) return 0;
    const Item* item = found->second.get();
    const int32_t most = std::max(item->maxStackSize, 1);
    // One full stack at most a call.
    std::shared_ptr<ItemStack> stack = ItemStack::Create(item, 1);
    // A request for 250 of an item that stacks to 99 makes one stack of 99. Callers wanting more
    // must call again, and the returned count tells them how many were placed.
    stack->SetStackSize(std::min(count, most));
    return AddStackToBackpack(player, stack);
}

int32_t PlayerServer::AddStackToBackpack(Entity& player, const std::shared_ptr<ItemStack>& stack)
{
    if (!stack || stack->GetStackSize() < 1) return 0;
    // The stack travels through a cell of its own, so the backpack's cells take it by the rules
    // every move follows (merging first, then the first empty cell) and nothing is made or lost.
    std::shared_ptr<Slot> carrier = Slot::Create();
    carrier->SetStackDirect(stack);
    const int32_t placed = CellRef::QuickMoveTo(CellRef(carrier), CellsOf(*player.backpackInventory));
    // What did not fit is dropped in front of the player and is not part of the result: of 30
    // items with room for 20, the call returns 20 and drops 10.
    if (!carrier->IsEmpty()) DropOverflow(player, carrier->GetStack());
    carrier->SetStackDirect(nullptr);
    return placed;
}

void PlayerServer::DropOverflow(Entity& player, const std::shared_ptr<ItemStack>& stack)
{
    if (m_links == nullptr || !stack || stack->GetStackSize() < 1) return;
    const double speedX = player.HasState(EntityNS::STATE_DIR) ? OVERFLOW_SPEED_X : -OVERFLOW_SPEED_X;
    m_links->CreateDrop(ItemStackPtr(stack), player.x, player.y, speedX, 0.0, OVERFLOW_PICKUP_DELAY);
}

bool PlayerServer::DropItem(Entity& player, const std::shared_ptr<ItemStack>& stack, bool single)
{
    if (!player.IsServerSide() || m_links == nullptr || !stack || stack->GetStackSize() < 1) return false;
    std::shared_ptr<ItemStack> thrown = stack->SplitStack(single ? 1 : stack->GetStackSize());
    if (!thrown || thrown->GetStackSize() < 1) return false;
    // An emptied stack may still sit in a cell, and the caller passed only the stack, so the cell
    // is found by comparing pointers across the player's five inventories. The search does not
    // stop at the first match, so every cell sharing the stack is cleared.
    if (stack->GetStackSize() < 1) {
        for (const auto* inventory : {&player.mouseInventory, &player.backpackInventory, &player.equipmentInventory,
                                      &player.enderInventory, &player.trashInventory}) {
            for (int i = 0; i < (*inventory)->GetSlotCount(); ++i) {
                Slot* slot = (*inventory)->GetSlotRaw(i);
                if (slot && slot->GetStackRaw() == stack.get()) slot->ClearStack();
            }
        }
    }
    const double speedX = player.HasState(EntityNS::STATE_DIR) ? OVERFLOW_SPEED_X : -OVERFLOW_SPEED_X;
    m_links->CreateDrop(ItemStackPtr(thrown), player.x + player.width / 2, player.y + player.height / 2 - 6.0, speedX,
                        0.0, OVERFLOW_PICKUP_DELAY);
    return true;
}

int32_t QuickMoveToInventory(Entity& player, CellRef cell)
{
    if (cell.IsEmpty()) return 0;
    // Fills the part of the backpack behind the hot bar first and uses the hot bar only for what
    // is left, so quick moves take its cells last.
    int32_t moved = CellRef::QuickMoveTo(cell, CellsOf(*player.backpackInventory, Inventories::HOT_BAR_SLOTS,
                                                       Inventories::BACKPACK_SLOTS - Inventories::HOT_BAR_SLOTS));
    if (!cell.IsEmpty())
        moved += CellRef::QuickMoveTo(cell, CellsOf(*player.backpackInventory, 0, Inventories::HOT_BAR_SLOTS));
    return moved;
}

} // namespace PlayerNS

namespace PlayerNS {

bool PlayerServer::EatCakePiece(Entity& player)
{
    // A full player eats nothing, and the false return lets the caller leave the cake as it is.
    if (player.hunger >= 100) return false;
    if (g_itemRegistry && g_wellKnownItems.cakePiece > 0) {
        const auto found = g_itemRegistry->items.find(g_wellKnownItems.cakePiece);
        if (found != g_itemRegistry->items.end() && found->second) {
            const Item& piece = *found->second;
            // A piece with a negative food or saturation value feeds nothing, yet the sound is
            // still played and the result is still true.
            if (piece.food >= 0 && piece.foodSaturation >= 0) player.AddFood(piece.food, piece.foodSaturation);
        }
    }
    if (m_sounds) m_sounds->AddFromGroup(g_soundGroups.eat, player.GetCenterTileX(), player.GetCenterTileY());
    return true;
}

} // namespace PlayerNS
