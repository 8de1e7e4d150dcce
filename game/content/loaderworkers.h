#pragma once
// LoaderWorkers: a few threads the mod loader keeps for the whole load, so that its steps that
// work in parallel (reading the packages, reading data files ahead) do not each start and end
// threads of their own: on some virtual machines starting a thread costs more than the work
// handed to it.
//
// One task runs at a time. Start hands it to some of the workers; Wait lets no further worker
// begin it and waits for those that did. A task must therefore be done whether or not every
// worker asked for runs it: its caller takes part, or finishes what is left.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoaderWorkers {
public:
    // Up to count threads; fewer when the system refuses more.
    explicit LoaderWorkers(unsigned count);
    ~LoaderWorkers();
    LoaderWorkers(const LoaderWorkers&) = delete;
    LoaderWorkers& operator=(const LoaderWorkers&) = delete;

    unsigned Count() const { return static_cast<unsigned>(m_threads.size()); }
    // Has up to `workers` of the threads run the task, each once. The last task must have been
    // waited for.
    void Start(std::function<void()> task, unsigned workers);
    // No further worker begins the task; returns when those that began it have returned.
    void Wait();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void()> m_task;
    uint64_t m_generation = 0; // of the task last started
    unsigned m_wanted = 0;     // workers that may still begin it
    unsigned m_running = 0;    // workers inside it
    bool m_ending = false;
    std::vector<int> m_busy;   // processors of the caller and the workers in the task
    std::vector<std::thread> m_threads;
};
