// Building definitions with fuzzer-made part images: the input is cut at "|||" into
// "data\buildings.json" and the pictures of the images "p0" to "p3" (two bytes of size, then a
// palette index a pixel, painted into PNG files of the buildings "a" and "b"), and a last piece
// taken as the raw bytes of the image "raw". The registry's two phases decode the images, read
// the definitions and build the link groups; then every building is placed at a few places the
// input chooses. Whatever the files hold, loading either refuses them with a message or gives
// parts with a box, and placement keeps every part inside the chunk, apart from the others and
// within its node bound.
#include <set>

#include <zlib.h>

#include "buildings/buildings.h"
#include "buildings/placer.h"
#include "contentfuzz.h"
#include "content/modkind.h"

namespace {

void BuildingCheck(bool ok)
{
    if (!ok) __builtin_trap();
}

// Colours as a definition writes them [a, r, g, b] in the seeds: empty, wall, room, pipe, no-op,
// empty command list, a loose colour, a second pipe.
const uint8_t kPalette[8][4] = {{0, 0, 0, 0},       {255, 120, 0, 0}, {255, 0, 120, 0}, {255, 0, 0, 120},
                                {255, 10, 10, 10},  {255, 20, 20, 20}, {255, 77, 77, 77}, {255, 0, 60, 60}};

void AppendBigEndian(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void AppendPngChunk(std::string& png, const char* type, const std::string& body)
{
    AppendBigEndian(png, static_cast<uint32_t>(body.size()));
    const size_t start = png.size();
    png.append(type, 4);
    png += body;
    AppendBigEndian(png, static_cast<uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(png.data() + start), static_cast<uInt>(png.size() - start))));
}

// The pixels as an RGBA PNG deflated by zlib with a small window. The image writer's own
// compressor set up a 128 KiB hash table for every picture, which under the sanitiser's allocator
// (a fresh mapping each time) took most of a run; the decoder reads either file alike.
std::string EncodePng(unsigned w, unsigned h, const uint8_t* rgba)
{
    std::string rows;
    for (unsigned y = 0; y < h; ++y) {
        rows.push_back('\0'); // no filter
        rows.append(reinterpret_cast<const char*>(rgba + size_t(y) * w * 4), size_t(w) * 4);
    }
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 9, 1, Z_DEFAULT_STRATEGY) != Z_OK) __builtin_trap();
    std::string idat(deflateBound(&z, static_cast<uLong>(rows.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(rows.data());
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = reinterpret_cast<Bytef*>(idat.data());
    z.avail_out = static_cast<uInt>(idat.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) __builtin_trap();
    idat.resize(z.total_out);
    deflateEnd(&z);
    std::string header;
    AppendBigEndian(header, w);
    AppendBigEndian(header, h);
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter set, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendPngChunk(png, "IHDR", header);
    AppendPngChunk(png, "IDAT", idat);
    AppendPngChunk(png, "IEND", "");
    return png;
}

std::string PaintedPng(const std::string& piece)
{
    const auto byte = [&](size_t i) { return i < piece.size() ? static_cast<uint8_t>(piece[i]) : uint8_t(0); };
    const unsigned w = 1 + byte(0) % 24, h = 1 + byte(1) % 24;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (unsigned i = 0; i < w * h; ++i) {
        const uint8_t* c = kPalette[byte(2 + i) % 8];
        // RGBA bytes of a colour [a, r, g, b].
        px[i * 4 + 0] = c[1];
        px[i * 4 + 1] = c[2];
        px[i * 4 + 2] = c[3];
        px[i * 4 + 3] = c[0];
    }
    return EncodePng(w, h, px.data());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("buildingdefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 6);
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("data/buildings.json", pieces[0]);
    for (size_t i = 1; i < pieces.size() && i <= 4; ++i) {
        const std::string png = PaintedPng(pieces[i]);
        for (const char* building : {"a", "b"})
            files.emplace_back(std::string("buildings/") + building + "/p" + std::to_string(i - 1) + ".png", png);
    }
    if (pieces.size() == 6) {
        for (const char* building : {"a", "b"}) files.emplace_back(std::string("buildings/") + building + "/raw.png", pieces[5]);
    }
    ContentFuzz::SetFiles(files);

    ClearRootRegistries();
    BuildingNS::Registry registry;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "buildings");
    for (const char* block : {"stone", "brick", "chest"}) mod.registries[ModKind::BLOCK].Register(block);
    mod.registries[ModKind::LIQUID].Register("water");
    RootRegistry(ModKind::ITEM).Register("coin");
    const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
        registry.Register(mod);
        registry.Initialize(mod);
    });
    BuildingCheck(registry.Count() == RootRegistry(ModKind::BUILDING).Count() + 1);
    if (!loaded) return 0;

    uint32_t key = 0;
    for (size_t i = 0; i < size; ++i) key = key * 31 + data[i];
    for (int32_t id = 1; id < registry.Count(); ++id) {
        const BuildingNS::Building& b = registry.Get(id);
        for (const BuildingNS::Part& p : b.parts) {
            BuildingCheck(p.width >= 1 && p.height >= 1);
            for (const BuildingNS::ColorGroup& g : p.colorGroups)
                BuildingCheck(g.firstRun >= 0 && g.runCount >= 0 && size_t(g.firstRun + g.runCount) <= p.runs.size() &&
                              g.colorIndex >= 0 && size_t(g.colorIndex) < b.commandColors.size());
            for (const auto& side : p.links)
                for (const BuildingNS::Link& l : side)
                    BuildingCheck(l.group >= -1 && l.group < static_cast<int32_t>(b.linkGroups.size()));
            BuildingCheck(p.mask.empty() || p.mask.size() == size_t(p.width) * size_t(p.height));
        }
        BuildingNS::Builder builder;
        const int32_t places[][2] = {{512, 512}, {0, 0}, {int32_t(key % 1024), int32_t((key >> 10) % 1024)}};
        for (const auto& at : places) {
            const BuildingNS::Area area{int32_t(key % 300), int32_t((key >> 3) % 300), int32_t(key % 5) * 200,
                                        int32_t((key >> 5) % 5) * 200};
            builder.PlaceBuilding(b, id, 3, -1, at[0], at[1], area, int32_t(key % 3) * 13, int32_t(key));
            BuildingCheck(builder.NodesCreated() <= BuildingNS::Builder::MAX_NODES_PER_REQUEST);
        }
        const std::vector<BuildingNS::PlacedPart>& placed = builder.placedParts;
        for (size_t i = 0; i < placed.size(); ++i) {
            const BuildingNS::PlacedPart& p = placed[i];
            BuildingCheck(p.x >= 0 && p.y >= 0 && p.x + p.width <= 1024 && p.y + p.height <= 1024);
            for (size_t j = i + 1; j < placed.size(); ++j) {
                const BuildingNS::PlacedPart& q = placed[j];
                BuildingCheck(!(p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height && q.y < p.y + p.height));
            }
        }
    }
    return 0;
}
