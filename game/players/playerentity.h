#pragma once
// PlayerNS::Entity: a player, on either side: the entity base record followed by the player's
// identity, stats, movement properties, motion, environment and action state. Both managers
// hold copies: the server one per joined player, the client one per player the server reports
// (one of them the local player).
//
// The player's items live in five stack inventories, the only store of them: every item window,
// packet, script and the player file works on these. Its data watcher replicates the backpack,
// equipment, ender and trash slots; its scripted container windows are players/playercontainers.h.
// The player's buffs are a BuffList (the server's changes are queued for the sync); its finished
// advancements an AdvancementProgress (the server's is the authority, the client's its mirror).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "advancements/advancementprogress.h"
#include "buffs/bufflist.h"
#include "entities/active.h"
#include "entities/skeleton.h"
#include "items/inventory.h"
#include "items/item.h"
#include "items/legacycellview.h"
#include "players/account.h"
#include "players/playercontainers.h"
#include "players/playerscripts.h"
#include "players/playerproperties.h"

// The game mode in which nothing is spent: no item, level or experience a player uses is taken.
constexpr int32_t GAME_MODE_CREATIVE = 1;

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
    // The spawn point a bed made. Only while it is still the spawn point does the spawn point need
    // its bed: a home made by command (no bed) must survive a death or a /home.
    int32_t bedSpawnXi = 0, bedSpawnYi = 0;
    uint8_t hasBedSpawn = 0;
    // Read from a file, which does not tell who made the spawn point: no bed at the first look
    // makes it a home without a bed rather than forgetting it.
    uint8_t bedSpawnUnsure = 0;
    bool SpawnNeedsBed() const
    {
        return hasSpawn && hasBedSpawn && spawnXi == bedSpawnXi && spawnYi == bedSpawnYi;
    }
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

    // ---- buffs (the server's changes are queued for the sync and cleared each tick)
    BuffList buffs;

    // ---- advancements: the finished set, and (server) its words as last sent in client-bound 67
    AdvanceNS::AdvancementProgress advancements;
    std::vector<uint32_t> advancementsSent;

    // ---- environment
    int32_t touchLiquidID = 0; // the liquid touched this tick, 0 none
    int32_t oldInLiquid = 0;   // last tick's
    // A player comes into the world with her lungs full: starting empty, a fresh join showed
    // the breath bar filling up on dry land.
    double breathRate = 1.0;
    uint8_t isNoBreathing = 0, isLavaImmune = 0, isInvisibility = 0;

    // ---- use and action state
    int32_t handColdTime = 0, placeColdTime = 0, throwableCooldown = 0;
    // Eating: ticks until the server takes another (server), a request awaiting the server's
    // answer, client-bound 59 (client).
    int32_t eatColdTime = 0;
    uint8_t eatPending = 0;
    // Throwing: ticks until the server takes another throw (server).
    int32_t throwColdTime = 0;
    uint8_t throwableOut = 0, handLightOn = 0;
    int32_t placedThisTick = 0; // 1 in a tick in which the player placed a block or wall
    int32_t lastUsedItemId = 0, prevHeldSlot = 0;
    int32_t reservedInt = 0;
    // The tool-use value relayed to the other players (server-bound 11, client-bound 42) with
    // the second value cleared along with it.
    int32_t actionId = 0, actionValue = 0;
    uint8_t actionPending = 0, actionBroadcast = 0;
    // A use (swing) of the held item asked for: by the client's own input on the client, by the
    // client's tool use (server-bound 11) on the server. The tool checker consumes it in the tick;
    // useState 1 would mark a shooting use. useColdTime: ticks until the side takes another use
    // (each side counts its own, so a client cannot swing faster than the item allows).
    uint8_t useItem = 0;
    int32_t useState = 0;
    int32_t useColdTime = 0;

    // ---- per-tick records, cleared by ClearTickState
    double knockbackSpeedX = 0.0, knockbackSpeedY = 0.0;
    uint8_t knockbackPending = 0;
    uint8_t landed = 0;

    // ---- the client's contact report (server only): 0 none, 1 landed, 2 hit a ceiling
    uint8_t contactKind = 0;
    double contactX = 0.0, contactY = 0.0;

    // ---- other
    uint8_t teleported = 0, bedCheckPending = 0;
    // Server: moved by the server (a teleport, a respawn) and not yet reported by its client
    // from there; the client's reports sent before it learned of the move are stale.
    uint8_t awaitingArrival = 0;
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

    std::shared_ptr<Inventory> mouseInventory = Inventory::CreateFixed(MOUSE_SLOTS);
    std::shared_ptr<Inventory> backpackInventory = Inventory::CreateFixed(BACKPACK_SLOTS);
    std::shared_ptr<Inventory> equipmentInventory = Inventory::CreateFixed(EQUIPMENT_SLOTS);
    std::shared_ptr<Inventory> enderInventory = Inventory::CreateFixed(ENDER_SLOTS);
    std::shared_ptr<Inventory> trashInventory = Inventory::CreateFixed(TRASH_SLOTS);

    Inventories() = default;
    // A copy holds its own inventories with copies of the stacks (never shared slots).
    Inventories(const Inventories& other);
    Inventories& operator=(const Inventories& other);
    // Every slot emptied (no listener runs), the sizes restored.
    void Empty();
    // Every item of an id over the five inventories.
    int64_t CountItems(int itemId) const;
};

class Entity : public EntityNS::Active, public EntityFields, public Inventories, public ContainerFields {
public:
    static constexpr int32_t WIDTH = 28;
    static constexpr int32_t HEIGHT = 46;
    // Ticks a dead player waits before it respawns (both sides count them).
    static constexpr int32_t DEATH_WAIT_TICKS = 600;

    Entity() { Reset(); }
    // A copy has its own watchers over its own inventories and no containers open.
    Entity(const Entity& other) : EntityNS::Active(other), EntityFields(other), Inventories(other) { ResetContainers(); }
    Entity& operator=(const Entity& other)
    {
        EntityNS::Active::operator=(other);
        EntityFields::operator=(other);
        Inventories::operator=(other);
        ResetContainers();
        return *this;
    }
    // The held backpack cell as a legacy slot, for scripts that ask for it (bound as they ask).
    LegacyCellView heldItemView;

    // Every field to its reset value: the base record reset, box 28 x 46 with isCheckBlock,
    // maxHealth and maxMana 100, breathRate 1, the movement properties at their defaults, the
    // account reset, everything else 0.
    void Reset();
    // The movement properties back to their defaults (each player tick starts from them).
    void ResetMovementProperties();

    // ---- stats (players/playerstats.cpp) -----------------------------------------------------
    // The experience that takes a player from the level to the next: level x 2 + 7.
    static int64_t ExpToNextLevel(int64_t level);
    // Hunger of a player who eats no more (food is refused from here on).
    static constexpr int32_t FULL_HUNGER = 100;
    // remainExp += amount, then while the rest reaches level x 2 + 7 it pays for the next level
    // (a negative amount only lowers remainExp, possibly below 0). Level and rest saturate at
    // the ends of 32 bits.
    void InsideAddExp(int32_t amount);
    // The others refuse (false, nothing changed) a sum that would leave 32 bits.
    // False when the level is below n (or n is negative). Else the level drops by n and the rest
    // scales to the new level's threshold (in single precision), kept below it.
    bool RemoveExpLevel(int32_t levels);
    // health += amount, at most maxHealth.
    bool Heal(int32_t amount);
    // mana += amount, at most maxMana.
    bool AddMagic(int32_t amount);
    // maxMana += amount.
    bool AddMaxMagic(int32_t amount);
    // hunger = min(hunger + food, 100); foodSaturation = min(hunger, max(saturation, foodSaturation)).
    bool AddFood(int32_t food, int32_t saturation);
    // Server-side players only, modes 0 (survival), 1 (creative) and 2 (adventure): both modes
    // become mode, except that with keepCommandMode a creative player keeps command mode 1.
    // False when refused.
    bool SetGameMode(int32_t mode, bool keepCommandMode = false);
    // A hit of damage wears the helmet, chestplate and leggings (equipment cells 0, 1, 2, when
    // they hold an item of that tool type); a piece worn out is gone.
    void WearArmour(int32_t damage);

    // ---- buffs (players/playerbuffs.cpp) -----------------------------------------------------
    // Every buff goes (queued as -1 on the server, also when there were none).
    void RemoveAllBuff();
    // Every buff but health_cold goes (queued as -2 on the server when any went).
    void RemoveAllBuffExceptHealthCold();
    // Whether eating the item of a backpack cell does anything now: milk always; otherwise an
    // eatable item that gives buffs (refused while it would give health_cold again), heals, gives
    // mana, or feeds a player who is not full (a max-mana item while maxMana < 1000). False for
    // an empty cell or one out of range.
    bool CanEatHeldItem(int32_t slot) const;

    // ---- scripted containers (players/playercontainers.cpp) ----------------------------------
    // No container open or pending; the data watcher holds the backpack, equipment, ender and
    // trash slots in that order, the remote watcher nothing.
    void ResetContainers();
    // Queues an opening for the next pre-update (remote: the other side asked for it); false
    // without a mod or when MAX_PENDING_OPENS are waiting.
    bool OpenGui(Mod* mod, int32_t key, int32_t b, int32_t c, bool remote);
    // Opens the container unless it is open: the mod's open hooks of the player's side answer its
    // Lua object; the server makes its BaseContainer, the client its BaseContainer and
    // GuiContainer and records the result for server-bound 40.
    void ProcessGuiOpen(Mod* mod, int32_t key, int32_t b, int32_t c, bool remote);
    // The index of the first open-container record of (mod, key), whatever its flags, or -1.
    int FindOpenGui(const Mod* mod, int32_t key) const;
    // Found and not closing.
    bool IsGuiOpened(const Mod* mod, int32_t key) const;
    // Marks the container closing; unless remote the other side is told. The client drops its
    // GuiContainer at once (its close hook runs); the record goes at the next pre-update.
    void CloseGui(Mod* mod, int32_t key, bool remote);
    void AddOpenContainer(std::shared_ptr<BaseContainer> container);
    void AddOpenGuiContainer(std::shared_ptr<BaseContainer> container, std::shared_ptr<GuiContainer> gui);
    // Slot -1: the cursor slot; else the slot of an open container of (mod index, key). Anything
    // else throws Kelvane::Exception "slot not found".
    std::shared_ptr<Slot> GetContainerSlot(int32_t modIndex, int32_t key, int32_t slot) const;
    // Runs the queued slot commands in order until one fails (the rest are skipped) and empties
    // the queue; true when every command held. Commands name only containers the client opened
    // and nobody is closing, and slots inside them; a move of fewer than 1 item fails.
    bool RunSlotCommands();
    // The pre-update's container part: pending openings, the per-tick checks (server: whether
    // the container still accepts the player, the client's refusal, closings), the removal of
    // closed records and the update hooks of the rest.
    void UpdateContainers();

private:
    std::shared_ptr<Slot> CommandSlot(int32_t modIndex, int32_t key, int32_t slot) const;
    bool RunSlotCommand(const SlotCommandQueue::SlotCommandElement& command);
};

} // namespace PlayerNS
