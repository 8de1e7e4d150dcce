#include "content/loaderworkers.h"

#include <system_error>
#include <utility>

#include "platform/kvthreads.h"

LoaderWorkers::LoaderWorkers(unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

LoaderWorkers::~LoaderWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
        m_wanted = 0;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void LoaderWorkers::Start(std::function<void()> task, unsigned workers)
{
    if (m_threads.empty() || workers == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = std::move(task);
        ++m_generation;
        m_wanted = workers < Count() ? workers : Count();
        // The caller goes on working beside the task (it takes what the workers make).
        m_busy.assign(1, Kelvane::Platform::CurrentProcessor());
    }
    m_wake.notify_all();
}

void LoaderWorkers::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wanted = 0;
    m_done.wait(lock, [this] { return m_running == 0; });
    m_task = nullptr;
}

void LoaderWorkers::Run()
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_ending || (m_wanted > 0 && m_generation != seen); });
        if (m_ending) return;
        seen = m_generation;
        --m_wanted;
        ++m_running;
        // Woken by the caller, a worker may have been put on its processor, or on another
        // worker's: each moves to one of its own while there are enough.
        m_busy.push_back(Kelvane::Platform::MoveCurrentThreadOff(m_busy));
        // The task stays in place until Wait has seen every runner return.
        const std::function<void()>& task = m_task;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's caller finishes what its workers leave undone.
        }
        lock.lock();
        if (--m_running == 0) m_done.notify_all();
    }
}
