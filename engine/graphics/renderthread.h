#pragma once
// The render thread: a pool with one idle-priority worker for work that must not stall a frame
// (reading and decoding texture images), and the queue of render operations -- the OpenGL half
// of that work -- which the main thread drains after each frame. No OpenGL call is ever made on
// the worker. g_renderThread is the one instance.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "type/kvimageinfo.h"

namespace Kelvane {

class Texture;

class ThreadPool {
public:
    // Idle workers run only when nothing else wants the processor; Normal ones share it like
    // every other thread, for short tasks whose result someone waits for.
    enum class Priority { Idle, Normal };

    // sleepMs: how long each worker sleeps after each task (0: not at all).
    ThreadPool(unsigned int threadCount, unsigned int sleepMs, Priority priority = Priority::Idle);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Stops the workers when they still run; queued tasks are dropped.
    ~ThreadPool();

    // Starts the workers at the pool's priority; nothing when running.
    void Start();
    // Wakes and joins every worker; a task under way finishes first, queued tasks stay queued.
    // Nothing when not running. The pool can be started again.
    void Stop();
    bool IsRunning() const { return m_running.load(); }
    // Queues the task while running and wakes one worker; returns false (and drops the task)
    // when the pool is not running. A task that throws is logged and dropped; the worker goes on.
    bool AddTask(std::function<void()> task);
    unsigned int GetThreadCount() const { return m_threadCount; }
    size_t QueuedTaskCount();

private:
    void WorkerLoop();

    unsigned int m_threadCount;
    unsigned int m_sleepMs;
    Priority m_priority;
    std::atomic<bool> m_running{false};
    std::vector<std::thread> m_threads;
    std::deque<std::function<void()>> m_tasks;
    std::mutex m_taskMutex;
    std::condition_variable m_taskCondition;
};

struct RenderOpParam {
    enum Kind : int { LoadTexture = 0 };

    int kind = LoadTexture;
    unsigned int textureID = 0;
    ImageInfo image;
    // The texture the operation was made for, when known: an id freed and reused meanwhile
    // then names another texture, which is left alone.
    std::shared_ptr<Texture> texture;

    // A kind-0 operation that takes the image's bytes.
    static RenderOpParam CreateLoadingTextureParam(unsigned int textureID, ImageInfo&& image);
};

class RenderThread {
public:
    RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    ThreadPool& GetPool() { return m_pool; }
    // With runNow the task runs at once on the calling thread; otherwise it is queued for the
    // worker while the pool runs and dropped while it does not. Returns whether it ran or was
    // queued.
    bool AddTask(const std::function<void()>& task, bool runNow);
    // Any thread.
    void AddOp(RenderOpParam&& op);
    // Main thread: runs every queued operation in order. Operations queued meanwhile run at the
    // next call. An operation that fails is logged and the rest still run.
    void ProcessOpQueue();
    // Main thread: creates the texture's OpenGL texture from the image when the device's texture
    // manager still holds the texture.
    void RunOpImmediately(const RenderOpParam& op);
    size_t QueuedOpCount();

private:
    ThreadPool m_pool;
    std::deque<RenderOpParam> m_ops;
    std::mutex m_opMutex;
};

extern RenderThread g_renderThread;

} // namespace Kelvane
