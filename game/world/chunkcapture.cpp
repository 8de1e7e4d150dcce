/*
 * Turns a chunk's cells into one colour each and writes the result as a PNG.
 * CaptureColours::Game() gathers block colours and liquid ids from the loaded game,
 * RenderChunkCapture picks each pixel from them, and CaptureChunk checks the world name, makes the
 * folders and saves the picture. The block table must be loaded before Game() runs, or fronts and
 * walls come out blue.
 */
#include "world/chunkcapture.h"

#include <exception>

#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "graphics/image.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"
#include "world/savefiles.h"
#include "world/worlddata.h"

using Kelvane::IString;
using Kelvane::Log;

namespace WorldNS {

namespace {

using Rgb = std::array<uint8_t, 3>;

constexpr Rgb BLUE{0, 0, 255};
constexpr Rgb LAVA{180, 160, 20};
constexpr Rgb SKY{191, 206, 240};
constexpr Rgb BLACK{0, 0, 0};

Rgb NotBlack(const Rgb& c) { return c == BLACK ? BLUE : c; }

} // namespace

CaptureColours CaptureColours::Game()
{
    CaptureColours c;
    if (g_blockDataTable) {
        // The table keeps each colour in reverse order: blue, green, red.
        c.blocks.reserve(g_blockDataTable->mapColors.size());
        for (const auto& m : g_blockDataTable->mapColors) c.blocks.push_back({m[2], m[1], m[0]});
    }
    const NameIdMapper& liquids = RootRegistry(ModKind::LIQUID);
    c.waterId = static_cast<uint32_t>(liquids.FindID("water"));
    c.lavaId = static_cast<uint32_t>(liquids.FindID("lava"));
    return c;
}

Kelvane::ImageInfo RenderChunkCapture(const Chunk& chunk, const CaptureColours& colours)
{
    Kelvane::ImageInfo image(CHUNK_UNITS, CHUNK_UNITS, 4);
    uint8_t* pixels = reinterpret_cast<uint8_t*>(image.data.Data());
    const auto colourOf = [&colours](uint32_t id) { return id < colours.blocks.size() ? colours.blocks[id] : BLACK; };
    for (int x = 0; x < CHUNK_UNITS; ++x) {
        for (int y = 0; y < CHUNK_UNITS; ++y) {
            const Unit& u = chunk.At(x, y);
            Rgb c;
            if (u.HasFront()) {
                c = NotBlack(colourOf(u.FrontID()));
            } else if (u.HasLiquid()) {
                // A lavaId of 0 means no lava is registered, so it must not match a liquid whose
                // id reads 0.
                c = u.LiquidID() == colours.lavaId && colours.lavaId != 0 ? LAVA : BLUE;
            } else if (u.HasWall()) {
                const Rgb w = colourOf(u.WallID());
                // Halving comes before the black test, so a very dark wall still shows: (1, 1, 1)
                // halves to (0, 0, 0) and is drawn blue, while (181, 90, 1) becomes (90, 45, 0).
                c = NotBlack({static_cast<uint8_t>(w[0] / 2), static_cast<uint8_t>(w[1] / 2), static_cast<uint8_t>(w[2] / 2)});
            } else {
                // Widened to 64 bits because cy * 1024 can overflow 32 bits in far chunks. In
                // chunk row 0, y = 420 is sky and y = 421 is black.
                c = int64_t(chunk.cy) * CHUNK_UNITS + y <= CAPTURE_SKY_LAST_ROW ? SKY : BLACK;
            }
            // Pixels lie row by row although the loops run by column: x = 3, y = 2 starts at byte
            // (2 * 1024 + 3) * 4 = 8204.
            uint8_t* p = pixels + (size_t(y) * CHUNK_UNITS + size_t(x)) * 4;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    }
    return image;
}

IString ChunkCapturePath(const std::string& worldName, int32_t cx, int32_t cy)
{
    return IString(Kelvane::File::GetPersistentDataPath().Str() + "/captures/" + worldName + "/chunk_" +
                   std::to_string(cx) + "_" + std::to_string(cy) + ".png");
}

bool CaptureChunk(const std::string& worldName, const Chunk& chunk, const CaptureColours& colours)
{
    // The name becomes a folder: only a name a world may have.
    if (!Data::IsValidWorldName(worldName)) {
        Log::ServerError("No capture of chunk(%d,%d): \"%s\" is not a world name.", chunk.cx, chunk.cy, worldName.c_str());
        return false;
    }
    const IString path = ChunkCapturePath(worldName, chunk.cx, chunk.cy);
    // Rendering sits inside the try as well, so a standard exception from it is logged like a
    // failed write.
    try {
        const std::string captures = Kelvane::File::GetPersistentDataPath().Str() + "/captures";
        EnsureFolder(IString(captures));
        EnsureFolder(IString(captures + "/" + worldName));
        Kelvane::Image::SaveAsPNGToFile(RenderChunkCapture(chunk, colours), path);
    } catch (const std::exception& e) {
        Log::ServerError("Cannot save the capture of chunk(%d,%d) to %s: %s", chunk.cx, chunk.cy, path.c_str(), e.what());
        return false;
    }
    return true;
}

} // namespace WorldNS
