#pragma once
// ConnectionTarget: where the client's connection thread connects to. The hosted server (or the
// client itself when it joins another server) fills it and raises ready; the connecting state
// waits for ready, then starts the thread, which only reads the address and port.
//
// A hosted server whose network cannot start raises failed instead of ready (and stops without
// writing anything): the connecting state then gives up with the reason's text rather than wait
// for ever.
#include <atomic>
#include <cstdint>

#include "content/langkeys.h"
#include "type/kvstring.h"

struct ConnectionTarget {
    // Section compression workers of the hosted server's chunk loader, and their bounds.
    static constexpr int MIN_SECTION_WORKERS = 1;
    static constexpr int MAX_SECTION_WORKERS = 4;

    std::atomic<bool> ready{false};
    // Set (after failureKey) when the hosted server could not start its network.
    std::atomic<bool> failed{false};
    // The language key of the failure's text while failed is set.
    std::atomic<int32_t> failureKey{LANG_NOTHING};
    Kelvane::IString address;
    uint16_t port = 0;
    // How many section workers the hosted server's chunk loader starts (1 to 4; other values: 1).
    int sectionWorkers = 1;

    // The worker count the server uses.
    int SectionWorkers() const
    {
        return sectionWorkers >= MIN_SECTION_WORKERS && sectionWorkers <= MAX_SECTION_WORKERS ? sectionWorkers : 1;
    }
    void Fail(int32_t key)
    {
        failureKey.exchange(key);
        failed.exchange(true);
    }

    // What leaving a game leaves behind: not ready, not failed, no address, port 0.
    void Clear()
    {
        ready.exchange(false);
        failed.exchange(false);
        failureKey.exchange(LANG_NOTHING);
        address = Kelvane::IString();
        port = 0;
    }
};
