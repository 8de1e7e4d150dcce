#pragma once
// BlockNS::ActionServer: the server's one entry point for changing fronts and walls. Every
// authoritative placement, replacement and destruction goes through it -- the scripts' map
// functions, the players' place and dig packets, digging, liquids and falling blocks -- so the
// checks, the hooks and their side effects (drops, particles, sounds, liquid wake-ups, support
// checks and the cascade of furniture that hung on a removed block) happen in one order.
//
// It holds no block state: only the server world's services, all owned by the server world and
// set once at creation (a missing service -- no drops, no sounds -- leaves its side effect out).
// One per server world, main thread only, inside the server tick. Draws come from the game's
// global generator (GameRandom) in the order stated per operation; that order is behaviour.
//
// A block's native behaviours (its pOnPlaced, pOnDestroy, pOnClicked, pOnActivated and
// pOnTouchLiquid hooks, nativebehaviours.h) run from here, as do its server script's hooks
// (blocks/blockscript.h: OnPlaced after the entity is made, OnClicked before the entity's click and
// the native click, OnDestroy in place of the native destroy, OnRandomTick); its block entity is
// reached through the BlockEntityHost the server world installs. Explosions (explosion.h) break
// blocks through it, with DestroyParameter::boom; the NPCs join the placement check (SetNpcs). A
// hook that throws or raises is reported (logged and counted) and skipped: the action goes on as
// if it had done nothing.
#include <cstdint>
#include <memory>

#include "blocks/blockscript.h"

class BlockDataTable;
class ItemStack;
class LiquidSimulator;
class TrackedBlockList;
class BlockAnimationList;
class EffectBroadcaster;
class SoundSender;
namespace ToolNS {
class ProjectileMaker;
}
namespace NpcNS {
class Npc;
}
namespace PlayerNS {
class Entity;
class Player;
} // namespace PlayerNS
namespace WorldNS {
class WorldMap;
class Data;
class ElectricNetwork;
} // namespace WorldNS

namespace BlockNS {

class BlockEntityHost;
class DropCreator;
class SignalSender;
class TreeFeller;
class WireSystem;
struct BlockData;
struct ClickParameter;

// Facings a placer chooses.
enum PlaceDirection : int32_t { PLACE_LEFT = 0, PLACE_TOP = 1, PLACE_BOTTOM = 2, PLACE_RIGHT = 3 };

// Handed to a block's placed hooks.
struct PlaceParameter {
    int32_t placeDir = 0;
    // Always 0; not seen by scripts.
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
};

// How a front or wall is destroyed.
struct DestroyParameter {
    bool boom = false;     // by an explosion
    int32_t silkTouch = 0; // silk-touch level of the tool, 0 none
    int32_t fortune = 0;   // fortune level of the tool
    bool dropItem = true;
    bool showEffect = true;
    bool playSound = true;

    // What every internal replacement and cascade uses: drops, particles and sound.
    static DestroyParameter Plain() { return DestroyParameter{}; }
};

class ActionServer {
public:
    // The server world's services (not owned). map is required; any other may be null.
    struct Services {
        WorldNS::WorldMap* map = nullptr;
        DropCreator* drops = nullptr;
        EffectBroadcaster* effects = nullptr;
        SoundSender* sounds = nullptr;
        // The players whose boxes a solid block may not be placed into, and whose placements
        // the packet rows carry out.
        PlayerNS::Player* players = nullptr;
        LiquidSimulator* liquids = nullptr;
        TrackedBlockList* tracked = nullptr;
        BlockAnimationList* animations = nullptr;
        // The block entities (chests, machines, scripted entities); null: blocks stand without.
        BlockEntityHost* entities = nullptr;
        // Where lit TNT becomes a projectile; null: TNT is removed unlit.
        ToolNS::ProjectileMaker* projectiles = nullptr;
        // Where felled trunks fall; null: a cut trunk goes without falling segments.
        TreeFeller* trees = nullptr;
    };

    // The first-drop delay of dropped block items (ticks before a player may take them).
    static constexpr int32_t BLOCK_DROP_PICKUP_DELAY = 0;
    // Unit coordinates of every operation: 16 pixels a unit.
    static constexpr int32_t UNIT_PIXELS = 16;
    // The backpack cells a placement may name (0-9 the hot bar).
    static constexpr int32_t BACKPACK_CELLS = 50;
    static constexpr int32_t HOT_BAR_CELLS = 10;

    explicit ActionServer(const Services& services);
    ActionServer(const ActionServer&) = delete;
    ActionServer& operator=(const ActionServer&) = delete;

    WorldNS::WorldMap& Map() const { return *m_services.map; }
    // Services the server world makes after the block actions (drops, liquids, falling blocks),
    // which themselves call back into them.
    void SetDrops(DropCreator* drops) { m_services.drops = drops; }
    void SetLiquids(LiquidSimulator* liquids, TrackedBlockList* tracked)
    {
        m_services.liquids = liquids;
        m_services.tracked = tracked;
    }
    void SetEntities(BlockEntityHost* entities) { m_services.entities = entities; }
    void SetProjectiles(ToolNS::ProjectileMaker* projectiles) { m_services.projectiles = projectiles; }
    void SetTrees(TreeFeller* trees) { m_services.trees = trees; }
    // The world whose clock the light sensors read; null: always day.
    void SetWorldData(const WorldNS::Data* world) { m_world = world; }
    const WorldNS::Data* WorldData() const { return m_world; }
    // Whether the world's clock shows night (false without a world).
    bool IsNight() const;
    // The server world's electric network, which the electric blocks' behaviours rebuild (not
    // owned; null: electric blocks stand unconnected).
    void SetElectric(WorldNS::ElectricNetwork* electric) { m_electric = electric; }
    WorldNS::ElectricNetwork* Electric() const { return m_electric; }
    const Services& GetServices() const { return m_services; }

    // ---- fronts -------------------------------------------------------------------------------
    // The world map accepts the block at the unit (noReplace: only onto nothing) and, for a
    // solid block unless skipEntityCheck, no player's box overlaps the unit's 16 x 16 pixels.
    // A block id outside the table is refused.
    bool CanSetFront(int x, int y, int id, bool noReplace, bool skipEntityCheck, bool skipSupportCheck);
    // Places the block: fronts its area overlaps are destroyed first (each once, at its origin,
    // with drops, particles and sound), the front written with tag 0, the placed hooks run; a
    // tile wakes its neighbours' liquids and touch hooks and, with gravity, is tracked to fall.
    // True when placed.
    bool PlaceFront(int x, int y, int id, int32_t placeDir, bool skipSupportCheck, bool showEffect, bool playSound);
    // Destroys the front whose origin is (x, y) through its destroy hook (by default
    // DefaultDestroy; a block whose hook is bound to nothing stays). Nothing on an unloaded chunk
    // or an empty unit.
    void DestroyFront(int x, int y, const DestroyParameter& p);
    // The default destruction: particles, sound, drops, the wall shading of the units around,
    // the front removed (all of a furniture) and the blocks that hung on it cascading.
    void DefaultDestroy(int x, int y, const DestroyParameter& p);
    // Destroys the front covering the unit (resolved to its origin) with drops, particles and
    // sound and the tool's silk touch and fortune.
    void BreakFrontAt(int x, int y, int32_t silkTouch, int32_t fortune);
    // DestroyFront on the front covering the unit (resolved to its origin); false when no whole
    // front covers it (the scripts' RemoveFront and RemoveFrontAndDrop).
    bool RemoveFrontAt(int x, int y, const DestroyParameter& p);

    // ---- walls --------------------------------------------------------------------------------
    // With a front or a wall in the 3 x 3 units around (unless !needNeighbour); true when placed.
    bool PlaceWall(int x, int y, int id, bool showEffect, bool playSound, bool needNeighbour = true);
    void DestroyWall(int x, int y, const DestroyParameter& p);
    // DestroyWall when the chunk is loaded and the unit has a wall; else false.
    bool RemoveWall(int x, int y, const DestroyParameter& p);

    // ---- side effects -------------------------------------------------------------------------
    // The block's drops at the front's pixel centre: chance drop, item, chips or lossy item,
    // with two draws per drop for its speed. Fortune and silk touch are the tool's levels
    // (fortune is bounded to a sane level, so no count is sized by it).
    void DropBlockItems(int x, int y, int id, int32_t silkTouch, int32_t fortune);
    // The units around the rectangle [x0, x1) x [y0, y1): furniture that hung on the removed
    // sides (mask: 1 top, 2 bottom, 4 left, 8 right) is destroyed, liquids woken, falling blocks
    // tracked.
    void UpdateAroundArea(int x0, int y0, int x1, int y1, int32_t sideMask);
    // Block-chip particles of the front (front true) or the wall at the unit.
    void EmitBlockParticles(int x, int y, int amount, bool front);
    // The block's destroy sound at the unit: its sound, else a random sound of its group.
    void PlayBlockSound(int x, int y, int id);
    // The block's place sound: its place sound, else a random one of its place group, else its
    // destroy sound.
    void PlayPlaceSound(int x, int y, int id);
    // The front at (x, y) was touched by the liquid of the neighbour (nx, ny): its touch hook.
    void TouchLiquid(int x, int y, int nx, int ny);
    // One sound at the unit (soundId above 0), else a random member of the group (above 0).
    void PlaySoundAt(int x, int y, int32_t soundId, int32_t groupId);
    // count items at the pixel position with the speed, split into stacks of the item's size;
    // nothing for an unknown item, a count below 1 or without a drop service.
    void CreateDrop(double px, double py, int32_t itemId, int32_t count, double speedX, double speedY);

    // ---- clicks and signals -------------------------------------------------------------------
    // The player clicked the front whose origin is (x, y): its script's OnClicked, its block
    // entity's click, then its native click behaviour (each only while the block is still the one
    // clicked). The window to open for the player (a fixed item UI id), 0 for none.
    // Nothing on an unloaded chunk or an empty unit.
    int32_t ClickFront(int x, int y, PlayerNS::Entity& player);
    // A signal reached the front whose origin is (x, y): its activated behaviour.
    void ActivateFront(int x, int y, bool on);
    // A wire on the unit changed: the block covering it hears the signal at its origin -- its
    // script's OnSignal, its scripted entity's OnActivated, then its activated behaviour (each
    // only while the block is still there). Nothing on an unloaded chunk or an empty unit.
    void SignalFront(int x, int y, bool on);
    // Whether the front at the unit answers signals (a script's OnSignal or an activated
    // behaviour).
    bool ReactsToSignals(int x, int y);
    // The server world's wires (not owned; null: none, and the switch behaviours do nothing).
    void SetWires(WireSystem* wires);
    // Where behaviours send signals: the wires once set, or another sender (tests); null: none
    // travel.
    void SetSignals(SignalSender* signals) { m_signals = signals; }
    SignalSender* Signals() const { return m_signals; }
    WireSystem* Wires() const { return m_wires; }
    // The random tick reached the front whose origin is (x, y): its script's OnRandomTick, then
    // (while the block is still there) its native random behaviour (pOnRandomEvent). Nothing on an
    // unloaded chunk, an empty unit or a sub-unit.
    void RandomTickFront(int x, int y);
    // Counts and reports a script hook that raised (the Lua callback logged its error); true when
    // it ran to its end.
    bool RunScriptHook(const char* hook, int x, int y, HookRun run);
    // The hooks that threw since the action object was made (each reported once in the log).
    int32_t HookFailures() const { return m_hookFailures; }
    // Reports a hook that threw; the caller goes on as if it had done nothing.
    void ReportHookFailure(const char* hook, int x, int y, const char* what);
    // The live player (not dying) whose box meets the square of the half size around the pixel
    // point, nearest to it by centre; null for none or without players.
    PlayerNS::Entity* NearestPlayer(double cx, double cy, double half) const;
    PlayerNS::Player* Players() const { return m_services.players; }
    // The server's NPCs, whose bodies a solid block may not be placed over (not owned; null: none).
    void SetNpcs(NpcNS::Npc* npcs) { m_npcs = npcs; }
    BlockEntityHost* Entities() const { return m_services.entities; }
    EffectBroadcaster* Effects() const { return m_services.effects; }
    // The block entity of the kind at the origin unit goes (when the host has one there).
    void RemoveBlockEntity(int x, int y, int32_t kind, const DestroyParameter& p);
    // Sets the unit's animation index (0..15) and marks it changed when it differs; false (and
    // logged) on an unloaded chunk or an index out of range.
    bool SetAnimationIndex(int x, int y, int index);
    // Queues a block animation (client-bound 58) at the unit; false without an animation list
    // or for a record that cannot be played.
    bool PlayAnimation(int x, int y, int firstFrame, int frameCount, int frameTicks, bool forward, int extra = 0);

    // ---- the players' placements (server-bound 43, the only placing row the client sends) ------
    // The cell (0..49) holds a stack whose item places exactly this block.
    bool SlotPlacesBlock(PlayerNS::Entity& player, int32_t cell, int32_t id) const;
    // Places the front from the cell; one item taken unless the player is in creative mode. A
    // refusal (wrong item, empty or out-of-range cell, out of reach, unloaded chunk, refused
    // place) resends the block's area and marks the cell changed, undoing the client's
    // prediction. True when placed.
    bool PlaceFrontFromBackpack(PlayerNS::Entity& player, int32_t cell, int x, int y, int id, int32_t facing);
    // The same for a wall.
    bool PlaceWallFromBackpack(PlayerNS::Entity& player, int32_t cell, int x, int y, int id);

    // Server-bound 31: the axe in the player's held hot-bar cell strips the front at the unit --
    // a front of the wood sub-group with a stripped form, on a loaded chunk, within reach -- into
    // that form; the axe wears by 1 unless the player is in creative mode, and a "strip" sound
    // plays at the unit. A refusal (another cell than the held one, no axe, a dead player, out of
    // reach, unloaded, a block without a stripped form) changes nothing but resends the cell.
    // True when stripped.
    bool UseAxeOnFront(PlayerNS::Entity& player, int32_t cell, int x, int y);

    // A bucket held in the cell used on the unit: a full bucket (an item naming a liquid) pours a
    // full unit of it where no solid front stands and no other liquid is (onto the same liquid
    // short of full too) and becomes the empty bucket; the empty bucket scoops a unit holding at
    // least Buckets::SCOOP_AMOUNT of a liquid that some item holds and becomes that item. The liquid around
    // is woken and a splash plays. A creative player's bucket stays as it was. A refusal (another
    // cell than the held one, no bucket, a dead or spawning player, out of reach, unloaded, no room
    // or nothing to scoop) changes nothing but resends the unit and the cell. True when done.
    bool UseBucket(PlayerNS::Entity& player, int32_t cell, int x, int y);
    // Server-bound 31: the held tool used on the unit -- a bucket pours or scoops, anything else
    // strips with an axe (UseAxeOnFront).
    bool UseHeldTool(PlayerNS::Entity& player, int32_t cell, int x, int y);

    // Server-bound 14: a wire of the colour (wire id 1-4) from the backpack cell at the unit -- a
    // cell whose stack is a wire item of that id, a live player within reach, a loaded chunk, a
    // unit without that wire yet. One item is taken unless the player is in creative mode. A
    // refusal changes nothing but resends the unit and the cell. True when placed.
    bool PlaceWireFromBackpack(PlayerNS::Entity& player, int32_t cell, int x, int y, int32_t wireId);
    // Server-bound 15: the wire cutter in the player's held hot-bar cell takes every wire off the
    // unit (one wire item dropped per colour) -- a live player within reach, a loaded chunk, a
    // unit with wires. A refusal resends the unit and the cell. True when removed.
    bool CutWiresWithHeldTool(PlayerNS::Entity& player, int32_t cell, int x, int y);

    // Whether the unit's centre lies within the player's block reach (its centre, 192 pixels).
    static bool WithinReach(const PlayerNS::Entity& player, int x, int y);

    // The block record of an id in the map's table, null for an id outside it.
    const BlockData* BlockOf(int id) const;

private:
    // Whether a player's box overlaps the unit's 16 x 16 pixels.
    bool PlayerOverlaps(int x, int y) const;
    void MakeDrop(double cx, double cy, int32_t itemId, int32_t count);
    void DropStack(double cx, double cy, const std::shared_ptr<ItemStack>& stack);
    // The items of the block entity at origin (x, y) drop before it goes: a storage block that
    // drops through its inside ("insideDrop") drops its chest item carrying them instead.
    void DropEntityContents(int x, int y, const BlockData& b);
    // A carried chest's contents fill the storage entity just placed from it.
    void RestoreCarriedContents(int x, int y, const ItemStack* stack);
    // Wake the unit's liquid and track it for falling (each service when present).
    void WakeLiquid(int x, int y);
    void TrackFalling(int x, int y);
    // The cell is marked changed so its client hears its stack again.
    static void ResendCell(PlayerNS::Entity& player, int32_t cell);

    Services m_services;
    NpcNS::Npc* m_npcs = nullptr;
    WireSystem* m_wires = nullptr;
    SignalSender* m_signals = nullptr;
    const WorldNS::Data* m_world = nullptr;
    WorldNS::ElectricNetwork* m_electric = nullptr;
    // Destroy cascades nest through hooks; a bound keeps a crafted chain from exhausting the stack.
    int m_cascadeDepth = 0;
    int32_t m_hookFailures = 0;
};

} // namespace BlockNS
