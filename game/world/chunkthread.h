#pragma once
// ChunkThread: the server's worker for chunk jobs. Reading, generating and saving a chunk take far
// longer than a server tick, so the chunk loader hands them, one at a time, to this thread. The
// two share only the job record below and the buffer's ready flag: the loader publishes the
// buffer and the job type before it sets `pending`; the thread reads `pending` first, runs the
// job, sets the buffer's ready flag and only then clears `pending` and the type.
//
// A read that finds no readable file (missing, or damaged and moved aside by the serializer)
// generates the chunk instead, so a chunk never comes up empty in place of what its file held. A
// job that throws is logged and finished like any other (the buffer's failed mark set), so the
// loader and the server's shut-down go on. `stop` is looked at only between jobs: a job under way
// completes, a job still waiting is not run.
//
// Given a ChunkWorker (world/chunkworker.h), the loop runs on that long-lived thread while it is
// free, rather than on a thread of its own; Stop then waits for the loop to return there.
#include <atomic>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "world/chunkjobs.h"
#include "world/chunkworker.h"

namespace WorldNS {

class ChunkThread {
public:
    enum JobType : int32_t { NO_JOB = 0, READ_JOB = 1, GENERATE_JOB = 2, SAVE_JOB = 3, UNIT_JOB = 4 };
    // How long the idle thread waits before it looks at the job record again; a submitted job
    // wakes it at once.
    static constexpr unsigned IDLE_POLL_MS = 16;

    // worker: the long-lived thread to run on while it is free; null: a thread of its own.
    ChunkThread(ChunkSerializer& serializer, ChunkGenerator& generator, std::shared_ptr<ChunkWorker> worker = nullptr);
    ChunkThread(const ChunkThread&) = delete;
    ChunkThread& operator=(const ChunkThread&) = delete;
    // Stop().
    ~ChunkThread();

    // Marks the thread running and starts it (once; later calls do nothing): on the worker when
    // one was given and is free, otherwise on a thread of its own.
    void Start();
    // Asks the thread to leave after the job under way.
    void RequestStop();
    // RequestStop, then waits until the thread has left its loop.
    void Stop();
    bool IsRunning() const { return m_running.load(std::memory_order_acquire) != 0; }
    // The loop was handed to the worker (until Stop has seen it return).
    bool IsOnWorker() const { return m_workerTicket != 0; }

    // Hands a job over: the buffer, then the type, then `pending`. False, and nothing handed over,
    // while a job is pending.
    bool Submit(ChunkBuffer* buffer, int32_t jobType);
    // Hands a save unit over, as Submit does a buffer. The thread writes it (WriteUnit) and sets
    // its committed mark before the job ends; the unit belongs to the thread until IsPending is
    // false again.
    bool SubmitUnit(SaveUnit* unit);
    bool IsPending() const { return m_pending.load(std::memory_order_acquire) != 0; }
    // The chunk log lines of the jobs (and of the serializer) are written while this is on.
    void SetChunkLog(bool on)
    {
        m_chunkLog.store(on, std::memory_order_relaxed);
        m_serializer.SetChunkLog(on);
    }
    // What settles a chunk read from its file (its liquids), on the chunk thread right after the
    // read; set before the thread starts. Empty: read chunks are taken as they are.
    using ReadSettle = std::function<void(ChunkBuffer&)>;
    void SetReadSettle(ReadSettle settle) { m_readSettle = std::move(settle); }
    // Jobs the thread has finished (failed ones included).
    uint64_t JobsDone() const { return m_jobsDone.load(std::memory_order_acquire); }

    // Runs one job on the calling thread exactly as the thread's loop runs it (the buffer's pages
    // backed, then the read, generation or save). The loop calls it; so does the join benchmark,
    // whose peer is the same job without the hand-off.
    void RunJob(ChunkBuffer& buffer, int32_t jobType);
    // Writes a save unit on the calling thread as the loop does; a unit whose writing throws is
    // logged and left uncommitted.
    void RunUnit(SaveUnit& unit);

private:
    void Run();
    bool ChunkLog() const { return m_chunkLog.load(std::memory_order_relaxed); }

    ChunkSerializer& m_serializer;
    ChunkGenerator& m_generator;
    ReadSettle m_readSettle;
    std::atomic<uint8_t> m_stop{0};
    std::atomic<uint8_t> m_pending{0};
    std::atomic<uint8_t> m_running{0};
    std::atomic<int32_t> m_jobType{NO_JOB};
    std::atomic<ChunkBuffer*> m_buffer{nullptr};
    std::atomic<SaveUnit*> m_unit{nullptr};
    std::atomic<bool> m_chunkLog{false};
    std::atomic<uint64_t> m_jobsDone{0};
    // Only for waking the idle thread; the job record itself is the atomics above.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::shared_ptr<ChunkWorker> m_worker;
    uint64_t m_workerTicket = 0;
    std::thread m_thread;
};

} // namespace WorldNS
