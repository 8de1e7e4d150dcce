#pragma once
// ChunkLoader: the server keeps only the chunks near its sessions in memory. Once per server tick
// (after the network update, before the world update) Update decides which chunk to load, unload
// or save -- one job at a time, run by the chunk thread -- adds finished loads to the server's
// chunk manager, keeps the section tickets around in-game players, runs the random block events,
// auto-saves after 3601 idle ticks, sends each session its sections and cell changes, and carries
// out the shut-down: every chunk unloaded and saved with the players, the world data written.
//
// Chunks and players are saved together as units (world/saveunit.h): a unit holds one tick --
// every in-game player, every loaded chunk that changed since its file was written and the changed
// chunks unloaded since the last unit, which wait in memory until then (a chunk loaded again
// meanwhile comes back from there) -- and is written by the chunk thread so that a kill leaves all
// its files old or all new. So the files always hold one moment of the world: an item dug, picked
// up or placed is in exactly one of them. A chunk counts as changed when a cell edit marked it
// (Chunk::autoSaved) or the entities standing in it moved (the entity keeper's stamp); an
// unchanged one keeps its file, which holds it as it stands. A unit is saved by the auto-save, at
// SaveAll, when MAX_WAITING_CHUNKS chunks wait, when a player has left, and at the shut-down.
//
// A changed chunk's cells are not copied in the tick of the unit: the save first copies them into
// save buffers, each section in its own form (a compact one stays compact, in the buffer and in
// the file's writing), CAPTURE_COLUMNS_PER_TICK columns of sections a tick while the world goes
// on (chunks load and unload as ever), and in the unit's tick copies again only the sections marked
// since their column was copied. Buffers a save leaves unused (a capture abandoned, a chunk
// unloaded while copied) serve its later copies (up to MAX_SPARE_BUFFERS); once its unit is
// written every buffer goes back to the system, so an auto-save leaves no memory behind.
//
// Chunk (0, 0) is loaded first and kept while the server runs. Chunks of row 3 and deeper are
// never saved.
//
// The server starts the chunk thread (StartThread) when it starts, calls Update once per tick, and
// stops the thread (StopThread) once the shut-down state is SERVER_FINISHED, before it releases
// its systems. A session's acknowledgement (server-bound 4, read with ReadPosition) goes to its
// view's AcknowledgeSection.
#include <cstdint>
#include <functional>
#include <functional>
#include <memory>
#include <vector>

#include "world/chunkbuffer.h"
#include "world/chunkentitykeeper.h"
#include "world/chunkjobs.h"
#include "world/chunkloaderhost.h"
#include "world/chunkthread.h"
#include "world/saveunit.h"
#include "world/sectioncompressor.h"
#include "world/unit.h"

namespace WorldNS {

class ChunkManager;

// Client-bound 11 (the world clock) to the session, then its weather (through the host).
void SendWorldClock(ChunkLoaderHost& host, const ServerSession& session);

class ChunkLoader {
public:
    // Idle ticks counted before an auto-save pass begins (it begins on the tick after).
    static constexpr int32_t AUTO_SAVE_TICKS = 3600;
    // Chunks of this row and deeper are generated again rather than saved.
    static constexpr int32_t FIRST_UNSAVED_ROW = FIRST_UNSAVED_CHUNK_ROW;
    // Tickets: random events and block entities run in sections of ACTIVE_TICKET.
    static constexpr int32_t ACTIVE_TICKET = 4;
    // Unloaded chunks held in memory until the next unit; at this many a unit starts at once and
    // no more chunks unload until it is saved.
    static constexpr size_t MAX_WAITING_CHUNKS = 8;
    // Columns of sections (32 cell columns, 512 KiB) a save copies a tick before its unit starts:
    // into a fresh buffer, its pages' first writes cost the most of a tick's share.
    static constexpr int CAPTURE_COLUMNS_PER_TICK = 1;
    // Columns of sections holding expanded sections that a tick brings back to the compact form
    // (CompactStep): a chunk read or made comes in expanded whole and costs what it holds from
    // some 16 ticks on, and sections that writes expanded go back as the turn comes round.
    static constexpr int COMPACT_COLUMNS_PER_TICK = 2;
    // Save buffers kept for the copies of the save under way.
    static constexpr size_t MAX_SPARE_BUFFERS = 2;

    struct Options {
        // Section compression workers, 1 to 4 (anything else: 1); also how many sections may be
        // compressing at once.
        int sectionWorkers = 1;
        // The pause each compression takes first, pacing the section stream.
        unsigned sectionPauseMs = SectionCompressor::SERVER_PAUSE_MS;
        // Whether every chunk that finishes loading is also written as a picture (world/chunkcapture.h):
        // -1 the debug switch "captureLoadedChunk", 0 or 1 as given.
        int captureLoadedChunks = -1;
        // The long-lived thread the chunk thread's loop runs on while it is free (the game lends
        // its own to every world it hosts); null: the loader's chunk thread starts its own.
        std::shared_ptr<ChunkWorker> chunkWorker;
        // Settles each chunk read from its file, on the chunk thread (ChunkThread::SetReadSettle).
        std::function<void(ChunkBuffer&)> settleRead;
    };

    // Handles a random event at a unit: the origin of the front there and its block id.
    using RandomEventHandler = std::function<void(int32_t x, int32_t y, uint32_t frontId)>;

    // Everything given must outlive the loader: its chunk thread uses the serializer and the
    // generator until the loader is destroyed.
    ChunkLoader(ChunkManager& chunks, ChunkLoaderHost& host, ChunkSerializer& serializer, ChunkGenerator& generator,
                const Options& options);
    ChunkLoader(const ChunkLoader&) = delete;
    ChunkLoader& operator=(const ChunkLoader&) = delete;
    // Stops the chunk thread and the section workers; a job buffer still held is freed.
    ~ChunkLoader();

    // The chunk thread: started when the server starts, stopped before it releases its systems.
    // First finishes or throws away a save unit that a kill interrupted (before any file is read).
    void StartThread();
    void StopThread() { m_thread.Stop(); }
    bool IsThreadRunning() const { return m_thread.IsRunning(); }

    // One tick of the loader.
    void Update();

    // ---- steps of Update, each usable alone -------------------------------------------------
    // The steps work on the sessions collected at the start of each Update; a caller running a step
    // on its own collects them first.
    void CollectSessions();
    // Starts a read or generate job for the chunk unless it is loaded; true when a job started.
    bool RequestChunk(int32_t cx, int32_t cy);
    // Completes the finished load: the chunk joins the chunk manager.
    void FinishLoad();
    void UpdateTickets();
    void RandomTicks();
    void RandomEventAt(int32_t x, int32_t y);
    // At most one request; true when a job started.
    bool LoadStep();
    // At most one chunk; true when one was unloaded.
    bool UnloadStep(bool shutdown);
    // Removes the chunk; its cells (row above FIRST_UNSAVED_ROW, changed since its file was
    // written) wait for the next unit.
    bool UnloadChunk(Chunk* chunk);
    // The first call unloads every chunk and starts the last unit; once it is written, the world
    // data and SERVER_FINISHED.
    void ShutdownStep();
    // Begins a save: the loaded chunks that changed since their last save are listed, and their
    // cells copied into save buffers over the following ticks (CopyStep, this tick's share at once;
    // chunks that load meanwhile join, those that unload leave); the unit starts at the first idle
    // tick after every copy is done (at once when there is nothing to copy).
    void BeginSave();
    // This tick's share of the save's copies.
    void CopyStep();
    // This tick's share of the compaction: the loaded chunks in turn, column by column. Between
    // ticks no cell pointer is held, so this is a quiet point for the sections it compacts.
    void CompactStep();
    bool CopiesDone();
    // Captures a save unit in this tick -- the world data, every in-game player, every loaded chunk
    // that changed since its last save (the copies a save began completed, anything else copied
    // whole) and every chunk waiting since its unload -- and hands it to the chunk thread, which
    // writes it all as one unit.
    void StartUnit();
    // Whether the chunk differs from its file: a cell edit since it was read or saved, or entities
    // that moved. Chunks that are never saved never differ.
    bool ChangedSinceSave(Chunk& chunk);

    // ---- section transfer ---------------------------------------------------------------------
    void SendSections();
    // Starts compressing the nearest waiting section of each session in turn, as many as there are
    // workers free (the last step of SendSections).
    void PickSections();
    void SendChanges();
    void NotifyUnloadChunks(const ServerSession& session);

    // ---- what scripts ask for ------------------------------------------------------------------
    // Starts a save unit at the next idle tick, even while auto-save is off.
    void SaveAll() { m_saveNow = true; }
    bool IsSaveAllRequested() const { return m_saveNow; }
    void SetAutoSaveEnabled(bool on) { m_autoSaveEnabled = on; }
    bool IsAutoSaveEnabled() const { return m_autoSaveEnabled; }
    // Queues one random event at the unit for the next tick; nothing when its chunk is not loaded.
    void DoRandomTick(int32_t x, int32_t y);
    // Queues one random event at every unit of the rectangle (x, y, w, h) for the next tick, after
    // the queued points, column by column. An empty or inverted rectangle, one over
    // MAX_RANDOM_AREA_UNITS units, one whose far edge leaves the coordinate range, or one that would
    // take the queue past MAX_QUEUED_AREA_UNITS is refused (false, nothing queued); units of
    // unloaded chunks are passed over when the events run.
    bool DoRandomTickArea(int32_t x, int32_t y, int32_t w, int32_t h);
    static constexpr int64_t MAX_RANDOM_AREA_UNITS = 1 << 16;
    static constexpr int64_t MAX_QUEUED_AREA_UNITS = 1 << 18;
    size_t QueuedRandomAreas() const { return m_randomEventAreas.size(); }
    void SetRandomEventHandler(RandomEventHandler handler) { m_randomEvent = std::move(handler); }
    // The entities that travel with their chunk (not owned; null: none).
    void SetEntityKeeper(ChunkEntityKeeper* keeper) { m_entityKeeper = keeper; }
    // With both, a loaded chunk's block entity records become live entities (Chunk::
    // AdoptSavedEntities); without, they stay records and are written back as they came.
    void SetBlockEntities(const BlockDataTable* blocks, const BlockNS::EntityFactory* factory)
    {
        m_blockEntityBlocks = blocks;
        m_blockEntityFactory = factory;
    }

    // ---- state (for the server and its tests) --------------------------------------------------
    int32_t TickCount() const { return m_tickCount; }
    int32_t AutoSaveTicks() const { return m_autoSaveTicks; }
    // A save is under way: its copies are being made, or its unit written.
    bool IsSavePassRunning() const { return m_unit != nullptr || m_capturing; }
    // A save's copies are being made; its unit has not started.
    bool IsCapturing() const { return m_capturing; }
    // The chunks the save under way copies.
    size_t CapturedChunks() const { return m_capture.size(); }
    size_t SpareBuffers() const { return m_spareBuffers.size(); }
    // Unloaded chunks waiting for the next unit.
    size_t WaitingChunks() const { return m_waiting.size(); }
    bool IsJobPending() const { return m_thread.IsPending(); }
    // The buffer of the current job, or null.
    const ChunkBuffer* JobBuffer() const { return m_jobBuffer.get(); }
    ChunkThread& Thread() { return m_thread; }
    SectionCompressor& Compressor() { return m_compressor; }
    ChunkManager& Chunks() { return m_chunks; }
    // The sessions as collected at the start of this tick's Update.
    const std::vector<ServerSession>& Sessions() const { return m_sessions; }

private:
    bool ChunkLog() { return m_host.IsChunkLogOn(); }
    void Submit(std::unique_ptr<ChunkBuffer> buffer, int32_t jobType);
    // A read, generated or held chunk joins the manager (read: it came from a job).
    void JoinLoaded(ChunkBuffer& buffer, bool read);
    // The written unit: the host learns of it; a failed unit's unloaded chunks wait again.
    void FinishUnit();
    void FinishShutdownWhenEmpty();
    void AutoSave();
    // A save buffer for chunk (cx, cy): a spare one when there is one.
    std::unique_ptr<ChunkBuffer> SaveBuffer(int32_t cx, int32_t cy);
    // A buffer whose job is done is kept for the save's later copies, or freed past MAX_SPARE_BUFFERS.
    void KeepSpare(std::unique_ptr<ChunkBuffer> buffer);
    // Ends a save's copies without a unit (the shut-down saves everything its own way).
    void AbandonCapture();
    uint64_t EntityStamp(const Chunk& chunk);
    bool PickSectionFor(const ServerSession& session);
    const ServerSession* FindSession(int32_t sessionId) const;

    ChunkManager& m_chunks;
    ChunkLoaderHost& m_host;
    ChunkSerializer& m_serializer;
    SectionCompressor m_compressor;
    int m_sectionsInFlight;
    std::unique_ptr<ChunkBuffer> m_jobBuffer;
    std::unique_ptr<SaveUnit> m_unit;
    std::vector<std::unique_ptr<ChunkBuffer>> m_waiting;
    // A chunk a save copies, and the first column of sections not copied yet.
    struct CaptureEntry {
        int32_t cx = 0;
        int32_t cy = 0;
        std::unique_ptr<ChunkBuffer> buffer;
        int nextColumn = 0;
    };
    std::vector<CaptureEntry> m_capture;
    bool m_capturing = false;
    // Where CompactStep goes on: a chunk's coordinates and its next column of sections.
    int32_t m_compactCx = 0, m_compactCy = 0;
    int m_compactColumn = 0;
    std::vector<std::unique_ptr<ChunkBuffer>> m_spareBuffers;
    ChunkThread m_thread;
    std::vector<ServerSession> m_sessions;
    RandomEventHandler m_randomEvent;
    const BlockDataTable* m_blockEntityBlocks = nullptr;
    const BlockNS::EntityFactory* m_blockEntityFactory = nullptr;
    ChunkEntityKeeper* m_entityKeeper = nullptr;
    std::vector<MapPos> m_randomEventPoints;
    struct RandomArea {
        int32_t x, y, w, h;
    };
    std::vector<RandomArea> m_randomEventAreas;
    int64_t m_queuedAreaUnits = 0;
    // The sections given a ticket by the last round of tickets, in the order of the chunk list (as
    // it stood then) and of their index: the only ones to clear, and the only ones that can be active.
    struct TicketedSection {
        int32_t cx;
        int32_t cy;
        int index;
        int chunkOrder;
    };
    std::vector<TicketedSection> m_ticketed;
    // The chunks of the ticketed sections by their key, with their place in the chunk list.
    std::vector<std::pair<uint64_t, int>> m_ticketedChunks;
    // The session after which the next section pick starts, so that every session gets its turn.
    int32_t m_lastServedSession = 0;
    int32_t m_tickCount = 0;
    int32_t m_entityTickPhase = 0;
    int32_t m_autoSaveTicks = 0;
    bool m_autoSaveEnabled = true;
    bool m_saveNow = false;
    bool m_shutdownUnitStarted = false;
    bool m_unitFailed = false;
    bool m_captureLoadedChunks = false;
};

} // namespace WorldNS
