#pragma once
// The region picture of kvregion: the game's content loaded, the chunks of the region read or
// generated, and the region drawn tile by tile through the block renderer, the lighting and the
// sky into one picture.
#include <cstdint>
#include <string>

namespace RegionTool {

// Tiles are at most this many units a side: with the lighting's margins the lit view stays within
// the 192 cells it covers.
constexpr int32_t MAX_TILE_UNITS = 128;
constexpr int32_t MAX_SIDE_UNITS = 1 << 16;
// The picture is held whole in memory before it is written.
constexpr int64_t MAX_PIXELS = int64_t(1) << 26;

struct Options {
    std::string world;
    bool hasSeed = false;
    int32_t seed = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    double hour = 12.0;
    int32_t tile = MAX_TILE_UNITS;
    std::string out;
};

// Starts the engine, draws and writes the picture, ends the engine. 0 on success; otherwise the
// reason is on stderr and the target is left as it was.
int Run(const Options& options);

// The clock's day time (seconds, 0 at 06:00) of an hour of the day (0..24, 12 noon).
int32_t DayTimeOfHour(double hour);

} // namespace RegionTool
