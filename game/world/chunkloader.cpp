#include "world/chunkloader.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "content/gamedebug.h"
#include "content/gamerandom.h"
#include "content/loadedmods.h"
#include "content/mod.h"
#include "utils/kvlog.h"
#include "world/chunkcapture.h"
#include "world/chunkmanager.h"
#include "world/chunktable.h"
#include "world/saveunit.h"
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
      m_thread(serializer, generator, options.chunkWorker),
      m_captureLoadedChunks(options.captureLoadedChunks < 0 ? GameDebug::GetFlag(GameDebug::CAPTURE_LOADED_CHUNK)
                                                            : options.captureLoadedChunks != 0)
{
    m_thread.SetReadSettle(options.settleRead);
}

ChunkLoader::~ChunkLoader()
{
    // The thread may still work on the job buffer: it goes first.
    m_thread.Stop();
    m_compressor.Stop();
}

void ChunkLoader::StartThread()
{
    if (m_thread.IsRunning()) return;
    m_serializer.FinishInterruptedSave();
    m_thread.Start();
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
        } else if (m_unit) {
            FinishUnit();
            FinishShutdownWhenEmpty();
        } else {
            ShutdownStep();
        }
        return;
    }
    if (state != SERVER_RUNNING) return;

    UpdateTickets();
    // A save's copies go on whatever else the tick does; its unit starts at an idle tick.
    if (m_capturing) CopyStep();
    CompactStep();
    if (m_thread.IsPending()) return;
    if (m_jobBuffer) {
        if (m_jobBuffer->IsReady()) FinishLoad();
        return;
    }
    if (m_unit) {
        FinishUnit();
        return;
    }
    if (LoadStep()) return;
    if (UnloadStep(false)) return;
    if (m_capturing) {
        if (CopiesDone()) StartUnit();
        return;
    }
    AutoSave();
}

// ---- jobs -----------------------------------------------------------------------------------------

void ChunkLoader::Submit(std::unique_ptr<ChunkBuffer> buffer, int32_t jobType)
{
    m_jobBuffer = std::move(buffer);
    m_thread.Submit(m_jobBuffer.get(), jobType);
    // The first chunk's sections are sent as soon as it is in: their workers start now, while
    // this thread would only wait for the job.
    if (jobType != ChunkThread::SAVE_JOB) m_compressor.StartWorkers();
}

bool ChunkLoader::RequestChunk(int32_t cx, int32_t cy)
{
    if (m_chunks.GetChunk(cx, cy)) return false;
    // One job at a time; a unit being written may hold the chunk's newest cells.
    if (m_jobBuffer || m_unit || m_thread.IsPending()) return false;
    // A chunk unloaded since the last unit comes back as it left: its file is older.
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if ((*it)->cx != cx || (*it)->cy != cy) continue;
        std::unique_ptr<ChunkBuffer> buffer = std::move(*it);
        m_waiting.erase(it);
        JoinLoaded(*buffer, false);
        return true;
    }
    const int32_t type = m_serializer.HasFile(cx, cy) ? ChunkThread::READ_JOB : ChunkThread::GENERATE_JOB;
    Submit(std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, cx, cy), type);
    return true;
}

void ChunkLoader::JoinLoaded(ChunkBuffer& b, bool read)
{
    if (read && m_captureLoadedChunks && !m_chunks.GetChunk(b.cx, b.cy))
        CaptureChunk(m_host.GetWorldData().worldName, b, CaptureColours::Game());
    // A chunk already there keeps its cells: the buffer's are dropped with it.
    if (Chunk* c = m_chunks.GetChunk(b.cx, b.cy) ? nullptr : m_chunks.AddChunk(b.TakeLoaded())) {
        c->notSaved = b.Failed() ? 1 : 0;
        // A chunk read from its file is as the file holds it; a generated one, or one held since
        // its unload, is not.
        c->autoSaved = b.ReadFromFile() && !b.Failed() ? 1 : 0;
        if (m_entityKeeper) m_entityKeeper->RestoreChunkEntities(b);
        if (m_blockEntityFactory && m_blockEntityBlocks) {
            const int dropped = c->AdoptSavedEntities(*m_blockEntityBlocks, *m_blockEntityFactory);
            if (dropped > 0)
                Log::ServerWarn("Chunk(%d,%d): %d block entity records name no block of theirs and are dropped.", b.cx,
                                b.cy, dropped);
        }
        c->savedEntityStamp = EntityStamp(*c);
        // A save under way copies it too when its file is older.
        if (m_capturing && ChangedSinceSave(*c)) m_capture.push_back(CaptureEntry{c->cx, c->cy, nullptr, 0});
        if (b.Failed()) Log::ServerWarn("Chunk(%d,%d) came up empty and will not be saved.", b.cx, b.cy);
        if (ChunkLog()) Log::ServerInfo("Chunk(%d,%d) loaded. %d chunks exist.", b.cx, b.cy, m_chunks.ChunkCount());
    }
}

void ChunkLoader::FinishLoad()
{
    if (!m_jobBuffer) return;
    if (m_jobBuffer->JobKind() == ChunkBuffer::LOAD) JoinLoaded(*m_jobBuffer, true);
    m_jobBuffer.reset();
}

// ---- saving ---------------------------------------------------------------------------------------

uint64_t ChunkLoader::EntityStamp(const Chunk& chunk)
{
    return m_entityKeeper ? m_entityKeeper->ChunkEntityStamp(chunk.cx, chunk.cy) : 0;
}

bool ChunkLoader::ChangedSinceSave(Chunk& chunk)
{
    if (chunk.cy >= FIRST_UNSAVED_ROW || chunk.notSaved) return false;
    return !chunk.autoSaved || EntityStamp(chunk) != chunk.savedEntityStamp || chunk.HasUnsavedEntities();
}

std::unique_ptr<ChunkBuffer> ChunkLoader::SaveBuffer(int32_t cx, int32_t cy)
{
    // The buffer takes each section in the form it has in the chunk: compact sections are copied
    // compact, and only those expanded there are expanded in the buffer.
    if (m_spareBuffers.empty()) return std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, cx, cy);
    std::unique_ptr<ChunkBuffer> buffer = std::move(m_spareBuffers.back());
    m_spareBuffers.pop_back();
    buffer->Reuse(cx, cy);
    return buffer;
}

void ChunkLoader::KeepSpare(std::unique_ptr<ChunkBuffer> buffer)
{
    // A buffer whose cells went into a loaded chunk has none left to offer.
    if (buffer && buffer->HasCells() && m_spareBuffers.size() < MAX_SPARE_BUFFERS) m_spareBuffers.push_back(std::move(buffer));
}

void ChunkLoader::AbandonCapture()
{
    for (CaptureEntry& e : m_capture) KeepSpare(std::move(e.buffer));
    m_capture.clear();
    m_capturing = false;
}

void ChunkLoader::BeginSave()
{
    AbandonCapture();
    // Buffers come with their chunk's first copy, so that no tick makes them all.
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next)
        if (ChangedSinceSave(*c)) m_capture.push_back(CaptureEntry{c->cx, c->cy, nullptr, 0});
    m_capturing = true;
    CopyStep();
    if (CopiesDone()) StartUnit();
}

void ChunkLoader::CopyStep()
{
    int budget = CAPTURE_COLUMNS_PER_TICK;
    for (size_t i = 0; i < m_capture.size() && budget > 0; ++i) {
        CaptureEntry& e = m_capture[i];
        Chunk* c = m_chunks.GetChunk(e.cx, e.cy);
        if (!c) continue; // gone: the unit passes it by
        if (e.nextColumn < SECTIONS_PER_SIDE && !e.buffer) e.buffer = SaveBuffer(e.cx, e.cy);
        for (; e.nextColumn < SECTIONS_PER_SIDE && budget > 0; ++e.nextColumn, --budget) {
            // The column as it stands now; marks from here on say which of its sections to copy again.
            e.buffer->CopySectionColumnFrom(*c, e.nextColumn);
            c->ClearUnsavedSections(e.nextColumn);
            // A quiet point of the tick: the column's sections that writes expanded go back to
            // their compact form.
            c->CompactSectionColumn(e.nextColumn);
        }
    }
}

void ChunkLoader::CompactStep()
{
    Chunk* c = m_chunks.GetChunk(m_compactCx, m_compactCy);
    if (!c) {
        c = m_chunks.FirstChunk();
        m_compactColumn = 0;
    }
    int budget = COMPACT_COLUMNS_PER_TICK;
    // Columns without expanded sections cost a test each: a whole turn over every chunk at most.
    for (int visits = m_chunks.ChunkCount() * SECTIONS_PER_SIDE; c && budget > 0 && visits > 0; --visits) {
        if (c->ExpandedSectionCount() == 0) {
            m_compactColumn = SECTIONS_PER_SIDE;
        } else {
            if (c->ColumnHasExpanded(m_compactColumn)) {
                c->CompactSectionColumn(m_compactColumn);
                --budget;
            }
            ++m_compactColumn;
        }
        if (m_compactColumn == SECTIONS_PER_SIDE) {
            c = c->next ? c->next : m_chunks.FirstChunk();
            m_compactColumn = 0;
        }
    }
    if (c) {
        m_compactCx = c->cx;
        m_compactCy = c->cy;
    }
}

bool ChunkLoader::CopiesDone()
{
    for (const CaptureEntry& e : m_capture)
        if (e.nextColumn < SECTIONS_PER_SIDE && m_chunks.GetChunk(e.cx, e.cy)) return false;
    return true;
}

void ChunkLoader::StartUnit()
{
    Data& world = m_host.GetWorldData();
    world.CollectModData(g_modList.get(), [this](const Mod& mod, Kelvane::Json& data) { return m_host.SaveModData(mod, data); });
    auto unit = std::make_unique<SaveUnit>();
    unit->worldFolder = Data::WorldFolder(world.worldName).Str();
    // Its files are written by the chunk thread, as the rest of the unit: their flushes to disk
    // would hold up the tick.
    unit->world = std::make_unique<Data>(world);
    // The players and every changed chunk as they stand in this one tick, with the entities
    // standing in them.
    m_host.CapturePlayers(*unit);
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next) {
        if (c->cy >= FIRST_UNSAVED_ROW || c->notSaved) continue;
        std::unique_ptr<ChunkBuffer> buffer;
        for (CaptureEntry& e : m_capture)
            if (e.buffer && e.nextColumn > 0 && e.cx == c->cx && e.cy == c->cy) {
                buffer = std::move(e.buffer);
                // Columns copied earlier, of which only the sections marked since are copied again.
                for (int sx = 0; sx < SECTIONS_PER_SIDE; ++sx) {
                    if (sx >= e.nextColumn) {
                        buffer->CopySectionColumnFrom(*c, sx);
                        continue;
                    }
                    for (uint32_t bits = c->UnsavedSectionBits()[sx]; bits != 0;) {
                        const int sy = __builtin_clz(bits);
                        buffer->CopySectionFrom(*c, sx, sy);
                        bits &= ~(0x80000000u >> sy);
                    }
                }
                break;
            }
        if (!buffer) {
            // Changed while the copies were made (or no save began them): copied whole now.
            if (!ChangedSinceSave(*c)) continue;
            buffer = SaveBuffer(c->cx, c->cy);
            buffer->CopyUnitsFrom(*c);
        }
        c->StoreLiveEntitiesInto(*buffer);
        c->ClearUnsavedSections();
        // Copied whole: a quiet point for the whole chunk's expanded sections.
        for (int sx = 0; sx < SECTIONS_PER_SIDE; ++sx) c->CompactSectionColumn(sx);
        c->autoSaved = 1;
        if (m_entityKeeper) m_entityKeeper->SaveChunkEntities(*buffer, false);
        c->savedEntityStamp = EntityStamp(*c);
        unit->chunks.push_back(SaveUnitChunk{std::move(buffer), false});
    }
    AbandonCapture();
    for (std::unique_ptr<ChunkBuffer>& w : m_waiting) unit->chunks.push_back(SaveUnitChunk{std::move(w), true});
    m_waiting.clear();
    if (ChunkLog()) Log::ServerInfo("Saving the world: %d chunks, %d files.", static_cast<int>(unit->chunks.size()),
                                    static_cast<int>(unit->files.size()));
    m_unit = std::move(unit);
    m_thread.SubmitUnit(m_unit.get());
}

void ChunkLoader::FinishUnit()
{
    SaveUnit& unit = *m_unit;
    m_host.UnitWritten(unit, unit.committed);
    m_unitFailed = !unit.committed;
    for (SaveUnitChunk& c : unit.chunks) {
        if (!unit.committed) {
            // The chunks that had left the manager exist nowhere else: they wait for the next unit.
            if (c.removed) {
                m_waiting.push_back(std::move(c.buffer));
                continue;
            }
            // The others' files are older than they are.
            if (Chunk* loaded = m_chunks.GetChunk(c.buffer->cx, c.buffer->cy)) loaded->autoSaved = 0;
        }
    }
    // Its buffers go with it, and the spares: kept for the next save they held two chunks' cells
    // for good after the first. Their compact sections are small blocks amid the heap's others,
    // whose free pages the heap keeps for the next save's copies: a walk giving them back to the
    // system (malloc_trim) left less resident but doubled a join's time (the world's first save
    // runs during it, and every page was faulted in again after).
    m_unit.reset();
    m_spareBuffers.clear();
}

void ChunkLoader::FinishShutdownWhenEmpty()
{
    if (m_host.GetShutdownState() != SERVER_SHUTTING_DOWN || m_chunks.ChunkCount() != 0 || m_unit) return;
    if (!m_waiting.empty())
        Log::ServerError("%d unloaded chunks could not be saved before the world stopped.", static_cast<int>(m_waiting.size()));
    m_waiting.clear();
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
    // Unloaded chunks are held until the next unit; past the bound they stay loaded until it is saved.
    if (!shutdown && m_waiting.size() >= MAX_WAITING_CHUNKS) return false;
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
    // A save under way copies it no more: its cells wait as they are.
    for (auto it = m_capture.begin(); it != m_capture.end(); ++it)
        if (it->cx == cx && it->cy == cy) {
            KeepSpare(std::move(it->buffer));
            m_capture.erase(it);
            break;
        }
    // Its cells and entities wait in memory for the next unit, which saves them with the players of
    // that tick; a chunk as its file holds it leaves with nothing to save.
    if (ChangedSinceSave(*chunk)) {
        // Its live block entities go as records, with the cells they stand in.
        chunk->StoreLiveEntitiesInto(*chunk);
        chunk->ReleaseEntities();
        m_waiting.push_back(std::make_unique<ChunkBuffer>(*chunk));
        if (m_entityKeeper) m_entityKeeper->SaveChunkEntities(*m_waiting.back(), true);
    } else if (m_entityKeeper) {
        m_entityKeeper->DropChunkEntities(cx, cy);
    }
    m_chunks.RemoveChunk(cx, cy);
    if (ChunkLog()) Log::ServerInfo("Chunk(%d,%d) unloaded. %d chunks left.", cx, cy, m_chunks.ChunkCount());
    return true;
}

void ChunkLoader::ShutdownStep()
{
    if (m_shutdownUnitStarted) {
        FinishShutdownWhenEmpty();
        return;
    }
    m_shutdownUnitStarted = true;
    AbandonCapture();
    // Every chunk leaves at once and one last unit saves them with the players.
    while (Chunk* c = m_chunks.FirstChunk()) UnloadChunk(c);
    StartUnit();
}

void ChunkLoader::AutoSave()
{
    // Only ticks that reach this point count: busy ticks push the save back.
    if (m_autoSaveEnabled) ++m_autoSaveTicks;
    const bool due = m_saveNow || m_autoSaveTicks > AUTO_SAVE_TICKS;
    // Held chunks at their bound and players who left are saved soon, unless the last unit failed:
    // then they wait for the next timed one rather than retrying every tick.
    const bool pressing = !m_unitFailed && (m_waiting.size() >= MAX_WAITING_CHUNKS || m_host.HasLeftPlayers());
    if (!due && !pressing) return;
    m_saveNow = false;
    m_autoSaveTicks = 0;
    BeginSave();
}

// ---- tickets and random events --------------------------------------------------------------------

void ChunkLoader::UpdateTickets()
{
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next) c->ClearSpawnSums();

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

    // Only sections around sessions hold tickets: those of the last round are cleared, and this
    // round's listed as they get theirs.
    for (const TicketedSection& t : m_ticketed)
        if (Chunk* c = m_chunks.GetChunk(t.cx, t.cy)) c->GetSection(t.index).ticket = 0;
    m_ticketed.clear();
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
                const int index = (sx & SECTION_MASK) * SECTIONS_PER_SIDE + (sy & SECTION_MASK);
                int32_t& ticket = c->GetSection(index).ticket;
                if (ticket == 0) m_ticketed.push_back(TicketedSection{c->cx, c->cy, index, 0});
                ticket = std::max(ticket, level);
            }
    }
    // In the order of the chunk list, then of the sections: the order the random events visit them.
    // The ticketed sections lie in a few chunks; each learns its place in one walk of the list.
    std::vector<std::pair<uint64_t, int>>& places = m_ticketedChunks;
    places.clear();
    for (const TicketedSection& t : m_ticketed) places.emplace_back(ChunkTable::Key(t.cx, t.cy), 0);
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    const auto placeOf = [&places](int32_t cx, int32_t cy) {
        return std::lower_bound(places.begin(), places.end(), std::make_pair(ChunkTable::Key(cx, cy), 0));
    };
    int order = 0;
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next, ++order) {
        const auto at = placeOf(c->cx, c->cy);
        if (at != places.end() && at->first == ChunkTable::Key(c->cx, c->cy)) at->second = order;
    }
    for (TicketedSection& t : m_ticketed) t.chunkOrder = placeOf(t.cx, t.cy)->second;
    std::sort(m_ticketed.begin(), m_ticketed.end(), [](const TicketedSection& a, const TicketedSection& b) {
        return a.chunkOrder != b.chunkOrder ? a.chunkOrder < b.chunkOrder : a.index < b.index;
    });
}

void ChunkLoader::RandomTicks()
{
    const bool eventTick = m_tickCount % 8 == 0;
    if (eventTick) {
        // Active sections hold tickets, so the ticketed list holds every one of them.
        for (size_t k = 0; k < m_ticketed.size(); ++k) {
            const TicketedSection t = m_ticketed[k];
            const Chunk* c = m_chunks.GetChunk(t.cx, t.cy);
            if (!c || c->GetSection(t.index).ticket != ACTIVE_TICKET) continue;
            const int32_t baseX = c->cx * CHUNK_UNITS + (t.index / SECTIONS_PER_SIDE) * SECTION_UNITS;
            const int32_t baseY = c->cy * CHUNK_UNITS + (t.index % SECTIONS_PER_SIDE) * SECTION_UNITS;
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
    // Events may queue more areas; those wait for the next tick.
    std::vector<RandomArea> areas;
    areas.swap(m_randomEventAreas);
    m_queuedAreaUnits = 0;
    for (const RandomArea& a : areas)
        for (int32_t i = 0; i < a.w; ++i)
            for (int32_t j = 0; j < a.h; ++j) RandomEventAt(a.x + i, a.y + j);
}

void ChunkLoader::RandomEventAt(int32_t x, int32_t y)
{
    // Read only: a section the event does not write keeps its compact form (the ticks' events
    // land all over the active sections).
    const Unit* u = m_chunks.PeekUnit(x, y);
    if (!u || !u->HasFront()) return;
    if (!m_chunks.ResolveOriginUnit(x, y)) return;
    const Unit* origin = m_chunks.PeekUnit(x, y);
    if (origin && origin->HasFront() && m_randomEvent) m_randomEvent(x, y, origin->FrontID());
}

bool ChunkLoader::DoRandomTickArea(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w < 1 || h < 1) return false;
    const int64_t units = static_cast<int64_t>(w) * h;
    if (units > MAX_RANDOM_AREA_UNITS || m_queuedAreaUnits + units > MAX_QUEUED_AREA_UNITS) return false;
    if (static_cast<int64_t>(x) + w - 1 > INT32_MAX || static_cast<int64_t>(y) + h - 1 > INT32_MAX) return false;
    m_randomEventAreas.push_back({x, y, w, h});
    m_queuedAreaUnits += units;
    return true;
}

void ChunkLoader::DoRandomTick(int32_t x, int32_t y)
{
    if (m_chunks.IsUnitLoaded(x, y)) m_randomEventPoints.emplace_back(x, y);
}

} // namespace WorldNS
