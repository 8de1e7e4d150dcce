#pragma once
// ChunkLoader: the server keeps only the chunks near its sessions in memory. Once per server tick
// (after the network update, before the world update) Update decides which chunk to load, unload
// or save -- one job at a time, run by the chunk thread -- adds finished loads to the server's
// chunk manager, keeps the section tickets around in-game players, runs the random block events,
// auto-saves after 3601 idle ticks, sends each session its sections and cell changes, and carries
// out the shut-down: the players saved, every chunk unloaded and saved, the world data written.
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
#include <memory>
#include <vector>

#include "world/chunkbuffer.h"
#include "world/chunkentitykeeper.h"
#include "world/chunkjobs.h"
#include "world/chunkloaderhost.h"
#include "world/chunkthread.h"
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

    struct Options {
        // Section compression workers, 1 to 4 (anything else: 1); also how many sections may be
        // compressing at once.
        int sectionWorkers = 1;
        // The pause each compression takes first, pacing the section stream.
        unsigned sectionPauseMs = SectionCompressor::SERVER_PAUSE_MS;
        // Whether every chunk that finishes loading is also written as a picture (world/chunkcapture.h):
        // -1 the debug switch "captureLoadedChunk", 0 or 1 as given.
        int captureLoadedChunks = -1;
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
    void StartThread() { m_thread.Start(); }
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
    // Completes the finished job: a load joins the chunk manager, a saved copy is freed; finishes
    // the shut-down once nothing is left.
    void FinishLoad();
    void UpdateTickets();
    void RandomTicks();
    void RandomEventAt(int32_t x, int32_t y);
    // At most one request; true when a job started.
    bool LoadStep();
    // At most one chunk; true when a save job started.
    bool UnloadStep(bool shutdown);
    // Saves (row above FIRST_UNSAVED_ROW) and removes the chunk; true when a save job started.
    bool UnloadChunk(Chunk* chunk);
    void ShutdownStep();
    // The world data, then every in-game player.
    void SaveAllPlayers();

    // ---- section transfer ---------------------------------------------------------------------
    void SendSections();
    void SendChanges();
    void NotifyUnloadChunks(const ServerSession& session);

    // ---- what scripts ask for ------------------------------------------------------------------
    // Starts a save pass at the next idle tick, even while auto-save is off.
    void SaveAll() { m_saveNow = true; }
    void SetAutoSaveEnabled(bool on) { m_autoSaveEnabled = on; }
    bool IsAutoSaveEnabled() const { return m_autoSaveEnabled; }
    // Queues one random event at the unit for the next tick; nothing when its chunk is not loaded.
    void DoRandomTick(int32_t x, int32_t y);
    void SetRandomEventHandler(RandomEventHandler handler) { m_randomEvent = std::move(handler); }
    // The entities that travel with their chunk (not owned; null: none).
    void SetEntityKeeper(ChunkEntityKeeper* keeper) { m_entityKeeper = keeper; }

    // ---- state (for the server and its tests) --------------------------------------------------
    int32_t TickCount() const { return m_tickCount; }
    int32_t AutoSaveTicks() const { return m_autoSaveTicks; }
    bool IsSavePassRunning() const { return m_autoSaveRunning; }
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
    // removing: the chunk leaves the manager right after, so its cells are taken, not copied.
    void StartSaveJob(Chunk* chunk, bool removing);
    void FinishShutdownWhenEmpty();
    void AutoSave();
    void PickSections();
    bool PickSectionFor(const ServerSession& session);
    const ServerSession* FindSession(int32_t sessionId) const;

    ChunkManager& m_chunks;
    ChunkLoaderHost& m_host;
    ChunkSerializer& m_serializer;
    SectionCompressor m_compressor;
    int m_sectionsInFlight;
    std::unique_ptr<ChunkBuffer> m_jobBuffer;
    ChunkThread m_thread;
    std::vector<ServerSession> m_sessions;
    RandomEventHandler m_randomEvent;
    ChunkEntityKeeper* m_entityKeeper = nullptr;
    std::vector<MapPos> m_randomEventPoints;
    // The session after which the next section pick starts, so that every session gets its turn.
    int32_t m_lastServedSession = 0;
    int32_t m_tickCount = 0;
    int32_t m_entityTickPhase = 0;
    int32_t m_autoSaveTicks = 0;
    bool m_autoSaveEnabled = true;
    bool m_saveNow = false;
    bool m_autoSaveRunning = false;
    bool m_shutdownPlayersSaved = false;
    bool m_skippedJobDone = false;
    bool m_captureLoadedChunks = false;
};

} // namespace WorldNS
