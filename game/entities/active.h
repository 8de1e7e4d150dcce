#pragma once
// EntityNS::Active: the base record every entity kind's object begins with: its handle, the
// snapshot ring, sprite data, position and speed in world pixels (the top-left corner of the box,
// y growing downwards, 16 pixels a tile), box size and shape, animation counters, state and
// control bits, and the previous state the collision sweep starts from. Managers, the collider,
// the sync code and the renderers work on any kind through it.
#include <cstdint>

#include "entities/hitbox.h"
#include "entities/snapshotring.h"
#include "entities/spritevalues.h"
#include "entities/uniqueentity.h"
#include "type/kvcolor.h"

namespace EntityNS {

// stateBits
enum StateBit : uint8_t {
    STATE_DIR = 0x01,        // facing right
    STATE_STAND = 0x02,      // standing on ground after the last move
    STATE_COL_TOP = 0x04,    // hit a ceiling
    STATE_COL_LEFT = 0x08,   // hit a wall on the left
    STATE_COL_RIGHT = 0x10,  // hit a wall on the right
    STATE_COL_OVER = 0x20,   // the box is embedded in blocks
    STATE_ON_SLOPE = 0x40,   // standing on a slope
    STATE_KILLED = 0x80,     // killed; the AI turns it into removal
    STATE_COLLISIONS = 0x3E, // stand to colOver
};

// controlBits
enum ControlBit : uint8_t {
    CONTROL_INACTIVE = 0x01,       // no more AI steps, sub-step or time counting, or moves
    CONTROL_CHECK_BLOCK = 0x04,    // collides with blocks
    CONTROL_CLIENT_MOVED = 0x08,   // on a client manager, moved through the collider too
    CONTROL_OUT_OF_LOADED = 0x10,  // the area around the entity is not loaded (server AIs)
    CONTROL_SERVER_SIDE = 0x20,    // belongs to a server manager
    CONTROL_KEPT_BY_RESET = 0xC0,  // unused bits that Reset leaves as they were
};

// The seven defence values of NPCs and players.
struct BaseDefense {
    int32_t defense = 0;
    int32_t blastDefense = 0;
    int32_t flameDefense = 0;
    int32_t projectileDefense = 0;
    int32_t breathDefense = 0;
    int32_t fallDefense = 0;
    int32_t knockBackDefense = 0;

    // Negative values become 0; the damage code calls it before computing damage.
    void ClampNonNegative();
};

// A box's axis-aligned bounds after rotation about its centre.
struct RotatedBounds {
    int left = 0, top = 0, width = 0, height = 0;
};

struct Active {
    // Handle (entityID, uniqueID); the manager writes it on insertion.
    int32_t entityID = 0;
    uint32_t uniqueID = 0;
    // On a client copy, the server's entityID.
    int32_t serverID = 0;
    SnapshotRing snapshots;
    // The collider's result of the last successful box sweep, applied by the kind's OnCollide.
    struct {
        double x = 0.0, y = 0.0, speedX = 0.0, speedY = 0.0;
    } resolved;

    SpriteEx spriteEx;
    int32_t spriteOffsetX = 0, spriteOffsetY = 0;
    int32_t spriteDefaultWidth = 0, spriteDefaultHeight = 0;
    Kelvane::Color color; // draw tint (0xAABBGGRR packed)
    CutRect cut;          // the sprite's source rectangle

    double x = 0.0, y = 0.0;
    double spx = 0.0, spy = 0.0; // pixels per tick
    double rotateAngle = 0.0;    // radians
    double defaultGravity = 0.0, gravity = 0.0;
    // State of the entity's own linear congruential generator, used while its scripts run.
    uint32_t randSeed = 0;
    int32_t width = 0, height = 0;
    // 0 or 1: axis-aligned box; 2: box rotated by rotateAngle about its centre.
    int32_t shape = 0;
    int32_t time = 0;  // ticks updated; 0 = not yet
    int32_t tag = 0;   // a small value of the kind's own
    int32_t frame = 0, frameSpeed = 0, frames = 0;
    int32_t subSteps = 0; // collision sub-steps of the next move
    uint8_t foreground = 0;
    uint8_t stateBits = 0;
    uint8_t controlBits = 0;
    // Written by StorePrevious before the free move: where the sweep starts.
    struct {
        double x = 0.0, y = 0.0, speedX = 0.0, speedY = 0.0, rotateAngle = 0.0;
        uint8_t stateBits = 0;
    } previous;
    UNIQUE_ENTITY keyCache;
    // Filled and handed out by the scripts' box queries; each query overwrites the last.
    Hitbox scratchBox;

    // Initialises the record of a new object: everything 0 (the ring reset, the sprite options at
    // scale 1), controlBits keeping only 0xC0, and a fresh randSeed (EntitySeed of now).
    void Reset();
    // Box, sprite and motion from a kind's type data; side true marks the entity server-side.
    // Also sets isCheckBlock; other control bits are kept.
    void Setup(bool side, int32_t width, int32_t height, int32_t shape, int32_t spriteDefaultWidth,
               int32_t spriteDefaultHeight, int32_t cutWidth, int32_t cutHeight, float scaleX, float scaleY, double x,
               double y, double speedX, double speedY);
    // Copies position, speed, angle and state bits 0x01-0x40 into previous (its 0x80 stays).
    void StorePrevious();
    // StorePrevious, clears stand to colOver, then moves by the speed.
    void FreeStep();
    // frame / frameSpeed % frames, or 0 when either is not positive.
    int GetFrameIndex() const;
    // The tile under the box centre: floor((width / 2 + x) / 16), and likewise for y.
    int GetCenterTileX() const;
    int GetCenterTileY() const;
    // The key that names this entity on both sides: entityID on the server, serverID on a
    // client copy, with uniqueID. The first form fills keyCache and returns it.
    const UNIQUE_ENTITY& GetKey();
    UNIQUE_ENTITY GetKeyValue() const;
    static RotatedBounds GetRotatedBounds(int width, int height, int centreX, int centreY, double angle);

    bool HasState(uint8_t bits) const { return (stateBits & bits) != 0; }
    void SetState(uint8_t bits, bool on) { stateBits = on ? uint8_t(stateBits | bits) : uint8_t(stateBits & ~bits); }
    bool HasControl(uint8_t bits) const { return (controlBits & bits) != 0; }
    void SetControl(uint8_t bits, bool on)
    {
        controlBits = on ? uint8_t(controlBits | bits) : uint8_t(controlBits & ~bits);
    }
    bool IsServerSide() const { return HasControl(CONTROL_SERVER_SIDE); }
};

// The seed of an entity made at the given calendar second on this thread: the seconds plus the
// thread's counter, which then advances and goes back to 0 past 10,000,000. Entities made in the
// same second get consecutive seeds.
uint32_t EntitySeed(uint32_t calendarSeconds);
// The calling thread's seed counter (tests set it).
uint32_t& ThreadEntitySeedCounter();

} // namespace EntityNS
