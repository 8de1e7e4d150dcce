/*
 * Picks and creates the user's data folder, and opens a folder in the desktop's viewer.
 * UserDocumentsBase takes a path from the environment or, through HomeFolder, the user database,
 * then has MakeFolders create what is missing and hands its errno value back. OpenFolderWindow
 * stands apart: it spawns a child and leaves a detached thread to collect it.
 */
#include "platform/kvfolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Kelvane {
namespace Platform {

namespace {

bool HomeFolder(std::string& home)
{
    const char* env = std::getenv("HOME");
    if (env && env[0] == '/') {
        home = env;
        return true;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; the fixed size then serves.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384u);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        home = found->pw_dir;
        return true;
    }
    return false;
}

// mkdir -p with the private mode the XDG base directory rules ask for.
int MakeFolders(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // For /a/b the passes make /a, then /a/b. The search starts at 1 to skip the root slash, and
    // the pass that finds no further slash takes the whole path and ends the loop.
    for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (at == std::string::npos) break;
    }
    // EEXIST was accepted above for a plain file too, so the end result is checked once more.
    if (stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

} // namespace

bool UserDocumentsBase(std::string& path, int& errorCode)
{
    errorCode = 0;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        path = xdg;
    } else {
        std::string home;
        if (!HomeFolder(home)) {
            errorCode = ENOENT;
            return false;
        }
        path = home + "/.local/share";
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    errorCode = MakeFolders(path);
    return errorCode == 0;
}

bool OpenFolderWindow(const std::string& path)
{
    char opener[] = "xdg-open";
    // The argument array needs writable characters, which the const path cannot give.
    std::string arg = path;
    char* argv[] = {opener, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;
    // Reap the opener when it ends so that it does not linger as a zombie; nobody waits on it.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace Platform
} // namespace Kelvane
