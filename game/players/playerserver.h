#pragma once
// PlayerNS::PlayerServer: the server's player manager. It owns the authoritative life of every
// joined player: the per-tick rules (liquid contact, breath and drowning, liquid damage, falling,
// invincibility, death and respawn), the pick-ups on contact, the damage formula every hit goes
// through, experience, healing, mana, food, game modes, teleports and the items it gives.
//
// Its players are moved by their clients (server-bound motion), so Update sweeps nothing: it is
// the contact pass. The systems above the players (drops, sessions) are reached through
// WorldLinks and SessionLinks; the world through SetWorld. Each is optional: without it the rule
// that needs it is skipped (plain tests).
//
// The block-contact step runs the blocks' scripts over the world map; the bed check looks for a
// block of the "BED" sub-group there. NPCs come in through NpcLinks, experience orbs through
// OrbLinks, thrown items through the ThrowMaker; the floating tips of damage, experience, levels,
// healing and mana go to the tip sender (each tip's place takes two draws of the game's generator,
// only while a tip sender is installed).
//
// Values from scripts and packets are checked: a strike, heal or teleport with a value that is not
// finite is refused, and a sum that would leave 32 bits is refused rather than wrapped.
//
// Main thread only, inside the server tick. Random draws use the game's generator in the order
// of the rules below.
#include <cstdint>

#include "entities/uniqueentity.h"
#include "items/item.h"
#include "players/liquidcontact.h"
#include "players/player.h"
#include "players/playernpclinks.h"
#include "players/playerorblinks.h"
#include "players/playersessionlinks.h"
#include "players/playerworldlinks.h"

class EffectBroadcaster;
class SoundSender;
namespace TipNS {
class TipSender;
}
namespace WorldNS {
class ChunkManager;
class WorldMap;
} // namespace WorldNS
class CellRef;

namespace PlayerNS {

// Why a player was hurt (the scripts' DeathReason values and the program's own).
enum DeathReason : int32_t {
    REASON_UNKNOWN = 0,
    REASON_SUICIDE = 1,
    REASON_FALL = 3,
    REASON_DROWN = 4,
    REASON_BOOM = 5,
    REASON_BURN = 6,
    REASON_LAVA = 7,
    REASON_STARVE = 8,
    REASON_BUFF = 9,
    REASON_POISON = 10,
    REASON_PROJECTILE = 11,
    REASON_NPC_PROJECTILE = 12,
    REASON_PLAYER_PROJECTILE = 13,
    REASON_NPC_ITEM = 14,
    REASON_PLAYER_ITEM = 15,
    REASON_NPC = 16,
    REASON_PLAYER = 17,
};

struct DamageSource {
    int32_t reason = REASON_UNKNOWN;
    // The entity that caused it (reasons 12 to 17), else {0, 0}.
    UNIQUE_ENTITY source;
    // A projectile id (11 to 13) or an item id (14, 15), else 0.
    int32_t extra = 0;
};

// sound: -1 the default hurt sound, 0 none, else a sound id.
constexpr int32_t HIT_SOUND_DEFAULT = -1;

// Where thrown items become projectiles; the server's projectile manager implements it.
class ThrowMaker {
public:
    virtual ~ThrowMaker() = default;
    // A projectile of the type with its centre at (centreX, centreY), owned by the thrower (it
    // never hits its thrower, and a kill is the thrower's), hitting NPCs and players, with its
    // target time (how long a returning one flies out); false when none was made (a type the
    // loaded game lacks, a position or speed without a value).
    virtual bool MakeThrow(int32_t typeId, const BaseAttack& attack, const Entity& thrower, int32_t targetTime,
                           double centreX, double centreY, double speedX, double speedY) = 0;
};

class PlayerServer : public Player {
public:
    // The world spawn a player without a spawn point respawns at (units), before the world moves
    // it to a free place.
    static constexpr int32_t WORLD_SPAWN_X = 512;
    static constexpr int32_t WORLD_SPAWN_Y = 360;
    // Ticks a dead player waits, and the invincibility after a respawn.
    static constexpr int32_t DEATH_TICKS = Entity::DEATH_WAIT_TICKS;
    static constexpr int32_t RESPAWN_INVINCIBLE_TICKS = 200;
    // Hostile NPCs within this many pixels of a respawned player's centre are sent away (bosses
    // stay): a little more than half a view's width around her.
    static constexpr double RESPAWN_CLEAR_RADIUS = 640.0;
    // The invincibility a hit with the flag gives.
    static constexpr int32_t HIT_INVINCIBLE_TICKS = 40;
    // The pick-up delay and speed of what AddBackpack cannot place.
    static constexpr int32_t OVERFLOW_PICKUP_DELAY = 100;
    static constexpr double OVERFLOW_SPEED_X = 4.0;

    explicit PlayerServer(EntityNS::Collider* collider = nullptr);

    // ---- the systems it reaches (null uninstalls; each outlives its installation) ------------
    void SetWorld(WorldNS::ChunkManager* chunks, WorldNS::WorldMap* map)
    {
        m_chunks = chunks;
        m_map = map;
    }
    void SetEffects(SoundSender* sounds, EffectBroadcaster* effects)
    {
        m_sounds = sounds;
        m_effects = effects;
    }
    SoundSender* Sounds() const { return m_sounds; }
    void SetWorldLinks(WorldLinks* links) { m_links = links; }
    WorldLinks* GetWorldLinks() const { return m_links; }
    void SetSessionLinks(SessionLinks* links) { m_sessionLinks = links; }
    void SetOrbLinks(OrbLinks* links) { m_orbLinks = links; }
    void SetTips(TipNS::TipSender* tips) { m_tips = tips; }
    TipNS::TipSender* Tips() const { return m_tips; }
    SessionLinks* GetSessionLinks() const { return m_sessionLinks; }
    void SetNpcLinks(NpcLinks* links) { m_npcLinks = links; }
    NpcLinks* GetNpcLinks() const { return m_npcLinks; }
    // None: nothing is thrown.
    void SetThrowMaker(ThrowMaker* throws) { m_throws = throws; }

    // ---- the manager's slots -------------------------------------------------------------------
    // The contact pass: every player that is not dying takes the orbs it touches, then every one
    // picks up the drops it touches.
    void Update() override;
    // The server tick of one player: liquid contact and breath, the per-tick values reset, the
    // bed check, the buffs, the block contacts, liquid damage, drowning and fall damage (not while
    // dying), invincibility and throwable countdowns, the death timer and respawn, the previous
    // speeds, the tick count and the tick scripts.
    void TickPlayer(Entity& entity) override;
    // The units of the column under the player's head the bed check looks at.
    static constexpr int32_t BED_CHECK_ROWS = 4;
    // After a respawn at the personal spawn (or a GoHome), once the 1 x 4 units from two above
    // the player's centre unit down are loaded: when none of their fronts is a bed, the personal
    // spawn is forgotten and the player told (LANG_NO_BED). Waits while they are not loaded.
    void CheckBed(Entity& player);

    // The advancement events the player's state shows, once a tick while such advancements wait:
    // items held, armour worn, the mana limit raised, a nether biome entered.
    void CheckAdvancementEvents(Entity& player);

    // ---- damage, death, respawn -----------------------------------------------------------------
    // A player of this manager by id (live, not removed), or null.
    Entity* ResolveLive(int32_t id) const;
    // The hit of a player resolved by id; false when none resolves.
    bool StrikeByIndex(const DamageSource& source, int32_t playerId, const BaseAttack& attack, bool invincible,
                       double angle);
    // Death: the "OnKilled" hooks, dying for DEATH_TICKS with no health, the hurt sound, the
    // death message to every session.
    void KillPlayer(const DamageSource& source, Entity& player);
    // Back to life: at the personal spawn (bed check pending) or the world spawn moved to a free
    // place, invincible for a while, then the "OnRespawn" hooks (the scripts restore health).
    void Respawn(Entity& player);
    // The death message's text for the reason (one of the reason's texts picked by the game's
    // generator when it has several), the victim's name filled in.
    std::string DeathMessage(const DamageSource& source, const Entity& victim);
    // The player's scripts hear that it killed the NPC ("OnKillNpc"); nothing for an id that
    // names no live player.
    void RunKillNpcHooks(int32_t playerId, NpcNS::Entity& npc);

    // ---- stats ----------------------------------------------------------------------------------
    // InsideAddExp and the "orb" sound at the player's centre; an experience tip, and a level tip
    // when the level rose.
    void AddExperience(Entity& player, int32_t amount);
    // A floating tip of the kind (TipNS::TipKind) over the player: x + width / 2 + 6r - 3,
    // y - 8r' with two draws r, r' in [0, 1). Nothing without a tip sender.
    void AddPlayerTip(const Entity& player, int32_t kind, int32_t value, bool critical);
    // Heal and AddMagic: the tips they show come with number tips.
    bool HealWithTip(Entity& player, int32_t amount, bool tip);
    bool AddMagicWithTip(Entity& player, int32_t amount, bool tip);

    // ---- teleports ------------------------------------------------------------------------------
    // Moves the player's box to (x, y) (pixels, top-left), marks it teleported (the sync tells its
    // client), plays the "portal" group at the old and the new centre when asked and has its
    // session's view follow. Non-finite or out-of-world positions are refused (false), and so is
    // any teleport of a dying player (the respawn places her).
    bool Teleport(Entity& player, double x, double y, bool portalSound);
    // Teleport to the unit's top-left pixel.
    bool TeleportToSpawn(Entity& player, int32_t ux, int32_t uy, bool portalSound);
    // The world spawn moved by the world to a free place.
    bool TeleportToWorldSpawn(Entity& player);
    // To the personal spawn when the player has one: true; else false and nothing moves. With
    // checkBed the bed check is then pending (a bed's spawn is forgotten when the bed is gone); a
    // home made by a command has no bed, and the check would forget it on the first visit.
    bool GoHome(Entity& player, bool checkBed = true);

    // ---- items ----------------------------------------------------------------------------------
    // A bite of a cake block: refused (false) when the player's hunger is 100 or more; else the
    // food and saturation of the "cake_piece" item (when both are not negative) and an "eat" sound
    // at the player's centre unit.
    bool EatCakePiece(Entity& player);
    // Server-bound 26: the player eats (drinks) one item of its held hot-bar cell. Refused (false,
    // the cell resent as it is) when the cell is not the one held, while the player is dying or
    // its last eating's cool-down runs, or when eating it would do nothing (CanEatHeldItem).
    // Otherwise the item heals (a negative value hurts, reason BUFF), gives mana, max mana, its
    // buffs and food; milk clears every buff but health_cold; one item is taken, the item it
    // leaves behind (a bowl, a bottle) goes to the backpack, and the use sound plays.
    bool ConsumeHeldItem(Entity& player, int32_t slot);
    // Ticks between two items eaten.
    static constexpr int32_t EAT_COOLDOWN_TICKS = 20;
    // Server-bound 25: the player throws its held hot-bar cell's item along angle (radians). A
    // throwable item is "dropable" and names a projectile ("projectileId"). Refused (false, the
    // cell resent as it is) for a cell outside the hot bar or not the one held, an angle that is
    // no number, a dying or respawning player, an item that is not throwable, while the last
    // throw's cool-down runs (the item's coldTime, at least THROW_COOLDOWN_TICKS), and for an item
    // that comes back ("attachThrowable", a boomerang) while one is out. Otherwise its projectile
    // leaves the player's centre at the item's speed with its damage, knock-back and crit, owned
    // by the player; a thrown item is used up, one that comes back stays (flying out for its
    // coldTime) and locks further throws for its coldTime x 16 ticks or until it returns.
    bool ThrowHeldItem(Entity& player, int32_t slot, double angle);
    // The least number of ticks between two throws.
    static constexpr int32_t THROW_COOLDOWN_TICKS = 10;
    // Gives up to one full stack (min(count, the item's maximum)) of the item into the backpack's
    // 50 cells: first onto stacks of the item with room, in cell order, then into the first empty
    // cell; what finds no cell becomes a drop at the player's corner thrown to its facing. Nothing
    // for an id that names no item or a count below 1. Returns the items placed into cells.
    int32_t AddBackpack(Entity& player, int32_t itemId, int32_t count);
    // The same for a stack of its own (what a script hands over): the whole stack, a drop for the
    // rest. The stack is taken.
    int32_t AddStackToBackpack(Entity& player, const std::shared_ptr<ItemStack>& stack);
    // Throws the stack's items (one with single) as a drop from 6 pixels above the player's centre
    // toward its facing, picked up again after OVERFLOW_PICKUP_DELAY ticks. The items leave the
    // stack (a new stack flies), so a stack that stays in a cell never exists twice; a cell of the
    // player left with none is emptied. False (nothing moves) for a client player, an empty stack
    // or when no drop can be made.
    bool DropItem(Entity& player, const std::shared_ptr<ItemStack>& stack, bool single);

    // ---- sounds at the player's centre -----------------------------------------------------------
    // A random sound of the "hit" group.
    void PlayHitSoundAt(const Entity& player);
    // The sound (above 0) for the sessions that see the player.
    void PlaySoundAt(int32_t soundId, const Entity& player);
    // The "weapon" sound for the sessions that see the player.
    void PlayLocalSound(const Entity& player) override;

private:
    void UpdateLiquidAndBreath(Entity& player);
    // The buffs' count-down (recorded for the sync), then water breathing and fire defence.
    void ApplyBuffs(Entity& player);
    void Splash(Entity& player);
    void ApplyEnvironmentDamage(Entity& player);
    void PlayHitSound(const Entity& player);
    void DropOverflow(Entity& player, const std::shared_ptr<ItemStack>& stack);

    WorldNS::ChunkManager* m_chunks = nullptr;
    WorldNS::WorldMap* m_map = nullptr;
    SoundSender* m_sounds = nullptr;
    EffectBroadcaster* m_effects = nullptr;
    WorldLinks* m_links = nullptr;
    SessionLinks* m_sessionLinks = nullptr;
    NpcLinks* m_npcLinks = nullptr;
    OrbLinks* m_orbLinks = nullptr;
    TipNS::TipSender* m_tips = nullptr;
    ThrowMaker* m_throws = nullptr;
};

// The hosted world's player server while it runs, else null (the scripts' way to it). The server
// world installs it.
extern PlayerServer* g_playerServer;

// The damage formula (Algorithms of the player server): ignored (false) off the server's manager,
// for an attack of all zeros, a creative, invincible or dying player, a non-finite angle. Else the
// defence values clamped at 0, the damage drawn, the hit applied (death when the health runs out,
// else the knock-back the sync sends), the armour worn (not for reasons 0 and 1) and the sound.
bool StrikePlayer(PlayerServer& server, const DamageSource& source, Entity& player, const BaseAttack& attack,
                  int32_t sound, bool invincible, double angle);

// Moves a cell's items into the player: the 40 backpack cells first, then the 10 hot-bar cells.
// Items moved.
int32_t QuickMoveToInventory(Entity& player, CellRef cell);

} // namespace PlayerNS
