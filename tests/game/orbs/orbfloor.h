#pragma once
// The world of the orb tests: one chunk with a stone floor whose top is unit row ORB_FLOOR_ROW,
// and a stone wall standing on it at unit column ORB_WALL_COLUMN.
#include "blocks/blockdatatable.h"
#include "world/chunkmanager.h"

namespace OrbTest {
constexpr int ORB_STONE = 1;
constexpr int ORB_FLOOR_ROW = 100;
constexpr double ORB_FLOOR_Y = ORB_FLOOR_ROW * 16.0;
constexpr int ORB_WALL_COLUMN = 800;

struct OrbWorld {
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    OrbWorld()
    {
        table.blocks.resize(2);
        table.blocks[ORB_STONE].collision = BlockNS::SOLID;
        chunks.AddChunk(0, 0);
        for (int x = 20; x < 1000; ++x)
            for (int y = ORB_FLOOR_ROW; y < ORB_FLOOR_ROW + 2; ++y) chunks.FindUnit(x, y)->WriteTileFront(ORB_STONE, 0);
        for (int y = ORB_FLOOR_ROW - 20; y < ORB_FLOOR_ROW; ++y)
            chunks.FindUnit(ORB_WALL_COLUMN, y)->WriteTileFront(ORB_STONE, 0);
    }
};
} // namespace OrbTest
