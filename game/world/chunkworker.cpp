/*
 * Lends one thread to a succession of loops. Run stores a loop under the mutex and marks the
 * worker busy, Main takes it out and runs it unlocked, then clears the busy mark and counts the
 * loop as done, which is what Wait and the destructor watch for. One condition variable serves
 * these waits, so each change wakes every waiter and each checks its own condition.
 */
#include "world/chunkworker.h"

#include <exception>
#include <utility>

#include "utils/kvlog.h"

namespace WorldNS {

ChunkWorker::ChunkWorker() : m_thread([this] { Main(); }) {}

// Quit is set only once no loop is on the worker, in the same locked step, so Run cannot slip a
// loop in between.
ChunkWorker::~ChunkWorker()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy; });
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

uint64_t ChunkWorker::Run(std::function<void()> loop)
{
    if (!loop) return 0;
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_busy || m_quit) return 0;
        m_loop = std::move(loop);
        m_busy = true;
        // Loops run one at a time in ticket order, so ticket 3 has returned once m_loopsDone
        // reaches 3. Counting up first makes the first ticket 1 and keeps 0 for a refusal.
        ticket = ++m_loopsRun;
    }
    m_changed.notify_all();
    return ticket;
}

void ChunkWorker::Wait(uint64_t ticket)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this, ticket] { return m_loopsDone >= ticket; });
}

bool ChunkWorker::IsBusy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busy;
}

uint64_t ChunkWorker::LoopsDone()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loopsDone;
}

void ChunkWorker::Main()
{
    for (;;) {
        std::function<void()> loop;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_quit || m_loop; });
            if (!m_loop) return;
            // The swap empties m_loop, so the next wait does not run the same loop again; m_busy
            // stays set meanwhile and keeps Run refusing.
            loop.swap(m_loop);
        }
        try {
            loop();
        } catch (const std::exception& e) {
            Kelvane::Log::ServerError("A loop on the chunk worker ended with an error: %s", e.what());
        } catch (...) {
            Kelvane::Log::ServerError("A loop on the chunk worker ended with an error.");
        }
        // What the loop captured goes before its owner hears that it has returned.
        loop = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy = false;
            ++m_loopsDone;
        }
        m_changed.notify_all();
    }
}

} // namespace WorldNS
