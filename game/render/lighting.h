#pragma once
// The lighting of the world around the camera. Each client tick, while the worker is idle, the
// main thread fills an input: per cell the attenuation and the light sources (blocks, liquids, the
// sky and the dynamic lights). The sky lights the open cells above the surface line and, below it,
// each column's open cells down to its first cell that stops sunlight (a block that is not
// light-transparent, a wall that is not, a liquid, or a cell not yet arrived): a surface that dips
// below the line is sunlit as far as the sky reaches it, a cave beneath rock is not. A worker thread of idle priority floods the
// light out of the sources, one channel after another (brightness, then red, green, blue), turns
// the levels into a darkness mesh and a colour mesh of one vertex per cell corner and hands them
// back; the main thread draws them over the finished frame.
//
// Light values in data and scripts are units 0..32 (brightness, red, green, blue); levels are
// five times the units (32 -> 160). Values above 32 count as 32, and levels summing past the
// darkness scale leave a vertex clear, never dark again.
//
// Threads: BuildInput, Draw and LightLevelAt on the main thread; the flood and the mesh on the
// worker. One job is in flight at most: input only while idle (0), the worker only while
// requested (1), the draw takes the mesh over when done (2).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/vertextypes.h"
#include "render/dynamiclights.h"
#include "render/lightbucketqueue.h"

class BlockDataTable;
namespace Kelvane {
class DrawProbe;
class GraphicsDevice;
} // namespace Kelvane
class LiquidRegistry;

namespace LightingNS {

// One world cell as the lighting reads it.
struct LightCell {
    int32_t frontId = 0;
    int32_t wallId = 0;
    int32_t liquidId = 0;
    uint8_t frontState = 0;
    // The cell's noise byte (the flashing phase of a flashing light).
    uint8_t noise = 0;
};

// Where the lighting reads cells from: the block renderer's window over the client's chunks.
class LightCellSource {
public:
    virtual ~LightCellSource() = default;
    // The cell at world cell (x, y); a cell outside what is loaded reads as empty.
    virtual LightCell CellAt(int32_t x, int32_t y) const = 0;
    // Whether the content of world cell (x, y) has arrived. The sun reaches below the sky line
    // only down columns whose cells are known; a source that cannot tell answers false, and then
    // only the cells above the sky line take sunlight.
    virtual bool Known(int32_t x, int32_t y) const
    {
        (void)x;
        (void)y;
        return false;
    }
};

// The view the lighting covers: the camera's top-left cell and size in cells, and its top-left
// pixel for drawing. Sizes above MAX_VIEW cells count as MAX_VIEW.
struct LightView {
    int32_t viewX = 0;
    int32_t viewY = 0;
    int32_t width = 0;
    int32_t height = 0;
    double pixelX = 0.0;
    double pixelY = 0.0;
    // The client's tick count: the clock flashing lights dim by.
    int64_t tick = 0;
};

// The request byte's values.
enum RequestState : uint8_t { IDLE = 0, REQUESTED = 1, DONE = 2 };

class Renderer {
public:
    // Views of more cells than this in a direction are lit as this many (grid of 256 positions).
    static constexpr int32_t MAX_VIEW = 192;
    static constexpr int32_t MARGIN = 32;
    static constexpr int32_t MESH_OFFSET = 24;
    // The camera row below which the sky shines from below the nether line instead.
    static constexpr int32_t DEEP_VIEW_Y = 2250;
    static constexpr int32_t SKY_LINE = 416;
    static constexpr int32_t NETHER_SKY_LINE = 2450;
    static constexpr uint8_t DEEP_SKY_LEVEL = 60;

    // blocks and liquids: the content tables the input reads (null: no block or liquid lights).
    Renderer(DynamicLightMap& lights, const BlockDataTable* blocks, const LiquidRegistry* liquids);
    // Stops the worker when it runs, then frees.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Starts the worker (idle priority); nothing when it runs.
    void Start();
    // Stops a running worker and waits for it to end; returns at once when none runs. Nothing
    // the worker uses is freed before it has ended.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // Main thread, only while the request state is IDLE (else false): fills the input for the
    // view with the ambient light (0.2..1) and requests a job. False also for a view too small
    // for a mesh. With SetKeepUnchanged on, an input equal to the last job's (a still view,
    // nothing changed) asks no job: the state becomes DONE at once and the last meshes stand.
    bool BuildInput(const LightView& view, const LightCellSource& cells, double ambient);
    RequestState State() const { return static_cast<RequestState>(m_requestState.load()); }

    // Main thread, once per frame after the world: takes a finished mesh over, then draws the
    // colour mesh (added) and the darkness mesh (blended) for the camera's top-left pixel.
    void Draw(double cameraPixelX, double cameraPixelY);
    // The same without taking a finished mesh over: what the last Draw or ShownRows took over,
    // however often a frame draws it (a job finishing meanwhile waits for the next frame).
    void DrawTaken(double cameraPixelX, double cameraPixelY);

    // The view rows top..bottom (exclusive) of a view of width x height pixels that the next
    // Draw for the camera's top-left pixel leaves showing: the rows above and below them are
    // painted over by opaque darkness across the whole view, so nothing drawn under the light
    // map shows there. Takes a finished mesh over first (as Draw does). top >= bottom: nothing
    // shows; {0, height} without a mesh.
    struct Rows {
        int32_t top = 0;
        int32_t bottom = 0;
    };
    Rows ShownRows(double cameraPixelX, double cameraPixelY, int32_t width, int32_t height);
    // Whether the view box [x0, x1) x [y0, y1), in pixels for the camera's top-left pixel, lies
    // wholly under opaque darkness in what the last Draw or ShownRows took over, with a pixel to
    // spare on each side: whatever the frame draws there before the light map, the pixels are the
    // darkness's alone. False for an empty box, one far past any view, and without a mesh.
    bool Hides(double cameraPixelX, double cameraPixelY, float x0, float y0, float x1, float y1) const;

    // The brightness level (0..160) of world cell (x, y) from the last finished job, 0 outside it.
    uint8_t LightLevelAt(int32_t x, int32_t y) const;

    // ---- the job's steps, public for tests and benchmarks --------------------------------------
    // Floods every channel from its queue (worker; or a caller that owns the job).
    void Propagate();
    // The two meshes from the levels.
    void BuildMesh();
    // A job done in the calling thread: Propagate, BuildMesh, publish; the state becomes DONE.
    // Nothing when the state is DONE already (an input equal to the last job's).
    void RunJobHere();
    // Whether an input equal to the last job's keeps that job's meshes instead of running again
    // (off by default: a caller that floods and builds by the steps gets every input run).
    void SetKeepUnchanged(bool keep)
    {
        m_keepUnchanged = keep;
        m_lastInputValid = false;
    }
    // Jobs whose input equalled the last one's and were not run again.
    uint64_t UnchangedInputs() const { return m_unchangedInputs; }
    // Jobs handed to the worker (inputs that changed) since the renderer was made.
    uint64_t RequestedJobs() const { return m_requestedJobs; }

    int32_t GridWidth() const { return m_gridW; }
    int32_t GridHeight() const { return m_gridH; }
    int32_t OriginX() const { return m_originX; }
    int32_t OriginY() const { return m_originY; }
    // Level of grid cell (i, j) in channel c (valid until the grids are cleared after a job).
    uint8_t Level(int c, int32_t i, int32_t j) const { return m_levels[c][static_cast<size_t>(i) * m_gridH + j]; }
    uint8_t Attenuation(int32_t i, int32_t j) const { return m_attenuation[static_cast<size_t>(i) * m_gridH + j] & 0x7F; }
    const std::vector<Kelvane::VertexPositionColor>& DarknessVertices() const { return m_darkness; }
    const std::vector<Kelvane::VertexPositionColor>& ColourVertices() const { return m_colour; }
    int32_t MeshColumns() const { return m_gridW - 49; }
    int32_t MeshRows() const { return m_gridH - 49; }
    // Seeds channel c of grid cell (i, j) with level v when v is above max(1, its level).
    void Seed(int c, int32_t i, int32_t j, uint8_t v);
    // Sizes the grids for a view of w x h cells at (x, y) and clears them (main thread, IDLE).
    void PrepareWindow(int32_t viewX, int32_t viewY, int32_t width, int32_t height);
    void SetAttenuation(int32_t i, int32_t j, uint8_t a);

    // Which quads BatchQuads leaves out.
    enum class Drop : uint8_t {
        NONE,
        // Alpha 0 at every corner: blended, they leave the frame as it was.
        CLEAR,
        // Red, green and blue 0 at every corner: added, they leave the frame's colours as they
        // were (only its alpha would rise).
        BLACK,
    };
    // Which quads BatchQuads keeps.
    enum class Keep : uint8_t { ALL, OPAQUE, TRANSLUCENT };

    // The triangles of a mesh of columns x rows vertices (column by column) as few as draw the
    // same pixels: quads whose corners all hold one colour merge into rectangles (a row's runs,
    // carried down the rows that repeat them), and with dropClear quads whose corners are all of
    // alpha 0 (which blending leaves as they were) are left out.
    static void BatchQuads(const std::vector<Kelvane::VertexPositionColor>& mesh, int32_t columns, int32_t rows,
                           bool dropClear, std::vector<uint32_t>& indices)
    {
        BatchQuads(mesh, columns, rows, dropClear ? Drop::CLEAR : Drop::NONE, Keep::ALL, indices);
    }
    // As above, leaving out the quads drop names and keeping only those keep names: OPAQUE the
    // quads of alpha 255 at every corner, TRANSLUCENT the others.
    static void BatchQuads(const std::vector<Kelvane::VertexPositionColor>& mesh, int32_t columns, int32_t rows,
                           Drop drop, Keep keep, std::vector<uint32_t>& indices);

    // Whether the frame the light is drawn over has its alpha shown or read (off by default). The
    // game's window is opaque and no blend reads a frame's alpha, so there the colour mesh's
    // quads that add no colour are left out; a picture saved with its alpha keeps them.
    void SetFrameAlphaUnseen(bool unseen) { m_frameAlphaUnseen = unseen; }
    bool FrameAlphaUnseen() const { return m_frameAlphaUnseen; }

    // The darkness alpha of a vertex whose four brightness levels sum to s (255 dark .. 0 clear).
    static uint8_t DarknessAlpha(int32_t sum);
    // The tint byte of a colour channel whose four levels sum to s.
    static uint8_t TintByte(int32_t sum);
    // The level a light value of k units seeds, less the dim d: 5 min(k, 32) - d, at least 0.
    static uint8_t LevelOf(int32_t units, int32_t dim = 0);
    // The dim (0..16) of a flashing light at a tick: a sine of the tick over the flash time, its
    // phase set by the cell's noise, so neighbouring lights flicker out of step.
    static int32_t FlashDim(int64_t tick, uint8_t flashTime, uint8_t noise);

private:
    // Takes a finished job's meshes over for drawing (main thread).
    void TakeOver();
    // Starts over the probe's tiles that the opaque darkness Draw is about to paint wholly over.
    void CoverHiddenTiles(Kelvane::GraphicsDevice& device, Kelvane::DrawProbe& probe, double cameraPixelX,
                          double cameraPixelY) const;
    // The vertices of mesh that indices name into packed, and the indices renumbered to them.
    void PackVertices(const std::vector<Kelvane::VertexPositionColor>& mesh, std::vector<uint32_t>& indices,
                      std::vector<Kelvane::VertexPositionColor>& packed);
    void Run();
    void Publish();
    void ClearGrids();
    size_t Index(int32_t i, int32_t j) const { return static_cast<size_t>(i) * m_gridH + j; }
    void SeedBlock(int32_t i, int32_t j, const LightCell& cell, int state, int64_t tick);
    // Whether sunlight passes the cell on its way down a column below the sky line.
    bool LetsSunThrough(const LightCell& cell) const;
    // Whether the sun reaches world column x down to row y (exclusive) from the sky line.
    bool SunReaches(const LightCellSource& cells, int32_t x, int32_t y) const;

    DynamicLightMap& m_lights;
    const BlockDataTable* m_blocks;
    const LiquidRegistry* m_liquids;

    int32_t m_originX = 0;
    int32_t m_originY = 0;
    int32_t m_gridW = 0;
    int32_t m_gridH = 0;
    std::vector<uint8_t> m_attenuation;
    LightBucketQueue m_queues[4];
    std::vector<uint8_t> m_levels[4];
    std::vector<Kelvane::VertexPositionColor> m_colour;
    std::vector<Kelvane::VertexPositionColor> m_darkness;
    std::vector<BytePosition> m_scratch;
    int32_t m_meshOriginX = 0;
    int32_t m_meshOriginY = 0;

    // The last finished job's brightness, for LightLevelAt.
    mutable std::mutex m_outputMutex;
    int32_t m_outOriginX = 0;
    int32_t m_outOriginY = 0;
    int32_t m_outW = 0;
    int32_t m_outH = 0;
    std::vector<uint8_t> m_outLevels;

    // What Draw took over from the last finished job.
    std::vector<Kelvane::VertexPositionColor> m_drawDarkness;
    std::vector<uint32_t> m_drawColourIndices;
    // Darkness quads opaque at every corner (drawn unblended: the same pixels without reading the
    // frame) and the rest.
    std::vector<uint32_t> m_drawOpaqueDarknessIndices;
    std::vector<uint32_t> m_drawDarknessIndices;
    // The vertices each of the three draws names, in the order its indices (renumbered) name them.
    std::vector<Kelvane::VertexPositionColor> m_drawColourPacked;
    std::vector<Kelvane::VertexPositionColor> m_drawOpaqueDarknessPacked;
    std::vector<Kelvane::VertexPositionColor> m_drawDarknessPacked;
    std::vector<uint32_t> m_packing;
    bool m_frameAlphaUnseen = false;
    int32_t m_drawOriginX = 0;
    int32_t m_drawOriginY = 0;
    int32_t m_drawColumns = 0;
    int32_t m_drawRows = 0;

    // The last requested job's input (attenuations and seeded levels over its window), kept to
    // tell an input that changed nothing; valid only while that job's meshes are the ones kept.
    bool m_keepUnchanged = false;
    bool m_lastInputValid = false;
    int32_t m_lastOriginX = 0;
    int32_t m_lastOriginY = 0;
    std::vector<uint8_t> m_lastAttenuation;
    std::vector<uint8_t> m_lastLevels[4];
    // The input equalled the last one: Draw keeps what it took over.
    bool m_unchanged = false;
    uint64_t m_unchangedInputs = 0;
    uint64_t m_requestedJobs = 0;

    std::atomic<uint8_t> m_requestState{IDLE};
    std::atomic<bool> m_running{false};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace LightingNS
