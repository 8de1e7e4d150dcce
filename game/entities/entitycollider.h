#pragma once
// EntityCollider: moves one entity box through the block cells of its side's world. It takes the
// entity's previous position (StorePrevious) and its freely moved current one and works out where
// the box may stand, which sides touched blocks, whether it rides a slope and which tiles it
// touched. Axis-aligned boxes (shapes 0 and 1) are resolved against solid blocks, the slopes that
// form on the top edge of steps and one-way platforms; rotated boxes (shape 2) are only tested
// for overlap.
//
// One collider per side, shared by the side's managers, the local player's movement and weapon
// hit tests. Every buffer is fixed scratch space in the object, so a call allocates nothing.
// Main thread only; calls never overlap.
//
// Coordinates are world pixels (16 a tile), y growing downwards, positions the top-left corner
// of the box.
#include <array>
#include <cstdint>

#include "entities/active.h"
#include "entities/collider.h"

class BlockDataTable;
namespace WorldNS {
class ChunkManager;
}

namespace EntityNS {

class EntityCollider final : public Collider {
public:
    // Cells of the classification grid around a box.
    static constexpr int MAX_CELLS = 10000;
    // Entries of every list; one more fails the sweep.
    static constexpr int MAX_LIST = 100;
    // Steps of one sweep: a longer path is refused like an unloaded area.
    static constexpr int MAX_SWEEP_STEPS = 1024;
    // Positions farther than this from the origin (in pixels) are refused: the cells' rectangles
    // are 32-bit pixels, with room left for the largest box.
    static constexpr double MAX_COORDINATE = 2145386496.0; // 2^31 - 2^21

    enum CellType : int32_t { CELL_FREE = 0, CELL_SOLID = 1, CELL_PLATFORM = 2 };
    enum SlopeDir : int32_t {
        SLOPE_OPEN_LEFT = 1,  // the surface rises to the right
        SLOPE_OPEN_RIGHT = 2, // the surface falls to the right
    };
    enum Side : int32_t { SIDE_GROUND = 1, SIDE_CEILING = 2, SIDE_RIGHT_WALL = 3, SIDE_LEFT_WALL = 4 };

    struct Rect {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    struct Slope {
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t dir = 0; // SlopeDir
    };
    struct TilePos {
        int32_t tileX = 0, tileY = 0;
    };

    // A fixed list of at most MAX_LIST entries.
    template <class T>
    struct List {
        std::array<T, MAX_LIST> items{};
        int32_t count = 0;

        // False (nothing added) when the list is full.
        bool Add(const T& item)
        {
            if (count >= MAX_LIST) return false;
            items[static_cast<size_t>(count++)] = item;
            return true;
        }
        const T& operator[](int i) const { return items[static_cast<size_t>(i)]; }
        T& operator[](int i) { return items[static_cast<size_t>(i)]; }
        const T* begin() const { return items.data(); }
        const T* end() const { return items.data() + count; }
        void Clear() { count = 0; }
    };

    // The axis-aligned box a sweep works on: Move loads it from the entity; callers that use the
    // collider directly fill it and call MoveBox or SweepBox.
    struct Box {
        double resultX = 0.0, resultY = 0.0;
        double currentX = 0.0, currentY = 0.0;
        double previousX = 0.0, previousY = 0.0;
        double speedX = 0.0, speedY = 0.0;
        int32_t width = 0, height = 0;
        int32_t slopeIndex = 0; // the ridden slope, while ridOnSlope
        uint8_t stand = 0, colTop = 0, colLeft = 0, colRight = 0, colOver = 0, ridOnSlope = 0;

        // The six result bytes as the entity's state bits 0x02-0x40.
        uint8_t StateBits() const;
        void ClearResults() { stand = colTop = colLeft = colRight = colOver = ridOnSlope = 0; }
    };

    struct RotatedBoxRecord {
        double centreX = 0.0, centreY = 0.0;
        double angle = 0.0;
        int32_t width = 0, height = 0;
        uint8_t overlap = 0; // a solid block overlapped
    };

    // blocks: the block registry to classify cells by; null reads the loaded registry
    // (g_blockDataTable) at each sweep, and without one every cell is free.
    EntityCollider(bool isServer, WorldNS::ChunkManager& world, const BlockDataTable* blocks = nullptr);
    EntityCollider(const EntityCollider&) = delete;
    EntityCollider& operator=(const EntityCollider&) = delete;

    // Whether the world around the entity is loaded: its tiles within 12 pixels of the box (the
    // rotated bounds for shape 2), widened by 8 tiles. False for other shapes and for positions
    // that are not finite or beyond MAX_COORDINATE.
    bool IsAreaLoaded(const Active& entity);
    // The ticket of the section under the box centre, 0 when its chunk is not loaded.
    int GetCenterTicket(const Active& entity);
    // Both questions at once, as every AI asks them of every entity each tick: -1 when the area
    // is not loaded (IsAreaLoaded false), else GetCenterTicket. An area inside one chunk (nearly
    // every entity's) costs one chunk lookup.
    int LoadedCenterTicket(const Active& entity);

    // Sweeps the entity. False when it does not collide with blocks (isCheckBlock clear), its
    // shape is not 0, 1 or 2, a position or speed is not finite (or beyond MAX_COORDINATE), its
    // box is negative, or the sweep fails; the entity is not touched then.
    // Shape 2: sets or clears colOver from the overlap; the position stays.
    // Shapes 0 and 1: SweepBox from previous to current; on success the result goes into the
    // entity's resolved record and the six result bytes into its state bits 0x02-0x40.
    bool Move(Active& entity, bool passPlatforms) override;

    // One pass of the box sweep over the loaded box record, from its previous to its current
    // position. The contact lists are emptied first.
    bool MoveBox();
    // The sweep of a whole path: MoveBox over equal steps each shorter than the box's smaller
    // side and than a tile, so a fast box meets every cell on its way and is put out on the side
    // it came from. A step that touches ground or a ceiling stops the vertical motion for the
    // rest of the path, one that touches a wall the horizontal; the result bytes of all steps
    // are joined and the contact lists hold every step's contacts. One step (exactly MoveBox)
    // when the path is that short, as every ordinary walk, jump and fall of a player is.
    bool SweepBox();

    // Loads the rotated box record: centre (x + width / 2, y + height / 2) with integer halves,
    // the overlap result cleared.
    void SetRotatedBox(int32_t width, int32_t height, double angle, double x, double y);
    // Tests the rotated box against the block cells around it: overlapped solid tiles set the
    // overlap result, every overlapped tile with a block goes to stuckContacts.
    bool MoveRotatedBox();

    // The box record and the sweep's flags, for direct callers.
    Box& GetBox() { return m_box; }
    const Box& GetBox() const { return m_box; }
    RotatedBoxRecord& GetRotatedBox() { return m_rotated; }
    const RotatedBoxRecord& GetRotatedBox() const { return m_rotated; }
    void SetPassPlatforms(bool pass) { m_passPlatforms = pass ? 1 : 0; }
    bool PassPlatforms() const { return m_passPlatforms != 0; }

    // The contact lists of the last sweep (tiles).
    const List<TilePos>& TopContacts() const { return m_topContacts; }
    const List<TilePos>& RightContacts() const { return m_rightContacts; }
    const List<TilePos>& LeftContacts() const { return m_leftContacts; }
    const List<TilePos>& GroundContacts() const { return m_groundContacts; }
    const List<TilePos>& StuckContacts() const { return m_stuckContacts; }
    // The cell lists of the last sweep.
    const List<Slope>& Slopes() const { return m_slopes; }
    const List<Rect>& Solids() const { return m_solids; }
    const List<Rect>& NonSolids() const { return m_nonSolids; }
    const List<Rect>& Platforms() const { return m_platforms; }

    bool IsServer() const { return m_isServer; }
    WorldNS::ChunkManager& World() const { return m_world; }
    // The block registry cells are classified by (null when none is loaded).
    const BlockDataTable* Blocks() const;

private:
    // Whether the tile area (x0 - 8, y0 - 8) .. (x1 + 8, y1 + 8) is loaded.
    bool AreaLoaded(int x0, int y0, int x1, int y1);
    // MoveBox without emptying the contact lists (SweepBox's later steps).
    bool MoveBoxPass(bool clearContacts);
    // Builds the grid over tiles x0 - 1 .. x1 + 1, y0 - 1 .. y1 + 1; false when it does not fit.
    bool BuildGrid(int x0, int y0, int x1, int y1);
    int32_t GridCell(int tileX, int tileY) const
    {
        return m_grid[static_cast<size_t>((tileX - m_gridX) * m_gridRows + (tileY - m_gridY))];
    }
    bool BuildLists(int x0, int y0, int x1, int y1);
    bool ResolveSolid(const Rect& s, int side);
    bool ResolveSlope(int slopeIndex, bool ride);

    WorldNS::ChunkManager& m_world;
    const BlockDataTable* m_blocks;
    bool m_isServer;

    std::array<int32_t, MAX_CELLS> m_grid{};
    int m_gridX = 0, m_gridY = 0, m_gridRows = 0;
    List<Slope> m_slopes;
    List<Rect> m_solids;
    List<Rect> m_nonSolids;
    List<Rect> m_platforms;
    List<int32_t> m_deferred;

    Box m_box;
    RotatedBoxRecord m_rotated;
    uint8_t m_passPlatforms = 0;
    uint8_t m_rotatedMode = 0;

    List<TilePos> m_topContacts;
    List<TilePos> m_rightContacts;
    List<TilePos> m_leftContacts;
    List<TilePos> m_groundContacts;
    List<TilePos> m_stuckContacts;
};

} // namespace EntityNS
