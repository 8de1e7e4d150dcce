#pragma once
// RequestBudget: how many requests of one kind a session may still make. It holds up to a
// capacity and regains one every refill ticks of the server, so an honest player's bursts pass
// while a client that floods is refused the rest and costs the server nothing more. Counted in
// server ticks, never the clock, so the same packets give the same answers.
#include <cstdint>

class RequestBudget {
public:
    // Takes one request at the server tick; false (nothing taken) when none is left.
    bool Take(uint64_t tick, int32_t capacity, int32_t refillTicks)
    {
        Refill(tick, capacity, refillTicks);
        if (m_left <= 0) return false;
        --m_left;
        return true;
    }
    // The requests left at the tick.
    int32_t Left(uint64_t tick, int32_t capacity, int32_t refillTicks)
    {
        Refill(tick, capacity, refillTicks);
        return m_left;
    }

private:
    void Refill(uint64_t tick, int32_t capacity, int32_t refillTicks)
    {
        if (!m_started) {
            m_started = true;
            m_left = capacity;
            m_since = tick;
            return;
        }
        if (tick < m_since) m_since = tick;
        const uint64_t step = refillTicks > 0 ? static_cast<uint64_t>(refillTicks) : 1;
        const uint64_t gained = (tick - m_since) / step;
        if (gained == 0) return;
        m_since += gained * step;
        const uint64_t total = static_cast<uint64_t>(m_left) + gained;
        m_left = total >= static_cast<uint64_t>(capacity) ? capacity : static_cast<int32_t>(total);
        if (m_left >= capacity) m_since = tick;
    }

    int32_t m_left = 0;
    uint64_t m_since = 0;
    bool m_started = false;
};
