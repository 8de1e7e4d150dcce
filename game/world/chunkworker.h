#pragma once
// ChunkWorker: a thread that outlives the servers it works for. The game makes one when it starts
// and lends it to every world it hosts: the world's chunk thread runs its loop on it rather than
// starting a thread of its own, so that a join's first chunk job runs on a thread that is already
// up (its stack and caches warm, its scheduling settled) instead of one the join has just made.
//
// The worker runs one loop at a time. Run hands a loop over and gives its ticket; the loop returns
// when its owner asks it to (the chunk thread's stop), and Wait(ticket) returns once it has, even
// if another owner's loop has taken the worker since. A loop that throws is logged and
// counts as returned. The destructor waits for the loop under way, then ends the thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace WorldNS {

class ChunkWorker {
public:
    // Starts the thread, which waits for a loop without taking any processor time.
    ChunkWorker();
    ChunkWorker(const ChunkWorker&) = delete;
    ChunkWorker& operator=(const ChunkWorker&) = delete;
    ~ChunkWorker();

    // Hands loop over to the worker and returns at once with the loop's ticket. 0, and nothing
    // run, while another loop is on the worker (a second world hosted at the same time then
    // starts a thread of its own).
    uint64_t Run(std::function<void()> loop);
    // Blocks until the loop of that ticket has returned (at once for 0).
    void Wait(uint64_t ticket);
    // A loop is on the worker (handed over and not yet returned).
    bool IsBusy();
    // Loops the worker has finished.
    uint64_t LoopsDone();

private:
    void Main();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_loop;
    bool m_busy = false;
    bool m_quit = false;
    uint64_t m_loopsRun = 0;
    uint64_t m_loopsDone = 0;
    std::thread m_thread;
};

} // namespace WorldNS
