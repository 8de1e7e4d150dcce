#include "platform/kvsignals.h"

#include <atomic>
#include <csignal>

namespace Kelvane {
namespace Platform {

namespace {
// Set by the handler, read by any thread: a signal handler may only touch lock-free atomics.
std::atomic<int> s_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free flag");

void OnStopSignal(int signal) { s_stopSignal.store(signal, std::memory_order_relaxed); }

void SetAction(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the loop notices the request at its next pass.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
} // namespace

void InstallStopSignalHandlers() { SetAction(OnStopSignal); }

void RemoveStopSignalHandlers() { SetAction(SIG_DFL); }

bool IsStopRequested() { return s_stopSignal.load(std::memory_order_relaxed) != 0; }

int StopSignal() { return s_stopSignal.load(std::memory_order_relaxed); }

void ClearStopRequest() { s_stopSignal.store(0, std::memory_order_relaxed); }

} // namespace Platform
} // namespace Kelvane
