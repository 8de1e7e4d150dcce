#include "platform/kvfileio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace Kelvane {
namespace Platform {

namespace {

// Temporary files a target may have at once; more writers than this wait for the first slot.
constexpr int kTemporarySlots = 16;
// Folders up to this size (two blocks on most file systems, some hundred names) are listed to find
// leftover temporary files instead of asking for each slot's name.
constexpr off_t kListedFolderBytes = 8192;

// The part of a target's name that its temporary and spare files carry: well inside the file
// system's name length limit however long the target's name is. Targets whose names share it share
// those files, which their locks make safe.
std::string KeptPart(const std::string& name) { return name.size() > 200 ? name.substr(0, 200) : name; }

// Runs a read or write over the whole count, through short transfers and interruptions: 0, the
// error, or EIO when it moves nothing more.
template <class Byte, class Transfer>
int TransferAll(Byte* p, size_t count, Transfer transfer)
{
    while (count > 0) {
        const ssize_t n = transfer(p, count);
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

int WriteAll(int fd, const void* data, size_t count)
{
    return TransferAll(static_cast<const char*>(data), count, [fd](const char* p, size_t n) { return ::write(fd, p, n); });
}

int CloseChecked(int fd)
{
    // After close() fails the descriptor is gone either way; only report the error.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

// Whether fd is still the file that name in the folder refers to: a writer renames its temporary
// file away before it unlocks it, and a collector removes it, so a lock taken on a file that no
// longer has that name is a lock on the wrong file. Only a plain file with this one name is ours
// to write or remove: a hard link's other names would see it change.
// byFd receives what fd is.
bool IsStillOurs(int folder, const std::string& name, int fd, struct stat& byFd)
{
    struct stat byName{};
    if (::fstat(fd, &byFd) != 0 || ::fstatat(folder, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

bool IsPlainSingleFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Opens and locks a temporary slot. With wait, blocks until its writer is done; without, a slot
// held by a live writer gives EWOULDBLOCK. A slot that is a link or not a plain file is never
// used (ELOOP or EINVAL). Returns the descriptor, or minus the error; st receives what it is, and
// existed whether its name was there before (a leftover, or another writer's file).
int TakeSlot(int folder, const std::string& name, bool wait, struct stat& st, bool& existed)
{
    for (;;) {
        existed = false;
        int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            existed = true;
            fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue; // its writer renamed it meanwhile
        }
        if (fd < 0) return -errno;
        if (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EINTR) continue;
            return -err;
        }
        if (!IsStillOurs(folder, name, fd, st)) {
            ::close(fd); // renamed or removed by the writer that held it: try the name afresh
            continue;
        }
        if (!IsPlainSingleFile(st)) {
            ::close(fd);
            return -EINVAL;
        }
        return fd;
    }
}

// Removes the slot's file when no live writer holds it: what a killed save left.
void CollectSlot(int folder, const std::string& name)
{
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && IsStillOurs(folder, name, fd, st) && IsPlainSingleFile(st))
        ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
}

// The slots other than ownSlot whose files the folder's listing shows; false when it cannot be
// listed.
bool ListedSlots(int folder, const std::string& target, int ownSlot, std::vector<int>& slots)
{
    const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    const std::string first = TemporaryFileName(target, 0);
    const std::string prefix = first.substr(0, first.size() - 1);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        for (int slot = 0; slot < kTemporarySlots; ++slot)
            if (slot != ownSlot && prefix + std::to_string(slot) == name) slots.push_back(slot);
    }
    ::closedir(dir);
    return true;
}

// Removes the temporary files of the target that no live writer holds: those of killed saves. A
// small folder is listed once; a large one is asked name by name, which then costs less.
void CollectStaleSlots(int folder, const std::string& target, int ownSlot)
{
    std::vector<int> slots;
    struct stat st{};
    if (::fstat(folder, &st) != 0 || st.st_size > kListedFolderBytes || !ListedSlots(folder, target, ownSlot, slots)) {
        slots.clear();
        for (int slot = 0; slot < kTemporarySlots; ++slot)
            if (slot != ownSlot) slots.push_back(slot);
    }
    for (int slot : slots) CollectSlot(folder, TemporaryFileName(target, slot));
}

// The new names may not survive a power loss after EIO; folders that cannot be flushed at all
// (EINVAL, EROFS) are accepted as they are.
int FlushFolderFd(int folder) { return ::fsync(folder) != 0 && errno == EIO ? EIO : 0; }

// Whether the save that took slot, finding a slot's file there on its way (existed), looks for the
// leftovers of killed writers. A writer takes the lowest slot that is free (or, writing by name,
// that it can lock), so a killed writer's file lies at slot 0 unless slot 0 was held at that
// moment. A writer of the same process held it only if it died as well, leaving slot 0 behind; so
// a leftover shows itself to a later save by slot 0 being there already, or by a slot above 0
// being taken (another writer is at work), or, for two writers of one target in two processes, by
// slot 1 being there. Only then are the slots gone through: the common save, alone on slot 0, pays
// one look-up instead of a listing. A leftover above slot 1 whose lower slots' writers went on and
// finished waits for the next save that meets another writer; it is a hidden copy of an older
// content, never read.
bool LooksForLeftovers(int folder, const std::string& target, int slot, bool existed)
{
    struct stat st{};
    return existed || slot != 0 ||
           ::fstatat(folder, TemporaryFileName(target, 1).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Writes the bytes into a new file that has no name yet, flushes it and only then names it after a
// free slot: a writer killed before that leaves nothing behind, and the flush need not carry a new
// name into the folder. Returns 1 with fd, slot and existed set (the slot names the file, which
// fd holds locked), minus the error when the write or the flush failed, or 0 when no unnamed file
// can be made or named here (the caller then writes through a slot's name).
int WriteUnnamed(int folder, const std::string& name, bool exists, const struct stat& st, const void* data,
                 size_t count, int& fd, int& slot, bool& existed)
{
    fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    // Locked before it has a name: a collector that meets it under a slot's name leaves it alone.
    int err = ::flock(fd, LOCK_EX) == 0 ? 0 : errno;
    // The replacement keeps the permissions of the file it replaces (best effort).
    if (!err && exists) (void)::fchmod(fd, st.st_mode & 07777);
    if (!err) err = WriteAll(fd, data, count);
    if (!err && ::fsync(fd) != 0) err = errno;
    if (err) {
        ::close(fd);
        fd = -1;
        return -err;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (slot = 0; slot < kTemporarySlots; ++slot) {
        if (::linkat(AT_FDCWD, self.c_str(), folder, TemporaryFileName(name, slot).c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 1;
        if (errno != EEXIST) break;
        existed = true;
    }
    ::close(fd);
    fd = -1;
    slot = 0;
    return 0;
}

// Writes the bytes through a slot's name: takes the slot, writes and flushes the file. Returns 0
// with fd, slot and existed set, or the error.
int WriteNamed(int folder, const std::string& name, bool exists, const struct stat& st, const void* data,
               size_t count, int& fd, int& slot, bool& existed)
{
    fd = -EWOULDBLOCK;
    struct stat slotStat{};
    for (slot = 0; slot < kTemporarySlots; ++slot) {
        fd = TakeSlot(folder, TemporaryFileName(name, slot), false, slotStat, existed);
        if (fd >= 0) break;
        // A slot that is in use, or that something other than a plain file has taken, is skipped;
        // any other error (the folder cannot be written, say) ends the save.
        if (fd != -EWOULDBLOCK && fd != -ELOOP && fd != -EINVAL && fd != -ENXIO && fd != -EISDIR) break;
    }
    if (fd < 0 && slot == kTemporarySlots) {
        slot = 0;
        fd = TakeSlot(folder, TemporaryFileName(name, slot), true, slotStat, existed);
    }
    if (fd < 0) return -fd;
    // A slot left by a killed writer still holds its bytes.
    int err = slotStat.st_size == 0 || ::ftruncate(fd, 0) == 0 ? 0 : errno;
    // The replacement keeps the permissions of the file it replaces (best effort).
    if (!err && exists && (slotStat.st_mode & 07777) != (st.st_mode & 07777)) (void)::fchmod(fd, st.st_mode & 07777);
    if (!err) err = WriteAll(fd, data, count);
    if (!err && ::fsync(fd) != 0) err = errno;
    return err;
}

// Replaces name in folder with a file written and flushed whole, then renamed over it. exists and
// st tell what name is now (a regular file when it exists).
int ReplaceIn(int folder, const std::string& folderPath, const std::string& name, bool exists,
              const struct stat& st, const void* data, size_t count, std::string* folderToFlush)
{
    int fd = -1, slot = 0;
    bool existed = false;
    int err = 0;
    const int unnamed = WriteUnnamed(folder, name, exists, st, data, count, fd, slot, existed);
    if (unnamed < 0) return -unnamed; // nothing was named: nothing to undo
    if (unnamed == 0) {
        err = WriteNamed(folder, name, exists, st, data, count, fd, slot, existed);
        if (fd < 0) return err;
    }
    const std::string temp = TemporaryFileName(name, slot);
    if (!err && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) err = errno;
    if (err) {
        ::unlinkat(folder, temp.c_str(), 0);
    } else if (exists) {
        // A replaced name needs no folder flush: until the rename reaches the disk a power loss
        // brings back the whole file it replaced, never a torn one, and the next flush of the
        // file system (the next save's, at the latest) takes the rename with it.
        if (folderToFlush) folderToFlush->clear();
    } else if (folderToFlush) {
        *folderToFlush = folderPath;
    } else {
        err = FlushFolderFd(folder);
    }
    const int closeErr = CloseChecked(fd);
    if (!err) err = closeErr;
    if (LooksForLeftovers(folder, name, slot, existed)) CollectStaleSlots(folder, name, slot);
    return err;
}

// Opens and locks the target's spare for an overwrite in place: a plain file of this one name that
// no other writer holds, made empty when there is none. Returns the descriptor, or -1 where the
// spare cannot serve (a link, folder or other file under its name, another name on its file, a
// writer at work on it): the caller then writes a new file.
int TakeSpare(int folder, const std::string& spare, struct stat& st)
{
    const int fd = ::openat(folder, spare.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !IsStillOurs(folder, spare, fd, st) || !IsPlainSingleFile(st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Replaces name in folder through its spare: the bytes are written over the spare's file in place
// and flushed, and the spare and the target then trade names, so the replaced content becomes the
// spare of the next save. No file is made or freed, which on most file systems costs more than
// the write itself. Returns 0 or the error, or -1 when the spare cannot serve (nothing changed).
int ReplaceThroughSpare(int folder, const std::string& folderPath, const std::string& name, bool exists,
                        const struct stat& st, const void* data, size_t count, std::string* folderToFlush)
{
    const std::string spare = SpareFileName(name);
    struct stat spareStat{};
    const int fd = TakeSpare(folder, spare, spareStat);
    if (fd < 0) return -1;
    // The spare's file was the target until the last save traded their names. Before it is written
    // over, that trade must be on the disk, or a power loss could bring the old names back with the
    // target's file torn -- an empty spare too, which was an empty target. Flushing the folder
    // costs nothing when it has reached the disk already.
    if (FlushFolderFd(folder) != 0) {
        ::close(fd);
        return -1;
    }
    // The replacement keeps the permissions of the file it replaces (best effort).
    if (exists && (spareStat.st_mode & 07777) != (st.st_mode & 07777)) (void)::fchmod(fd, st.st_mode & 07777);
    int err = WriteAll(fd, data, count);
    if (!err && static_cast<uint64_t>(spareStat.st_size) > count && ::ftruncate(fd, static_cast<off_t>(count)) != 0)
        err = errno;
    if (!err && ::fsync(fd) != 0) err = errno;
    // A torn spare is only a spare: the next save writes it whole again.
    bool newName = !exists;
    if (!err) {
        // A target with other names keeps its file for them, and a file system that cannot trade
        // names renames the spare over the target instead. A target seen with no name at all was
        // being replaced by another writer as it was looked at: whatever took its name is traded.
        bool traded = false;
        if (exists && st.st_nlink <= 1) {
            traded = ::renameat2(folder, spare.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0;
            if (!traded && errno == ENOENT) newName = true; // the target went meanwhile
        }
        if (!traded && ::renameat(folder, spare.c_str(), folder, name.c_str()) != 0) err = errno;
    }
    if (!err && newName) {
        if (folderToFlush) *folderToFlush = folderPath;
        else err = FlushFolderFd(folder);
    } else if (!err && folderToFlush) {
        folderToFlush->clear();
    }
    const int closeErr = CloseChecked(fd);
    return err ? err : closeErr;
}

// What the plain name in folder is now: 0 with exists and st set when it may be replaced (a regular
// file, or nothing), else the refusal.
int LookAtTarget(int folder, const std::string& name, struct stat& st, bool& exists)
{
    if (name.empty() || name == "." || name == "..") return EISDIR;
    if (name.find('/') != std::string::npos) return EINVAL;
    exists = true;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return errno;
        exists = false;
    }
    if (exists && S_ISLNK(st.st_mode)) return ELOOP;
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    if (exists && !S_ISREG(st.st_mode)) return EINVAL;
    return 0;
}

bool IsParentPart(const std::string& path, size_t begin, size_t end)
{
    return end - begin == 2 && path.compare(begin, 2, "..") == 0;
}

// Opens relative below the folder descriptor base part by part, none of them followed if a link.
int WalkBelow(int base, const std::string& relative)
{
    int fd = ::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t begin = 0; fd >= 0 && begin <= relative.size();) {
        size_t end = relative.find('/', begin);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(begin, end - begin);
        begin = end + 1;
        if (part.empty() || part == ".") continue;
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        if (next < 0) return -err;
        fd = next;
    }
    return fd < 0 ? -errno : fd;
}

// openat2 resolving without links; ENOSYS where the kernel (or a filter in front of it) lacks it.
int OpenWithoutLinks(int dir, const std::string& path, uint64_t resolve)
{
    struct open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | resolve;
    const long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    return errno == EPERM ? -ENOSYS : -errno;
}

} // namespace

std::string TemporaryFileName(const std::string& name, int slot)
{
    return "." + KeptPart(name) + ".tmp." + std::to_string(slot);
}

int ReplaceFileContents(const std::string& path, const void* data, size_t count, std::string* folderToFlush)
{
    if (path.empty()) return ENOENT;
    std::string target = path;
    struct stat st{};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }

    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    if (exists && !S_ISREG(st.st_mode)) return EINVAL;

    const size_t slash = target.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return EISDIR;

    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno;
    const int err = ReplaceIn(folder, folderPath, name, exists, st, data, count, folderToFlush);
    ::close(folder);
    return err;
}

int ReplaceFileContentsAt(int folder, const std::string& folderPath, const std::string& name, const void* data,
                          size_t count, std::string* folderToFlush)
{
    struct stat st{};
    bool exists = false;
    if (const int err = LookAtTarget(folder, name, st, exists)) return err;
    return ReplaceIn(folder, folderPath, name, exists, st, data, count, folderToFlush);
}

std::string SpareFileName(const std::string& name) { return "." + KeptPart(name) + ".spare"; }

int ReplaceKeepingSpareAt(int folder, const std::string& folderPath, const std::string& name, const void* data,
                          size_t count, std::string* folderToFlush)
{
    struct stat st{};
    bool exists = false;
    if (const int err = LookAtTarget(folder, name, st, exists)) return err;
    const int err = ReplaceThroughSpare(folder, folderPath, name, exists, st, data, count, folderToFlush);
    if (err >= 0) return err;
    return ReplaceIn(folder, folderPath, name, exists, st, data, count, folderToFlush);
}

int OpenFolderBelow(const std::string& base, const std::string& relative, bool walkPartByPart)
{
    for (size_t begin = 0; begin <= relative.size();) {
        size_t end = relative.find('/', begin);
        if (end == std::string::npos) end = relative.size();
        if (IsParentPart(relative, begin, end)) return -EXDEV;
        begin = end + 1;
    }
    const std::string basePath = base.empty() ? "." : base;
    if (relative.empty()) {
        const int fd = ::open(basePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    if (!walkPartByPart) {
        // The whole path at once, when nothing on the base is a link either: one look-up.
        const int fd = OpenWithoutLinks(AT_FDCWD, basePath + "/" + relative, 0);
        if (fd >= 0 || (fd != -ELOOP && fd != -ENOSYS)) return fd;
        walkPartByPart = fd == -ENOSYS;
    }
    const int baseFd = ::open(basePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return -errno;
    int fd = walkPartByPart ? -ENOSYS : OpenWithoutLinks(baseFd, relative, RESOLVE_BENEATH);
    if (fd == -ENOSYS) fd = WalkBelow(baseFd, relative);
    ::close(baseFd);
    return fd;
}

void CloseFolder(int folder)
{
    if (folder >= 0) ::close(folder);
}

namespace {

// The opened file when it is a regular one, its size into size; otherwise it is closed.
int KeptIfRegular(int fd, uint64_t& size)
{
    struct stat st{};
    const int err = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    if (err) {
        ::close(fd);
        return -err;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

} // namespace

int OpenFileAt(int folder, const std::string& name, uint64_t& size)
{
    // Not blocking: a pipe under the name must be refused, not waited on.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? -errno : KeptIfRegular(fd, size);
}

int OpenRegularFile(const std::string& path, uint64_t& size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return fd < 0 ? -errno : KeptIfRegular(fd, size);
}

int OpenRegularFileWithoutLinks(const std::string& path, uint64_t& size)
{
    struct open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0) return errno == EPERM ? -ENOSYS : -errno;
    return KeptIfRegular(static_cast<int>(fd), size);
}

int OpenForReading(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

int OpenForReadingWithoutLinks(const std::string& path)
{
    struct open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0) return errno == EPERM ? -ENOSYS : -errno;
    return static_cast<int>(fd);
}

long long ReadOnceAt(int fd, void* target, size_t count, uint64_t offset)
{
    for (;;) {
        const ssize_t got = ::pread(fd, target, count, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<long long>(got);
        if (errno != EINTR) return -static_cast<long long>(errno);
    }
}

int ReadExactlyAt(int fd, void* target, size_t count, uint64_t offset)
{
    return TransferAll(static_cast<char*>(target), count, [fd, &offset](char* p, size_t n) {
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got > 0) offset += static_cast<uint64_t>(got);
        return got;
    });
}

int ReadExactly(int fd, void* target, size_t count)
{
    return TransferAll(static_cast<char*>(target), count, [fd](char* p, size_t n) { return ::read(fd, p, n); });
}

void CloseFile(int fd)
{
    if (fd >= 0) ::close(fd);
}

bool ExistsAt(int folder, const std::string& name)
{
    struct stat st{};
    return ::fstatat(folder, name.c_str(), &st, 0) == 0;
}

int WriteFileInPlace(const std::string& path, const void* data, size_t count)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = WriteAll(fd, data, count);
    const int closeErr = CloseChecked(fd);
    return err ? err : closeErr;
}

int FlushFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    const int closeErr = CloseChecked(fd);
    return err ? err : closeErr;
}

int FlushFolder(const std::string& folderPath)
{
    const int folder = ::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno;
    const int err = FlushFolderFd(folder);
    ::close(folder);
    return err;
}

AppendFile::~AppendFile() { Close(); }

int AppendFile::Open(const std::string& path)
{
    Close();
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    return m_fd < 0 ? errno : 0;
}

int AppendFile::Append(const void* data, size_t count)
{
    return m_fd < 0 ? EBADF : WriteAll(m_fd, data, count);
}

void AppendFile::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

} // namespace Platform
} // namespace Kelvane
