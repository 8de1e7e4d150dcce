#include "world/chunkloader.h"

#include <algorithm>
#include <utility>

#include "content/gamedebug.h"
#include "content/gamerandom.h"
#include "content/loadedmods.h"
#include "content/mod.h"
#include "utils/kvlog.h"
#include "world/chunkcapture.h"
#include "world/chunkmanager.h"
#include "world/sessionview.h"
#include "world/worlddata.h"

using Kelvane::Log;

namespace WorldNS {

namespace {

// Whether chunk (cx, cy)'s square of units overlaps the rectangle (edges that only touch do not).
bool ChunkOverlaps(int32_t cx, int32_t cy, const ViewRect& r)
{
    const int64_t left = int64_t(cx) * CHUNK_UNITS, top = int64_t(cy) * CHUNK_UNITS;
    return top < int64_t(r.y) + r.h && int64_t(r.y) < top + CHUNK_UNITS && left < int64_t(r.x) + r.w &&
           int64_t(r.x) < left + CHUNK_UNITS;
}

// The chunks a rectangle reaches: from that of its first unit to that of the unit just past it.
struct ChunkRange {
    int32_t x0, y0, x1, y1;
    explicit ChunkRange(const ViewRect& r)
        : x0(ChunkOf(r.x)), y0(ChunkOf(r.y)), x1(static_cast<int32_t>((int64_t(r.x) + r.w) >> CHUNK_SHIFT)),
          y1(static_cast<int32_t>((int64_t(r.y) + r.h) >> CHUNK_SHIFT))
    {
    }
};

} // namespace

ChunkLoader::ChunkLoader(ChunkManager& chunks, ChunkLoaderHost& host, ChunkSerializer& serializer,
                         ChunkGenerator& generator, const Options& options)
    : m_chunks(chunks), m_host(host), m_serializer(serializer),
      m_compressor(chunks, options.sectionWorkers, options.sectionPauseMs), m_sectionsInFlight(m_compressor.WorkerCount()),
      m_thread(serializer, generator),
      m_captureLoadedChunks(options.captureLoadedChunks < 0 ? GameDebug::GetFlag(GameDebug::CAPTURE_LOADED_CHUNK)
                                                            : options.captureLoadedChunks != 0)
{
}

ChunkLoader::~ChunkLoader()
{
    // The thread may still work on the job buffer: it goes first.
    m_thread.Stop();
    m_compressor.Stop();
}

void ChunkLoader::CollectSessions()
{
    m_host.CollectSessions(m_sessions);
    // A session without a view cannot be served; the rest of the loader may rely on every view.
    m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(), [](const ServerSession& s) { return !s.view; }),
                     m_sessions.end());
}

void ChunkLoader::Update()
{
    if (++m_entityTickPhase > 3) m_entityTickPhase = 0;
    m_thread.SetChunkLog(ChunkLog());
    CollectSessions();
    RandomTicks();
    SendSections();
    SendChanges();
    ++m_tickCount;

    const int32_t state = m_host.GetShutdownState();
    if (state == SERVER_SHUTTING_DOWN) {
        if (m_thread.IsPending()) return;
        if (m_jobBuffer) {
            if (m_jobBuffer->IsReady()) FinishLoad();
        } else if (m_skippedJobDone) {
            FinishLoad();
        } else {
            ShutdownStep();
        }
        return;
    }
    if (state != SERVER_RUNNING) return;

    UpdateTickets();
    if (m_thread.IsPending()) return;
    if (m_jobBuffer) {
        if (m_jobBuffer->IsReady()) FinishLoad();
        return;
    }
    if (m_skippedJobDone) {
        FinishLoad();
        return;
    }
    if (LoadStep()) return;
    if (UnloadStep(false)) return;
    AutoSave();
}

// ---- jobs -----------------------------------------------------------------------------------------

void ChunkLoader::Submit(std::unique_ptr<ChunkBuffer> buffer, int32_t jobType)
{
    m_jobBuffer = std::move(buffer);
    m_thread.Submit(m_jobBuffer.get(), jobType);
}

bool ChunkLoader::RequestChunk(int32_t cx, int32_t cy)
{
    if (m_chunks.GetChunk(cx, cy)) return false;
    // One job at a time.
    if (m_jobBuffer || m_thread.IsPending()) return false;
    const int32_t type = m_serializer.HasFile(cx, cy) ? ChunkThread::READ_JOB : ChunkThread::GENERATE_JOB;
    Submit(std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, cx, cy), type);
    return true;
}

void ChunkLoader::StartSaveJob(Chunk* chunk, bool removing)
{
    if (removing) {
        m_jobBuffer = std::make_unique<ChunkBuffer>(*chunk);
    } else {
        auto buffer = std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, chunk->cx, chunk->cy);
        buffer->CaptureForSave(*chunk);
        m_jobBuffer = std::move(buffer);
    }
    if (m_entityKeeper) m_entityKeeper->SaveChunkEntities(*m_jobBuffer, removing);
}

void ChunkLoader::FinishLoad()
{
    bool saved = false;
    if (m_jobBuffer) {
        ChunkBuffer& b = *m_jobBuffer;
        if (b.JobKind() == ChunkBuffer::LOAD) {
            if (m_captureLoadedChunks && !m_chunks.GetChunk(b.cx, b.cy))
                CaptureChunk(m_host.GetWorldData().worldName, b, CaptureColours::Game());
            // A chunk already there keeps its cells: the buffer's are dropped with it.
            if (Chunk* c = m_chunks.GetChunk(b.cx, b.cy) ? nullptr : m_chunks.AddChunk(b.TakeLoaded())) {
                c->notSaved = b.Failed() ? 1 : 0;
                if (m_entityKeeper) m_entityKeeper->RestoreChunkEntities(b);
                if (b.Failed()) Log::ServerWarn("Chunk(%d,%d) came up empty and will not be saved.", b.cx, b.cy);
                if (ChunkLog()) Log::ServerInfo("Chunk(%d,%d) loaded. %d chunks exist.", b.cx, b.cy, m_chunks.ChunkCount());
            }
        } else {
            saved = true;
        }
        m_jobBuffer.reset();
    }
    if (m_skippedJobDone) m_skippedJobDone = false;
    else if (!saved) return;
    FinishShutdownWhenEmpty();
}

void ChunkLoader::FinishShutdownWhenEmpty()
{
    if (m_host.GetShutdownState() != SERVER_SHUTTING_DOWN || m_chunks.ChunkCount() != 0) return;
    if (ChunkLog()) Log::ServerInfo("All chunks are unloaded.");
    Data& world = m_host.GetWorldData();
    world.CollectModData(g_modList.get(), [this](const Mod& mod, Kelvane::Json& data) { return m_host.SaveModData(mod, data); });
    world.Save();
    if (ChunkLog()) Log::ServerInfo("Finish saving the world data.");
    m_host.SetShutdownState(SERVER_FINISHED);
}

// ---- loading and unloading ------------------------------------------------------------------------

bool ChunkLoader::LoadStep()
{
    // Chunk (0, 0) comes first and stays: new players are placed from it.
    if (RequestChunk(0, 0)) return true;
    for (const ServerSession& s : m_sessions) {
        if (s.view->viewReady) continue;
        const ChunkRange r(s.view->nearArea);
        for (int32_t cx = r.x0; cx <= r.x1; ++cx)
            for (int32_t cy = r.y0; cy <= r.y1; ++cy)
                if (RequestChunk(cx, cy)) return true;
    }
    for (const ServerSession& s : m_sessions) {
        const ChunkRange r(s.view->loadArea);
        for (int32_t cx = r.x0; cx <= r.x1; ++cx)
            for (int32_t cy = r.y0; cy <= r.y1; ++cy)
                if (RequestChunk(cx, cy)) return true;
    }
    return false;
}

bool ChunkLoader::UnloadStep(bool shutdown)
{
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next) {
        if (!shutdown) {
            if (c->cx == 0 && c->cy == 0) continue;
            bool kept = false;
            for (const ServerSession& s : m_sessions)
                if (ChunkOverlaps(c->cx, c->cy, s.view->keepArea)) {
                    kept = true;
                    break;
                }
            if (kept) continue;
        }
        UnloadChunk(c);
        return true;
    }
    return false;
}

bool ChunkLoader::UnloadChunk(Chunk* chunk)
{
    const int32_t cx = chunk->cx, cy = chunk->cy;
    const bool saving = cy < FIRST_UNSAVED_ROW && !chunk->notSaved;
    if (saving) StartSaveJob(chunk, true);
    else m_skippedJobDone = true;
    if (!saving && m_entityKeeper) m_entityKeeper->DropChunkEntities(cx, cy);
    m_chunks.RemoveChunk(cx, cy);
    if (ChunkLog()) Log::ServerInfo("Chunk(%d,%d) unloaded. %d chunks left.", cx, cy, m_chunks.ChunkCount());
    if (saving) m_thread.Submit(m_jobBuffer.get(), ChunkThread::SAVE_JOB);
    return saving;
}

void ChunkLoader::ShutdownStep()
{
    if (!m_shutdownPlayersSaved) {
        m_shutdownPlayersSaved = true;
        SaveAllPlayers();
    }
    if (UnloadStep(true)) return;
    if (!m_jobBuffer && !m_thread.IsPending() && !m_skippedJobDone) FinishShutdownWhenEmpty();
}

void ChunkLoader::SaveAllPlayers()
{
    Data& world = m_host.GetWorldData();
    world.CollectModData(g_modList.get(), [this](const Mod& mod, Kelvane::Json& data) { return m_host.SaveModData(mod, data); });
    world.Save();
    m_host.SaveInGamePlayers();
}

void ChunkLoader::AutoSave()
{
    if (!m_autoSaveRunning) {
        // Only ticks that reach this point count: busy ticks push the pass back.
        if (m_autoSaveEnabled) ++m_autoSaveTicks;
        if (!m_saveNow && m_autoSaveTicks <= AUTO_SAVE_TICKS) return;
        m_saveNow = false;
        m_autoSaveTicks = 0;
        SaveAllPlayers();
        for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next) c->autoSaved = 0;
        m_autoSaveRunning = true;
    }
    // One chunk a tick; chunks loaded during the pass are saved by it too.
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next) {
        if (c->autoSaved) continue;
        c->autoSaved = 1;
        if (c->cy >= FIRST_UNSAVED_ROW || c->notSaved) {
            m_skippedJobDone = true;
            return;
        }
        StartSaveJob(c, false);
        if (ChunkLog()) Log::ServerInfo("Chunk(%d,%d) auto saving.", c->cx, c->cy);
        m_thread.Submit(m_jobBuffer.get(), ChunkThread::SAVE_JOB);
        return;
    }
    m_autoSaveRunning = false;
}

// ---- tickets and random events --------------------------------------------------------------------

void ChunkLoader::UpdateTickets()
{
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next)
        for (int s = 0; s < SECTION_COUNT; ++s) c->GetSection(s).spawnSums.fill(0.0);

    for (const ServerSession& s : m_sessions) {
        const ChunkRange r(s.view->nearArea);
        for (int32_t cx = r.x0; cx <= r.x1 && s.view->viewReady; ++cx)
            for (int32_t cy = r.y0; cy <= r.y1; ++cy)
                if (!m_chunks.GetChunk(cx, cy)) {
                    s.view->viewReady = 0;
                    break;
                }
    }

    const auto centreOf = [](const SessionView& v, int32_t& x, int32_t& y) {
        x = v.nearArea.x + v.nearArea.w / 2;
        y = v.nearArea.y + v.nearArea.h / 2;
    };
    bool recompute = m_tickCount % 64 == 0;
    for (size_t i = 0; !recompute && i < m_sessions.size(); ++i) {
        if (m_sessions[i].state != SESSION_IN_GAME) continue;
        int32_t x, y;
        centreOf(*m_sessions[i].view, x, y);
        if (m_chunks.GetChunk(ChunkOf(x), ChunkOf(y)) && m_chunks.GetTicket(x, y) != ACTIVE_TICKET) recompute = true;
    }
    if (!recompute) return;

    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next)
        for (int s = 0; s < SECTION_COUNT; ++s) c->GetSection(s).ticket = 0;
    for (const ServerSession& s : m_sessions) {
        if (s.state != SESSION_IN_GAME) continue;
        int32_t x, y;
        centreOf(*s.view, x, y);
        const int32_t left = x - 240, top = y - 176;
        const int32_t x0 = SectionOf(left), x1 = SectionOf(left + 480);
        const int32_t y0 = SectionOf(top), y1 = SectionOf(top + 352);
        for (int32_t sx = x0; sx <= x1; ++sx)
            for (int32_t sy = y0; sy <= y1; ++sy) {
                Chunk* c = m_chunks.GetChunk(ChunkOfSection(sx), ChunkOfSection(sy));
                if (!c) continue;
                // Sections inside the border: 1 on it, 2 one in, 3 two or three in, 4 deeper.
                const int32_t inside = std::min(std::min(sx - x0, x1 - sx), std::min(sy - y0, y1 - sy));
                const int32_t level = inside == 0 ? 1 : inside == 1 ? 2 : inside <= 3 ? 3 : ACTIVE_TICKET;
                int32_t& ticket = c->GetSection((sx & SECTION_MASK) * SECTIONS_PER_SIDE + (sy & SECTION_MASK)).ticket;
                ticket = std::max(ticket, level);
            }
    }
}

void ChunkLoader::RandomTicks()
{
    const bool eventTick = m_tickCount % 8 == 0;
    if (eventTick) {
        for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next)
            for (int s = 0; s < SECTION_COUNT; ++s) {
                if (c->GetSection(s).ticket != ACTIVE_TICKET) continue;
                const int32_t baseX = c->cx * CHUNK_UNITS + (s / SECTIONS_PER_SIDE) * SECTION_UNITS;
                const int32_t baseY = c->cy * CHUNK_UNITS + (s % SECTIONS_PER_SIDE) * SECTION_UNITS;
                for (int i = 0; i < 8; ++i) {
                    const int32_t dx = static_cast<int32_t>(GameRandomDraw() & SECTION_MASK);
                    const int32_t dy = static_cast<int32_t>(GameRandomDraw() & SECTION_MASK);
                    RandomEventAt(baseX + dx, baseY + dy);
                }
            }
    }
    std::vector<MapPos> points;
    points.swap(m_randomEventPoints);
    for (const MapPos& p : points) RandomEventAt(p.x, p.y);
}

void ChunkLoader::RandomEventAt(int32_t x, int32_t y)
{
    const Unit* u = m_chunks.FindUnit(x, y);
    if (!u || !u->HasFront()) return;
    if (!m_chunks.ResolveOriginUnit(x, y)) return;
    const Unit* origin = m_chunks.FindUnit(x, y);
    if (origin && origin->HasFront() && m_randomEvent) m_randomEvent(x, y, origin->FrontID());
}

void ChunkLoader::DoRandomTick(int32_t x, int32_t y)
{
    if (m_chunks.IsUnitLoaded(x, y)) m_randomEventPoints.emplace_back(x, y);
}

} // namespace WorldNS
