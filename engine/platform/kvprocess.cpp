/*
 * Reads facts about the running process from the system and detaches its terminal streams. The
 * functions share no state, and query the system anew at each call.
 */
#include "platform/kvprocess.h"

#include <cstdio>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#include <vector>

namespace Kelvane {
namespace Platform {

uint64_t ProcessWorkingSetBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long sizePages = 0, residentPages = 0;
    const int read = std::fscanf(f, "%llu %llu", &sizePages, &residentPages);
    std::fclose(f);
    if (read != 2) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    // For example, 1000 resident pages of 4096 bytes give 4096000.
    return page > 0 ? residentPages * static_cast<uint64_t>(page) : 0;
}

std::string ExecutablePath()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
        // may hold a cut path: it is doubled and read again, up to 1 MiB.
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

int ProcessId() { return static_cast<int>(getpid()); }

int HideConsole()
{
    // Flushed before the streams are redirected, or pending text would go to the null device.
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return -1;
    int detached = 0;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (isatty(fd) && dup2(null, fd) == fd) ++detached;
    // A standard stream that was closed got the null device's number: it stays open.
    if (null > STDERR_FILENO) close(null);
    return detached;
}

} // namespace Platform
} // namespace Kelvane
