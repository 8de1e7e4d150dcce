#pragma once
// File: the engine's static gateway to the local file system. Paths are normalised first
// (backslashes become "/", a trailing "/" goes; a leading "/" of an absolute path stays).
// Expected failures (a file that cannot be read or written) are logged and return false;
// failures a caller cannot go on from throw Exception after reporting the text.
//
// A path that lies inside the data folder or the per-user data folder (once they are computed)
// stays inside it: when a symbolic link or a ".." part on it leads out of that folder, reading,
// saving or making a folder there fails as it would for a path that cannot be opened, and a
// removal throws std::filesystem::filesystem_error (a link itself may be removed).
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytes.h"
#include "utils/kvdatetime.h"

namespace Kelvane {

class ByteStream;

class File {
public:
    File& operator=(const File&) { return *this; }
    File& operator=(File&&) { return *this; }

    // Reads the whole file, or with partial the count bytes at offset, into out. A range that
    // does not lie inside the file, a file too large to hold, or a short read logs
    // "Cannot open file path: %s" and returns false with out empty.
    static bool Open(const IString& path, Bytes& out, bool partial = false, unsigned offset = 0, unsigned count = 0);
    static bool Open(const IString& path, IString& out);
    // As Open for a whole file, without the log line: for a caller that falls back to Open, and
    // its error, when this fails.
    static bool ReadQuietly(const IString& path, std::string& out);
    // As ReadQuietly, into the first size bytes of buffer, which only ever grows: a caller reading
    // many files in turn reuses one buffer, and pays neither an allocation nor the clearing of
    // fresh bytes for each. On failure size is 0 and the buffer's bytes are unspecified.
    static bool ReadQuietlyInto(const IString& path, std::string& buffer, size_t& size);
    // As ReadQuietlyInto for a file that should hold expected bytes (more than 0), as a store
    // object holds the size its index gives: the file is read in one read without a look at it
    // first, two system calls fewer. False, with size 0, for anything ReadQuietlyInto refuses, for
    // a file of any other size and for a read cut short; the caller then reads it as before.
    static bool ReadQuietlyIntoSized(const IString& path, size_t expected, std::string& buffer, size_t& size);
    // The stream holds the bytes read, with its read position at 0.
    static bool Open(const IString& path, ByteStream& out, bool partial = false, unsigned offset = 0,
                     unsigned count = 0);
    // As Open (whole), for a file of at most maxBytes: a larger one, by the size of the file as it
    // was opened, is not read and sets tooLarge (not logged).
    static bool OpenAtMost(const IString& path, ByteStream& out, uint64_t maxBytes, bool& tooLarge);

    // Reads the whole file in order, at most pieceSize bytes at a time, handing each piece to
    // consume: a large file is read without being held whole. A file Open would refuse, or a
    // failed read, logs "Cannot open file path: %s" and returns false (after the pieces read).
    static bool ReadInPieces(const IString& path, size_t pieceSize,
                             const std::function<void(const char* data, size_t size)>& consume);

    // As Open; a failure throws "Cannot read bytes form file: %s" / "Cannot read string form file: %s".
    static Bytes ReadAsBytes(const IString& path, bool partial = false, unsigned offset = 0, unsigned count = 0);
    static IString ReadAsString(const IString& path);

    // Makes the file hold exactly the given bytes. The bytes go to a temporary file in the same
    // folder, which is flushed and renamed over the target: a failure (a kill included) leaves
    // any old file as it was, and a failure logs "Cannot save file path: %s" and returns false.
    // A target that exists and is not a regular file (a folder, device or pipe) is refused. The
    // folder must exist.
    static bool Save(const IString& path, const unsigned char* data, unsigned offset, unsigned count);
    static bool Save(const IString& path, const Bytes& data, unsigned offset, unsigned count);
    static bool Save(const IString& path, const Bytes& data);
    static bool Save(const IString& path, const IString& text);
    // The stream's whole buffer, whatever its read position.
    static bool Save(const IString& path, ByteStream& stream);

    static bool CloneFile(const IString& source, const IString& target);

    static bool IsPathExist(const IString& path);
    // Makes exactly one folder; throws "Cannot make folder path: %s" when it exists already,
    // its parent is missing or access is denied.
    static void MakeFolder(const IString& path);
    static void CheckAndMakeFolder(const IString& path);
    // True when something was removed; false for an empty or missing path. Other failures throw
    // std::filesystem::filesystem_error.
    static bool RemoveFolder(const IString& path);
    static bool RemoveFile(const IString& path);

    // Folders directly inside path, in the system's order; names starting with "." are skipped.
    static ArrayList<IString> GetAllSubFolders(const IString& path, bool withFolderPath);
    // Files inside path whose extension equals extension (with or without its "."; empty for
    // all), depth-first when recursive.
    static ArrayList<IString> GetAllFiles(const IString& path, const IString& extension, bool withoutExtension,
                                          bool withFolderPath, bool recursive);
    // As GetAllSubFolders and GetAllFiles, for a folder whose contents must not lead out of root
    // (path itself or a folder below root): an entry that is a link resolving outside root is
    // left out and never entered. Nothing is listed when path itself leads out of root.
    static ArrayList<IString> GetAllSubFoldersBeneath(const IString& root, const IString& path, bool withFolderPath);
    static ArrayList<IString> GetAllFilesBeneath(const IString& root, const IString& path, const IString& extension,
                                                 bool withoutExtension, bool withFolderPath, bool recursive);
    // Whether path, with every link on it followed and its "." and ".." parts applied, is root
    // (resolved the same way) or lies below it. Parts of path that do not exist yet count as
    // written; false when root does not exist.
    static bool IsPathBeneath(const IString& root, const IString& path);

    // "assets", the read-only data folder relative to the working folder.
    static IString GetDataPath();
    // The per-user data folder (the user's data base folder joined with the application name),
    // made when missing. Throws "Cannot found MY DOCUMENT path, error: %d" when no base exists.
    static IString GetPersistentDataPath();
    // The path up to and including its last separator, as written; empty when it has none.
    static IString GetFolderPath(const IString& path);

    static FileTimeType GetLastWriteTime(const IString& path);
    // Has no effect.
    static void SetLastWriteTime(const IString& path, const FileTimeType& time);

    // Shows an existing folder in the desktop's file manager; a missing path does nothing.
    static void OpenFolderWindow(const IString& path);

private:
    friend class OpenedFolder;
    static bool SaveRaw(const IString& path, const void* data, size_t count);
};

// A folder opened once for several files directly in it (a file, its backup, its replacement):
// its path is walked and checked against the data folders once, not again for every file and
// step. Each function acts as File's function of the same kind on the path "<folder>/<name>" --
// same results, same refusals, same log lines -- for a plain name (no separators). Where a link
// lies on the folder's path below its data folder, or at a file, or a file is no regular file,
// the functions simply go through File's path functions, which settle where such links lead.
class OpenedFolder {
public:
    // Opens nothing: every name given is taken as a whole path, for File's path functions.
    OpenedFolder() = default;
    explicit OpenedFolder(const IString& path) { Open(path); }
    ~OpenedFolder();
    OpenedFolder(const OpenedFolder&) = delete;
    OpenedFolder& operator=(const OpenedFolder&) = delete;

    // (Re)opens the folder at path (normalised as File's paths are).
    void Open(const IString& path);
    // As File::IsPathExist for the folder.
    bool Exists() const;
    const IString& Path() const { return m_path; }
    IString PathOf(const std::string& name) const;

    // As File::IsPathExist(PathOf(name)).
    bool Has(const std::string& name) const;
    enum class ReadResult { READ, MISSING, FAILED, TOO_LARGE };
    // As File::Open(PathOf(name), out) (the read position at 0), except that a name that does
    // not exist gives MISSING, quietly; FAILED is logged as File::Open logs it.
    ReadResult Read(const std::string& name, ByteStream& out) const;
    // The same for a file of at most maxBytes: a larger one (by the size of the file opened)
    // gives TOO_LARGE, quietly, with nothing read.
    ReadResult Read(const std::string& name, ByteStream& out, uint64_t maxBytes) const;
    // Whether the file can be read and holds exactly these bytes. A file that differs in size is
    // not read.
    bool Holds(const std::string& name, const void* data, size_t count) const;
    // As File::Save(PathOf(name), ...), FileSaveBatch included.
    bool Save(const std::string& name, const void* data, size_t count) const;
    // As Save, for a file saved often: its replaced content stays beside it as its spare, which
    // the next save writes over (Platform::ReplaceKeepingSpareAt), so no save makes or frees a file.
    bool SaveKeepingSpare(const std::string& name, const void* data, size_t count) const;

private:
    bool SaveInFolder(const std::string& name, const void* data, size_t count, bool keepSpare) const;

    IString m_path;
    int m_fd = -1;
    // The folder does not exist (and nothing on its way is a link).
    bool m_missing = false;
};

// While a FileSaveBatch lives, the saves its thread makes (File::Save) leave the flush of their
// folders to the batch's Finish, which flushes each folder once: a save of several files pays one
// folder flush instead of one per file. Every file is still written to a temporary, flushed and
// renamed when it is saved, so a kill at any moment leaves it old or new; only the new names'
// survival of a power loss waits for Finish. An inner batch keeps its folders to itself.
class FileSaveBatch {
public:
    FileSaveBatch();
    // Finishes the batch when Finish was not called.
    ~FileSaveBatch();
    FileSaveBatch(const FileSaveBatch&) = delete;
    FileSaveBatch& operator=(const FileSaveBatch&) = delete;

    // Flushes the folders saved into; saves made after it flush their folders themselves. False
    // when a folder cannot be flushed ("Cannot flush folder path: %s" is logged); a second call
    // returns true.
    bool Finish();

private:
    std::vector<std::string> m_folders;
    FileSaveBatch* m_outer = nullptr;
    bool m_finished = false;

    friend class File;
    friend class OpenedFolder;
    void Add(const std::string& folder);
};

} // namespace Kelvane
