// Building definitions with fuzzer-made part images: the input is cut at "|||" into
// "data\buildings.json" and the pictures of the images "p0" to "p3" (two bytes of size, then a
// palette index a pixel, painted into PNG files of the buildings "a" and "b"), and a last piece
// taken as the raw bytes of the image "raw". The registry's two phases decode the images, read
// the definitions and build the link groups; then every building is placed at a few places the
// input chooses. Whatever the files hold, loading either refuses them with a message or gives
// parts with a box, and placement keeps every part inside the chunk, apart from the others and
// within its node bound.
#include <set>

#include "buildings/buildings.h"
#include "buildings/placer.h"
#include "contentfuzz.h"
#include "content/modkind.h"
#include "graphics/image.h"
#include "type/kvimageinfo.h"
#include "utils/kvbytes.h"

namespace {

void BuildingCheck(bool ok)
{
    if (!ok) __builtin_trap();
}

// Colours as a definition writes them [a, r, g, b] in the seeds: empty, wall, room, pipe, no-op,
// empty command list, a loose colour, a second pipe.
const uint8_t kPalette[8][4] = {{0, 0, 0, 0},       {255, 120, 0, 0}, {255, 0, 120, 0}, {255, 0, 0, 120},
                                {255, 10, 10, 10},  {255, 20, 20, 20}, {255, 77, 77, 77}, {255, 0, 60, 60}};

std::string PaintedPng(const std::string& piece)
{
    const auto byte = [&](size_t i) { return i < piece.size() ? static_cast<uint8_t>(piece[i]) : uint8_t(0); };
    const unsigned w = 1 + byte(0) % 24, h = 1 + byte(1) % 24;
    Kelvane::ImageInfo image(w, h, 4);
    auto* px = reinterpret_cast<uint8_t*>(image.data.Data());
    for (unsigned i = 0; i < w * h; ++i) {
        const uint8_t* c = kPalette[byte(2 + i) % 8];
        // RGBA bytes of a colour [a, r, g, b].
        px[i * 4 + 0] = c[1];
        px[i * 4 + 1] = c[2];
        px[i * 4 + 2] = c[3];
        px[i * 4 + 3] = c[0];
    }
    Kelvane::Bytes out;
    Kelvane::Image::SaveAsPNGToMemory(image, out);
    return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Count()));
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
