#pragma once
// LockedPool<T>: an ObjectPool shared by every thread, each take and return under the pool's own
// mutex. The process-wide cache pools of transforms and cameras are such pools; Instance() is
// never destroyed, so that objects released during static destruction still find their pool.
#include <mutex>
#include <utility>

#include "utils/kvobjectpool.h"

namespace Kelvane {

template <class T>
class LockedPool {
public:
    static LockedPool& Instance()
    {
        static LockedPool* const pool = new LockedPool();
        return *pool;
    }

    T* New()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.New();
    }
    void Delete(T* object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pool.Delete(object);
    }
    // Objects handed out.
    unsigned Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool.Count();
    }

private:
    std::mutex m_mutex;
    ObjectPool<T> m_pool;
};

} // namespace Kelvane
