#pragma once
// NpcNS::Entity: an NPC, the entity base record followed by the values its type gives it, its
// mood, targeting and script state. The NPC manager (npcmanager.h) makes NPCs from their type
// records (npctype.h); the AI, the server's strikes and death, the sync and the renderer work on
// them. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "buffs/bufflist.h"
#include "containers/datawatcher.h"
#include "items/userdata.h"
#include "entities/active.h"
#include "entities/uniqueentity.h"
#include "graphics/texture.h"
#include "items/item.h"
#include "items/slot.h"

namespace NpcNS {

struct Entity;
struct SynEntity;

// The script host's state of one NPC (its own script's instance and the global scripts'). Opaque
// here: the script host, which stands above the NPCs, makes and reads it.
class ScriptState {
public:
    virtual ~ScriptState() = default;
};

// The object through which a script runs the Init and Update hooks of an NPC's scripts
// (NpcNS.Entity's baseCall and thisCall): base 1 runs nothing, base 0 the NPC's scripts. Its npc
// is set each time a script reads it.
struct BaseHook {
    Entity* npc = nullptr;
    uint8_t base = 0;
};

struct Entity : EntityNS::Active {
    // Identity
    int32_t id = 0;      // the NPC type id
    int32_t aiIndex = 0; // the type's AI record
    int32_t type = 0;    // the type's category
    // Life
    int32_t health = 0, maxHealth = 0;
    EntityNS::BaseDefense defense;
    BaseAttack baseAttack;
    // Movement
    double defaultJumpForce = 0.0, jumpForce = 0.0;
    double defaultMaxSpeed = 0.0, maxSpeed = 0.0;
    double defaultMaxFallSpeed = 0.0, maxFallSpeed = 0.0;
    int32_t touchLiquidID = 0, oldTouchLiquidID = 0;
    uint8_t noMove = 0;
    // Mood and targeting
    uint8_t hurry = 0, angry = 0;
    UNIQUE_ENTITY playerTargetIndex;
    UNIQUE_ENTITY lastTarget;
    uint8_t isWatchAngleForTarget = 1;
    double watchAngle = 0.0;
    double moveAngle = 0.0;
    // Script and built-in AI state
    int32_t state = 0, stateTimer = 0;
    int32_t animation = 0, animationTickTime = 0;
    uint8_t noLooting = 0;
    // Copied from the type at set-up, then free for scripts
    double spawnCount = 0.0, defaultKnockBackDefenseValue = 0.0, toolUseRate = 0.0, maxDisappearTime = 0.0;
    double defaultDefenseValue = 0.0, defaultAttackValue = 0.0, defaultCritValue = 0.0, defaultKnockBackValue = 0.0;
    int32_t movement = 0, gfxOffsetX = 0, gfxOffsetY = 0, gfxWidth = 0, gfxHeight = 0, frameStyle = 0, exps = 0;
    int32_t checkTargetDistance = 0, special = 0, magicRate = 0;
    uint8_t friendly = 0, hasGravity = 0, canClimbWall = 0, isForeground = 0, isAntiLava = 0, noFixByBlock = 0;
    uint8_t willBurnUnderSun = 0, defaultAngry = 0, isBoss = 0, noShowHp = 0, noBurnSound = 0, usingBoneModule = 0;
    uint8_t isCheckPlayerTarget = 0, isVisionNoCrossTile = 0, isAutoSave = 0, netUpdate = 0;
    uint8_t noCollisionByWeapon = 0, noHurt = 0;
    Kelvane::TextureLocation texture;
    // The save position: the tile the NPC came to be at (set where it is made, kept by saves).
    int32_t saveXi = 0, saveYi = 0;
    // A saved record gave the NPC its tag (a sheep's wool colour and shorn state): a fresh NPC's
    // first step, which picks a sheep's colour, leaves it as saved.
    uint8_t tagRestored = 0;
    // The Init hook has run.
    uint8_t initialized = 0;
    // Set by the side's update while the NPC carries "invisibility"; the renderer skips it.
    uint8_t isInvisible = 0;
    // The buffs acting on the NPC (the server's changes are queued for the sync).
    BuffList buffs;
    // The typed user data type of the NPC's AI (0 none).
    int32_t userDataType = 0;
    // The script host's state; null for an NPC without scripts.
    std::shared_ptr<ScriptState> scripts;

    // ---- The AI's per-tick state (npcai.h), the movement routines' and built-ins' (npcmovement.h,
    // npcbuiltins.h) ----
    // The movement routine of this tick: 1 random walk, 2 walk, 4 swim, 5 swim to target, 7 fly,
    // 8 fly to target.
    uint8_t moveMode = 0;
    int32_t walkTimer = 0, phaseLength = 0;
    uint8_t walking = 0, jumpCount = 0, climbing = 0;
    // hurt: a strike got through this tick (OnHit runs); struck: immune until struckTimer passes 12.
    // syncAllRequest: the next sync sends the NPC whole (also a script's SyncAll).
    uint8_t hurt = 0, struck = 0, burning = 0, teleported = 0, syncAllRequest = 0;
    int32_t struckTimer = 0, despawnCounter = 0;
    // hurtSoundCooldown: ticks until the next hurt sound may play (the AI counts it down);
    // dashCount: the dragon's finished dashes.
    uint8_t hurtSoundCooldown = 0, dashCount = 0;
    // Killed by a strike (the AI's death of an NPC at no health, a script's KillByStrike): the
    // death's angle and looting level.
    uint8_t killedByStrike = 0;
    double killAngle = 0.0;
    int32_t killLooting = 0;
    // ---- Sync state (npcsync.h, npcsyncserver.h); the AI advances the state above ----
    // The AI step's baseline (captured at the start of each server AI step; on a client, the
    // last full record's), with the movement mode it was captured in. Null until first captured.
    std::shared_ptr<SynEntity> syncSnapshot;
    uint8_t snapshotMoveMode = 0;
    // Requests and timers of the per-tick sync (syncAllRequest is above); every strike that gets
    // through sets struckSinceSync, which the sync clears.
    uint8_t struckSinceSync = 0, fullSyncNeeded = 0, hurtSyncNeeded = 0;
    uint8_t animationResetRequest = 0;
    int32_t hurtSyncTimer = 0, periodicSyncTimer = 0;
    int32_t resyncRequest = 0;
    // What every session was last told of the numbered properties (refreshed once per pass).
    struct SentProperties {
        uint8_t stand = 0, dir = 0;
        int32_t state = 0, tag = 0, health = 0, maxHealth = 0, touchLiquidID = 0;
        uint8_t angry = 0, hurt = 0, struck = 0;
    } lastSent;
    BaseAttack lastSentAttack;
    // The client's own copy: an animation-reset packet arrived.
    uint8_t animationResetFlag = 0;

    // ---- the scripts' side (Lua bindings) ----
    // The typed mod data of the NPC's AI (scripts' modData) and the values scripts synchronise
    // (syncData); the sync carries both.
    UserData modData;
    DataWatcher dataWatcher;
    // Kill and KillByStrike: carried out by the NPC's next update (Npc::ApplyKillRequest).
    uint8_t killRequest = 0;
    uint8_t killFlag = 0;
    // UseTool: the item slots the NPC has (its type's "tools", one stack of one item each), the
    // chosen one and the request with its value. toolSlotCount is the number of toolSlots.
    std::vector<std::shared_ptr<Slot>> toolSlots;
    int32_t toolSlotCount = 0;
    uint8_t hasItemSlots = 0;
    int32_t selectedTool = 0;
    uint8_t toolUseRequest = 0;
    int32_t toolUseValue = 0;
    BaseHook baseHook, thisHook;

    bool IsEnemy() const { return friendly == 0 || angry != 0; }
    bool InLiquid() const { return touchLiquidID != 0; }
    bool OldInLiquid() const { return oldTouchLiquidID != 0; }

    // A fresh NPC: the base record reset and every NPC field at its default.
    void Init();
};

} // namespace NpcNS
