/*
 * Computes light around the view by flooding a grid wider than the view, and draws it as two
 * meshes, coloured light and darkness. BuildInput fills attenuations and seeds; the worker in Run,
 * or a direct call of RunJobHere, spreads them, builds the meshes and publishes the brightness;
 * TakeOver then prepares what is drawn. The grids and job meshes have no lock of their own:
 * m_requestState says who may touch them, BuildInput at IDLE, the job at REQUESTED, TakeOver at
 * DONE. LightLevelAt reads a separate copy under a mutex.
 */
#include "render/lighting.h"

#include <algorithm>
#include <cmath>

#include "blocks/blockdatatable.h"
#include "graphics/drawprobe.h"
#include "graphics/graphicsdevice.h"
#include "graphics/renderstates.h"
#include "platform/kvthreads.h"
#include "world/liquidregistry.h"

namespace LightingNS {

namespace {

// Top bit of an attenuation byte, set once the flood has expanded the cell. It leaves seven bits
// for the attenuation itself, hence the limit of 0x7F elsewhere.
constexpr uint8_t VISITED = 0x80;
constexpr uint8_t BLINDNESS_CAP = 10;
constexpr uint8_t NIGHT_VISION_LEVEL = 100;

} // namespace

Renderer::Renderer(DynamicLightMap& lights, const BlockDataTable* blocks, const LiquidRegistry* liquids)
    : m_lights(lights), m_blocks(blocks), m_liquids(liquids)
{
}

Renderer::~Renderer() { Stop(); }

void Renderer::Start()
{
    if (m_thread.joinable()) return;
    // Set before the thread exists, or Run could read false and end at once.
    m_running.store(true);
    m_thread = std::thread([this] {
        Kelvane::Platform::SetCurrentThreadIdle();
        Run();
    });
}

void Renderer::Stop()
{
    // Only a worker that was started is waited for; it ends before anything it uses goes.
    if (!m_thread.joinable()) return;
    {
        // Changed under the mutex the worker waits with; otherwise the change could fall between
        // its test and its sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_running.store(false);
    }
    m_wake.notify_all();
    m_thread.join();
    // A job the worker left undone is dropped with it.
    if (m_requestState.load() == REQUESTED) {
        // After the join no other thread runs jobs, so the leftover seeds and grids can be cleared
        // here.
        for (LightBucketQueue& queue : m_queues) queue.Clear();
        ClearGrids();
        // The remembered input never became meshes, so the next BuildInput must not take an equal
        // one for already done.
        m_lastInputValid = false;
        m_requestState.store(IDLE);
    }
}

void Renderer::Run()
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    while (m_running.load()) {
        if (m_requestState.load() == REQUESTED) {
            // The mutex is free during the job, so Stop can clear m_running meanwhile; the loop
            // sees it once the job is finished.
            lock.unlock();
            RunJobHere();
            lock.lock();
            continue;
        }
        m_wake.wait(lock, [this] { return !m_running.load() || m_requestState.load() == REQUESTED; });
    }
}

uint8_t Renderer::LevelOf(int32_t units, int32_t dim)
{
    // Units stop at 32, so the level is at most 160 and fits a byte. For example, 20 units with a
    // dim of 5 give 95.
    const int32_t level = 5 * std::min(std::max(units, 0), 32) - dim;
    return static_cast<uint8_t>(std::max(level, 0));
}

uint8_t Renderer::DarknessAlpha(int32_t sum)
{
    // The sum is of four cell levels. No light gives 255, four cells at 160 give 640 and an alpha
    // of 7, and 660 or more gives 0.
    const float alpha = 255.0f - (static_cast<float>(sum) / 20.0f) * 255.0f / 33.0f;
    if (alpha <= 0.0f) return 0;
    return static_cast<uint8_t>(std::min(alpha, 255.0f));
}

uint8_t Renderer::TintByte(int32_t sum)
{
    // Much weaker than the darkness scale: four cells at 160 add only 61 to a colour channel.
    const float tint = (static_cast<float>(sum) / 80.0f) * 255.0f / 33.0f;
    if (tint <= 0.0f) return 0;
    return static_cast<uint8_t>(std::min(tint, 255.0f));
}

void Renderer::PrepareWindow(int32_t viewX, int32_t viewY, int32_t width, int32_t height)
{
    const int32_t gridW = std::min(width, MAX_VIEW) + 2 * MARGIN;
    const int32_t gridH = std::min(height, MAX_VIEW) + 2 * MARGIN;
    // A view that moves without changing size keeps its buffers and relies on ClearGrids having
    // zeroed them after the last job.
    if (gridW != m_gridW || gridH != m_gridH) {
        m_lastInputValid = false;
        m_gridW = gridW;
        m_gridH = gridH;
        const size_t cells = static_cast<size_t>(gridW) * gridH;
        m_attenuation.assign(cells, 0);
        for (std::vector<uint8_t>& level : m_levels) level.assign(cells, 0);
        // A vertex reads cells 24 + i and 25 + i, so 49 fewer columns than cells leave 24 unread
        // on each side: a grid of 149 gives 100 columns reading cells 24 to 124.
        const int32_t columns = gridW - 49;
        const int32_t rows = gridH - 49;
        m_colour.assign(static_cast<size_t>(columns) * rows, Kelvane::VertexPositionColor());
        m_darkness.assign(static_cast<size_t>(columns) * rows, Kelvane::VertexPositionColor());
        m_scratch.reserve(cells);
    }
    m_originX = viewX - MARGIN;
    m_originY = viewY - MARGIN;
}

void Renderer::SetAttenuation(int32_t i, int32_t j, uint8_t a)
{
    uint8_t& cell = m_attenuation[Index(i, j)];
    cell = static_cast<uint8_t>((cell & VISITED) | std::min<int32_t>(a, 0x7F));
}

void Renderer::Seed(int c, int32_t i, int32_t j, uint8_t v)
{
    uint8_t& level = m_levels[c][Index(i, j)];
    // Seeds only ever raise a cell, and levels of 0 and 1 are dropped. A weaker seed queued
    // earlier stays in the queue; Propagate skips it because the cell is visited by then.
    if (v > std::max<uint8_t>(1, level)) {
        level = v;
        // The casts to a byte need a grid of no more than 256 cells a side.
        m_queues[c].Push(v, BytePosition{static_cast<uint8_t>(i), static_cast<uint8_t>(j)});
    }
}

bool Renderer::BuildInput(const LightView& view, const LightCellSource& cells, double ambient)
{
    // Refused while a job is pending or its result has not been taken over; the grids are not
    // touched in that case.
    if (m_requestState.load() != IDLE) return false;
    const int32_t width = std::min(std::max(view.width, 0), MAX_VIEW);
    const int32_t height = std::min(std::max(view.height, 0), MAX_VIEW);
    // A mesh needs at least two vertices each way to have a quad.
    if (width + 2 * MARGIN - 49 < 2 || height + 2 * MARGIN - 49 < 2) return false;
    PrepareWindow(view.viewX, view.viewY, width, height);

    const bool deep = view.viewY > DEEP_VIEW_Y;
    const double clampedAmbient = std::min(std::max(ambient, 0.0), 1.0);
    // An ambient of 0.5 gives 16 units, a level of 80.
    const uint8_t sky = deep ? DEEP_SKY_LEVEL : LevelOf(static_cast<int32_t>(std::floor(clampedAmbient * 32.0)));
    const int state = m_lights.state;
    const auto capped = [&](uint8_t v) { return state == LIGHTING_STATE_BLINDNESS ? std::min(v, BLINDNESS_CAP) : v; };

    for (int32_t i = 0; i < m_gridW; ++i) {
        // Down the column: whether the sun still reaches the next cell below the sky line.
        bool sunlit = !deep && SunReaches(cells, m_originX + i, m_originY);
        for (int32_t j = 0; j < m_gridH; ++j) {
            const int32_t x = m_originX + i;
            const int32_t y = m_originY + j;
            const LightCell cell = cells.CellAt(x, y);
            // Above the sky line every open cell is sunlit; below it the sun goes on down the
            // column from the line's last row while the cells let it through. The cell that
            // stops it still takes the sun (a furniture's top); none below it does.
            bool openToSky = deep ? y > NETHER_SKY_LINE : y < SKY_LINE || sunlit;
            if (!deep && y >= SKY_LINE - 1) {
                // Here sunlit still speaks of the cell above. If the window starts below the line,
                // SunReaches has already walked the rows above it; otherwise it had none to walk
                // and gave true.
                const bool reached = sunlit && cells.Known(x, y);
                if (y >= SKY_LINE) openToSky = reached;
                // Updated after openToSky is set, so that the cell stopping the sun is lit and the
                // one under it is not.
                sunlit = reached && LetsSunThrough(cell);
            }
            const BlockData* front = cell.frontId != 0 && m_blocks ? &m_blocks->Get(cell.frontId) : nullptr;
            if (cell.frontId != 0 && cell.frontState != 0) {
                // State 1 gives 14 * 28 / 20, cut down to 19 units. It is added here because the
                // sources are read further down in this same call.
                const uint8_t t = static_cast<uint8_t>(std::min((cell.frontState + 13) * 28.0 / 20.0, 255.0));
                m_lights.Add(x, y, t, t, 0, 0);
            }
            // Loss in units for light leaving this cell, multiplied by 5 below. With the 1 of open
            // air a level of 160 falls by 5 a cell and reaches 31 cells in a straight line.
            int32_t a = 1;
            if (front && !front->lightTransparent) {
                a = front->lightOpacity;
                if (front->isLighting) {
                    SeedBlock(i, j, cell, state, view.tick);
                } else if (front->IsFurniture() && cell.wallId == 0 && cell.liquidId == 0 && openToSky &&
                           state != LIGHTING_STATE_BLINDNESS) {
                    // Without this seed, furniture standing in the open would get no sky light of
                    // its own, since the branches for open cells are not reached for it.
                    Seed(0, i, j, sky);
                }
            } else if (cell.liquidId != 0) {
                a = 2;
                const LiquidData* liquid = m_liquids ? &m_liquids->Get(cell.liquidId) : nullptr;
                if (liquid && liquid->isLighting) {
                    for (int c = 0; c < 4; ++c)
                        if (liquid->lightColor[c] != 0) Seed(c, i, j, capped(LevelOf(liquid->lightColor[c], 5)));
                }
                if (state == LIGHTING_STATE_NIGHT_VISION) Seed(0, i, j, NIGHT_VISION_LEVEL);
            } else {
                const BlockData* wall = cell.wallId != 0 && m_blocks ? &m_blocks->Get(cell.wallId) : nullptr;
                if (wall && !wall->lightTransparent) {
                    // A wall takes half its opacity, and at least 1: an opacity of 3 gives 1, and
                    // 9 gives 4.
                    a = wall->lightOpacity < 4 ? 1 : wall->lightOpacity / 2;
                    if (state == LIGHTING_STATE_NIGHT_VISION) Seed(0, i, j, NIGHT_VISION_LEVEL);
                } else if (state == LIGHTING_STATE_NIGHT_VISION) {
                    Seed(0, i, j, NIGHT_VISION_LEVEL);
                } else if (openToSky) {
                    // Blindness quarters the sky instead of applying the cap used for lamps: a sky
                    // of 160 becomes 40.
                    Seed(0, i, j, state == LIGHTING_STATE_BLINDNESS ? static_cast<uint8_t>(sky / 4) : sky);
                }
            }
            // Attenuations past the byte count as the byte's largest.
            SetAttenuation(i, j, static_cast<uint8_t>(std::min(std::max(a, 0) * 5, 0x7F)));
        }
    }

    m_lights.MarkTaken();
    for (const LightSource& source : m_lights.Sources()) {
        const int32_t i = source.x - m_originX;
        const int32_t j = source.y - m_originY;
        if (i < 0 || j < 0 || i >= m_gridW || j >= m_gridH) continue;
        for (int c = 0; c < 4; ++c)
            if (source.channel[c] != 0) Seed(c, i, j, capped(LevelOf(source.channel[c])));
    }
    m_lights.MarkConsumed();

    // The job is a function of its window, attenuations and seeded levels alone (the flood keeps
    // each cell's best level whatever order the seeds came in): the same input gives the meshes
    // and brightness kept from the last job.
    const auto sameAsLast = [&] {
        if (!m_lastInputValid || m_lastOriginX != m_originX || m_lastOriginY != m_originY ||
            m_lastAttenuation != m_attenuation)
            return false;
        for (int c = 0; c < 4; ++c)
            if (m_lastLevels[c] != m_levels[c]) return false;
        return true;
    };
    if (m_keepUnchanged && sameAsLast()) {
        // The seeds were queued before the comparison; left there, they would leak into the next
        // job.
        for (LightBucketQueue& queue : m_queues) queue.Clear();
        ClearGrids();
        // Tells TakeOver that what it drew last still holds. The state goes straight to DONE and
        // the worker is not woken.
        m_unchanged = true;
        ++m_unchangedInputs;
        m_requestState.store(DONE);
        return true;
    }
    m_lastInputValid = m_keepUnchanged;
    if (m_keepUnchanged) {
        m_lastOriginX = m_originX;
        m_lastOriginY = m_originY;
        // Copied before the job is requested, because Propagate changes the levels in place and
        // ClearGrids then wipes both grids.
        m_lastAttenuation = m_attenuation;
        for (int c = 0; c < 4; ++c) m_lastLevels[c] = m_levels[c];
    }

    {
        // The lock keeps the worker from missing the request between its test and its sleep. Once
        // it is stored, the grids belong to the job.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_requestState.store(REQUESTED);
    }
    ++m_requestedJobs;
    m_wake.notify_all();
    return true;
}

bool Renderer::LetsSunThrough(const LightCell& cell) const
{
    // Liquid stops the sun whatever blocks share the cell; without a block table, nothing else
    // does.
    if (cell.liquidId != 0) return false;
    if (!m_blocks) return true;
    if (cell.frontId != 0 && !m_blocks->Get(cell.frontId).lightTransparent) return false;
    return cell.wallId == 0 || m_blocks->Get(cell.wallId).lightTransparent;
}

bool Renderer::SunReaches(const LightCellSource& cells, int32_t x, int32_t y) const
{
    // The sun enters below the sky line through the line's last row above it. The walk ends at
    // the first cell that stops the sun or has not arrived, so it stays within what the client
    // holds around the view.
    for (int32_t row = SKY_LINE - 1; row < y; ++row)
        if (!cells.Known(x, row) || !LetsSunThrough(cells.CellAt(x, row))) return false;
    return true;
}

int32_t Renderer::FlashDim(int64_t tick, uint8_t flashTime, uint8_t noise)
{
    // A flash time of 0 is refused when blocks load; such a block does not flicker.
    if (flashTime == 0) return 0;
    // One flicker takes about 6.28 * flashTime ticks, some 63 for a flash time of 10. The noise
    // shifts the phase, so neighbouring lamps need not flicker together.
    const double phase = static_cast<double>(tick) / flashTime + std::trunc(static_cast<double>(noise) * 8.0);
    // The sine plus one lies in 0 to 2, so the dim runs from 0 to 16.
    return static_cast<int32_t>((std::sin(phase) + 1.0) * 8.0);
}

void Renderer::SeedBlock(int32_t i, int32_t j, const LightCell& cell, int state, int64_t tick)
{
    // Dereferences the block table unchecked: BuildInput calls this only for a front block it has
    // already looked up there.
    const BlockData& block = m_blocks->Get(cell.frontId);
    int32_t x0 = i;
    int32_t y0 = j;
    int32_t x1 = i + 1;
    int32_t y1 = j + 1;
    if (block.IsFurniture()) {
        // Cell (i, j) is the middle column and bottom row of the furniture. With width 3, height 2
        // and no light offset, the lit area starts at (i - 1, j - 1).
        x0 = i + block.lightX - block.width / 2;
        y0 = j + 1 + block.lightY - block.height;
        x1 = x0 + block.lightWi;
        y1 = y0 + block.lightHi;
    }
    // An area that does not fit whole is dropped, not clipped. The last column and row count as
    // outside too.
    if (x0 < 0 || y0 < 0 || x1 > m_gridW - 1 || y1 > m_gridH - 1) return;
    const int32_t dim = block.isFlash ? FlashDim(tick, block.flashTime, cell.noise) : 0;
    for (int32_t gx = x0; gx < x1; ++gx) {
        for (int32_t gy = y0; gy < y1; ++gy) {
            for (int c = 0; c < 4; ++c) {
                const int32_t k = block.lightColor[c];
                // A channel the flicker dims to nothing is skipped: 2 units make 10, which a dim
                // of 10 cancels.
                if (k == 0 || 5 * std::min(k, 32) <= dim) continue;
                uint8_t v = LevelOf(k, dim);
                if (state == LIGHTING_STATE_BLINDNESS) v = std::min(v, BLINDNESS_CAP);
                Seed(c, gx, gy, v);
            }
        }
    }
}

void Renderer::Propagate()
{
    const int32_t gridW = m_gridW;
    const int32_t gridH = m_gridH;
    for (int c = 0; c < 4; ++c) {
        LightBucketQueue& queue = m_queues[c];
        std::vector<uint8_t>& levels = m_levels[c];
        while (!queue.Empty()) {
            // The brightest level comes out first, so the first visit to a cell has its best
            // level. The bucket is copied into m_scratch, so a cell with attenuation 0 can push
            // the same level again while this loop runs.
            const int32_t v = queue.PopTop(m_scratch);
            for (const BytePosition& p : m_scratch) {
                const int32_t x = p.x;
                const int32_t y = p.y;
                // Border cells receive light but pass none on, which keeps every neighbour index
                // below inside the grid.
                if (x == 0 || y == 0 || x >= gridW - 1 || y >= gridH - 1) continue;
                uint8_t& att = m_attenuation[Index(x, y)];
                // The cell was queued again with a better level and has been expanded; this is the
                // older, weaker entry.
                if (att & VISITED) continue;
                att |= VISITED;
                levels[Index(x, y)] = static_cast<uint8_t>(v);
                const int32_t a = att & 0x7F;
                // A diagonal step costs about 1.4 times a straight one: an attenuation of 5 loses
                // 7, and 10 loses 14.
                const int32_t diagonalLoss = (a / 5) * 7;
                // Cells in the first 16 columns or rows pass nothing further left or up; the mesh
                // reads only from cell 24 on.
                const bool left = x >= 16;
                const bool up = y >= 16;
                const bool orthogonal = v >= a + 1;
                const bool diagonal = v >= diagonalLoss + 1;
                const auto reach = [&](int32_t nx, int32_t ny, int32_t carried) {
                    const size_t n = Index(nx, ny);
                    // Queued only when it improves the cell, so equal or weaker paths end here.
                    if ((m_attenuation[n] & VISITED) || levels[n] >= carried) return;
                    levels[n] = static_cast<uint8_t>(carried);
                    queue.Push(carried, BytePosition{static_cast<uint8_t>(nx), static_cast<uint8_t>(ny)});
                };
                const int32_t o = v - a;
                const int32_t dg = v - diagonalLoss;
                if (left && up && diagonal) reach(x - 1, y - 1, dg);
                if (left && orthogonal) reach(x - 1, y, o);
                if (left && diagonal) reach(x - 1, y + 1, dg);
                if (up && orthogonal) reach(x, y - 1, o);
                if (orthogonal) reach(x, y + 1, o);
                if (up && diagonal) reach(x + 1, y - 1, dg);
                if (orthogonal) reach(x + 1, y, o);
                if (diagonal) reach(x + 1, y + 1, dg);
            }
        }
        // The four channels share the attenuation grid, so the visited marks must go before the
        // next channel floods.
        for (uint8_t& att : m_attenuation) att &= 0x7F;
    }
}

void Renderer::BuildMesh()
{
    const int32_t columns = m_gridW - 49;
    const int32_t rows = m_gridH - 49;
    // Adds the four cells that meet at the vertex, which makes the light blend smoothly across
    // cell borders.
    const auto sum = [&](int c, int32_t i, int32_t j) {
        const std::vector<uint8_t>& l = m_levels[c];
        return static_cast<int32_t>(l[Index(24 + i, 24 + j)]) + l[Index(24 + i, 25 + j)] + l[Index(25 + i, 24 + j)] +
               l[Index(25 + i, 25 + j)];
    };
    for (int32_t i = 0; i < columns; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            // Column after column, with rows as the stride; ShownRows and Hides index the darkness
            // the same way.
            const size_t v = static_cast<size_t>(i) * rows + j;
            const Kelvane::Vector3T<float> position(16.0f * i, 16.0f * j, 0.0f);
            m_darkness[v] = Kelvane::VertexPositionColor(position, Kelvane::Color(0, 0, 0, DarknessAlpha(sum(0, i, j))));
            m_colour[v] = Kelvane::VertexPositionColor(
                position, Kelvane::Color(TintByte(sum(1, i, j)), TintByte(sum(2, i, j)), TintByte(sum(3, i, j)), 255));
        }
    }
    m_meshOriginX = m_originX + MESH_OFFSET;
    m_meshOriginY = m_originY + MESH_OFFSET;
}

void Renderer::Publish()
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    m_outOriginX = m_originX;
    m_outOriginY = m_originY;
    m_outW = m_gridW;
    m_outH = m_gridH;
    // Only channel 0, the one the darkness is made from, is kept for LightLevelAt. It must be
    // copied before ClearGrids wipes it.
    m_outLevels = m_levels[0];
}

void Renderer::ClearGrids()
{
    std::fill(m_attenuation.begin(), m_attenuation.end(), 0);
    for (std::vector<uint8_t>& level : m_levels) std::fill(level.begin(), level.end(), 0);
}

void Renderer::RunJobHere()
{
    // A finished job is left alone: its grids are already cleared, and running again would replace
    // its meshes with darkness.
    if (m_requestState.load() == DONE) return;
    Propagate();
    BuildMesh();
    Publish();
    ClearGrids();
    // Stored last, since from here on the drawing side may read the meshes.
    m_requestState.store(DONE);
}

uint8_t Renderer::LightLevelAt(int32_t x, int32_t y) const
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    // Subtracted in 64 bits so that extreme coordinates cannot overflow before the range test.
    const int64_t i = static_cast<int64_t>(x) - m_outOriginX;
    const int64_t j = static_cast<int64_t>(y) - m_outOriginY;
    if (i < 0 || j < 0 || i >= m_outW || j >= m_outH) return 0;
    return m_outLevels[static_cast<size_t>(i) * m_outH + static_cast<size_t>(j)];
}

void Renderer::PackVertices(const std::vector<Kelvane::VertexPositionColor>& mesh, std::vector<uint32_t>& indices,
                            std::vector<Kelvane::VertexPositionColor>& packed)
{
    // The device takes in every vertex of the range it is handed: only those the triangles name.
    constexpr uint32_t NONE = UINT32_MAX;
    m_packing.assign(mesh.size(), NONE);
    packed.clear();
    // Rewrites the indices in place to match the packed list, in order of first use: 7, 9, 7
    // becomes 0, 1, 0 with vertices 7 and 9 copied once each.
    for (uint32_t& index : indices) {
        uint32_t& to = m_packing[index];
        if (to == NONE) {
            to = static_cast<uint32_t>(packed.size());
            packed.push_back(mesh[index]);
        }
        index = to;
    }
}

void Renderer::TakeOver()
{
    // The draw buffers already hold this result, so only the state goes back to IDLE.
    if (m_requestState.load() == DONE && m_unchanged) {
        m_unchanged = false;
        m_requestState.store(IDLE);
    } else if (m_requestState.load() == DONE) {
        // Kept as a full grid besides the packed vertices: ShownRows and Hides look up corners in
        // it while a later job may be writing m_darkness.
        m_drawDarkness = m_darkness;
        const int32_t columns = MeshColumns(), rows = MeshRows();
        // Light that adds nothing still sets alpha (One / One): it is left out only where the
        // frame's alpha is never seen.
        BatchQuads(m_colour, columns, rows, m_frameAlphaUnseen ? Drop::BLACK : Drop::NONE, Keep::ALL,
                   m_drawColourIndices);
        // Opaque and translucent darkness go into separate lists because DrawTaken gives each its
        // own blending.
        BatchQuads(m_drawDarkness, columns, rows, Drop::CLEAR, Keep::OPAQUE, m_drawOpaqueDarknessIndices);
        BatchQuads(m_drawDarkness, columns, rows, Drop::CLEAR, Keep::TRANSLUCENT, m_drawDarknessIndices);
        PackVertices(m_colour, m_drawColourIndices, m_drawColourPacked);
        PackVertices(m_drawDarkness, m_drawOpaqueDarknessIndices, m_drawOpaqueDarknessPacked);
        PackVertices(m_drawDarkness, m_drawDarknessIndices, m_drawDarknessPacked);
        m_drawOriginX = m_meshOriginX;
        m_drawOriginY = m_meshOriginY;
        m_drawColumns = columns;
        m_drawRows = rows;
        // Released only after all copies are made, since BuildInput may then start a job that
        // overwrites the meshes.
        m_requestState.store(IDLE);
    }
}

namespace {

// Rounds down for negative a, where plain division rounds towards zero: -1 / 16 gives -1 and -17 /
// 16 gives -2. It expects b above 0.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

} // namespace

Renderer::Rows Renderer::ShownRows(double cameraPixelX, double cameraPixelY, int32_t width, int32_t height)
{
    // Taken over first, so that the answer is about the same mesh the next draw uses unless
    // another job finishes in between.
    TakeOver();
    Rows shown{0, std::max(height, 0)};
    const int32_t columns = m_drawColumns, rows = m_drawRows;
    if (width <= 0 || height <= 0 || columns < 2 || rows < 2 ||
        m_drawDarkness.size() < static_cast<size_t>(columns) * static_cast<size_t>(rows))
        return shown;
    // As Draw places the mesh: vertex (i, j) at (px + 16 i, py + 16 j); quad (i, j) fills the
    // pixels px + 16 i .. px + 16 i + 15 and the rows likewise.
    const int32_t px = static_cast<int32_t>(std::floor(m_drawOriginX * 16.0 - cameraPixelX));
    const int32_t py = static_cast<int32_t>(std::floor(m_drawOriginY * 16.0 - cameraPixelY));
    // First and last quad columns in view: with px = -40 and a width of 100 they are 2 and 8.
    const int32_t i0 = FloorDiv(-px, 16), i1 = FloorDiv(width - 1 - px, 16);
    // Where the mesh does not span the view, nothing is known to be dark, so every row counts as
    // shown.
    if (i0 < 0 || i1 + 1 >= columns) return shown;
    const auto opaque = [&](int32_t i, int32_t j) { return m_drawDarkness[static_cast<size_t>(i) * rows + j].color.alpha == 255; };
    // Quad row j is opaque at every corner across the view.
    const auto rowCovered = [&](int32_t j) {
        if (j < 0 || j + 1 >= rows) return false;
        for (int32_t i = i0; i <= i1 + 1; ++i)
            if (!opaque(i, j) || !opaque(i, j + 1)) return false;
        return true;
    };
    // Walks up from the lowest quad row while it is covered. With py = -40 and a height of 100 it
    // starts at row 8, and covering that row moves the bottom to 88.
    for (int32_t j = FloorDiv(height - 1 - py, 16); shown.bottom > 0 && rowCovered(j); --j)
        shown.bottom = std::max(py + 16 * j, 0);
    // Stops at the bottom found above, so a wholly dark view ends as the empty range 0 to 0.
    for (int32_t j = FloorDiv(-py, 16); shown.top < shown.bottom && rowCovered(j); ++j)
        shown.top = std::min(py + 16 * (j + 1), height);
    return shown;
}

bool Renderer::Hides(double cameraPixelX, double cameraPixelY, float x0, float y0, float x1, float y1) const
{
    const int32_t columns = m_drawColumns, rows = m_drawRows;
    if (columns < 2 || rows < 2 || m_drawDarkness.size() < static_cast<size_t>(columns) * static_cast<size_t>(rows))
        return false;
    // Not a number, or far past any view: not told.
    constexpr float kFar = 1.0e6f;
    if (!(x0 < x1) || !(y0 < y1) || !(x0 > -kFar) || !(x1 < kFar) || !(y0 > -kFar) || !(y1 < kFar)) return false;
    // As Draw places the mesh (see ShownRows): the quads holding the pixels the box may touch.
    const int32_t px = static_cast<int32_t>(std::floor(m_drawOriginX * 16.0 - cameraPixelX));
    const int32_t py = static_cast<int32_t>(std::floor(m_drawOriginY * 16.0 - cameraPixelY));
    // Widened by a pixel on each side, so that rounding at the box's edges cannot call a visible
    // pixel hidden.
    const int32_t left = static_cast<int32_t>(std::floor(x0)) - 1, right = static_cast<int32_t>(std::ceil(x1)) + 1;
    const int32_t top = static_cast<int32_t>(std::floor(y0)) - 1, bottom = static_cast<int32_t>(std::ceil(y1)) + 1;
    const int32_t i0 = FloorDiv(left - px, 16), i1 = FloorDiv(right - 1 - px, 16);
    const int32_t j0 = FloorDiv(top - py, 16), j1 = FloorDiv(bottom - 1 - py, 16);
    if (i0 < 0 || j0 < 0 || i1 + 1 >= columns || j1 + 1 >= rows) return false;
    // Quads opaque at every corner are the ones the opaque draw paints.
    for (int32_t i = i0; i <= i1 + 1; ++i)
        for (int32_t j = j0; j <= j1 + 1; ++j)
            if (m_drawDarkness[static_cast<size_t>(i) * rows + j].color.alpha != 255) return false;
    return true;
}

void Renderer::CoverHiddenTiles(Kelvane::GraphicsDevice& device, Kelvane::DrawProbe& probe, double cameraPixelX,
                                double cameraPixelY) const
{
    // Only pixels the opaque draw surely paints: none under a depth or stencil test, and only those
    // inside the scissor while its test is on.
    const Kelvane::DepthStencilState& depth = *device.GetDepthStencilState();
    if (depth.GetDepthBufferEnabled() || depth.GetStencilEnabled()) return;
    const bool scissored = device.GetRasterizerState()->GetScissorTestEnabled();
    const Kelvane::Rect<int, unsigned int> scissor = device.GetScissorRect();
    const float width = static_cast<float>(probe.Width()), height = static_cast<float>(probe.Height());
    constexpr float kTile = static_cast<float>(Kelvane::DrawProbe::TILE);
    for (int r = 0; r < probe.Rows(); ++r)
        for (int c = 0; c < probe.Columns(); ++c) {
            const float x0 = kTile * static_cast<float>(c), y0 = kTile * static_cast<float>(r);
            // Tiles in the last column or row may reach past the target and are cut to its size.
            const float x1 = std::min(x0 + kTile, width), y1 = std::min(y0 + kTile, height);
            if (scissored && (x0 < static_cast<float>(scissor.x) || y0 < static_cast<float>(scissor.y) ||
                              x1 > static_cast<float>(scissor.x) + static_cast<float>(scissor.width) ||
                              y1 > static_cast<float>(scissor.y) + static_cast<float>(scissor.height)))
                continue;
            if (Hides(cameraPixelX, cameraPixelY, x0, y0, x1, y1)) probe.Cover(c, r);
        }
}

void Renderer::Draw(double cameraPixelX, double cameraPixelY)
{
    TakeOver();
    DrawTaken(cameraPixelX, cameraPixelY);
}

void Renderer::DrawTaken(double cameraPixelX, double cameraPixelY)
{
    if (!Kelvane::g_pGraphicsDevice) return;
    Kelvane::GraphicsDevice& device = *Kelvane::g_pGraphicsDevice;
    // Rounded down to whole pixels exactly as in ShownRows and Hides; their answers hold only
    // while all three place the mesh alike.
    const float px = static_cast<float>(std::floor(m_drawOriginX * 16.0 - cameraPixelX));
    const float py = static_cast<float>(std::floor(m_drawOriginY * 16.0 - cameraPixelY));
    Kelvane::BlendState& blend = *device.GetBlendState();
    const auto drawMesh = [&](std::vector<Kelvane::VertexPositionColor>& mesh, std::vector<uint32_t>& indices) {
        if (indices.empty()) return;
        const unsigned int triangles = static_cast<unsigned int>(indices.size() / 3);
        // The stored vertices are moved for the call and moved back after it. Positions and
        // offsets are whole numbers, so below 2^24 this restores them exactly.
        for (Kelvane::VertexPositionColor& v : mesh) {
            v.position.x += px;
            v.position.y += py;
        }
        device.ApplyNormalColorPass();
        device._DrawIndexedPrimitives(Kelvane::PrimitiveType::TriangleList,
                                      reinterpret_cast<const unsigned char*>(mesh.data()), 0,
                                      static_cast<unsigned int>(mesh.size()), indices.data(),
                                      Kelvane::IndexBuffer::ThirtyTwoBits, 0, triangles,
                                      Kelvane::VertexPositionColor::vertexDeclaration);
        for (Kelvane::VertexPositionColor& v : mesh) {
            v.position.x -= px;
            v.position.y -= py;
        }
    };
    // Coloured light adds to the frame; darkness covers it.
    blend.SetBlend(Kelvane::Blend::One, Kelvane::Blend::One);
    drawMesh(m_drawColourPacked, m_drawColourIndices);
    // Opaque black blended or not gives black of alpha 255: unblended it need not read the frame.
    blend.SetBlend(Kelvane::Blend::One, Kelvane::Blend::Zero);
    // A rehearsal's tiles it paints wholly over show nothing the frame drew there before (a chip
    // falling in a dark cave): they start over, and a kept view stays kept.
    if (Kelvane::DrawProbe* probe = device.GetDrawProbe()) CoverHiddenTiles(device, *probe, cameraPixelX, cameraPixelY);
    drawMesh(m_drawOpaqueDarknessPacked, m_drawOpaqueDarknessIndices);
    // Drawn last with ordinary alpha blending, which is also the blending left set on the device
    // afterwards.
    blend.SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
    drawMesh(m_drawDarknessPacked, m_drawDarknessIndices);
}

} // namespace LightingNS
