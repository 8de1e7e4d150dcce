#pragma once
// Poller: readiness of many sockets for one receiving thread (epoll, level-triggered). Each watched
// descriptor carries a caller's key, so the thread finds its owner without trusting the descriptor
// number, which the system reuses as soon as it is closed. Wake() makes a waiting thread return at
// once, so it can be stopped without a time-out.
#include <cstdint>

namespace Kelvane {
namespace Platform {

struct PollEvent {
    uint64_t key = 0;
    bool readable = false;   // data (or an orderly close) can be read
    bool hangUp = false;     // the connection failed or both directions are shut
};

class Poller {
public:
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    bool Valid() const { return m_epoll >= 0 && m_wake >= 0; }

    // Watches fd for reading; events report key. Safe to call from any thread.
    bool Add(int fd, uint64_t key);
    // Stops watching fd (closing a descriptor also stops it). Safe to call from any thread.
    bool Remove(int fd);

    // Waits up to timeoutMs (negative: no limit) and fills at most maxEvents. Returns the number of
    // socket events (0 on a time-out or a wake-up), or -1 on a failure. woken tells whether Wake()
    // was called since the last wait that reported it.
    int Wait(PollEvent* events, int maxEvents, int timeoutMs, bool& woken);

    void Wake();

private:
    int m_epoll = -1;
    int m_wake = -1;
};

} // namespace Platform
} // namespace Kelvane
