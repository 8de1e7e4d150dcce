// Building requests and their application to the chunk buffer: each queued request placed by the
// placer, the placed parts' commands run unit by unit (base image, then one layer), then the
// cavers that the parts' caver marks start.
#include "worldgen/genbuildings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "blockentities/entitykinds.h"
#include "blocks/blockdatatable.h"
#include "buildings/buildings.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "utils/kvlog.h"
#include "world/chunk.h"
#include "worldgen/biomes.h"
#include "worldgen/noise.h"

namespace GeneratorNS {

namespace {

// Ids are compared as signed values, because the lists store int32_t while units hand out unsigned
// ids. An empty list matches nothing, so a caver whose keepDigBlockIds is empty gives up on its
// first unit.
bool ListHolds(const std::vector<int32_t>& ids, uint32_t id)
{
    return std::find(ids.begin(), ids.end(), static_cast<int32_t>(id)) != ids.end();
}

} // namespace

// Stores the pointer alone, so the registry has to outlive its use here. Until it is set,
// CreateBuilding throws and ApplyBuildings drops its requests.
void WorldGenChunkBuffer::SetBuildings(const BuildingNS::Registry* registry) { m_buildingPass->registry = registry; }

// Only queues the request; nothing is placed until ApplyBuildings runs. A bad id or a full queue
// throws, while a try count below 1 is silently ignored, though only after the id has been
// checked.
void WorldGenChunkBuffer::CreateBuilding(int32_t buildingId, int32_t x, int32_t y, const GenArea& area, int32_t tries)
{
    BuildingPass& pass = *m_buildingPass;
    // Valid ids run from 1 to Count() - 1, so id 0 is refused like any other id out of range.
    if (!pass.registry || buildingId < 1 || buildingId >= pass.registry->Count())
        throw std::out_of_range("CreateBuilding: no building has the id " + std::to_string(buildingId));
    if (tries < 1) return;
    if (pass.requests.size() >= BuildingPass::MAX_REQUESTS)
        throw std::length_error("CreateBuilding: a chunk takes at most " + std::to_string(BuildingPass::MAX_REQUESTS) +
                                " building requests");
    BuildingRequest r;
    r.buildingId = buildingId;
    r.x = x;
    r.y = y;
    r.area = area;
    r.tries = std::min(tries, BuildingPass::MAX_TRIES);
    const int32_t size = pass.registry->LimitSize(buildingId);
    // Keeps the queue sorted from the largest LimitSize to the smallest, so that big buildings are
    // tried first. Inserting before the first strictly smaller entry leaves equal sizes in request
    // order: with 40, 20, 20 queued, a new 30 goes second and a new 20 goes last.
    auto at = std::find_if(pass.requests.begin(), pass.requests.end(), [&](const BuildingRequest& q) {
        return pass.registry->LimitSize(q.buildingId) < size;
    });
    pass.requests.insert(at, r);
}

// Runs in a fixed order: all requests are placed first, then the commands of the placed parts,
// then the grass pass, then the cavers. Cavers come last because they test and dig the blocks that
// the earlier steps have written.
void WorldGenChunkBuffer::ApplyBuildings()
{
    BuildingPass& pass = *m_buildingPass;
    if (!pass.registry) {
        pass.requests.clear();
        return;
    }
    const BuildingNS::Registry& registry = *pass.registry;
    BuildingNS::Builder& builder = pass.builder;
    for (const BuildingRequest& r : pass.requests) {
        const BuildingNS::Building& building = registry.Get(r.buildingId);
        const BuildingNS::Area area{r.area.xi, r.area.yi, r.area.wi, r.area.hi};
        // The first try that succeeds ends the loop, and a building that fails them all is left
        // out without an error. The try number reaches the placer as a multiple of 13, so three
        // tries pass 0, 13 and 26.
        for (int32_t t = 0; t < r.tries; ++t)
            if (builder.PlaceBuilding(building, r.buildingId, m_cx, m_cy, r.x, r.y, area, t * 13, m_noise.Seed())) break;
    }
    pass.requests.clear();
    pass.cavers.clear();
    pass.caverEnds.clear();

    // Whatever a command throws, the placed parts and the building being applied do not outlive
    // the call.
    struct Leave {
        BuildingPass& pass;
        ~Leave()
        {
            pass.builder.placedParts.clear();
            pass.applying = 0;
            pass.format = nullptr;
        }
    } leave{pass};
    const int32_t seed = m_noise.Seed();
    const uint8_t* perm = m_noise.Permutation();
    for (size_t k = 0; k < builder.placedParts.size(); ++k) {
        const BuildingNS::PlacedPart placed = builder.placedParts[k];
        const BuildingNS::Building& building = registry.Get(placed.buildingId);
        const BuildingNS::Part& part = building.parts[static_cast<size_t>(placed.partIndex)];
        pass.applying = placed.buildingId;
        // Runs all commands of one colour on one unit, in their stored order. Units outside the
        // chunk are skipped, so a part may reach over the chunk's edge. The colour index is not
        // checked here, which is why both callers ask Counts first.
        const auto runColor = [&](int32_t colorIndex, int32_t x, int32_t y) {
            if (!InChunk(x, y)) return;
            for (const BuildingNS::Command& c : building.commandColors[static_cast<size_t>(colorIndex)].commands)
                ApplyBuildingCommand(x, y, c, placed.buildingId);
        };
        for (const BuildingNS::ColorGroup& g : part.colorGroups) {
            if (!building.Counts(g.colorIndex)) continue;
            for (int32_t i = g.firstRun; i < g.firstRun + g.runCount; ++i) {
                const BuildingNS::Run& run = part.runs[static_cast<size_t>(i)];
                // A run is a vertical strip: x stays fixed while y grows by one for each row of
                // its length.
                for (int32_t row = 0; row < run.length; ++row) runColor(g.colorIndex, placed.x + run.x, placed.y + run.y + row);
            }
        }
        if (!part.layers.empty()) {
            // The layer depends only on the seed, the chunk's origin, the part's position in the
            // list and its x, so the same world gives the same layer again. With seed 5, origin 0,
            // k = 1 and placed.x = 2 the key is (5 ^ 15) + 320 = 330, and its low byte, 74, picks
            // the entry in perm. Unsigned arithmetic lets the shift and the sum wrap without harm.
            const uint32_t key = (static_cast<uint32_t>(seed) ^
                                  static_cast<uint32_t>(m_originX + 13 * static_cast<int32_t>(k) + placed.x)) +
                                 (static_cast<uint32_t>(seed) << 6);
            const uint8_t layers = static_cast<uint8_t>(part.layers.size());
            // The count is held in eight bits, so 256 layers would become 0; the test keeps the
            // modulo from dividing by zero and takes the first layer.
            const size_t chosen = layers == 0 ? 0 : perm[key & 0xff] % layers;
            // Pixels of a colour without a command colour carry nothing to run.
            for (const BuildingNS::LayerPixel& p : part.layers[chosen])
                if (building.Counts(p.colorIndex)) runColor(p.colorIndex, placed.x + p.x, placed.y + p.y);
        }
    }
    builder.placedParts.clear();
    pass.applying = 0;

    // A tile covered by another tile keeps no grass.
    if (m_chunk) {
        for (int32_t x = 0; x < UNITS; ++x) {
            // Starts at 1 because each unit is compared with the one above it, and row 0 has none
            // inside this chunk.
            for (int32_t y = 1; y < UNITS; ++y) {
                const BufferElement& e = Element(x, y);
                const BufferElement& above = Element(x, y - 1);
                if (!e.isSetFront || e.frontType != 0 || !above.isSetFront || above.frontType != 0) continue;
                WorldNS::Unit& u = Cell(x, y);
                if (u.frontTag != 1) continue;
                if (m_blocks.Get(static_cast<int>(u.FrontID())).hasGrassCover) u.frontTag = 0;
            }
        }
    }

    // The list is moved out because a caver's mask commands can themselves append to pass.cavers,
    // which would invalidate a loop over it. Starts added that way are cleared below without being
    // run, so cavers cannot set off further cavers.
    const std::vector<BuildingCaverInfo> cavers = std::move(pass.cavers);
    pass.cavers.clear();
    for (const BuildingCaverInfo& c : cavers) RunBuildingCaver(c.buildingId, c.caverIndex, c.x, c.y);
    pass.cavers.clear();
    pass.caverEnds.clear();
}

// Applies one command to one unit, both for placed parts and for the masks of cavers. Place
// commands leave an occupied slot alone, so a colour that should replace something needs its clear
// command earlier in its list.
void WorldGenChunkBuffer::ApplyBuildingCommand(int32_t x, int32_t y, const BuildingNS::Command& command, int32_t buildingId)
{
    if (!InChunk(x, y) || !m_chunk) return;
    BufferElement& e = Element(x, y);
    switch (command.type) {
    case BuildingNS::BC_CLEAR:
        ClearWallAt(x, y);
        ClearFrontAt(x, y);
        ClearLiquidAt(x, y);
        break;
    case BuildingNS::BC_CLEAR_LAKE: RemoveLiquidBody(x, y); break;
    case BuildingNS::BC_CLEAR_FRONT: ClearFrontAt(x, y); break;
    case BuildingNS::BC_CLEAR_FURNITURE:
        if (e.isSetFront && e.frontType == 1) ClearFrontAt(x, y);
        break;
    case BuildingNS::BC_CLEAR_BACK: ClearWallAt(x, y); break;
    case BuildingNS::BC_CLEAR_LIQUID: ClearLiquidAt(x, y); break;
    case BuildingNS::BC_PLACE_TILE:
        if (e.isSetFront) break;
        ClearLiquidAt(x, y);
        SetTileAt(x, y, CheckBlockId(command.id), static_cast<uint32_t>(command.value), true);
        break;
    case BuildingNS::BC_PLACE_FURNITURE: {
        if (e.isSetFront) break;
        const uint32_t id = CheckBlockId(command.id);
        const BuildingNS::BEFormat* format = nullptr;
        // The format number counts from 1, and 0 or less means no format. With two formats, 2
        // selects index 1 and 3 throws.
        if (command.extra > 0) {
            const BuildingNS::Building& building = m_buildingPass->registry->Get(buildingId);
            if (static_cast<size_t>(command.extra) > building.blockEntityFormats.size())
                throw std::out_of_range("invalid vector<T> subscript");
            format = &building.blockEntityFormats[static_cast<size_t>(command.extra) - 1];
        }
        const BlockData& block = m_blocks.Get(static_cast<int>(id));
        // ScriptedEntityData reads the format from the pass rather than from a parameter, so it
        // must be set only while this block is being placed. Both exits reset it, or a later block
        // could pick up this one's data.
        m_buildingPass->format = format;
        try {
            PlaceBlock(x, y, id, static_cast<uint32_t>(command.value), block.width, block.height);
        } catch (...) {
            m_buildingPass->format = nullptr;
            throw;
        }
        m_buildingPass->format = nullptr;
        break;
    }
    case BuildingNS::BC_PLACE_BACK:
        if (e.isSetBack) break;
        PutWall(x, y, CheckBlockId(command.id), true, command.value == 1);
        break;
    case BuildingNS::BC_PLACE_LIQUID:
        // Liquid may share a unit with a front of type 1, the type that the furniture clear
        // removes, but not with any other front.
        if (e.isSetLiquid || (e.isSetFront && e.frontType != 1)) break;
        PutLiquid(x, y, CheckLiquidId(command.id), command.value);
        break;
    case BuildingNS::BC_PLACE_WIRE: {
        if (e.isSetWire || command.id < 1 || command.id > 4) break;
        WorldNS::Unit& u = Cell(x, y);
        u.SetWire(command.id);
        // Each wire has its own active bit, counted from WIRES_ACTIVE_SHIFT: wire 3 sets 1 << 2,
        // the third bit. The OR keeps the bits of other wires.
        if (command.value != 0) u.word1 |= (1u << (command.id - 1)) << WorldNS::Unit::WIRES_ACTIVE_SHIFT;
        e.isWire = e.isSetWire = true;
        break;
    }
    case BuildingNS::BC_CAVER_START:
        // Each caver walks and digs: a colour drawn over a large area would start one per unit.
        if (m_buildingPass->cavers.size() < BuildingPass::MAX_CAVERS)
            m_buildingPass->cavers.push_back(BuildingCaverInfo{x, y, buildingId, command.value});
        break;
    case BuildingNS::BC_CAVER_END:
        // The first end marker on a cell wins, since emplace does not overwrite. The walk looks
        // only at the cell, so a marker from one building also stops another building's caver.
        m_buildingPass->caverEnds.emplace(WorldNS::CellIndex(x, y), BuildingCaverInfo{x, y, buildingId, command.value});
        break;
    default: break;
    }
}

// Works in three passes: walk a straight line from the marker, dig a box around each unit walked,
// then run the mask's commands on what was dug. Nothing changes during the walk, so a walk that
// returns early leaves the chunk untouched.
void WorldGenChunkBuffer::RunBuildingCaver(int32_t buildingId, int32_t caverIndex, int32_t x, int32_t y)
{
    const BuildingPass& pass = *m_buildingPass;
    if (!pass.registry || !m_chunk) return;
    const BuildingNS::Building& building = pass.registry->Get(buildingId);
    if (caverIndex < 0 || static_cast<size_t>(caverIndex) >= building.cavers.size()) return;
    const BuildingNS::CaverData& caver = building.cavers[static_cast<size_t>(caverIndex)];
    if (caver.angles.empty()) return;
    const double a = caver.angles[0] / 180.0 * 3.1415926535898;
    // Positions are in sixteenths of a unit and only the first angle is used. At 90 degrees with a
    // step of 0.5, the walk moves 8 down each time, or half a unit.
    const double dx = std::cos(a) * 16.0 * caver.step, dy = std::sin(a) * 16.0 * caver.step;
    double px = 16.0 * x + 8.0, py = 16.0 * y + 8.0;
    std::vector<WorldNS::MapPos> walked;
    for (int32_t step = 0; step < BuildingPass::CAVER_STEPS; ++step) {
        const double fx = std::floor(px / 16.0), fy = std::floor(py / 16.0);
        // Checked before the conversion to integers, as converting a double that does not fit is
        // undefined. The negated form also rejects NaN, for which every comparison is false.
        if (!(fx >= 0.0 && fx < UNITS && fy >= 0.0 && fy < UNITS)) return;
        const int32_t ux = static_cast<int32_t>(fx), uy = static_cast<int32_t>(fy);
        // Short steps can land in the same unit several times; it is tested and recorded once per
        // visit.
        if (walked.empty() || walked.back().x != ux || walked.back().y != uy) {
            const WorldNS::Unit& u = Cell(ux, uy);
            if (!u.HasFront() || !ListHolds(caver.keepDigBlockIds, u.FrontID())) return;
            walked.push_back(WorldNS::MapPos{ux, uy});
            // The end unit is already recorded, so it gets dug around too. Running out of steps
            // without meeting a marker also goes on to the digging.
            if (pass.caverEnds.count(WorldNS::CellIndex(ux, uy))) break;
        }
        px += dx;
        py += dy;
    }
    std::vector<WorldNS::MapPos> dug;
    for (const WorldNS::MapPos& w : walked) {
        // The box is 11 units wide and 7 high, centred on the walked unit, and only blocks listed
        // in removeFrontBlockIds are taken out.
        for (int32_t i = w.x - 5; i <= w.x + 5; ++i) {
            for (int32_t j = w.y - 3; j <= w.y + 3; ++j) {
                if (!InChunk(i, j) || !Element(i, j).isSetFront) continue;
                if (!ListHolds(caver.removeFrontBlockIds, Cell(i, j).FrontID())) continue;
                ClearFrontAt(i, j);
                dug.push_back(WorldNS::MapPos{i, j});
            }
        }
    }
    if (building.maskParts.empty()) return;
    const BuildingNS::Part& mask = building.parts[static_cast<size_t>(building.maskParts.front())];
    if (mask.mask.empty() || mask.width <= 0 || mask.height <= 0) return;
    // Waits until all digging is done, or a later box could remove what the mask had just placed.
    for (const WorldNS::MapPos& d : dug) {
        // Wraps the offset from the start marker so that the mask repeats in both directions,
        // negative offsets included. With a width of 10 and d.x - x = -8, -3 becomes 7. The added
        // 5 puts the left edge of the first box on mask column 0.
        const int32_t i = ((d.x - x + 5) % mask.width + mask.width) % mask.width;
        const int32_t j = ((d.y - y) % mask.height + mask.height) % mask.height;
        // The mask is stored column by column: with a height of 4, column 2 and row 1 give index
        // 9.
        const int32_t c = mask.mask[static_cast<size_t>(i) * static_cast<size_t>(mask.height) + static_cast<size_t>(j)];
        if (c < 0 || static_cast<size_t>(c) >= building.commandColors.size()) continue;
        for (const BuildingNS::Command& command : building.commandColors[static_cast<size_t>(c)].commands)
            ApplyBuildingCommand(d.x, d.y, command, buildingId);
    }
}

// Asks the mod's hook for data when the block being placed has a named format. Without a format or
// hooks, or when the hook returns false, it falls through to the warning and an empty object.
Kelvane::Json WorldGenChunkBuffer::ScriptedEntityData(int32_t x, int32_t y, uint32_t blockId, int32_t entityId)
{
    BuildingPass& pass = *m_buildingPass;
    const NameIdMapper& entities = RootRegistry(ModKind::BLOCK_ENTITY);
    const std::string entityName = entityId >= 1 && entityId <= entities.Count() ? entities.GetName(entityId) : "";
    if (pass.format && !pass.format->formatId.empty() && m_hooks) {
        Kelvane::Json record = Kelvane::Json::MakeObject();
        record["chunkXi"] = m_cx;
        record["chunkYi"] = m_cy;
        record["xInChunk"] = x;
        record["yInChunk"] = y;
        record["id"] = entityName;
        Kelvane::Json tag;
        if (m_hooks->RunSetBlockEntityFormat(pass.format->formatId, pass.format->data, x, y, record, tag)) return tag;
    }
    // A block entity without its data still gets its entity, so that the block works and the
    // chunk's generation goes on; the mod's author hears of it once per block.
    if (pass.loggedBlocks.insert(blockId).second) {
        const NameIdMapper& blocks = RootRegistry(ModKind::BLOCK);
        const std::string blockName = static_cast<int>(blockId) <= blocks.Count() ? blocks.GetName(static_cast<int>(blockId)) : "";
        std::string building = "None";
        // Outside the loop over placed parts applying is 0, and the warning then names no
        // building.
        if (pass.applying > 0 && pass.registry && pass.applying < pass.registry->Count())
            building = pass.registry->Get(pass.applying).name;
        Kelvane::Log::ServerWarn("World generation placed the block %s without data for its block entity \"%s\" "
                                    "(from building \"%s\"): it gets empty data",
                                    blockName.c_str(), entityName.c_str(), building.c_str());
    }
    return Kelvane::Json::MakeObject();
}

} // namespace GeneratorNS

void PrepareBiomeBuildings()
{
    if (!g_biomeRegistry) return;
    const BuildingNS::Registry* buildings = g_buildingRegistry;
    // Biome ids run from 1 up to and including MaxBiomeID(). Without a building registry every
    // size is 0, so the sort sees only ties.
    for (int id = 1; id <= g_biomeRegistry->MaxBiomeID(); ++id)
        BiomeNS::SortBuildingInfo(g_biomeRegistry->Biome(id).buildingInfo,
                                  [buildings](int32_t building) { return buildings ? buildings->LimitSize(building) : 0; });
}
