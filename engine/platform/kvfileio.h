#pragma once
// File writes that either fully succeed or leave the old file as it was, and the append-only
// file that the log writes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Kelvane {
namespace Platform {

// Makes the file at path hold exactly the given bytes. The bytes are written to a temporary file
// in the same folder, flushed to disk and renamed over the target, and the folder is flushed
// after the rename, so a failure or a kill at any step leaves the old content intact. A symbolic
// link at path is followed. A target that exists and is not a regular file is refused (EISDIR for
// a folder, EINVAL for a device, pipe or socket): it cannot be replaced, and a pipe would block.
//
// The temporary files of a target are ".<name>.tmp.<slot>", each locked by its writer. Where the
// file system can make a file without a name, the bytes are written and flushed into one and only
// then named after a free slot, so a writer killed before that leaves nothing behind; elsewhere
// the slot's file is written by its name. A writer killed while its file has a slot's name leaves
// it behind unlocked; a later save of the same target reuses or removes it (the next one that
// meets a leftover or another writer), and never touches one that a live writer holds.
// Returns 0 on success, otherwise the system error number.
//
// The file is flushed before its rename, so a kill or a power loss leaves it old or new, never torn.
// A new name is also flushed into its folder, so that a power loss cannot take the file away; a
// name that replaces a file is not (a power loss can at worst bring back the replaced file, whole).
// With folderToFlush, a folder to flush is not flushed here: its path is stored there (empty when
// the name replaced a file) for the caller, who saves several files of a folder and then flushes
// it once (FlushFolder).
int ReplaceFileContents(const std::string& path, const void* data, size_t count,
                        std::string* folderToFlush = nullptr);

// ---- files of a folder opened once ---------------------------------------------------------------
// A folder opened once serves several files in it (a file, its backup, its replacement) without
// walking and checking its path again for each.

// Opens the folder relative below base for the functions below. base is taken as it is, links on
// it followed; no part of relative may be a symbolic link (ELOOP, or ENOTDIR) or ".." (EXDEV),
// so that the folder reached is really below base. An empty relative opens base. Returns the
// descriptor (closed with CloseFolder) or minus the system error number (ENOENT: a part does not
// exist). Where the kernel cannot resolve a path without links in one go, and with
// walkPartByPart, the parts are opened one by one.
int OpenFolderBelow(const std::string& base, const std::string& relative, bool walkPartByPart = false);
void CloseFolder(int folder);

// Opens the regular file name in folder for reading. A link at name is not followed (ELOOP); a
// folder, pipe or device gives EINVAL, and no such name ENOENT. Returns the descriptor (closed
// with CloseFile) or minus the error number; size receives the file's size.
int OpenFileAt(int folder, const std::string& name, uint64_t& size);
// Opens the regular file at path for reading, links followed. A folder, pipe or device gives
// EINVAL (a pipe is not waited on). Returns the descriptor (closed with CloseFile) or minus the
// error number; size receives the file's size.
int OpenRegularFile(const std::string& path, uint64_t& size);
// OpenRegularFile where no part of path is a symbolic link: ELOOP when one is, ENOSYS where the
// kernel cannot resolve a path without links in one go.
int OpenRegularFileWithoutLinks(const std::string& path, uint64_t& size);
// As OpenRegularFile and OpenRegularFileWithoutLinks, without looking at what was opened: no
// size, and a folder, pipe or device opens too (a pipe is not waited on). For a caller whose read
// tells the file of the size it expects from anything else (ReadOnceAt).
int OpenForReading(const std::string& path);
int OpenForReadingWithoutLinks(const std::string& path);
// One read of at most count bytes at offset (retried only when interrupted before it read
// anything): the number read, which a regular file gives short only at its end, or minus the
// error number (a folder or pipe cannot be read so).
long long ReadOnceAt(int fd, void* target, size_t count, uint64_t offset);
// Reads exactly count bytes at the descriptor's position: 0, EIO when the file ends first, or the
// error number.
int ReadExactly(int fd, void* target, size_t count);
// ReadExactly at the offset, the descriptor's position left as it was.
int ReadExactlyAt(int fd, void* target, size_t count, uint64_t offset);
void CloseFile(int fd);
// Whether folder holds something (anything, a link followed) under name.
bool ExistsAt(int folder, const std::string& name);

// ReplaceFileContents for the file name directly in folder, whose path folderPath is what
// folderToFlush receives. A link at name is refused with ELOOP: the caller decides whether its
// target may be written.
int ReplaceFileContentsAt(int folder, const std::string& folderPath, const std::string& name, const void* data,
                          size_t count, std::string* folderToFlush = nullptr);

// ReplaceFileContentsAt for a file saved often: the replaced content is kept under the target's
// spare name (SpareFileName), whose file the next save writes over in place, flushes, and trades
// names with the target. A save then makes and frees no file, which costs most of a small file's
// durable replacement. Kills and power losses leave the target old or new as above; the spare may
// be torn, and is only ever written. The spare stays beside the target, a hidden copy of its
// previous content. A reader that keeps the target open over two saves may see it change under
// it. Where the spare cannot serve (a link, a folder or another file under its name, another name
// on its file, another writer at work on it) the save goes through a new file as
// ReplaceFileContentsAt does. A target with other names has the spare renamed over it instead of
// trading names, so they keep its old file.
int ReplaceKeepingSpareAt(int folder, const std::string& folderPath, const std::string& name, const void* data,
                          size_t count, std::string* folderToFlush = nullptr);

// The name of a target's spare file (a name without folders).
std::string SpareFileName(const std::string& name);

// Flushes a folder's entries (the names made, renamed or removed in it) to disk. A file system
// that cannot flush folders at all is accepted as it is. Returns 0 or the system error number.
int FlushFolder(const std::string& folderPath);

// Makes the file at path (created with mode 0666 less the umask, a link at path refused with
// ELOOP) hold exactly the given bytes, written in place and not flushed: for files that count for
// nothing until a later step has flushed them (FlushFile) and made them count. Returns 0 or the
// system error number.
int WriteFileInPlace(const std::string& path, const void* data, size_t count);

// Flushes the file's bytes to disk (a link at path refused). Files written one after the other and
// then flushed in turn mostly reach the disk together. Returns 0 or the system error number.
int FlushFile(const std::string& path);

// The temporary file name that slot uses for a target named name (a name without folders).
std::string TemporaryFileName(const std::string& name, int slot);

// A file opened for appending whole records: every Append is one write at the end of the file,
// so records of several writers never mix and a killed writer leaves only whole records behind
// (or its last one cut short). Not copyable; closed by its destructor.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens (creating with mode 0644 less the umask) the file at path. A symbolic link at path is
    // not followed. Returns 0 or the system error number.
    int Open(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    // Appends the bytes in one write (retried only for what a short write left); 0 or an error.
    int Append(const void* data, size_t count);
    void Close();

private:
    int m_fd = -1;
};

} // namespace Platform
} // namespace Kelvane
