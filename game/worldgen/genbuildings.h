#pragma once
// What the chunk buffer keeps for buildings: the chunk's pending requests (largest limitSize
// first), the placer, the caver marks the placed parts leave, the building being applied and the
// block-entity format its command offers to the mods' format hook.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "buildings/placer.h"
#include "utils/kvjson.h"
#include "worldgen/genbuffer.h"

namespace BuildingNS {
class Registry;
}

namespace GeneratorNS {

struct BuildingRequest {
    int32_t buildingId = 0;
    int32_t x = 0, y = 0;
    GenArea area;
    int32_t tries = 0;
};

struct BuildingCaverInfo {
    int32_t x = 0, y = 0;
    int32_t buildingId = 0;
    int32_t caverIndex = 0;
};

class BuildingPass {
public:
    // A chunk's scripts may queue this many requests; each is tried at most MAX_TRIES times.
    static constexpr size_t MAX_REQUESTS = 4096;
    static constexpr int32_t MAX_TRIES = 64;
    // Steps of one caver walk, and its dig box about each unit walked.
    static constexpr int32_t CAVER_STEPS = 1000;
    // Caver starts a chunk keeps; later ones are dropped.
    static constexpr size_t MAX_CAVERS = 1024;

    const BuildingNS::Registry* registry = nullptr;
    BuildingNS::Builder builder;
    std::vector<BuildingRequest> requests;
    std::vector<BuildingCaverInfo> cavers;
    // Caver ends keyed by unit index (x * 1024 + y).
    std::unordered_map<int32_t, BuildingCaverInfo> caverEnds;
    // The building being applied (0: none) and the format of the command placing a block.
    int32_t applying = 0;
    const BuildingNS::BEFormat* format = nullptr;
    // Blocks already logged as placed without their entity's data.
    std::set<uint32_t> loggedBlocks;

    // The chunk's start: no request, no caver, nothing applied.
    void Reset()
    {
        requests.clear();
        cavers.clear();
        caverEnds.clear();
        builder.placedParts.clear();
        applying = 0;
        format = nullptr;
    }
};

} // namespace GeneratorNS

// Orders every biome's single buildings by their buildings' limitSize, largest first (the
// loading's finishing step).
void PrepareBiomeBuildings();
