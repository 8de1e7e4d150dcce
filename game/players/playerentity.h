#pragma once
// PlayerNS::Entity: a player, on either side: the entity base record followed by the player's
// identity, stats, movement properties, motion, environment and action state. Both managers
// hold copies: the server one per joined player, the client one per player the server reports
// (one of them the local player).
//
// The player's items live in five stack inventories, the only store of them: every item window,
// packet, script and the player file works on these. The player's buffs, advancements, container
// windows and data watchers belong to subsystems that are not built yet and are not fields here.
#include <cstdint>
#include <map>
#include <memory>

#include "entities/active.h"
#include "entities/skeleton.h"
#include "items/inventory.h"
#include "items/item.h"
#include "players/account.h"
#include "players/playerscripts.h"
#include "players/playerproperties.h"

namespace PlayerNS {

// The player's own fields, with their reset values.
struct EntityFields {
    // ---- identity
    uint8_t isLocalPlayer = 0; // this copy is the client's local player
    Account account;

    // ---- combat and stats
    int32_t heldSlot = 0;
    BaseAttack baseAttack;
    EntityNS::BaseDefense baseDefense;
    int32_t health = 0, maxHealth = 100, mana = 0, maxMana = 100, expLevel = 0, remainExp = 0;
    int32_t hunger = 0, foodSaturation = 0;
    int32_t gameMode = 0, commandGameMode = 0, op = 0;
    int32_t invincibleTime = 0;
    uint8_t isInvincible = 0;
    // A unit position kept by the client's motion.
    int32_t hostXi = 0, hostYi = 0;
    // The personal spawn point (units).
    int32_t spawnXi = 0, spawnYi = 0;
    uint8_t hasSpawn = 0;
    uint8_t isSpawning = 0; // waiting to respawn
    uint8_t dying = 0;
    int32_t deathTimer = 0;

    // ---- movement properties, recomputed every tick
    double defaultMaxSpeed = 3.0, speedRate = 1.0;
    int32_t defaultJumpTime = 19;
    double jumpRate = 1.0, defaultJumpSpeed = 5.3, jumpSpeedRate = 1.0;
    double defaultFallSpeed = 12.0, fallSpeedRate = 1.0, digSpeedRate = 1.0;

    // ---- motion state
    uint8_t facing = 0, isDownPlatform = 0, ignoreCollisionWithTiles = 0;
    int32_t walkCounter = 0, fallCounter = 0;
    float mouseAngle = 0.0f;
    double aimOffsetX = 0.0, aimOffsetY = 0.0;
    uint8_t aimRight = 0;

    // ---- environment
    int32_t touchLiquidID = 0; // the liquid touched this tick, 0 none
    int32_t oldInLiquid = 0;   // last tick's
    double breathRate = 0.0;
    uint8_t isNoBreathing = 0, isLavaImmune = 0, isInvisibility = 0;

    // ---- use and action state
    int32_t handColdTime = 0, placeColdTime = 0, throwableCooldown = 0;
    uint8_t throwableOut = 0, handLightOn = 0;
    int32_t placedThisTick = 0; // 1 in a tick in which the player placed a block or wall
    int32_t lastUsedItemId = 0, prevHeldSlot = 0;
    int32_t reservedInt = 0;
    // The tool-use value relayed to the other players (server-bound 11, client-bound 42) with
    // the second value cleared along with it.
    int32_t actionId = 0, actionValue = 0;
    uint8_t actionPending = 0, actionBroadcast = 0;

    // ---- per-tick records, cleared by ClearTickState
    double knockbackSpeedX = 0.0, knockbackSpeedY = 0.0;
    uint8_t knockbackPending = 0;
    uint8_t landed = 0;

    // ---- the client's contact report (server only): 0 none, 1 landed, 2 hit a ceiling
    uint8_t contactKind = 0;
    double contactX = 0.0, contactY = 0.0;

    // ---- other
    uint8_t teleported = 0, bedCheckPending = 0;
    uint8_t firstJoinPending = 0; // the next pre-update runs the first-join hooks
    uint8_t initPending = 0;      // made and not yet initialised (RunInit)
    // Item id to total count over the backpack, equipment, cursor and trash, as the inventory
    // notifications last reported it (players/playeritems.h).
    std::map<int32_t, int64_t> itemCounts;
    // The figure, dressed in the account's skin at creation (players/playerskeleton.h).
    std::shared_ptr<SkeletonNS::Entity> skeleton;

    // ---- scripts: one instance of every registered player script of the side
    ScriptList scripts;

    // ---- the replicated properties' values last sent (players/playerproperties.h)
    SentState sent;
};

// The player's item inventories. Their sizes never change; a reset empties them but keeps the
// inventories and their slots (windows and watchers may hold them).
struct Inventories {
    static constexpr int MOUSE_SLOTS = 1;      // the stack on the cursor (the windows' held stack)
    static constexpr int BACKPACK_SLOTS = 50;  // cells 0-9 the hot bar, 10-49 the backpack
    static constexpr int HOT_BAR_SLOTS = 10;
    static constexpr int EQUIPMENT_SLOTS = 24; // the equipment window shows the first 8
    static constexpr int ENDER_SLOTS = 30;     // personal storage
    static constexpr int TRASH_SLOTS = 1;

    std::shared_ptr<Inventory> mouseInventory = Inventory::Create(MOUSE_SLOTS);
    std::shared_ptr<Inventory> backpackInventory = Inventory::Create(BACKPACK_SLOTS);
    std::shared_ptr<Inventory> equipmentInventory = Inventory::Create(EQUIPMENT_SLOTS);
    std::shared_ptr<Inventory> enderInventory = Inventory::Create(ENDER_SLOTS);
    std::shared_ptr<Inventory> trashInventory = Inventory::Create(TRASH_SLOTS);

    Inventories() = default;
    // A copy holds its own inventories with copies of the stacks (never shared slots).
    Inventories(const Inventories& other);
    Inventories& operator=(const Inventories& other);
    // Every slot emptied (no listener runs), the sizes restored.
    void Empty();
    // Every item of an id over the five inventories.
    int64_t CountItems(int itemId) const;
};

class Entity : public EntityNS::Active, public EntityFields, public Inventories {
public:
    static constexpr int32_t WIDTH = 28;
    static constexpr int32_t HEIGHT = 46;

    Entity() { Reset(); }
    // Every field to its reset value: the base record reset, box 28 x 46 with isCheckBlock,
    // maxHealth and maxMana 100, the movement properties at their defaults, the account reset,
    // everything else 0.
    void Reset();
    // The movement properties back to their defaults (each player tick starts from them).
    void ResetMovementProperties();
};

} // namespace PlayerNS
