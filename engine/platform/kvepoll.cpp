/*
 * Wraps an epoll instance together with an eventfd that is registered in it under a reserved key.
 * Add() ties a descriptor to its caller's key, Wait() hands those keys back with their state, and
 * Wake() writes to the eventfd so that a blocked Wait() returns. The reserved key is filtered out
 * of the results and only sets the woken flag.
 */
#include "platform/kvepoll.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Kelvane {
namespace Platform {

namespace {
// The wake-up descriptor's key; socket keys never reach it (they are serial numbers).
constexpr uint64_t kWakeKey = ~0ull;
constexpr int kBatch = 64;
} // namespace

Poller::Poller()
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll >= 0 && m_wake >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kWakeKey;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) != 0) {
            ::close(m_wake);
            // Without its registration the eventfd could not interrupt a wait, so it is dropped
            // and Valid() turns false.
            m_wake = -1;
        }
    }
}

Poller::~Poller()
{
    if (m_wake >= 0) ::close(m_wake);
    if (m_epoll >= 0) ::close(m_epoll);
}

bool Poller::Add(int fd, uint64_t key)
{
    if (m_epoll < 0 || fd < 0 || key == kWakeKey) return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = key;
    return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool Poller::Remove(int fd)
{
    if (m_epoll < 0 || fd < 0) return false;
    epoll_event event{};
    return ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &event) == 0;
}

int Poller::Wait(PollEvent* events, int maxEvents, int timeoutMs, bool& woken)
{
    woken = false;
    if (m_epoll < 0 || maxEvents <= 0) return -1;
    epoll_event raw[kBatch];
    // Descriptors beyond the batch are not lost: being level-triggered, they are reported again by
    // a later wait.
    const int want = maxEvents < kBatch ? maxEvents : kBatch;
    int n;
    do {
        n = ::epoll_wait(m_epoll, raw, want, timeoutMs < 0 ? -1 : timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (raw[i].data.u64 == kWakeKey) {
            uint64_t drained = 0;
            // The first read takes the whole count and resets it, and the next one fails at once
            // because the descriptor does not block. Three Wake() calls before a wait therefore
            // give one wake-up; left undrained, the eventfd would end every later wait
            // immediately.
            while (::read(m_wake, &drained, sizeof(drained)) > 0) {
            }
            woken = true;
            continue;
        }
        PollEvent& out = events[count++];
        out.key = raw[i].data.u64;
        out.readable = (raw[i].events & (EPOLLIN | EPOLLRDHUP)) != 0;
        out.hangUp = (raw[i].events & (EPOLLHUP | EPOLLERR)) != 0;
    }
    return count;
}

void Poller::Wake()
{
    if (m_wake < 0) return;
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(m_wake, &one, sizeof(one));
    } while (written < 0 && errno == EINTR);
}

} // namespace Platform
} // namespace Kelvane
