#include "platform/kvsignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <thread>

#include <pthread.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace Kelvane {
namespace Platform {

namespace {
// Set by the handler, read by any thread: a signal handler may only touch lock-free atomics.
std::atomic<int> s_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free flag");
std::atomic<void (*)()> s_stopListener{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "a signal handler needs a lock-free pointer");
// Whether the stop handler is installed, and the process that last forked while it was.
std::atomic<bool> s_handlersInstalled{false};
std::atomic<pid_t> s_forkingProcess{0};

// The stop deadline's watcher. Semaphores, because posting one is async-signal-safe.
struct StopDeadline {
    std::atomic<bool> started{false};
    std::atomic<bool> armed{false};
    std::atomic<bool> ending{false};
    sem_t arm;
    sem_t end;
    std::thread watcher;
    unsigned graceMs = 0;
    void (*onExpired)() = nullptr;
    int exitCode = 1;
};
StopDeadline s_deadline;

void Watch()
{
    StopDeadline& d = s_deadline;
    while (sem_wait(&d.arm) != 0 && errno == EINTR) {
    }
    if (d.ending.load()) return;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(d.graceMs / 1000);
    deadline.tv_nsec += static_cast<long>(d.graceMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(&d.end, CLOCK_MONOTONIC, &deadline) == 0) return;
        if (errno != EINTR) break; // timed out
    }
    if (d.ending.load()) return;
    if (d.onExpired != nullptr) d.onExpired();
    _exit(d.exitCode);
}

void OnStopSignal(int signal)
{
    s_stopSignal.store(signal, std::memory_order_relaxed);
    if (void (*listener)() = s_stopListener.load()) listener();
    ArmStopDeadline();
}

void BeforeFork() { s_forkingProcess.store(getpid()); }

// A process forked from the program (the window system's message box is shown from a forked
// child) has neither the loop that reads a stop request nor the deadline's watcher thread: the
// stop handler would leave it deaf to SIGINT and SIGTERM for good. It gets the default actions
// back, and ends with the process that forked it, which may end by the deadline while the child
// still waits for a click. Async-signal-safe calls only.
void InForkedChild()
{
    if (!s_handlersInstalled.load()) return;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Gone already, before the request above could take effect.
    if (getppid() != s_forkingProcess.load()) raise(SIGTERM);
}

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

void InstallStopSignalHandlers()
{
    static std::atomic<bool> s_forkHandlers{false};
    if (!s_forkHandlers.exchange(true)) pthread_atfork(&BeforeFork, nullptr, &InForkedChild);
    SetAction(OnStopSignal);
    s_handlersInstalled.store(true);
}

void RemoveStopSignalHandlers()
{
    s_handlersInstalled.store(false);
    SetAction(SIG_DFL);
}

bool IsStopRequested() { return s_stopSignal.load(std::memory_order_relaxed) != 0; }

int StopSignal() { return s_stopSignal.load(std::memory_order_relaxed); }

void ClearStopRequest() { s_stopSignal.store(0, std::memory_order_relaxed); }

void RequestStop(int signal) { OnStopSignal(signal); }

void SetStopSignalListener(void (*listener)()) { s_stopListener.store(listener); }

void StartStopDeadline(unsigned graceMs, void (*onExpired)(), int exitCode)
{
    StopDeadline& d = s_deadline;
    if (d.started.load()) return;
    sem_init(&d.arm, 0, 0);
    sem_init(&d.end, 0, 0);
    d.graceMs = graceMs;
    d.onExpired = onExpired;
    d.exitCode = exitCode;
    d.armed.store(false);
    d.ending.store(false);
    d.watcher = std::thread(Watch);
    d.started.store(true);
}

void ArmStopDeadline()
{
    StopDeadline& d = s_deadline;
    if (!d.started.load() || d.armed.exchange(true)) return;
    sem_post(&d.arm);
}

void EndStopDeadline()
{
    StopDeadline& d = s_deadline;
    // First: a signal arriving from now on leaves the semaphores alone.
    if (!d.started.exchange(false)) return;
    d.ending.store(true);
    sem_post(&d.end);
    sem_post(&d.arm);
    d.watcher.join();
    sem_destroy(&d.arm);
    sem_destroy(&d.end);
}

} // namespace Platform
} // namespace Kelvane
