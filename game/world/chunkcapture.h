#pragma once
// Chunk captures: a debugging aid that writes a loaded chunk as a 1024 x 1024 picture, one pixel
// per cell (column x, row y; row 0 the chunk's top row), to look at terrain and saved worlds
// outside the game. The chunk loader writes one for every chunk it finishes loading while the
// debug switch "captureLoadedChunk" is on, to "<data>/captures/<world>/chunk_<cx>_<cy>.png".
//
// A cell shows its front's map colour; without a front, its liquid (water and any other liquid
// blue, lava (180, 160, 20)); without either, its wall's map colour halved; an empty cell the sky
// (191, 206, 240) down to world row 420 and black below. A colour that comes out black is drawn
// blue (0, 0, 255), so that a block without a map colour still shows.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "type/kvimageinfo.h"
#include "type/kvstring.h"
#include "world/chunk.h"

namespace WorldNS {

struct CaptureColours {
    // Red, green and blue of each block id; ids past the end have no colour (black).
    std::vector<std::array<uint8_t, 3>> blocks;
    // The liquids drawn in colours of their own; 0 when no such liquid is registered.
    uint32_t waterId = 0;
    uint32_t lavaId = 0;

    // The loaded game's: the block records' map colours and the liquids "water" and "lava".
    static CaptureColours Game();
};

// The lowest world row that shows the sky when empty.
constexpr int64_t CAPTURE_SKY_LAST_ROW = 420;

// The picture of a chunk: 1024 x 1024, RGBA, rows from the top, alpha 255.
Kelvane::ImageInfo RenderChunkCapture(const Chunk& chunk, const CaptureColours& colours);
// "<data>/captures/<world>/chunk_<cx>_<cy>.png".
Kelvane::IString ChunkCapturePath(const std::string& worldName, int32_t cx, int32_t cy);
// Writes the chunk's picture, making the folders. False (logged) when the world name is not a
// valid world name or the file cannot be written; the chunk loads all the same.
bool CaptureChunk(const std::string& worldName, const Chunk& chunk, const CaptureColours& colours);

} // namespace WorldNS
