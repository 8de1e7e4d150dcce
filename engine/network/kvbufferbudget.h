#pragma once
// BufferBudget: the bytes that the sessions of one server may hold in their buffers together. A
// session draws on it for what it buffers beyond its own small allowance, so memory under many
// hostile peers is bounded as a whole, not only per session. Any thread may charge and release.
#include <atomic>
#include <cstdint>

namespace Kelvane {

class BufferBudget {
public:
    static constexpr uint64_t kDefaultLimit = 64ull * 1024ull * 1024ull;

    explicit BufferBudget(uint64_t limit = kDefaultLimit) : m_limit(limit) {}
    BufferBudget(const BufferBudget&) = delete;
    BufferBudget& operator=(const BufferBudget&) = delete;

    void SetLimit(uint64_t limit) { m_limit.store(limit); }
    uint64_t Limit() const { return m_limit.load(); }
    uint64_t Used() const { return m_used.load(); }
    // What may still be drawn; 0 once the budget is spent (or overdrawn).
    uint64_t Available() const
    {
        const uint64_t used = Used();
        const uint64_t limit = Limit();
        return used < limit ? limit - used : 0;
    }
    bool Overdrawn() const { return Used() > Limit(); }

    // Moves a holder's charge from what it was to what it is now.
    void Recharge(uint64_t& charged, uint64_t now)
    {
        if (now == charged) return;
        if (now > charged) {
            m_used.fetch_add(now - charged);
        } else {
            m_used.fetch_sub(charged - now);
        }
        charged = now;
    }

private:
    std::atomic<uint64_t> m_limit;
    std::atomic<uint64_t> m_used{0};
};

} // namespace Kelvane
