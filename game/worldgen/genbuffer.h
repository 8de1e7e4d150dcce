#pragma once
// WorldGenChunkBuffer: what world generation writes a chunk through. A mod's world-generation
// script marks, unit by unit or area by area, what each unit is to hold (biome, front, wall,
// liquid, sub-block) in a grid of BufferElement beside the chunk's cells, writes tiles, walls and
// liquids into the cells directly, and settles the marks into cells from the biomes' blocks.
// Coordinates are chunk-local units: x the column, y the row (downward), both 0..1023; world
// units are origin + local.
//
// The buffer is made once per server and reused for every chunk: PrepareChunk clears the grid,
// the masks and samples and the per-chunk records. What outlives a chunk: the program of the
// statement language and the boundary arrays (set up by scripts); the program's variables go back
// to their declared values at every chunk start, so a chunk never depends on the ones before it.
//
// Ids and places that come from scripts are checked here: a block, liquid or biome id that names
// nothing is an error (std::out_of_range), never cut to the cell's bits; single units outside the
// chunk are skipped, areas clipped. The buffer is used by one thread, the chunk thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "world/unit.h"
#include "worldgen/buffercode.h"

class BlockDataTable;
class Noise;
class TreeRegistry;

namespace Kelvane {
class Json;
}
namespace BuildingNS {
class Registry;
class Builder;
struct Command;
} // namespace BuildingNS

namespace WorldNS {
class Chunk;
}

namespace GeneratorNS {

// What the generation code has decided for one unit. 32 bytes; a fresh element is all zero.
struct BufferElement {
    int32_t biomeType = 0;
    int32_t biomeId = 0;
    // 0: the biome's main block; k > 0: its k-th sub-block.
    int32_t subBlockIndex = 0;
    int32_t liquidId = 0;
    // 0: the front was written as a tile; 1: it belongs to a placed block with an area.
    int32_t frontType = 0;
    bool isPresetFront = false;
    bool isPresetBack = false;
    bool isPresetLiquid = false;
    bool isWire = false;
    bool check = false;
    bool isSetFront = false;
    bool isSetBack = false;
    bool isSetLiquid = false;
    bool isSetWire = false;
    bool isPresetWall = false;
    bool isGrassCoverPreset = false;
};
static_assert(sizeof(BufferElement) == 32, "an element is 32 bytes");

// Nine flags, each selecting one element field (in order: biomeType, biomeId, isPresetFront,
// isPresetBack, isPresetLiquid, isSetFront, isSetBack, isSetLiquid, isGrassCoverPreset).
struct BufferElementMask {
    bool biomeType = false;
    bool biomeID = false;
    bool isFrontPreset = false;
    bool isWallPreset = false;
    bool isLiquidPreset = false;
    bool isFrontSettled = false;
    bool isWallSettled = false;
    bool isLiquidSettled = false;
    bool isGrassCoverPreset = false;

    int CountSet() const
    {
        return biomeType + biomeID + isFrontPreset + isWallPreset + isLiquidPreset + isFrontSettled + isWallSettled +
               isLiquidSettled + isGrassCoverPreset;
    }
};

// An area in units (world units for GetRandomAreas).
struct GenArea {
    int32_t xi = 0;
    int32_t yi = 0;
    int32_t wi = 0;
    int32_t hi = 0;
    bool operator==(const GenArea& o) const { return xi == o.xi && yi == o.yi && wi == o.wi && hi == o.hi; }
};

// What settling reads of the biomes, taken once from the biome registry: per biome id its blocks,
// per biome-type id its wall flags. Index 0 of each is the record of no biome (type).
struct SettleTables {
    struct Biome {
        uint32_t mainBlock = 0;
        std::vector<uint32_t> subBlocks;
        uint8_t grass = 0;
        // Whether the main block takes a grass cover.
        bool mainHasGrassCover = false;
        uint32_t wallBlock = 0;
        bool wallIsSet = false;
        bool wallFull = false;
        // Giant-mushroom caps that FinishChunk plants on underground floors, and the chance per floor.
        std::vector<uint32_t> mushrooms;
        float mushroomDensity = 0.0f;
        // The decorations of CreateAllPlaceableByBiomeType: each pick begins with "nothing" of the
        // list's own weight.
        struct Placeable {
            uint32_t block = 0;
            uint32_t tag = 0;
            int32_t weight = 0;
        };
        std::vector<Placeable> surface, underground, hanging;
        int32_t surfaceNothing = 0, undergroundNothing = 0, hangingNothing = 0;
    };
    struct Type {
        bool hasWallGen = false;
        bool isWallFullGen = false;
    };
    std::vector<Biome> biomes;
    std::vector<Type> types;
};

// Per chunk, from the noise: what the random-direction cave walk reads.
struct WorldGenParams {
    int32_t p[20] = {};
    float p4 = 0.0f, p5 = 0.0f; // the two of the twenty that are floats
    float f[10] = {};
};

// Bound hooks of the mods' world-generation scripts, run by PrepareChunk in load order.
class GenerationHooks {
public:
    virtual ~GenerationHooks() = default;
    // On the generating thread before its first chunk and after its last.
    virtual void ThreadStarted() {}
    virtual void ThreadStopping() {}
    virtual void RunInit() = 0;
    virtual void RunStartGenChunk(int32_t cx, int32_t cy, Noise& noise, class WorldGenChunkBuffer& buffer) = 0;
    virtual void RunExit() = 0;
    // Whether the program's stop request ended a hook of the chunk under way (from its RunInit
    // on): the chunk is then unfinished.
    virtual bool StoppedInChunk() const { return false; }
    // Whether a hook of the chunk under way ran past its time budget and was stopped: the chunk
    // is then unfinished as well.
    virtual bool RanAwayInChunk() const { return false; }
    // The mods' format hook for a block entity a building places: format and data are the
    // building's, record the entity's place and kind. True with the first tag data a hook gives.
    virtual bool RunSetBlockEntityFormat(const std::string& /*format*/, const Kelvane::Json& /*data*/, int32_t /*x*/,
                                         int32_t /*y*/, const Kelvane::Json& /*record*/, Kelvane::Json& /*tagData*/)
    {
        return false;
    }
};

// One of the three noise bands of a horizontal cave: its 1-D noise, taken at the given frequency
// with the band's own persistence and octaves, scaled by amplitude.
struct CaveBand {
    double frequency = 0.0;
    double persistence = 0.0;
    int32_t octaves = 0;
    double amplitude = 0.0;
};
class BuildingPass;

class WorldGenChunkBuffer {
public:
    // Sample and mask numbers 1..SLOTS address slots of their own; any other number the spare one.
    static constexpr int SLOTS = 100;
    static constexpr int UNITS = WorldNS::CHUNK_UNITS;
    // The most boundary arrays a world's scripts may add (4 KiB each).
    static constexpr int MAX_BOUNDARY_ARRAYS = 1024;
    // GetRandomAreas refuses requests that would scan or return more than these.
    static constexpr int64_t MAX_RANDOM_AREA_CELLS = int64_t(1) << 22;
    static constexpr int64_t MAX_RANDOM_AREAS = int64_t(1) << 20;

    // blocks and biomes must outlive the buffer (biomes may be null: no biome settles); noise is
    // the generation's own noise object.
    WorldGenChunkBuffer(const BlockDataTable& blocks, const SettleTables* biomes, Noise& noise);
    ~WorldGenChunkBuffer();
    WorldGenChunkBuffer(const WorldGenChunkBuffer&) = delete;
    WorldGenChunkBuffer& operator=(const WorldGenChunkBuffer&) = delete;

    // The highest liquid id a script may name (the liquid registry's; 0 until set).
    void SetLiquidCount(int32_t count) { m_liquidCount = count; }
    // The tree types trunk blocks name (null: no block grows a tree); must outlive the buffer.
    void SetTreeTypes(const TreeRegistry* trees) { m_trees = trees; }
    // Whether a block is one of the ground blocks of a tree type (the tree types' registry); without
    // one no tree's place check passes.
    using TreeBaseCheck = std::function<bool(int32_t treeId, uint32_t groundBlock)>;
    void SetTreeBaseCheck(TreeBaseCheck check) { m_treeBase = std::move(check); }

    // ---- lifecycle (the chunk thread) --------------------------------------------------------
    void Attach(WorldNS::Chunk* chunk) { m_chunk = chunk; }
    void Detach() { m_chunk = nullptr; }
    WorldNS::Chunk* AttachedChunk() const { return m_chunk; }
    // Clears the per-chunk state, computes the parameters, takes the attached chunk's place and
    // runs the hooks (init, startGenChunk, exit of every mod; each failure reported by them).
    void PrepareChunk(GenerationHooks* hooks);
    // Every unit a bedrock tile (walls stay).
    void FillBedrock(uint32_t bedrockId);
    // The closing pass of a chunk above the bedrock rows: giant mushrooms on the underground floors
    // of biomes that list them.
    void FinishChunk();

    int32_t ChunkX() const { return m_cx; }
    int32_t ChunkY() const { return m_cy; }
    int32_t OriginX() const { return m_originX; }
    int32_t OriginY() const { return m_originY; }
    // 0: cy == 0; 1: cy in 0..2; 2: cy == 2; 3: cy < 0; 4 and 5: cy >= 3.
    bool DepthFlag(int i) const { return m_depthFlags[static_cast<size_t>(i)] != 0; }
    const WorldGenParams& Params() const { return m_params; }
    Noise& GetNoise() { return m_noise; }
    BufferCode& GetCode() { return m_code; }

    // ---- the grid ----------------------------------------------------------------------------
    static bool InChunk(int32_t x, int32_t y) { return x >= 0 && x < UNITS && y >= 0 && y < UNITS; }
    BufferElement& Element(int32_t x, int32_t y) { return m_elements[WorldNS::CellIndex(x, y)]; }
    const BufferElement& Element(int32_t x, int32_t y) const { return m_elements[WorldNS::CellIndex(x, y)]; }
    WorldNS::Unit& Cell(int32_t x, int32_t y);
    // A reference to the element, or null outside the chunk.
    BufferElement* GetUnit(int32_t x, int32_t y) { return InChunk(x, y) ? &Element(x, y) : nullptr; }
    // Clips an area to the chunk in place; false when nothing remains (an area inside is left as
    // it is, a zero or negative size then visits nothing).
    static bool ClipArea(int32_t& x, int32_t& y, int32_t& w, int32_t& h);

    BufferElementMask& GetMask(int32_t number) { return m_masks[SlotOf(number)]; }
    BufferElement& GetSample(int32_t number) { return m_samples[SlotOf(number)]; }
    void ClearMask(int32_t number) { GetMask(number) = BufferElementMask(); }
    void ClearSample(int32_t number) { GetSample(number) = BufferElement(); }
    static int SlotOf(int32_t number) { return number >= 1 && number <= SLOTS ? number : 0; }

    // ---- unit writers (x, y inside the chunk; ids already checked) ----------------------------
    void SetTileAt(int32_t x, int32_t y, uint32_t id, uint32_t tag, bool frontFlag);
    void ClearFrontAt(int32_t x, int32_t y);
    void SetWall(int32_t x, int32_t y, uint32_t wallId, bool wallFlag);
    void PutWall(int32_t x, int32_t y, uint32_t wallId, bool wallFlag, bool wallSetBit);
    void ClearWallAt(int32_t x, int32_t y);
    void SetLiquid(int32_t x, int32_t y, int32_t liquidId, int32_t amount);
    void PutLiquid(int32_t x, int32_t y, int32_t liquidId, int32_t amount);
    void ClearLiquidAt(int32_t x, int32_t y);
    // Clears the liquid of the body at (x, y): left, right and upward, never downward.
    void RemoveLiquidBody(int32_t x, int32_t y);
    bool IsAreaFrontFree(int32_t x, int32_t y, int32_t w, int32_t h) const;
    bool IsGroundRow(int32_t x, int32_t y, int32_t w) const;
    // A block of w x h units whose origin is the bottom-centre unit (x, y); false (nothing
    // written) when it does not fit or meets a front. A block with a scripted block entity gets
    // the tag data the mods' format hook gives for the building's format being applied; without a
    // format or a hook's data it gets its entity with empty data (logged once per block).
    bool PlaceBlock(int32_t x, int32_t y, uint32_t blockId, uint32_t tag, int32_t w, int32_t h);

    // Whether the block's place check allows it at (x, y), standing (hanging false) or hanging from
    // the unit above; a block without a check is allowed anywhere.
    bool CheckPlaceRule(uint32_t blockId, int32_t x, int32_t y, bool hanging) const;

    // ---- features (arguments as scripts give them; every write stays inside the chunk) ----------
    // Noise caves: clears planned fronts of the area (clipped to the chunk) whose world row lies in
    // [top, bottom + fadeOut) where 2 Perlin2D(X scaleX, Y scaleY) - 1 falls in [t low, t high), t
    // the fade near top and bottom.
    void PerlinMakeCave(int32_t x, int32_t y, int32_t w, int32_t h, double scaleX, double scaleY, double low,
                        double high, int32_t top, int32_t fadeIn, int32_t bottom, int32_t fadeOut);
    // One tunnel across the columns centerX - width/2 .. centerX + width/2 - 1 around row centerY,
    // its centre, roof and floor waved by three noise bands; narrows to nothing at both ends. The
    // noise's persistence and octaves are restored afterwards.
    void PerlinMakeCaveHorizontal(int32_t centerX, int32_t centerY, int32_t width, int32_t topOffset,
                                  const CaveBand bands[3]);
    // A winding cave walk with side branches from (x, y) (nothing outside the chunk).
    void MakeCaveRandomDirection(int32_t x, int32_t y);
    // Plans a lake of the liquid in the basin below and beside (x, y); false (nothing planned) when
    // the basin reaches the chunk's border, meets another liquid or needs maxUnits units or more.
    bool GenerateLake(int32_t x, int32_t y, int32_t liquidId, int32_t maxUnits);
    // A randomly turned, rough oval of the block inside the box at (x, y).
    void AddBlockRandomOval(uint32_t blockId, int32_t x, int32_t y, int32_t w, int32_t h, bool replaceTiles,
                            bool replaceLiquids, bool fillEmpty, bool replaceWalls, bool fillEmptyWalls);
    // A giant mushroom standing on the three units below (x, y): a cap of capBlock tiles and walls
    // and a stem of stemWall walls; false (nothing written) when it does not fit.
    bool GenerateLargeMushroom(int32_t x, int32_t y, uint32_t capBlock, uint32_t stemWall);
    // Decorations of the units' biomes on the floors and ceilings of units of the biome type;
    // boundary (1..count) names the array that splits each column into surface and underground.
    void CreateAllPlaceableByBiomeType(int32_t x, int32_t y, int32_t w, int32_t h, int32_t biomeType,
                                       int32_t boundary);
    // The most units one lake may plan, whatever a script asks.
    static constexpr int32_t MAX_LAKE_UNITS = UNITS * UNITS;
    // ---- buildings (genbuildings.cpp) -------------------------------------------------------------
    // The building records requests name (null: every request is refused).
    void SetBuildings(const BuildingNS::Registry* registry);
    // Queues a request when tries >= 1, before the first one of a smaller limitSize. An id that
    // names no building throws std::out_of_range; more than BuildingPass::MAX_REQUESTS requests in
    // a chunk throw std::length_error.
    void CreateBuilding(int32_t buildingId, int32_t x, int32_t y, const GenArea& area, int32_t tries);
    // Places every queued request, runs the placed parts' commands, then the building cavers.
    void ApplyBuildings();
    void ApplyBuildingCommand(int32_t x, int32_t y, const BuildingNS::Command& command, int32_t buildingId);
    void RunBuildingCaver(int32_t buildingId, int32_t caverIndex, int32_t x, int32_t y);
    BuildingPass& Buildings() { return *m_buildingPass; }

    // ---- checked ids ---------------------------------------------------------------------------
    // The id itself, or std::out_of_range naming what it was meant to be.
    uint32_t CheckBlockId(int32_t id) const;
    int32_t CheckLiquidId(int32_t id) const;

    // ---- script operations (areas as the Lua names take them) ------------------------------------
    void SetBiomeArea(int32_t x, int32_t y, int32_t w, int32_t h, int32_t biomeType, int32_t biomeId, bool presetFront,
                      bool presetWall);
    void SetBiomeIDAreaByBiomeType(int32_t x, int32_t y, int32_t w, int32_t h, int32_t biomeType, int32_t biomeId);
    void ClearFrontArea(int32_t x, int32_t y, int32_t w, int32_t h);
    void ClearWallArea(int32_t x, int32_t y, int32_t w, int32_t h);
    void ClearFrontAndWallArea(int32_t x, int32_t y, int32_t w, int32_t h);
    void ClearLiquidArea(int32_t x, int32_t y, int32_t w, int32_t h);
    void SetTileArea(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t id, uint32_t tag, bool frontFlag);
    void SetWallArea(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t wallId, bool wallFlag);
    void SetLiquidArea(int32_t x, int32_t y, int32_t w, int32_t h, int32_t liquidId, int32_t amount);
    void SetTileAreaByCondition(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t id, uint32_t tag, bool frontFlag,
                                int32_t sample, int32_t mask, bool any);
    void SetWallAreaByCondition(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t wallId, bool wallFlag,
                                int32_t sample, int32_t mask, bool any);
    void SetLiquidAreaByCondition(int32_t x, int32_t y, int32_t w, int32_t h, int32_t liquidId, int32_t amount,
                                  int32_t sample, int32_t mask, bool any);
    void ApplySampleByMask(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sample, int32_t mask);
    void ApplySampleByMaskByCondition(int32_t x, int32_t y, int32_t w, int32_t h, int32_t applySample,
                                      int32_t applyMask, int32_t condSample, int32_t condMask, bool any);
    bool HasAreaSameSampleByMask(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sample, int32_t mask, bool any);
    bool IsAreaHasSolid(int32_t x, int32_t y, int32_t w, int32_t h) const;
    // The floors of the area (clipped to the chunk), into the calling thread's list.
    const std::vector<WorldNS::MapPos>& GetAllFloors(int32_t x, int32_t y, int32_t w, int32_t h) const;

    void SetBiomeIDFromMatrixByBiomeType(int32_t biomeType, const std::vector<int32_t>& matrix);
    void PushAllSubBlocks();
    // Writes every planned front, wall and liquid of a unit with a biome from that biome; a unit
    // whose biome or biome type names nothing makes it throw before anything is written.
    void SettleAllElementByBiomes();
    void RunCodeArea(int32_t x, int32_t y, int32_t w, int32_t h);
    // A tree of the trunk block standing on the ground row y, its base segment's left unit in
    // column x - 1: base, trunk segments and crown, two by two units each. False, nothing
    // written, when the block grows no tree or the tree does not fit.
    bool GenerateTree(uint32_t blockId, int32_t x, int32_t y);

    // Boundary arrays, numbered from 1.
    int32_t AddBoundaryArray(const std::vector<double>& values);
    void UpdateBoundaryArray(int32_t number, const std::vector<double>& values);
    int32_t BoundaryArrayCount() const { return static_cast<int32_t>(m_boundaries.size()); }
    const std::array<int32_t, UNITS>& BoundaryArray(int32_t number) const;

    std::vector<GenArea> GetRandomAreas(int32_t key, const GenArea& area, int32_t minW, int32_t maxW, int32_t minH,
                                        int32_t maxH, double density);

    // Element matching and copying through a mask.
    static bool Matches(const BufferElement& e, const BufferElement& sample, const BufferElementMask& mask, bool any);
    static void CopyByMask(BufferElement& e, const BufferElement& sample, const BufferElementMask& mask);

private:
    struct FreeElements {
        void operator()(BufferElement* p) const;
    };
    // The columns and rows a clamped area visits: [x0, x1) x [y0, y1).
    static void Clamp(int32_t x, int32_t y, int32_t w, int32_t h, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1);
    void ComputeParams();
    // The mushroom shapes; natural: the stem of the well-known stem block, and a brown cap without
    // its bottom row.
    bool LargeMushroom(int32_t x, int32_t y, uint32_t capBlock, uint32_t stemWall, bool natural);
    void PlantNaturalMushrooms();
    // The end point of one cave branch.
    WorldNS::MapPos CaveWorm(int32_t x, int32_t y, double dirX, double dirY, int32_t steps, int32_t radius0);
    void PlaceFloorDecoration(int32_t x, int32_t y, uint32_t block, uint32_t tag);
    void PlaceCeilingDecoration(int32_t x, int32_t y, uint32_t block, uint32_t tag);
    void ClearElementsOfBlock(int32_t left, int32_t top, int32_t w, int32_t h);
    // The tag data of a block entity placed at (x, y) -- a scripted one of entityId, or a machine
    // of machineKind: the format hook's for the building's format being applied; else null for a
    // machine and an empty object for a scripted entity (logged once per block).
    Kelvane::Json EntityData(int32_t x, int32_t y, uint32_t blockId, int32_t entityId, int32_t machineKind);

    const BlockDataTable& m_blocks;
    const SettleTables* m_biomes;
    Noise& m_noise;
    BufferCode m_code;
    std::unique_ptr<BufferElement[], FreeElements> m_elements;
    std::vector<WorldNS::MapPos> m_scratch;
    WorldGenParams m_params;
    int32_t m_cx = 0, m_cy = 0, m_originX = 0, m_originY = 0;
    std::array<uint8_t, 6> m_depthFlags{};
    WorldNS::Chunk* m_chunk = nullptr;
    std::vector<std::array<int32_t, UNITS>> m_boundaries;
    std::array<BufferElementMask, SLOTS + 1> m_masks{};
    std::array<BufferElement, SLOTS + 1> m_samples{};
    int32_t m_liquidCount = 0;
    const TreeRegistry* m_trees = nullptr;
    TreeBaseCheck m_treeBase;
    // Requests, placer, cavers and the format being applied; the hooks of the chunk under way.
    std::unique_ptr<BuildingPass> m_buildingPass;
    GenerationHooks* m_hooks = nullptr;
};

} // namespace GeneratorNS
