#pragma once
// ToolNS::Check: one item use per player and tick, and the weapon box tests behind it. A held
// weapon is an oriented box in world pixels; a use tests it against the blocks of the map (the
// weapon stops at solid blocks and, where its AI says so, cuts the blocks weapons destroy) and
// against the players under it (struck unless the world has no PvP). Each side has one checker:
// the client's only answers questions (solid touches, who is under a box), the server's
// (CheckServer) also destroys blocks, strikes players, plays sounds and wears the weapon.
//
// The box of a player's use: the held item's entity size (32 x 32 when the item gives none),
// turned to the player's aim and reaching out from the player's centre. The server never poses
// its players' figures, so the box comes from what both sides know of the player -- its box,
// its aim and the held stack -- and the two sides test the same box.
//
// A use of a shootable item is a shooting use: after the swing's tests it looks for ammunition
// in the backpack, checks mana and the blocks at the weapon, and on the server shoots through the
// projectile maker, spends ammunition and mana, plays the use sound and wears the weapon
// (toolshoot.cpp). The shot leaves from the far end of the use box along the aim. NPCs use the
// items of their tool slots the same way (toolnpcuse.cpp): their box reaches from their centre
// along their watch angle, as the server poses no NPC figure either. Main thread only; the collider and the locator result list are the side's scratch
// objects, refilled by every query.
#include <cstdint>
#include <memory>
#include <vector>

#include "entities/uniqueentity.h"
#include "items/item.h"
#include "world/locator.h"

class BlockDataTable;
namespace EntityNS {
class EntityCollider;
}
class ItemStack;
class Slot;
class SoundSender;
struct ItemAIData;
namespace NpcNS {
class NpcServer;
struct Entity;
} // namespace NpcNS
namespace PlayerNS {
class Entity;
class Player;
class PlayerServer;
} // namespace PlayerNS
namespace WorldNS {
class ChunkManager;
class Data;
} // namespace WorldNS
namespace BlockNS {
class ActionServer;
}

namespace ToolNS {

// Where shots become projectiles; the projectile manager implements it.
class ProjectileMaker {
public:
    virtual ~ProjectileMaker() = default;
    // A player's shot of the projectile type from (x, y) with the speed; false when no projectile
    // was made (a type the loaded game lacks, a position or speed without a value).
    virtual bool MakePlayerShot(int32_t typeId, const BaseAttack& attack, int32_t ownerId, uint32_t ownerUniqueID,
                                double x, double y, double speedX, double speedY) = 0;
    // An NPC's shot: it hits players, never NPCs, and is owned by the NPC {2, entityID,
    // uniqueID}; false as for MakePlayerShot.
    virtual bool MakeNpcShot(int32_t typeId, const BaseAttack& attack, int32_t ownerId, uint32_t ownerUniqueID,
                             double x, double y, double speedX, double speedY) = 0;
    // A projectile owned by no entity (a lit TNT block, a shooter block's shot), hitting players
    // and NPCs, with its lifetime in ticks; false as for MakePlayerShot.
    virtual bool MakeLoose(int32_t typeId, const BaseAttack& attack, int32_t lifetime, double x, double y,
                           double speedX, double speedY) = 0;
    // Whether the type may leave from inside solid blocks ("througthBlock").
    virtual bool ShootsThroughBlocks(int32_t typeId) const = 0;
    // The larger of the type's width and height in pixels; 0 for a type the loaded game lacks.
    virtual int32_t LargerSide(int32_t typeId) const = 0;
};

// A weapon box: centre in world pixels, size in pixels, angle in radians.
struct ObbDouble {
    double centreX = 0.0, centreY = 0.0;
    uint32_t width = 0, height = 0;
    float angle = 0.0f;
};

// One use, as MakeUseContext fills it.
struct UseContext {
    int32_t slotIndex = 0;
    double centreX = 0.0, centreY = 0.0;
    // Where a shot leaves: the far end of the box along its angle.
    double fireX = 0.0, fireY = 0.0;
    double facingBoxAngle = 0.0;
    double boxAngle = 0.0;
    double aimAngle = 0.0;
    int32_t aiId = 0;
    int32_t boxWidth = 0, boxHeight = 0;
    int32_t useState = 0;
    int32_t userKind = 0; // 1 player
    int32_t userIndex = 0, userGeneration = 0;
    uint8_t isPlayerUse = 0;
    uint8_t allowPlayerHits = 0;
    uint8_t facingRight = 0;
    uint8_t touchesSolid = 0; // set by the map test
};

constexpr int32_t USER_PLAYER = 1;
constexpr int32_t USER_NPC = 2;
// Box size of a held item whose data gives none (the held-item bone's).
constexpr int32_t DEFAULT_BOX_SIZE = 32;
constexpr double PI = 3.1415926535898;
// The item and tool types the shooting use reads.
constexpr int32_t ITEM_TYPE_AMMUNITION = 5;
constexpr int32_t TOOL_TYPE_SWORD = 3;
// The most projectiles one shooting use makes, whatever the weapon's shootTimes says.
constexpr int32_t MAX_SHOT_PROJECTILES = 64;

class Check {
public:
    // The side's world: its players (walked and searched in locator grid 3), chunks, collider,
    // world data (noPvp) and block table. None is owned; all must outlive the checker. Without a
    // collider the checker sweeps through one of its own over the chunks and blocks.
    struct World {
        PlayerNS::Player* players = nullptr;
        WorldNS::ChunkManager* chunks = nullptr;
        EntityNS::EntityCollider* collider = nullptr;
        const WorldNS::Data* worldData = nullptr;
        const BlockDataTable* blocks = nullptr;
    };

    Check(const World& world, bool isServer);
    virtual ~Check();
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;

    bool IsServer() const { return m_isServer; }

    // Once per tick, after the players' tick: every live player whose use-item flag is set has
    // it cleared and runs UsePlayerItem; every player's weapon cool-down counts down.
    void UpdatePlayers();
    // One use of the player's held cell: the map test (cutting fragile blocks where the AI says
    // so, never in adventure mode) and the player hits.
    void UsePlayerItem(PlayerNS::Entity& player);
    // The player's use of the held stack, or false when the cell is empty or its item has no AI.
    bool MakePlayerUseContext(const PlayerNS::Entity& player, UseContext& ctx) const;

    // ---- weapon collision ---------------------------------------------------------------------
    // The use's box against the map: may set ctx.touchesSolid.
    void CollideUseBoxWithMap(UseContext& ctx, bool destroy);
    // The use's hits on the players under its box.
    void HitWithUseBox(UseContext& ctx, Slot& slot, PlayerNS::Entity* user);
    // The scripts' map test: whether a solid block is under the box, and whether one was cut.
    void WeaponCollideWithMap(const ObbDouble& box, bool destroy, bool& hitSolid, bool& destroyed);
    // The scripts' hit query over the players: the first live player under the box that is not
    // dead and not lastHit; the stack's item script may change the attack or refuse (false).
    // hit is {0, 0} when no player is found.
    bool WeaponCollide(const std::shared_ptr<ItemStack>& stack, const ObbDouble& box, const BaseAttack& attack,
                       const UNIQUE_ENTITY& lastHit, BaseAttack& outAttack, UNIQUE_ENTITY& hit);

    // The box a player's use tests, from its centre, aim and held item.
    static ObbDouble PlayerUseBox(const PlayerNS::Entity& player, const Item& item);
    // The box of an item's use by a body centred at (centreX, centreY): the item's size (or the
    // default), reaching out along the angle (0 when not finite).
    static ObbDouble UseBoxAlong(double centreX, double centreY, double angle, const Item& item);
    // The parts of a use that follow from its box, its slot, its user's facing and the stack's
    // item: centre, fire point at the box's far end, size, angles and the item's AI.
    static void FillUseFromBox(const ObbDouble& box, int32_t slotIndex, bool facingRight, const ItemStack& stack,
                               UseContext& ctx);

    // ---- shooting (toolshoot.cpp) ---------------------------------------------------------------
    // The backpack cell of the ammunition a weapon takes: the first cell (from 0) of an
    // ammunition item of the weapon's kind, of the weapon's level when it has one (else a cell of
    // level 0), any level for a weapon of level 0 or less. -1 when there is none.
    static int32_t FindAmmunition(const PlayerNS::Entity& player, const Item& weapon);
    // The shooting steps of a use with use state 1, after the swing's tests.
    void ShootWithUse(PlayerNS::Entity& player, UseContext& ctx, Slot& slot, const ItemAIData& ai);

    // ---- NPC uses (toolnpcuse.cpp) ----------------------------------------------------------------
    // One use of the NPC's chosen tool slot: the map test (cutting fragile blocks where the AI
    // says so), the hits on the players under the box (cause: an NPC's item) and, on the server,
    // the shot of the item's own projectile (no ammunition, no mana) and its use sound. Nothing
    // without an item with an AI in the chosen slot.
    void UseNpcItem(NpcNS::Entity& npc);
    // The NPC's use of its chosen slot, or false when the slot is outside its slots, empty, or its
    // item has no AI.
    bool MakeNpcUseContext(const NpcNS::Entity& npc, UseContext& ctx) const;
    // The box an NPC's use tests, from its centre and watch angle and the item's size.
    static ObbDouble NpcUseBox(const NpcNS::Entity& npc, const Item& item);

protected:
    // The server's effects; the client's instance does nothing.
    virtual void HitPlayer(const UseContext&, PlayerNS::Entity&, double /*direction*/, const BaseAttack&,
                           int32_t /*itemId*/)
    {
    }
    // The use's hits on the NPCs under its box (weapons whose AI hits NPCs); the client's
    // instance does nothing.
    virtual void HitNpcs(const UseContext&, Slot&, PlayerNS::Entity&, const ObbDouble& /*box*/, double /*direction*/,
                         const BaseAttack&)
    {
    }
    virtual void DestroyFragileBlock(int /*x*/, int /*y*/) {}
    virtual void PlaySound(int32_t /*id*/, double /*x*/, double /*y*/, bool /*isGroup*/) {}
    // The slot's weapon wears by amount; the server's instance breaks it at 0.
    virtual void WearSlot(PlayerNS::Entity&, Slot&, double /*amount*/) {}
    // The same for an NPC's weapon.
    virtual void WearNpcSlot(NpcNS::Entity&, Slot&, double /*amount*/) {}
    // The server's shot: shootTimes projectiles, each turned by a draw within the deviation. False
    // when nothing was shot (the client's instance, an empty slot, shootTimes below 1, no maker),
    // and then nothing is spent.
    virtual bool ShootFromPlayer(PlayerNS::Entity&, Slot&, const ObbDouble& /*box*/, int32_t /*ammoId*/,
                                 int32_t /*projectileId*/, double /*fireX*/, double /*fireY*/, double /*speed*/,
                                 double /*aimAngle*/, const BaseAttack&)
    {
        return false;
    }
    // The server's NPC shot: as ShootFromPlayer, the projectiles owned by the NPC and hitting
    // players only.
    virtual bool ShootFromNpc(NpcNS::Entity&, Slot&, const ObbDouble& /*box*/, int32_t /*ammoId*/,
                              int32_t /*projectileId*/, double /*fireX*/, double /*fireY*/, double /*speed*/,
                              double /*aimAngle*/, const BaseAttack&)
    {
        return false;
    }
    // An NPC's swing on a player under its box; the client's instance does nothing.
    virtual void HitPlayerFromNpc(const UseContext&, PlayerNS::Entity&, double /*direction*/, const BaseAttack&,
                                  int32_t /*itemId*/)
    {
    }
    // Whether a projectile type may leave from inside blocks (false without a maker).
    virtual bool ShootsThroughBlocks(int32_t) const { return false; }

    // The units the collider's rotated sweep touched for the box shrunk by 6 pixels (at least 4).
    bool SweepBox(double centreX, double centreY, int32_t width, int32_t height, double angle);
    const std::vector<WorldNS::LocatorHandle>& SearchPlayers(const ObbDouble& box);

    World m_world;
    bool m_isServer;
    std::unique_ptr<EntityNS::EntityCollider> m_ownCollider;
    std::vector<WorldNS::LocatorHandle> m_results;
};

// The server's checker: blocks cut through the block actions, players struck through the player
// server, sounds queued for the sessions that hear them, weapons worn in the player's cells.
class CheckServer final : public Check {
public:
    struct Services {
        BlockNS::ActionServer* actions = nullptr;
        SoundSender* sounds = nullptr;
        // Strikes players (the damage formula, death, knock-back); none strikes nobody.
        PlayerNS::PlayerServer* players = nullptr;
        // Strikes NPCs (damage, death, drops); none strikes none.
        NpcNS::NpcServer* npcs = nullptr;
        // Makes the projectiles of shots; none shoots nothing.
        ProjectileMaker* projectiles = nullptr;
    };

    CheckServer(const World& world, const Services& services);

protected:
    void HitPlayer(const UseContext& ctx, PlayerNS::Entity& target, double direction, const BaseAttack& attack,
                   int32_t itemId) override;
    void HitNpcs(const UseContext& ctx, Slot& slot, PlayerNS::Entity& user, const ObbDouble& box, double direction,
                 const BaseAttack& attack) override;
    void DestroyFragileBlock(int x, int y) override;
    void PlaySound(int32_t id, double x, double y, bool isGroup) override;
    void WearSlot(PlayerNS::Entity& player, Slot& slot, double amount) override;
    void WearNpcSlot(NpcNS::Entity& npc, Slot& slot, double amount) override;
    bool ShootFromPlayer(PlayerNS::Entity& player, Slot& slot, const ObbDouble& box, int32_t ammoId,
                         int32_t projectileId, double fireX, double fireY, double speed, double aimAngle,
                         const BaseAttack& attack) override;
    bool ShootFromNpc(NpcNS::Entity& npc, Slot& slot, const ObbDouble& box, int32_t ammoId, int32_t projectileId,
                      double fireX, double fireY, double speed, double aimAngle, const BaseAttack& attack) override;
    void HitPlayerFromNpc(const UseContext& ctx, PlayerNS::Entity& target, double direction, const BaseAttack& attack,
                          int32_t itemId) override;
    bool ShootsThroughBlocks(int32_t typeId) const override;

private:
    Services m_services;
};

// The client's own player asks for a use of its held item (a swing): when its weapon has cooled
// down and the held cell holds an item with an AI, the use-item flag is set and the tool use
// (the item's id) goes to the server with the player's next send. True when asked.
bool RequestLocalUse(PlayerNS::Entity& player);

// Wear of the weapon or tool in a player's cell: only tools with a durability wear, an item that
// never loses durability does not; at 0 a tool that may break is taken from the cell. The cell is
// marked changed either way. Returns whether the tool broke.
bool WearToolInSlot(Slot& slot, double amount);

} // namespace ToolNS
