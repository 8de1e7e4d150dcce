// The tree pass of the chunk buffer: a trunk of two-unit segments grown on a ground row.
#include <cmath>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"
#include "worldgen/treetypes.h"

namespace GeneratorNS {

namespace {

// A trunk tag's top byte: 8 plus the segment's texture shift, -8..8.
uint32_t TreeVariantBits(double angle) { return static_cast<uint32_t>(8 + static_cast<int32_t>(8.0 * std::sin(angle))) << 24; }

} // namespace

bool WorldGenChunkBuffer::GenerateTree(uint32_t blockId, int32_t x, int32_t y)
{
    if (x < 17 || x > 1007 || y < 11 || y > 1019 || !IsGroundRow(x - 1, y, 2)) return false;
    const BlockData& block = m_blocks.Get(static_cast<int>(blockId));
    if (m_trees == nullptr || !m_trees->Has(block.treeId)) return false;
    const TreeNS::Data& type = m_trees->Get(block.treeId);

    const int32_t length = type.length + static_cast<int32_t>(6.0 * std::fabs(m_noise.Get1D(x)));
    // Without a segment the crown would stand where the base is.
    if (length < 1) return false;
    const int32_t top = y - 2 * length;
    if (top < 8 || !IsAreaFrontFree(x - 1, top - 2, 2, 2 * length + 2)) return false;
    // Cells written outside the planning grid count too: a failed tree writes nothing.
    for (int32_t j = top - 2; j < y; ++j)
        for (int32_t i = x - 1; i <= x; ++i)
            if (Cell(i, j).HasFront()) return false;

    const uint8_t* P = m_noise.Permutation();
    const uint32_t S = static_cast<uint32_t>(m_noise.Seed());
    auto branchBitClear = [&](int32_t i) {
        const uint32_t index = ((S ^ (24u * static_cast<uint32_t>(i))) << 6) +
                               (S ^ static_cast<uint32_t>(x + y + i));
        return (P[index & 0xff] & 1) == 0;
    };
    for (int32_t i = 1; i < length; ++i) {
        const bool needsRoom = i == length - 1 || (i % 2 == 0 && branchBitClear(i));
        if (needsRoom && !IsAreaFrontFree(x - 8, y - 2 * i, 17, 1)) return false;
    }

    // The ground rule of the trunk's place check: no liquid where it stands and a ground block of
    // its type beneath.
    if (block.placeCheck != 0) {
        const WorldNS::Unit& stand = Cell(x, y - 1);
        if (stand.HasLiquid() || !type.StandsOn(static_cast<int32_t>(Cell(x, y).FrontID()))) return false;
    }

    PlaceBlock(x, y - 1, blockId, TreeVariantBits(x), 2, 2);
    for (int32_t i = 1; i < length; ++i) {
        const uint32_t branch = (i % 2 == 0 && branchBitClear(i)) ? 0x10000u : 0u;
        PlaceBlock(x, y - 1 - 2 * i, blockId, TreeVariantBits(i / 3.0 + x) | branch | static_cast<uint32_t>(i), 2, 2);
    }
    PlaceBlock(x, top - 1, blockId, TreeVariantBits(length / 3.0 + x) | static_cast<uint32_t>(length + 64), 2, 2);
    return true;
}

} // namespace GeneratorNS
