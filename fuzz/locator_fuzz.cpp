// Locator grids: the input is a run of operations on a chunk manager of a few chunks -- insert a
// box (position, size: small numbers, or any 8 bytes as a double), clear a kind, search a
// rectangle or a turned rectangle. Whatever the boxes, every search reports each handle at most
// once and only handles of its kind whose boxes overlap the query's box, finds (for a query of
// some size) every box of some size that lies inside one loaded chunk and overlaps the query's
// box, and leaves no visit marks behind.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kvfuzzreader.h"
#include "world/chunkmanager.h"
#include "world/locator.h"

namespace {

using WorldNS::LocatorHandle;

struct Box {
    LocatorHandle handle;
    int kind;
    double x, y;
    int32_t w, h;
};

double Coordinate(KvFuzz::Reader& in)
{
    if (in.Byte() & 1) {
        double d;
        in.Bytes(&d, sizeof d);
        return d;
    }
    int16_t v;
    in.Bytes(&v, sizeof v);
    return static_cast<double>(v) * 8.0; // -262144 .. 262136: around the loaded chunks
}

int32_t Size(KvFuzz::Reader& in)
{
    int16_t v;
    in.Bytes(&v, sizeof v);
    return v;
}

bool Overlaps(const Box& b, double x, double y, double w, double h)
{
    return b.y < y + h && y < b.y + b.h && b.x < x + w && x < b.x + b.w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KvFuzz::Reader in(data, size);
    // Made once (a chunk's cells are large); every run starts from empty grids.
    static WorldNS::ChunkManager& chunks = *[] {
        auto* manager = new WorldNS::ChunkManager;
        for (int cy = -1; cy <= 1; ++cy)
            for (int cx = -1; cx <= 1; ++cx)
                if ((cx + cy) % 2 == 0) manager->AddChunk(cx, cy); // a checkerboard: gaps between chunks
        return manager;
    }();
    for (int kind = 0; kind < WorldNS::LOCATOR_KINDS; ++kind) chunks.ClearLocatorGrid(kind);
    std::vector<Box> boxes;
    std::vector<LocatorHandle> out;
    LocatorHandle next = 1; // never reused, even after a clear
    constexpr double S = WorldNS::LocatorGrid::SQUARE_PIXELS;
    for (int step = 0; step < 64 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        const int kind = (op >> 2) % WorldNS::LOCATOR_KINDS;
        switch (op & 3) {
        case 0:
        case 1: {
            Box b{next++, kind, Coordinate(in), Coordinate(in), Size(in), Size(in)};
            chunks.AddToLocator(kind, b.handle, b.w, b.h, b.x, b.y);
            boxes.push_back(b);
            break;
        }
        case 2: {
            chunks.ClearLocatorGrid(kind);
            boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.kind == kind; }),
                        boxes.end());
            break;
        }
        case 3: {
            const double x = Coordinate(in), y = Coordinate(in);
            const int32_t w = Size(in), h = Size(in);
            const bool rotated = in.Byte() & 1;
            double qx = x, qy = y, qw = w, qh = h;
            if (rotated) {
                int16_t turn;
                in.Bytes(&turn, sizeof turn);
                chunks.SearchByRotatedRect(kind, out, w, h, x, y, turn / 1000.0);
                // The containing box the search used bounds what it may report.
                const double c = std::cos(turn / 1000.0), s = std::sin(turn / 1000.0);
                const double hw = w / 2, hh = h / 2;
                const double ex = std::fmax(std::fabs(hw * c - hh * s), std::fabs(hw * c + hh * s));
                const double ey = std::fmax(std::fabs(hh * c + hw * s), std::fabs(-hh * c + hw * s));
                qw = std::trunc(2.0 * ex);
                qh = std::trunc(2.0 * ey);
                qx = x - static_cast<int>(qw) / 2;
                qy = y - static_cast<int>(qh) / 2;
            } else {
                chunks.SearchByRect(kind, out, w, h, x, y);
            }
            std::vector<LocatorHandle> sorted = out;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) __builtin_trap();
            for (LocatorHandle handle : out) {
                if (handle < 1 || handle >= next) __builtin_trap();
                const auto it = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.handle == handle; });
                if (it == boxes.end() || it->kind != kind) __builtin_trap();
                if (!Overlaps(*it, qx, qy, qw, qh)) __builtin_trap();
            }
            if (!rotated && w > 0 && h > 0) {
                for (const Box& b : boxes) {
                    if (b.kind != kind || !Overlaps(b, x, y, w, h)) continue;
                    const double cx = std::floor(b.x / S), cy = std::floor(b.y / S);
                    // (A box of no width or height on a chunk's left or top edge overlaps no square.)
                    const bool inside = b.w > 0 && b.h > 0 && std::fabs(cx) <= 1 && std::fabs(cy) <= 1 &&
                                        b.x + b.w <= (cx + 1) * S && b.y + b.h <= (cy + 1) * S &&
                                        chunks.GetChunk(static_cast<int>(cx), static_cast<int>(cy)) != nullptr;
                    if (inside && !std::binary_search(sorted.begin(), sorted.end(), b.handle)) __builtin_trap();
                }
            }
            for (WorldNS::Chunk* c = chunks.FirstChunk(); c; c = c->next)
                for (const WorldNS::LocatorGrid& grid : c->locators)
                    if (grid.VisitedCount() != 0) __builtin_trap();
            break;
        }
        }
    }
    return 0;
}
