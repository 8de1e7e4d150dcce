#pragma once
// ConnectionTarget: where the client's connection thread connects to. The hosted server (or the
// client itself when it joins another server) fills it and raises ready; the connecting state
// waits for ready, then starts the thread, which only reads the address and port.
#include <atomic>
#include <cstdint>

#include "type/kvstring.h"

struct ConnectionTarget {
    std::atomic<bool> ready{false};
    Kelvane::IString address;
    uint16_t port = 0;
    // The second count is the number of section workers the hosted server's chunk loader starts.
    int workerCounts[2] = {1, 1};

    // What leaving a game leaves behind: not ready, no address, port 0.
    void Clear()
    {
        ready.exchange(false);
        address = Kelvane::IString();
        port = 0;
    }
};
