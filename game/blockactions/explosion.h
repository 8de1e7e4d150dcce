#pragma once
// BlockNS::Explosion: the server's explosions. DoExplosion breaks fronts (and, when asked, walls)
// along 181 rays from a centre unit that lose energy in the blocks they cross, then hurts the
// players and NPCs within its radius that the centre sees past solid fronts, and plays the
// "explode" sound group. It sends no packet of its own: broken blocks travel as cell changes,
// hits through the player and NPC hit paths.
//
// One per server world; main thread only, inside the server tick (script calls included).
#include <array>
#include <cstdint>
#include <vector>

#include "world/locator.h"

class BlockDataTable;
class SoundSender;
namespace NpcNS {
class NpcServer;
}
namespace PlayerNS {
class PlayerServer;
}
namespace WorldNS {
class ChunkManager;
class WorldMap;
} // namespace WorldNS

namespace BlockNS {

class ActionServer;
struct DestroyParameter;

// What an explosion reaches; a null pointer skips the step that needs it.
struct ExplosionLinks {
    WorldNS::ChunkManager* chunks = nullptr;
    WorldNS::WorldMap* map = nullptr;
    const BlockDataTable* blocks = nullptr;
    ActionServer* actions = nullptr;
    PlayerNS::PlayerServer* players = nullptr;
    NpcNS::NpcServer* npcs = nullptr;
    SoundSender* sounds = nullptr;
    // The world's rule that explosions break no block (null: off).
    const bool* noBlowTiles = nullptr;
};

class Explosion {
public:
    // The largest radius (units) and the strength it stands for; the grid covers it.
    static constexpr int32_t MAX_RADIUS = 158;
    static constexpr float MAX_STRENGTH = 118.5f;
    static constexpr int32_t GRID_SIDE = 320;
    // Centres farther than this from the origin (units) are refused: the search rectangles in
    // pixels must stay within 32 bits.
    static constexpr int32_t MAX_CENTRE = (1 << 26) - 1024;
    // The ray count: 2-degree steps below a full turn.
    static constexpr int RAY_COUNT = 181;

    explicit Explosion(const ExplosionLinks& links);
    virtual ~Explosion() = default;
    Explosion(const Explosion&) = delete;
    Explosion& operator=(const Explosion&) = delete;

    // The explosion at unit (x, y). False (nothing happens, nothing is drawn) for a power that is
    // not finite or not above 0 and for a centre beyond MAX_CENTRE. maxHardness above 0 spares
    // fronts harder than it.
    bool DoExplosion(float power, int32_t x, int32_t y, bool hitNpcs, bool hitPlayers, bool breakFronts,
                     bool breakWalls, bool playSound, int32_t maxHardness);
    // The scripts' entry: the centre unit and the hardness as scripts pass them, truncated toward
    // zero only once they are known to be finite and within range; false when refused.
    bool DoExplosionFromScript(double x, double y, double power, bool hitNpcs, bool hitPlayers, bool breakFronts,
                               bool breakWalls, bool playSound, double maxHardness);

    // The last explosion's strength and radius (0 before the first).
    float LastStrength() const { return m_strength; }
    int32_t LastRadius() const { return m_radius; }

    // Strength t and radius R of a power for a draw u in [0, 1).
    static void StrengthAndRadius(float power, float u, float& strength, int32_t& radius);

protected:
    // The destruction of a front (at its origin) and a wall; the block actions by default.
    virtual void DestroyFront(int32_t x, int32_t y, const DestroyParameter& p);
    virtual void DestroyWall(int32_t x, int32_t y, const DestroyParameter& p);

private:
    struct Cell {
        float resistance = 0.0f;
        uint8_t hasFront = 0, hasWall = 0, frontHit = 0, wallHit = 0;
        uint8_t filled = 0; // read from the map by the first ray that reached it
    };

    void BreakBlocks(int32_t x, int32_t y, int32_t radius, float strength, bool breakWalls, int32_t maxHardness);
    void CastRays(int32_t x, int32_t y, int32_t radius, float strength, int32_t maxHardness);
    // Whether a solid front stands between the centre and a point dist pixels away at angle.
    bool Shielded(int32_t x, int32_t y, double angle, double dist);
    void HurtPlayers(int32_t x, int32_t y, int32_t radius, float strength);
    void HurtNpcs(int32_t x, int32_t y, int32_t radius, float strength);
    Cell& At(int32_t i, int32_t j) { return m_grid[static_cast<size_t>(i) * GRID_SIDE + static_cast<size_t>(j)]; }

    ExplosionLinks m_links;
    // GRID_SIDE x GRID_SIDE cells, all zero between blasts; empty until the first.
    std::vector<Cell> m_grid;
    std::vector<WorldNS::LocatorHandle> m_found;
    // Grid indices (i * GRID_SIDE + j) the rays reached, and those marked for destruction.
    std::vector<int32_t> m_touched;
    std::vector<int32_t> m_marked;
    float m_strength = 0.0f;
    int32_t m_radius = 0;
};

} // namespace BlockNS
