#pragma once
// Thread: starts functions on threads of their own that nobody waits for.

namespace Kelvane {

class Thread {
public:
    Thread& operator=(const Thread&) { return *this; }
    Thread& operator=(Thread&&) { return *this; }

    // Runs function(argument) on a new detached thread; its result is discarded. What argument
    // points to must outlive the thread. Throws std::system_error when no thread can be started.
    static void DetachFunction(int (*function)(void*), void* argument);
};

} // namespace Kelvane
