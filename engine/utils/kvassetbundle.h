#pragma once
// AssetBundle: an in-memory archive. A tree of folders and files whose contents live in numbered
// slots, each kept zlib-compressed or raw, with a stream form that can be saved to disk, loaded
// back, or stored as a file inside another bundle. A bundle belongs to one owner at a time.
#include <cstdint>
#include <map>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytes.h"

namespace Kelvane {

class ByteStream;
class Json;

class AssetBundle {
public:
    // One slot: a file's stored bytes.
    struct FileData {
        Bytes data;
        bool enabled = false;
        bool compressed = false;
        uint32_t contentSize = 0; // size before compression
    };

    // One file entry of the tree.
    struct FileInfo {
        IString name;
        IString noExtName;
        IString ext;
        unsigned index = 0; // its slot
        IString md5;
    };

    // One folder of the tree; sub-folders and files are ordered by name, bytewise.
    struct DirectoryInfo {
        IString name;
        std::map<IString, DirectoryInfo> subDirectories;
        std::map<IString, FileInfo> files;
    };

    // Version of the stream form.
    static constexpr uint32_t StreamVersion = 1;
    // Most slots a bundle holds.
    static constexpr uint32_t MaxSlots = 1u << 20;
    // Slot indexes a stream may name when recordBytes bytes follow its slot count: fewer than
    // those bytes (and than MaxSlots), so that the slot list a stream makes stays in proportion
    // to the stream. The writer numbers slots densely where its own numbers would break this.
    static uint64_t SlotIndexLimit(uint64_t recordBytes);
    // Deepest folder nesting accepted from a stream.
    static constexpr int MaxDepth = 256;

    AssetBundle() = default;
    AssetBundle(const AssetBundle&) = default;
    AssetBundle(AssetBundle&&) = default;
    AssetBundle& operator=(const AssetBundle&) = default;
    AssetBundle& operator=(AssetBundle&&) = default;
    ~AssetBundle() = default;

    // Stores count bytes of bytes from offset as the file at path, creating the missing folders.
    // Throws "Cannot add file: %s" for a path without parts and "Cannot add file, file path is
    // exist: %s" when the file exists; the bundle is then left as it was.
    void AddFileData(const IString& path, const Bytes& bytes, unsigned offset, unsigned count);
    void AddFileData(const IString& path, const Bytes& bytes);
    void AddFileData(const IString& path, const IString& text);
    // Stores the stream form of bundle as the file.
    void AddFileData(const IString& path, const AssetBundle& bundle);

    // The file's whole content; "Cannot read file, file path is not exist: %s" when path names no
    // file (out is emptied either way).
    void GetFileData(const IString& path, Bytes& out) const;
    void GetFileData(const IString& path, IString& out) const;
    // Reads the file as the stream form of a bundle into out.
    void GetFileData(const IString& path, AssetBundle& out) const;
    Bytes GetFileBytes(const IString& path) const;
    IString GetFileString(const IString& path) const;

    bool IsFileExist(const IString& path) const;
    bool IsFolderExist(const IString& path) const;
    // The file's MD5, or the empty string when path names no file.
    IString GetMD5(const IString& path) const;
    // The file's entry, or null when path names no file.
    const FileInfo* TryGetFileInfo(const IString& path) const;

    // Removes the file and frees its slot for the next add; nothing when absent. Folders that
    // become empty stay.
    void RemoveFileData(const IString& path);

    // Names of the folder's sub-folders, bytewise ascending; with fullPath each is folder + "/" +
    // name.
    ArrayList<IString> GetAllSubFolders(const IString& folder, bool fullPath) const;
    // Names of the folder's files ("png" and ".png" filter alike); with recursive, the files of
    // sub-folders follow those of the folder itself.
    ArrayList<IString> GetAllFiles(const IString& folder, const IString& extension, bool withoutExtension,
                                   bool fullPath, bool recursive) const;

    // Replaces the content by every file below a folder on disk (sub-folders whose names start
    // with "." are skipped). Throws "Failed to encode file to asset bundle: %s" for a file that
    // cannot be read.
    void EncodeFromFolderInFileSystem(const IString& folder);

    // Empty the bundle; FreeMemory also gives the lists' storage back. The compress flag stays.
    void Clear();
    void FreeMemory();

    // The stream form, appended at the end of stream.
    void WriteToByteStream(ByteStream& stream) const;
    // Replaces the content by the stream form at the stream's read position. A damaged stream
    // throws and leaves the bundle empty.
    void ReadFromByteStream(ByteStream& stream);
    // The stream form in a file; false (logged) when it cannot be saved.
    bool SaveToFileSystem(const IString& path) const;
    void LoadFromFileSystem(const IString& path);

    bool IsCompressInSerialization() const { return m_compressInSerialization; }
    void SetIsCompressInSerialization(bool compress) { m_compressInSerialization = compress; }

    // Read-only views, for inspection.
    const DirectoryInfo& GetRoot() const { return m_root; }
    const ArrayList<FileData>& GetSlots() const { return m_fileData; }
    const ArrayList<unsigned>& GetFreeSlots() const { return m_freeSlots; }

    // "\\" becomes "/", the text is cut at each "/", and empty parts are dropped.
    static ArrayList<IString> SplitPath(const IString& path);

private:
    const DirectoryInfo* TryGetDirectoryInfo(const IString& path) const;
    void AddFileInfo(const IString& path, const FileInfo& info);
    void RemoveFileInfo(const IString& path);
    void ReleaseSlot(unsigned index);
    void CollectFiles(const DirectoryInfo& dir, const IString& folder, const IString& filter, bool withoutExtension,
                      bool fullPath, bool recursive, ArrayList<IString>& out) const;
    void ReadFromByteStreamUnchecked(ByteStream& stream);
    void CheckSlots() const;

    DirectoryInfo m_root;
    ArrayList<FileData> m_fileData;
    ArrayList<unsigned> m_freeSlots;
    bool m_compressInSerialization = true;
};

} // namespace Kelvane
