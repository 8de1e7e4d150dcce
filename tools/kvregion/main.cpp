// Draws a rectangle of a world as a PNG, headless, through the game's own block renderer,
// lighting and sky:
//
//   kvregion (--world <name or folder> | --seed <number>) --rect <x> <y> <width> <height>
//            [--hour <0..24>] [--tile <units>] --out <file.png>
//
// The rectangle is in units (16 pixels each). --world reads the chunks of a world, named as one of
// the per-user data folder's ("worlds/<name>") or as the path of a world folder (a name with a
// "/"), without changing them, and generates the chunks it has no file for from the world's seed,
// as the game would; --seed generates every chunk. The hour sets the
// clock (12 is noon). Regions are drawn in square tiles of at most 128 units, each seeing the
// same picture the whole region would (every tile is drawn in the region's coordinates through a
// viewport onto its part), so the tiles join without seams. The PNG is written to a temporary
// file beside the target and renamed over it.
//
// It runs from the folder that holds the asset store ("assets"), like the game.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "regionrender.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: kvregion (--world <name or folder> | --seed <number>) --rect <x> <y> <width> <height> "
                 "[--hour <0..24>] [--tile <units>] --out <file.png>\n");
    return 2;
}

bool ParseInt(const char* text, int64_t low, int64_t high, int32_t& out)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int32_t>(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    RegionTool::Options options;
    bool haveRect = false, haveSource = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto need = [&](int count) { return i + count < argc; };
        if (arg == "--world" && need(1)) {
            options.world = argv[++i];
            haveSource = !haveSource;
            if (!haveSource) return Usage();
        } else if (arg == "--seed" && need(1)) {
            if (!ParseInt(argv[++i], INT32_MIN, INT32_MAX, options.seed)) return Usage();
            options.hasSeed = true;
            haveSource = !haveSource;
            if (!haveSource) return Usage();
        } else if (arg == "--rect" && need(4)) {
            // Units with 32-bit coordinates; the far corner must stay inside them too.
            if (!ParseInt(argv[i + 1], -(1 << 30), 1 << 30, options.x) || !ParseInt(argv[i + 2], -(1 << 30), 1 << 30, options.y) ||
                !ParseInt(argv[i + 3], 1, RegionTool::MAX_SIDE_UNITS, options.width) ||
                !ParseInt(argv[i + 4], 1, RegionTool::MAX_SIDE_UNITS, options.height))
                return Usage();
            i += 4;
            haveRect = true;
        } else if (arg == "--hour" && need(1)) {
            char* end = nullptr;
            options.hour = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !std::isfinite(options.hour) || options.hour < 0 || options.hour > 24)
                return Usage();
        } else if (arg == "--tile" && need(1)) {
            if (!ParseInt(argv[++i], 8, RegionTool::MAX_TILE_UNITS, options.tile)) return Usage();
        } else if (arg == "--out" && need(1)) {
            options.out = argv[++i];
        } else {
            return Usage();
        }
    }
    if (!haveRect || !haveSource || options.out.empty()) return Usage();
    if (int64_t(options.width) * options.height * 256 > RegionTool::MAX_PIXELS) {
        std::fprintf(stderr, "kvregion: %d x %d units make a picture of more than %lld pixels\n", options.width,
                     options.height, static_cast<long long>(RegionTool::MAX_PIXELS));
        return 2;
    }
    return RegionTool::Run(options);
}
