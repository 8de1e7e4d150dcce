/*
 * Moves slow work off the main thread and brings its results back. A task enters through AddTask
 * and runs in WorkerLoop; its OpenGL half goes through AddOp into m_ops, where ProcessOpQueue
 * collects it for RunOpImmediately. Tasks and operations each have their own mutex, and neither is
 * held while a task or operation runs. The pool starts out stopped, so tasks queued for the worker
 * are refused until Start has been called.
 */
#include "graphics/renderthread.h"

#include <chrono>
#include <exception>
#include <utility>

#include "graphics/graphicsdevice.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "platform/kvthreads.h"
#include "utils/kvlog.h"

namespace Kelvane {

RenderThread g_renderThread;

// ---- ThreadPool ---------------------------------------------------------------------------------

ThreadPool::ThreadPool(unsigned int threadCount, unsigned int sleepMs, Priority priority)
    : m_threadCount(threadCount), m_sleepMs(sleepMs), m_priority(priority)
{
}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Start()
{
    // The flag must be true before the first thread exists, because WorkerLoop returns as soon as
    // it reads false.
    if (m_running.exchange(true)) return;
    m_threads.clear();
    for (unsigned int i = 0; i < m_threadCount; ++i) m_threads.emplace_back([this] { WorkerLoop(); });
}

void ThreadPool::Stop()
{
    {
        // Cleared under the lock: a worker between its test and its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_taskMutex);
        if (!m_running.exchange(false)) return;
    }
    // The lock is released by now; a woken worker needs it to leave its wait, and the joins below
    // would otherwise never end.
    m_taskCondition.notify_all();
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
    m_threads.clear();
}

bool ThreadPool::AddTask(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        // Tested under the lock that Stop holds while clearing the flag, so no task slips in after
        // the pool has stopped.
        if (!m_running.load()) return false;
        m_tasks.push_back(std::move(task));
    }
    m_taskCondition.notify_one();
    return true;
}

size_t ThreadPool::QueuedTaskCount()
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    return m_tasks.size();
}

void ThreadPool::WorkerLoop()
{
    // Decoding must never take time from the main loop.
    if (m_priority == Priority::Idle) Platform::SetCurrentThreadIdle();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_taskMutex);
            m_taskCondition.wait(lock, [this] { return !m_running.load() || !m_tasks.empty(); });
            // Stopping wins over waiting tasks: with three queued, the worker leaves and all three
            // remain for the next Start.
            if (!m_running.load()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // An exception that escaped a thread's function would end the whole program.
        try {
            if (task) task();
            else Log::Error("Render thread task is empty");
        } catch (const std::exception& e) {
            Log::Error("Render thread task failed: %s", e.what());
        } catch (...) {
            Log::Error("Render thread task failed");
        }
        // Sleeps without the lock, so tasks can still be queued, but Stop has to wait for the
        // sleep to end.
        if (m_sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_sleepMs));
    }
}

// ---- render operations ----------------------------------------------------------------------------

RenderOpParam RenderOpParam::CreateLoadingTextureParam(unsigned int textureID, ImageInfo&& image)
{
    // The texture member stays null here, so RunOpImmediately goes by the id alone unless the
    // caller fills it in.
    RenderOpParam op;
    op.kind = LoadTexture;
    op.textureID = textureID;
    op.image = std::move(image);
    return op;
}

// A single worker means that queued tasks run one at a time, in the order they were added.
RenderThread::RenderThread() : m_pool(1, 0) {}

bool RenderThread::AddTask(const std::function<void()>& task, bool runNow)
{
    // An exception from a task run at once reaches the caller, while one thrown on the worker is
    // only logged.
    if (!runNow) return m_pool.AddTask(task);
    task();
    return true;
}

void RenderThread::AddOp(RenderOpParam&& op)
{
    std::lock_guard<std::mutex> lock(m_opMutex);
    m_ops.push_back(std::move(op));
}

size_t RenderThread::QueuedOpCount()
{
    std::lock_guard<std::mutex> lock(m_opMutex);
    return m_ops.size();
}

void RenderThread::ProcessOpQueue()
{
    // The batch is taken out first, so a worker finishing a decode meanwhile does not wait.
    std::deque<RenderOpParam> ops;
    {
        std::lock_guard<std::mutex> lock(m_opMutex);
        ops.swap(m_ops);
    }
    for (const RenderOpParam& op : ops) {
        try {
            RunOpImmediately(op);
        } catch (const std::exception& e) {
            Log::Error("Render operation failed: %s", e.what());
        }
    }
}

void RenderThread::RunOpImmediately(const RenderOpParam& op)
{
    if (op.kind != RenderOpParam::LoadTexture || g_pGraphicsDevice == nullptr) return;
    TextureManager* textures = g_pGraphicsDevice->GetTextureManager();
    if (textures == nullptr) return;
    // The texture may have been unloaded while its image was being decoded; the operation is then
    // dropped without an error.
    const std::shared_ptr<Texture> texture = textures->TryGet(op.textureID);
    if (!texture || (op.texture && op.texture != texture)) return;
    texture->CreateTextureHandle(op.image);
}

} // namespace Kelvane
