#pragma once
// DrawProbe: what a span of draws puts where, without the pixels. The target is cut into square
// tiles; every draw the device makes while a probe is set folds a hash of all that decides its
// pixels (vertices, textures and their contents' versions, shaders and their constants, blend,
// depth and scissor states) into each tile its primitives may reach, in draw order. Two probes of
// the same draws hold equal tiles; where two probes differ, and only there, the pixels the draws
// leave may differ. A draw whose reach or inputs the device cannot tell (another vertex shader, a
// buffer it did not fill, a texture drawn into) reaches every tile with a hash never seen before.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "type/kvrect.h"

namespace Kelvane {

class DrawProbe {
public:
    static constexpr int TILE = 32;

    // Starts over for a target of width x height pixels.
    void Reset(unsigned int width, unsigned int height);
    unsigned int Width() const { return m_width; }
    unsigned int Height() const { return m_height; }
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }

    // A draw of hash reaching the pixels of the box [x0, x1) x [y0, y1), clipped to the target
    // (and by the caller to its scissor). A box of no area inside the target reaches nothing; a
    // box with a coordinate that is not a number reaches every tile.
    void AddBox(float x0, float y0, float x1, float y1, uint64_t hash);
    // A draw of hash whose reach is not known: every tile.
    void AddEverywhere(uint64_t hash);
    // One draw's primitives gathered: between BeginGroup and EndGroup each tile's own value of the
    // draw folds what reaches it, in order, and EndGroup folds that value into the tile once. A
    // group's (tile, value) pairs depend on the draw alone: AddGroup folds a kept copy of them in
    // again as EndGroup did (the same draw told again without reading its primitives).
    using Group = std::vector<std::pair<uint32_t, uint64_t>>;
    void BeginGroup();
    void EndGroup(Group* into = nullptr);
    void AddGroup(const Group& group);
    // The draw that follows paints every pixel of tile (column, row) without reading what is
    // there (opaque and unblended): what the draws so far left in it no longer shows, and its
    // value starts over. Outside the tiles, or inside a group, nothing.
    void Cover(int column, int row);
    // Something could not be told apart from any other draw (see above): this probe equals no
    // other, whatever its tiles hold.
    void AddUnknown();
    bool HasUnknown() const { return m_unknown; }

    // The box around the tiles where this probe and other differ, in pixels: all of the target
    // when their sizes differ or either holds an unknown draw, width 0 when they agree everywhere.
    Rect<int, unsigned int> ChangedSince(const DrawProbe& other) const;

    // Hash helpers for the device: bytes, and one value into a running hash.
    static uint64_t HashBytes(const void* data, size_t size, uint64_t seed);
    static uint64_t Mix(uint64_t hash, uint64_t value);

private:
    void AddTiles(int c0, int r0, int c1, int r1, uint64_t hash);

    unsigned int m_width = 0;
    unsigned int m_height = 0;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<uint64_t> m_tiles;
    // The open group's values (0: not reached yet) and the tiles it reached, in order.
    bool m_grouping = false;
    std::vector<uint64_t> m_group;
    std::vector<uint32_t> m_groupTiles;
    bool m_unknown = false;
};

} // namespace Kelvane
