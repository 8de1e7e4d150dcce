#include "utils/kvfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/kvscriptnotify.h"
#include "platform/kvfileio.h"
#include "platform/kvfolders.h"
#include "utils/kvapplication.h"
#include "utils/kvbytestream.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

namespace fs = std::filesystem;

namespace Kelvane {

namespace {

// The largest read that an engine byte array can hold.
constexpr uint64_t MAX_READ = static_cast<uint64_t>(INT_MAX);

std::mutex& FoldersMutex()
{
    static std::mutex s_mutex;
    return s_mutex;
}

// Whether the resolved path (links followed, "." and ".." applied; parts that do not exist yet
// taken as written) is base or lies below it. base must exist and is resolved itself.
bool ResolvesBeneath(const fs::path& base, const std::string& path)
{
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path.empty() ? "." : path, ec), ec);
    if (ec) return false;
    auto r = resolved.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++r)
        if (r == resolved.end() || *b != *r) return false;
    return true;
}

bool ResolvesBeneath(const std::string& root, const std::string& path)
{
    std::error_code ec;
    const fs::path base = fs::canonical(root.empty() ? "." : root, ec);
    return !ec && ResolvesBeneath(base, path);
}

// The base folder that a path written below it must not leave: the per-user data folder or the
// data folder, once computed. Empty for any other path. The test is on the text, so that a ".."
// part climbing out is caught by the resolution that follows.
IString ConfiningRoot(const IString& fixed)
{
    IString roots[2];
    {
        std::lock_guard<std::mutex> lock(FoldersMutex());
        roots[0] = g_application.persistentDataPath;
        roots[1] = g_application.dataPath;
    }
    const std::string& p = fixed.Str();
    for (const IString& root : roots) {
        const std::string r = Path::FixFileSystemPath(root).Str();
        if (r.empty() || p.compare(0, r.size(), r) != 0) continue;
        if (p.size() == r.size() || p[r.size()] == '/') return IString(r);
    }
    return IString();
}

// The end of the part of path that starts after the '/' at at.
size_t PartEnd(const std::string& path, size_t at)
{
    const size_t end = path.find('/', at + 1);
    return end == std::string::npos ? path.size() : end;
}

// Whether a part of path below the folder root is "..". path[root.size()] is the '/' after the
// folder (ConfiningRoot checked it). A ".." anywhere counts, even below a part that does not
// exist: it would climb back through the folder.
bool HasParentPartBelow(const std::string& root, const std::string& path)
{
    for (size_t at = root.size(), end; at < path.size(); at = end) {
        end = PartEnd(path, at);
        if (end - at - 1 == 2 && path.compare(at + 1, 2, "..") == 0) return true;
    }
    return false;
}

// The common case of the test below, settled without resolving anything: when no part below the
// folder is ".." and none that exists is a link, the path lies below whatever the folder itself
// resolves to. False leaves anything else (a link, "..", a part that cannot be examined) to the
// full resolution.
bool PlainlyBelow(const std::string& root, const std::string& path)
{
    if (HasParentPartBelow(root, path)) return false;
    for (size_t at = root.size(), end; at < path.size(); at = end) {
        end = PartEnd(path, at);
        const size_t length = end - at - 1;
        if (length > 0 && !(length == 1 && path[at + 1] == '.')) {
            std::error_code ec;
            const fs::file_status st = fs::symlink_status(path.substr(0, end), ec);
            // Nothing below a missing part exists, so nothing there can lead anywhere.
            if (st.type() == fs::file_type::not_found) return true;
            if (ec || fs::is_symlink(st)) return false;
        }
    }
    return true;
}

// A path inside one of the data folders may be used only when no link or ".." part on it leads
// out of that folder: a world, a mod or a downloaded folder could carry such a link. The folder
// itself is what it is; while it does not exist, nothing below it can lead anywhere.
bool StaysInItsDataFolder(const IString& fixed)
{
    const IString root = ConfiningRoot(fixed);
    if (root.Empty() || root == fixed) return true;
    if (PlainlyBelow(root.Str(), fixed.Str())) return true;
    std::error_code ec;
    const fs::path base = fs::canonical(root.Str(), ec);
    return ec ? !fs::exists(root.Str(), ec) : ResolvesBeneath(base, fixed.Str());
}

// The regular file opened for reading, its size into size, where a path inside a data folder
// stays in it (StaysInItsDataFolder); a negative number otherwise. Data files are read by the
// thousand while loading: where no part of the path is a link and none below the folder is "..",
// one look-up settles it, instead of examining each part and then the file again.
// plain(): the file opened, links followed; withoutLinks(): the same where no part is a link.
template <class Plain, class WithoutLinks>
int OpenConfined(const IString& fixed, Plain plain, WithoutLinks withoutLinks)
{
    const IString root = ConfiningRoot(fixed);
    if (root.Empty() || root == fixed) return plain();
    if (!HasParentPartBelow(root.Str(), fixed.Str())) {
        const int fd = withoutLinks();
        if (fd != -ELOOP && fd != -ENOSYS) return fd;
    }
    return StaysInItsDataFolder(fixed) ? plain() : -1;
}

int OpenInItsDataFolder(const IString& fixed, uint64_t& size)
{
    return OpenConfined(
        fixed, [&] { return Platform::OpenRegularFile(fixed.Str(), size); },
        [&] { return Platform::OpenRegularFileWithoutLinks(fixed.Str(), size); });
}

// Reads the whole file, or count bytes at offset, into the buffer that prepare(n) makes ready.
// Fails for anything that is not a regular file (a fifo would block, a device has no size), for
// a range outside the file, for more than an engine array can hold and for a short read.
template <class Prepare>
bool ReadRange(const IString& fixed, bool partial, uint64_t offset, uint64_t count, Prepare prepare,
               uint64_t maxBytes = 0, bool* tooLarge = nullptr)
{
    uint64_t size = 0;
    const int fd = OpenInItsDataFolder(fixed, size);
    if (fd < 0) return false;
    // A bounded read looks at the opened file's own size: a file that grows after a look at its
    // path is bounded all the same, since no more than this size is read.
    if (tooLarge && size > maxBytes) {
        Platform::CloseFile(fd);
        if (tooLarge) *tooLarge = true;
        return false;
    }
    // One read straight into the target, at the size the open file has.
    struct Closer {
        int fd;
        ~Closer() { Platform::CloseFile(fd); }
    } closer{fd};
    uint64_t start = 0;
    uint64_t n = size;
    if (partial) {
        if (offset > size || count > size - offset) return false;
        start = offset;
        n = count;
    }
    if (n > MAX_READ) return false;
    char* target = prepare(static_cast<size_t>(n));
    return n == 0 || Platform::ReadExactlyAt(fd, target, static_cast<size_t>(n), start) == 0;
}

// The innermost batch of saves on this thread, if any.
thread_local FileSaveBatch* t_saveBatch = nullptr;

// Makes exactly one folder; false when it exists already or cannot be made.
bool MakeOneFolder(const IString& fixed)
{
    std::error_code ec;
    return !fixed.Empty() && fs::create_directory(fixed.Str(), ec) && !ec;
}

bool StartsWithDot(const std::string& name) { return !name.empty() && name[0] == '.'; }

IString Prefixed(const IString& folder, const std::string& name)
{
    return folder.Empty() ? IString(name) : IString(folder.Str() + "/" + name);
}

// The iterator refuses what cannot be listed; a missing or unreadable folder lists nothing. With
// a base (a resolved folder), an entry that is a link leading out of it is left out.
template <class Visit>
void ForEachEntry(const IString& folder, const fs::path* base, Visit visit)
{
    std::error_code ec;
    fs::directory_iterator it(folder.Empty() ? fs::path(".") : fs::path(folder.Str()), ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code typeEc;
        if (base && it->is_symlink(typeEc) && !ResolvesBeneath(*base, it->path().string())) continue;
        const bool isFolder = it->is_directory(typeEc);
        visit(it->path().filename().string(), isFolder && !typeEc);
    }
}

void CollectFiles(const IString& folder, const fs::path* base, const std::string& filter, bool withoutExtension,
                  bool withFolderPath, bool recursive, std::vector<std::string>& ancestors, ArrayList<IString>& out)
{
    ForEachEntry(folder, base, [&](const std::string& name, bool isFolder) {
        if (isFolder) {
            if (!recursive || StartsWithDot(name)) return;
            const IString sub = Prefixed(folder, name);
            // A link back to a folder being listed would recurse forever: skip it.
            std::error_code ec;
            const std::string canonical = fs::canonical(sub.Str(), ec).string();
            if (ec) return;
            for (const std::string& a : ancestors)
                if (a == canonical) return;
            ancestors.push_back(canonical);
            ArrayList<IString> inner;
            CollectFiles(sub, base, filter, withoutExtension, withFolderPath, recursive, ancestors, inner);
            ancestors.pop_back();
            for (const IString& entry : inner.Vector())
                out.Add(withFolderPath ? entry : IString(name + "/" + entry.Str()));
            return;
        }
        const size_t dot = name.rfind('.');
        if (!filter.empty() && (dot == std::string::npos || name.compare(dot + 1, std::string::npos, filter) != 0))
            return;
        std::string text = withoutExtension && dot != std::string::npos ? name.substr(0, dot) : name;
        out.Add(withFolderPath ? Prefixed(folder, text) : IString(text));
    });
}

} // namespace

bool File::Open(const IString& path, Bytes& out, bool partial, unsigned offset, unsigned count)
{
    const IString fixed = Path::FixFileSystemPath(path);
    out.FreeMemory();
    const bool ok = ReadRange(fixed, partial, offset, count, [&out](size_t n) {
        out.Resize(static_cast<int>(n));
        return out.Data();
    });
    if (!ok) {
        out.FreeMemory();
        Log::Error("Cannot open file path: %s", fixed.c_str());
    }
    return ok;
}

bool File::Open(const IString& path, IString& out)
{
    std::string text;
    if (!ReadQuietly(path, text)) {
        out = IString();
        Log::Error("Cannot open file path: %s", Path::FixFileSystemPath(path).c_str());
        return false;
    }
    out = IString(std::move(text));
    return true;
}

bool File::ReadQuietly(const IString& path, std::string& out)
{
    out.clear();
    const bool ok = ReadRange(Path::FixFileSystemPath(path), false, 0, 0, [&out](size_t n) {
        out.resize(n);
        return &out[0];
    });
    if (!ok) out.clear();
    return ok;
}

bool File::ReadQuietlyInto(const IString& path, std::string& buffer, size_t& size)
{
    size = 0;
    const bool ok = ReadRange(Path::FixFileSystemPath(path), false, 0, 0, [&buffer, &size](size_t n) {
        if (buffer.size() < n) buffer.resize(n);
        size = n;
        return &buffer[0];
    });
    if (!ok) size = 0;
    return ok;
}

bool File::ReadQuietlyIntoSized(const IString& path, size_t expected, std::string& buffer, size_t& size)
{
    size = 0;
    if (expected == 0 || expected >= MAX_READ) return false;
    const IString fixed = Path::FixFileSystemPath(path);
    const int fd = OpenConfined(
        fixed, [&] { return Platform::OpenForReading(fixed.Str()); },
        [&] { return Platform::OpenForReadingWithoutLinks(fixed.Str()); });
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { Platform::CloseFile(fd); }
    } closer{fd};
    // One read of one byte more than expected: a file of that size gives exactly expected bytes
    // (a regular file reads short only at its end), a longer one more. Anything else -- a read cut
    // short, a folder, a pipe -- is left to the caller's full read.
    if (buffer.size() < expected + 1) buffer.resize(expected + 1);
    if (Platform::ReadOnceAt(fd, &buffer[0], expected + 1, 0) != static_cast<long long>(expected)) return false;
    size = expected;
    return true;
}

bool File::Open(const IString& path, ByteStream& out, bool partial, unsigned offset, unsigned count)
{
    const IString fixed = Path::FixFileSystemPath(path);
    out.FreeMemory();
    const bool ok = ReadRange(fixed, partial, offset, count, [&out](size_t n) {
        out.Resize(static_cast<unsigned>(n));
        return reinterpret_cast<char*>(out.Data());
    });
    if (!ok) {
        out.FreeMemory();
        Log::Error("Cannot open file path: %s", fixed.c_str());
    }
    return ok;
}

bool File::OpenAtMost(const IString& path, ByteStream& out, uint64_t maxBytes, bool& tooLarge)
{
    tooLarge = false;
    const IString fixed = Path::FixFileSystemPath(path);
    out.FreeMemory();
    const bool ok = ReadRange(
        fixed, false, 0, 0,
        [&out](size_t n) {
            out.Resize(static_cast<unsigned>(n));
            return reinterpret_cast<char*>(out.Data());
        },
        maxBytes, &tooLarge);
    if (!ok) {
        out.FreeMemory();
        if (!tooLarge) Log::Error("Cannot open file path: %s", fixed.c_str());
    }
    return ok;
}

bool File::ReadInPieces(const IString& path, size_t pieceSize,
                        const std::function<void(const char* data, size_t size)>& consume)
{
    const IString fixed = Path::FixFileSystemPath(path);
    uint64_t size = 0;
    const int fd = pieceSize > 0 ? OpenInItsDataFolder(fixed, size) : -1;
    FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (f == nullptr && fd >= 0) Platform::CloseFile(fd);
    bool ok = false;
    if (f != nullptr) {
        struct Closer {
            FILE* f;
            ~Closer() { std::fclose(f); }
        } closer{f};
        std::vector<char> piece(pieceSize);
        for (;;) {
            const size_t n = std::fread(piece.data(), 1, pieceSize, f);
            if (n > 0) consume(piece.data(), n);
            if (n < pieceSize) break;
        }
        ok = std::ferror(f) == 0;
    }
    if (!ok) Log::Error("Cannot open file path: %s", fixed.c_str());
    return ok;
}

Bytes File::ReadAsBytes(const IString& path, bool partial, unsigned offset, unsigned count)
{
    Bytes bytes;
    if (!Open(path, bytes, partial, offset, count)) ReportAndThrow("Cannot read bytes form file: %s", path.c_str());
    return bytes;
}

IString File::ReadAsString(const IString& path)
{
    IString text;
    if (!Open(path, text)) ReportAndThrow("Cannot read string form file: %s", path.c_str());
    return text;
}

bool File::SaveRaw(const IString& path, const void* data, size_t count)
{
    const IString fixed = Path::FixFileSystemPath(path);
    std::string folder;
    if (!StaysInItsDataFolder(fixed) ||
        Platform::ReplaceFileContents(fixed.Str(), data, count, t_saveBatch ? &folder : nullptr) != 0) {
        Log::Error("Cannot save file path: %s", fixed.c_str());
        return false;
    }
    if (t_saveBatch && !folder.empty()) t_saveBatch->Add(folder);
    return true;
}

namespace {

// A name the folder's functions take directly: one plain part, as the path functions would see it.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

} // namespace

OpenedFolder::~OpenedFolder() { Platform::CloseFolder(m_fd); }

void OpenedFolder::Open(const IString& path)
{
    Platform::CloseFolder(m_fd);
    m_fd = -1;
    m_missing = false;
    m_path = Path::FixFileSystemPath(path);
    // Below a data folder no part may be a link or "..": that is the plain case, whose folder
    // is plainly inside (what the path functions find by examining each part). Anything else is
    // left to them.
    const IString root = ConfiningRoot(m_path);
    const std::string& p = m_path.Str();
    const bool below = !root.Empty() && root != m_path;
    const int fd = Platform::OpenFolderBelow(below ? root.Str() : p, below ? p.substr(root.Str().size() + 1) : "");
    if (fd >= 0) m_fd = fd;
    m_missing = fd == -ENOENT;
}

bool OpenedFolder::Exists() const { return m_fd >= 0 || (!m_missing && File::IsPathExist(m_path)); }

IString OpenedFolder::PathOf(const std::string& name) const
{
    if (m_path.Empty()) return IString(name);
    return IString(m_path.Str() == "/" ? "/" + name : m_path.Str() + "/" + name);
}

bool OpenedFolder::Has(const std::string& name) const
{
    if (IsPlainName(name)) {
        if (m_fd >= 0) return Platform::ExistsAt(m_fd, name);
        if (m_missing) return false;
    }
    return File::IsPathExist(PathOf(name));
}

OpenedFolder::ReadResult OpenedFolder::Read(const std::string& name, ByteStream& out) const
{
    return Read(name, out, MAX_READ);
}

OpenedFolder::ReadResult OpenedFolder::Read(const std::string& name, ByteStream& out, uint64_t maxBytes) const
{
    out.Clear();
    if (IsPlainName(name)) {
        if (m_missing) return ReadResult::MISSING;
        uint64_t size = 0;
        const int fd = m_fd >= 0 ? Platform::OpenFileAt(m_fd, name, size) : -EBADF;
        if (fd == -ENOENT) return ReadResult::MISSING;
        if (fd >= 0 && size > maxBytes && maxBytes < MAX_READ) {
            // The opened file's size, not a look at its path before: nothing of it is read.
            Platform::CloseFile(fd);
            return ReadResult::TOO_LARGE;
        }
        if (fd >= 0) {
            int err = EFBIG;
            if (size <= MAX_READ) {
                out.Resize(static_cast<unsigned>(size));
                err = Platform::ReadExactly(fd, out.Data(), static_cast<size_t>(size));
            }
            Platform::CloseFile(fd);
            if (err == 0) return ReadResult::READ;
            out.Clear();
        }
    }
    // A link, something other than a regular file, a failed read: as the path functions settle it.
    const IString path = PathOf(name);
    if (!File::IsPathExist(path)) return ReadResult::MISSING;
    bool tooLarge = false;
    if (File::OpenAtMost(path, out, maxBytes, tooLarge)) return ReadResult::READ;
    return tooLarge ? ReadResult::TOO_LARGE : ReadResult::FAILED;
}

bool OpenedFolder::Holds(const std::string& name, const void* data, size_t count) const
{
    if (IsPlainName(name)) {
        if (m_missing) return false;
        uint64_t size = 0;
        const int fd = m_fd >= 0 ? Platform::OpenFileAt(m_fd, name, size) : -EBADF;
        if (fd == -ENOENT) return false;
        if (fd >= 0) {
            bool same = false;
            if (size == count) {
                std::unique_ptr<uint8_t[]> held(new uint8_t[count ? count : 1]);
                same = Platform::ReadExactly(fd, held.get(), count) == 0 &&
                       (count == 0 || std::memcmp(held.get(), data, count) == 0);
            }
            Platform::CloseFile(fd);
            return same;
        }
    }
    const IString path = PathOf(name);
    std::error_code ec;
    if (fs::file_size(path.Str(), ec) != count || ec) return false;
    Bytes held;
    return File::Open(path, held) && static_cast<size_t>(held.Count()) == count &&
           (count == 0 || std::memcmp(held.Data(), data, count) == 0);
}

bool OpenedFolder::Save(const std::string& name, const void* data, size_t count) const
{
    return SaveInFolder(name, data, count, false);
}

bool OpenedFolder::SaveKeepingSpare(const std::string& name, const void* data, size_t count) const
{
    return SaveInFolder(name, data, count, true);
}

bool OpenedFolder::SaveInFolder(const std::string& name, const void* data, size_t count, bool keepSpare) const
{
    if (IsPlainName(name) && m_fd >= 0) {
        std::string folder;
        const std::string folderPath = m_path.Empty() ? "." : m_path.Str();
        std::string* flush = t_saveBatch ? &folder : nullptr;
        const int err = keepSpare ? Platform::ReplaceKeepingSpareAt(m_fd, folderPath, name, data, count, flush)
                                  : Platform::ReplaceFileContentsAt(m_fd, folderPath, name, data, count, flush);
        // A link at the name: where it leads is for the path functions to settle.
        if (err != ELOOP) {
            if (err != 0) {
                Log::Error("Cannot save file path: %s", PathOf(name).c_str());
                return false;
            }
            if (t_saveBatch && !folder.empty()) t_saveBatch->Add(folder);
            return true;
        }
    }
    return File::SaveRaw(PathOf(name), data, count);
}

FileSaveBatch::FileSaveBatch() : m_outer(t_saveBatch) { t_saveBatch = this; }

FileSaveBatch::~FileSaveBatch() { Finish(); }

void FileSaveBatch::Add(const std::string& folder)
{
    for (const std::string& f : m_folders)
        if (f == folder) return;
    m_folders.push_back(folder);
}

bool FileSaveBatch::Finish()
{
    if (m_finished) return true;
    m_finished = true;
    // Taken out of the thread's chain wherever it stands in it: an inner batch still running
    // hands the thread back to this one's outer batch when it ends.
    if (t_saveBatch == this) {
        t_saveBatch = m_outer;
    } else {
        for (FileSaveBatch* b = t_saveBatch; b; b = b->m_outer) {
            if (b->m_outer == this) {
                b->m_outer = m_outer;
                break;
            }
        }
    }
    bool ok = true;
    for (const std::string& folder : m_folders) {
        if (Platform::FlushFolder(folder) != 0) {
            Log::Error("Cannot flush folder path: %s", folder.c_str());
            ok = false;
        }
    }
    m_folders.clear();
    return ok;
}

bool File::Save(const IString& path, const unsigned char* data, unsigned offset, unsigned count)
{
    if (count > 0 && !data) {
        Log::Error("Cannot save file path: %s", Path::FixFileSystemPath(path).c_str());
        return false;
    }
    return SaveRaw(path, count ? data + offset : nullptr, count);
}

bool File::Save(const IString& path, const Bytes& data, unsigned offset, unsigned count)
{
    // A range outside the array is the caller's mistake; it must not read past the bytes.
    if (static_cast<uint64_t>(offset) + count > static_cast<uint64_t>(data.Count())) {
        Log::Error("Cannot save file path: %s", Path::FixFileSystemPath(path).c_str());
        return false;
    }
    return SaveRaw(path, count ? data.Data() + offset : nullptr, count);
}

bool File::Save(const IString& path, const Bytes& data)
{
    return SaveRaw(path, data.Data(), static_cast<size_t>(data.Count()));
}

bool File::Save(const IString& path, const IString& text) { return SaveRaw(path, text.c_str(), text.Length()); }

bool File::Save(const IString& path, ByteStream& stream) { return SaveRaw(path, stream.Data(), stream.Count()); }

bool File::CloneFile(const IString& source, const IString& target)
{
    Bytes bytes;
    if (!Open(source, bytes)) return false;
    return Save(target, bytes);
}

bool File::IsPathExist(const IString& path)
{
    const IString fixed = Path::FixFileSystemPath(path);
    if (fixed.Empty()) return false;
    std::error_code ec;
    return fs::exists(fixed.Str(), ec);
}

void File::MakeFolder(const IString& path)
{
    const IString fixed = Path::FixFileSystemPath(path);
    if (!StaysInItsDataFolder(fixed) || !MakeOneFolder(fixed))
        ReportAndThrow("Cannot make folder path: %s", fixed.c_str());
}

void File::CheckAndMakeFolder(const IString& path)
{
    if (!IsPathExist(path)) MakeFolder(path);
}

namespace {

// A removal inside a data folder must not reach outside it through a linked folder on the way; a
// link that is itself removed is only a name inside the folder.
void CheckRemovalStaysInside(const char* operation, const IString& fixed)
{
    const std::string& p = fixed.Str();
    const size_t slash = p.find_last_of('/');
    const IString parent = slash == std::string::npos ? IString() : IString(slash == 0 ? "/" : p.substr(0, slash));
    if (!parent.Empty() && !ConfiningRoot(fixed).Empty() && !StaysInItsDataFolder(parent))
        throw fs::filesystem_error(operation, p, std::make_error_code(std::errc::operation_not_permitted));
}

} // namespace

bool File::RemoveFolder(const IString& path)
{
    if (path.Empty()) return false;
    const IString fixed = Path::FixFileSystemPath(path);
    if (fixed.Empty()) return false;
    CheckRemovalStaysInside("remove_all", fixed);
    return fs::remove_all(fixed.Str()) > 0;
}

bool File::RemoveFile(const IString& path)
{
    if (path.Empty()) return false;
    const IString fixed = Path::FixFileSystemPath(path);
    if (fixed.Empty()) return false;
    CheckRemovalStaysInside("remove", fixed);
    return fs::remove(fixed.Str());
}

namespace {

ArrayList<IString> ListSubFolders(const IString& path, const fs::path* base, bool withFolderPath)
{
    const IString fixed = Path::FixFileSystemPath(path);
    ArrayList<IString> out;
    if (base && !ResolvesBeneath(*base, fixed.Str())) return out;
    ForEachEntry(fixed, base, [&](const std::string& name, bool isFolder) {
        if (!isFolder || StartsWithDot(name)) return;
        out.Add(withFolderPath ? Prefixed(fixed, name) : IString(name));
    });
    return out;
}

ArrayList<IString> ListFiles(const IString& path, const fs::path* base, const IString& extension,
                             bool withoutExtension, bool withFolderPath, bool recursive)
{
    const IString fixed = Path::FixFileSystemPath(path);
    std::string filter = extension.Str();
    if (!filter.empty() && filter[0] == '.') filter.erase(0, 1);
    ArrayList<IString> out;
    if (base && !ResolvesBeneath(*base, fixed.Str())) return out;
    std::vector<std::string> ancestors;
    std::error_code ec;
    const std::string canonical = fs::canonical(fixed.Empty() ? fs::path(".") : fs::path(fixed.Str()), ec).string();
    if (!ec) ancestors.push_back(canonical);
    CollectFiles(fixed, base, filter, withoutExtension, withFolderPath, recursive, ancestors, out);
    return out;
}

} // namespace

ArrayList<IString> File::GetAllSubFolders(const IString& path, bool withFolderPath)
{
    return ListSubFolders(path, nullptr, withFolderPath);
}

ArrayList<IString> File::GetAllFiles(const IString& path, const IString& extension, bool withoutExtension,
                                     bool withFolderPath, bool recursive)
{
    return ListFiles(path, nullptr, extension, withoutExtension, withFolderPath, recursive);
}

ArrayList<IString> File::GetAllSubFoldersBeneath(const IString& root, const IString& path, bool withFolderPath)
{
    std::error_code ec;
    const fs::path base = fs::canonical(Path::FixFileSystemPath(root).Str(), ec);
    if (ec) return ArrayList<IString>();
    return ListSubFolders(path, &base, withFolderPath);
}

ArrayList<IString> File::GetAllFilesBeneath(const IString& root, const IString& path, const IString& extension,
                                            bool withoutExtension, bool withFolderPath, bool recursive)
{
    std::error_code ec;
    const fs::path base = fs::canonical(Path::FixFileSystemPath(root).Str(), ec);
    if (ec) return ArrayList<IString>();
    return ListFiles(path, &base, extension, withoutExtension, withFolderPath, recursive);
}

bool File::IsPathBeneath(const IString& root, const IString& path)
{
    const IString fixedRoot = Path::FixFileSystemPath(root);
    if (fixedRoot.Empty()) return false;
    return ResolvesBeneath(fixedRoot.Str(), Path::FixFileSystemPath(path).Str());
}

IString File::GetDataPath()
{
    std::lock_guard<std::mutex> lock(FoldersMutex());
    if (g_application.dataPath.Empty()) g_application.dataPath = "assets";
    return g_application.dataPath;
}

IString File::GetPersistentDataPath()
{
    // The failure is reported after the lock is released: a report can run a script's error
    // handler, which may log, and the log asks for this path.
    IString failure;
    {
        std::lock_guard<std::mutex> lock(FoldersMutex());
        if (!g_application.persistentDataPath.Empty()) return g_application.persistentDataPath;
        std::string base;
        int error = 0;
        if (!Platform::UserDocumentsBase(base, error)) {
            failure = IString("Cannot found MY DOCUMENT path, error: %d", error);
        } else {
            const IString path = Path::Join(IString(base), g_application.appName);
            if (!IsPathExist(path) && !MakeOneFolder(path)) {
                failure = IString("Cannot make folder path: %s", path.c_str());
            } else {
                // Kept only once the folder exists, so that a failed first call is tried again.
                g_application.persistentDataPath = path;
                return path;
            }
        }
    }
    ReportAndThrow(failure);
}

IString File::GetFolderPath(const IString& path)
{
    const size_t at = path.Str().find_last_of("/\\");
    if (at == std::string::npos) return IString();
    return IString(path.Str().substr(0, at + 1));
}

FileTimeType File::GetLastWriteTime(const IString& path)
{
    try {
        return FileTimeType(fs::last_write_time(fs::path(path.Str())));
    } catch (const std::exception& e) {
        ReportAndThrow("Cannot get last write time from: %s err: %s", path.c_str(), e.what());
    }
}

void File::SetLastWriteTime(const IString& path, const FileTimeType& time)
{
    (void)path;
    (void)time;
}

void File::OpenFolderWindow(const IString& path)
{
    const IString fixed = Path::FixFileSystemPath(path);
    if (!IsPathExist(fixed)) return;
    if (!Platform::OpenFolderWindow(fixed.Str())) Log::Warn("Cannot open folder window: %s", fixed.c_str());
}

} // namespace Kelvane
