#include "world/chunkthread.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <string>

#include "platform/kvclock.h"
#include "platform/kvlargeblock.h"
#include "utils/kvlog.h"
#include "world/encodedfile.h"
#include "world/saveunit.h"

using Kelvane::Log;

namespace WorldNS {

namespace {

const char* JobName(int32_t jobType)
{
    switch (jobType) {
    case ChunkThread::READ_JOB: return "read";
    case ChunkThread::GENERATE_JOB: return "generation";
    default: return "save";
    }
}

int ElapsedMs(uint64_t start) { return static_cast<int>(Kelvane::Platform::TickCountMs() - start); }

} // namespace

ChunkThread::ChunkThread(ChunkSerializer& serializer, ChunkGenerator& generator, std::shared_ptr<ChunkWorker> worker)
    : m_serializer(serializer), m_generator(generator), m_worker(std::move(worker))
{
}

ChunkThread::~ChunkThread() { Stop(); }

void ChunkThread::Start()
{
    if (m_thread.joinable() || m_workerTicket != 0) return;
    m_running.exchange(1, std::memory_order_acq_rel);
    if (m_worker) m_workerTicket = m_worker->Run([this] { Run(); });
    if (m_workerTicket == 0) m_thread = std::thread([this] { Run(); });
}

void ChunkThread::RequestStop()
{
    m_stop.exchange(1, std::memory_order_acq_rel);
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
    }
    m_wake.notify_all();
}

void ChunkThread::Stop()
{
    RequestStop();
    if (m_workerTicket != 0) {
        m_worker->Wait(m_workerTicket);
        m_workerTicket = 0;
    }
    if (m_thread.joinable()) m_thread.join();
}

bool ChunkThread::Submit(ChunkBuffer* buffer, int32_t jobType)
{
    if (IsPending()) return false;
    m_buffer.store(buffer, std::memory_order_release);
    m_jobType.exchange(jobType, std::memory_order_acq_rel);
    m_pending.exchange(1, std::memory_order_acq_rel);
    {
        // Taken so that a thread between its look at `pending` and its wait cannot miss the call.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
    }
    m_wake.notify_one();
    return true;
}

bool ChunkThread::SubmitUnit(SaveUnit* unit)
{
    if (IsPending() || !unit) return false;
    m_unit.store(unit, std::memory_order_release);
    return Submit(nullptr, UNIT_JOB);
}

void ChunkThread::Run()
{
    try {
        m_generator.ThreadStarted();
    } catch (const std::exception& e) {
        Log::ServerError("The chunk thread could not start its world generation: %s", e.what());
    } catch (...) {
        Log::ServerError("The chunk thread could not start its world generation.");
    }
    for (;;) {
        if (m_stop.load(std::memory_order_acquire)) break;
        if (!m_pending.load(std::memory_order_acquire)) {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(IDLE_POLL_MS), [this] {
                return m_stop.load(std::memory_order_acquire) || m_pending.load(std::memory_order_acquire);
            });
            continue;
        }
        const int32_t jobType = m_jobType.load(std::memory_order_acquire);
        ChunkBuffer* buffer = m_buffer.load(std::memory_order_acquire);
        if (jobType == UNIT_JOB) {
            if (SaveUnit* unit = m_unit.exchange(nullptr, std::memory_order_acq_rel)) RunUnit(*unit);
        } else if (buffer && jobType >= READ_JOB && jobType <= SAVE_JOB) {
            RunJob(*buffer, jobType);
            buffer->SetReady();
        }
        m_jobsDone.fetch_add(1, std::memory_order_acq_rel);
        // The type goes before `pending`: once `pending` is clear the loader may hand over the next
        // job, whose type must not be wiped.
        m_buffer.store(nullptr, std::memory_order_release);
        m_jobType.exchange(NO_JOB, std::memory_order_acq_rel);
        m_pending.exchange(0, std::memory_order_acq_rel);
    }
    try {
        m_generator.ThreadStopping();
    } catch (const std::exception& e) {
        Log::ServerError("The chunk thread could not stop its world generation: %s", e.what());
    } catch (...) {
        Log::ServerError("The chunk thread could not stop its world generation.");
    }
    m_running.exchange(0, std::memory_order_acq_rel);
}

void ChunkThread::RunUnit(SaveUnit& unit)
{
    const uint64_t start = Kelvane::Platform::TickCountMs();
    if (ChunkLog()) Log::ServerInfo("Saving %d chunks and %d files...", static_cast<int>(unit.chunks.size()),
                                    static_cast<int>(unit.files.size()));
    std::string failure;
    try {
        // The world's description first, as the tick that captured the unit once wrote it.
        if (unit.world) unit.world->Save();
        unit.committed = m_serializer.WriteUnit(unit);
        if (unit.committed && ChunkLog()) Log::ServerInfo("The save is complete. (%dms)", ElapsedMs(start));
        if (!unit.committed) Log::ServerError("The save failed; the files keep their last complete save.");
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (const FileCannotOpenException& e) {
        failure = "cannot open " + e.Path();
    } catch (...) {
        failure = "an unknown error";
    }
    unit.committed = false;
    Log::ServerError("The save failed: %s; the files keep their last complete save.", failure.c_str());
}

void ChunkThread::RunJob(ChunkBuffer& buffer, int32_t jobType)
{
    const int cx = buffer.cx, cy = buffer.cy;
    const uint64_t start = Kelvane::Platform::TickCountMs();
    std::string failure;
    try {
        // A read or a generation writes the new cells over the zeroed ones: their pages are
        // backed in one call rather than faulted in one by one, where a page first read maps the
        // shared zero page and its first write then flushes that from every core the process
        // runs on, the server's own among them.
        if (jobType != SAVE_JOB) Kelvane::Platform::BackForWriting(buffer.Units(), sizeof(Unit) * UNITS_PER_CHUNK);
        switch (jobType) {
        case READ_JOB:
            if (ChunkLog()) Log::ServerInfo("Reading chunk(%d,%d)...", cx, cy);
            if (m_serializer.Load(buffer)) {
                m_serializer.MendLost(buffer, m_generator);
                // Liquids saved mid-flow come to rest before the chunk is used.
                if (m_readSettle) m_readSettle(buffer);
                // A mended chunk is not what its file holds: it counts as unsaved.
                buffer.SetReadFromFile(!m_serializer.LastLoadMended());
                if (ChunkLog()) Log::ServerInfo("Chunk(%d,%d) read successfully. (%dms)", cx, cy, ElapsedMs(start));
                break;
            }
            // No readable file after all (the serializer has said why): the chunk is made afresh,
            // never left empty, so that no empty chunk is taken for what the file held.
            Log::ServerWarn("Chunk(%d,%d) has no readable file; generating it.", cx, cy);
            jobType = GENERATE_JOB;
            m_generator.Generate(buffer);
            if (ChunkLog()) Log::ServerInfo("Chunk(%d,%d) generated successfully. (%dms)", cx, cy, ElapsedMs(start));
            break;
        case GENERATE_JOB:
            if (ChunkLog()) Log::ServerInfo("Generating chunk(%d,%d)...", cx, cy);
            m_generator.Generate(buffer);
            if (ChunkLog()) Log::ServerInfo("Chunk(%d,%d) generated successfully. (%dms)", cx, cy, ElapsedMs(start));
            break;
        default:
            if (ChunkLog()) Log::ServerInfo("Saving chunk(%d,%d)...", cx, cy);
            m_serializer.Save(buffer);
            if (ChunkLog()) Log::ServerInfo("Chunk(%d,%d) saved successfully. (%dms)", cx, cy, ElapsedMs(start));
            break;
        }
        // The chunk comes in expanded whole; the loader compacts it a few columns a tick (packing
        // here would lengthen every job by a pass over the 16 MiB).
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (const FileCannotOpenException& e) {
        failure = "cannot open " + e.Path();
    } catch (...) {
        failure = "an unknown error";
    }
    // Always logged, whatever the chunk-log switch: a chunk was not read, made or written.
    Log::ServerError("The %s of chunk(%d,%d) failed: %s", JobName(jobType), cx, cy, failure.c_str());
    buffer.SetFailed(true);
    buffer.SetReadFromFile(false);
    // A half-read or half-made chunk comes up empty rather than with some of its cells.
    if (jobType != SAVE_JOB) {
        std::memset(static_cast<void*>(buffer.Units()), 0, sizeof(Unit) * UNITS_PER_CHUNK);
        buffer.PackCells();
    }
}

} // namespace WorldNS
