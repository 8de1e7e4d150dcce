#include "platform/kvfileio.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Kelvane {
namespace Platform {

namespace {

int WriteAll(int fd, const void* data, size_t count)
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

int CloseChecked(int fd)
{
    // After close() fails the descriptor is gone either way; only report the error.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int WriteInPlace(const std::string& path, const void* data, size_t count)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = WriteAll(fd, data, count);
    const int closeErr = CloseChecked(fd);
    return err ? err : closeErr;
}

std::string TemporaryName(const std::string& folder, const std::string& name)
{
    static std::atomic<unsigned> s_counter{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const unsigned long long salt = (static_cast<unsigned long long>(ts.tv_nsec) << 20) ^
                                    (static_cast<unsigned long long>(getpid()) << 8) ^ s_counter.fetch_add(1);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%llx.tmp", salt);
    // Stay well inside the file system's name length limit however long the target's name is.
    const std::string base = name.size() > 180 ? name.substr(0, 180) : name;
    return folder + "/." + base + suffix;
}

} // namespace

int ReplaceFileContents(const std::string& path, const void* data, size_t count)
{
    if (path.empty()) return ENOENT;
    std::string target = path;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }

    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    if (exists && !S_ISREG(st.st_mode)) return WriteInPlace(target, data, count);

    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "" : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) return EISDIR;

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TemporaryName(folder, name);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;

    // The replacement keeps the permissions of the file it replaces (best effort).
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    int err = WriteAll(fd, data, count);
    if (!err && ::fsync(fd) != 0) err = errno;
    const int closeErr = CloseChecked(fd);
    if (!err) err = closeErr;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) ::unlink(temp.c_str());
    return err;
}

} // namespace Platform
} // namespace Kelvane
