#pragma once
// One round of a kill -9 test: a forked child saves over and over, writing the number of each
// completed save (an int32, one write) to a pipe; it is killed at a random moment within about two
// more saves after its first report (scaled by how long the first one took).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KvTest {

struct KilledSaver {
    // The child reported at least one completed save.
    bool reported = false;
    // It ended by the kill (not by an exit of its own: status holds that).
    bool killed = false;
    int status = 0;
    // The last save it reported complete.
    int32_t done = 0;
};

// save(reportFd) runs in the child (stdout and stderr to /dev/null) and never returns. The wait
// before the kill is at most maxWaitMicros.
inline KilledSaver RunAndKillSaver(std::mt19937& random, const std::function<void(int reportFd)>& save,
                                   double maxWaitMicros = 3e6)
{
    KilledSaver out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    std::fflush(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return out;
    if (child == 0) {
        close(fds[0]);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(3);
        save(fds[1]);
        _exit(9);
    }
    close(fds[1]);
    int32_t first = 0;
    pollfd p{fds[0], POLLIN, 0};
    int ready = 0;
    do ready = poll(&p, 1, 120000);
    while (ready < 0 && errno == EINTR);
    out.reported = ready > 0 && read(fds[0], &first, sizeof first) == static_cast<ssize_t>(sizeof first);
    const auto firstMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    std::uniform_real_distribution<double> spread(0.0, 2.0);
    if (out.reported) usleep(static_cast<useconds_t>(std::min(maxWaitMicros, spread(random) * std::max<long>(200, firstMicros))));
    kill(child, SIGKILL);
    waitpid(child, &out.status, 0);
    out.killed = WIFSIGNALED(out.status);
    out.done = first;
    int32_t g = 0;
    while (read(fds[0], &g, sizeof g) == static_cast<ssize_t>(sizeof g)) out.done = g;
    close(fds[0]);
    return out;
}

} // namespace KvTest
