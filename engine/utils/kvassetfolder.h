#pragma once
// AssetFolder: one folder of the asset index, the in-memory tree that maps every asset path to
// the place where its bytes lie. Paths given to the lookups are fixed ("/"-separated, no leading
// or trailing "/"); an empty part ("a//b") names nothing. Once built, a tree may be read from
// several threads at once: lookups write nothing.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvassetfile.h"
#include "utils/kvassetfolderindex.h"

namespace Kelvane {

class Json;

class AssetFolder {
public:
    // Hash -> still unused; see AssetManager::GenerateAssetIndex.
    using HashTable = std::unordered_map<std::string, bool>;

    // Deepest folder nesting read from an index file.
    static constexpr int MaxDepth = 256;

    AssetFolder() = default;
    explicit AssetFolder(const IString& folderName) : name(folderName) {}
    AssetFolder(const AssetFolder&) = default;
    AssetFolder& operator=(const AssetFolder&) = default;
    AssetFolder(AssetFolder&& other) noexcept;
    AssetFolder& operator=(AssetFolder&& other) noexcept;

    // The index file's folder object: "name", "size", "comsize", "hash", and "files" and
    // "folders" when not empty.
    Json ToJson() const;
    // Reads a folder object, keeping the saved order (no sorting, no hashing); the name maps
    // are filled, the first of two equal names winning. Entries whose names are not plain file
    // names, and files whose hash cannot name an object, are left out.
    static AssetFolder FromJson(const Json& json);

    // Sorts files and folders by name (bytewise), refills the name maps and recomputes sizes
    // and hashes, recursively.
    void Rebuild();
    // MD5 of the folder's name, then (1, name, hash) per file and (2, name, hash) per folder.
    IString ComputeHash() const;

    const AssetFile* FindFile(const char* fixedPath) const;
    const AssetFolder* FindFolder(const char* fixedPath) const;
    // The last part may name a file or a folder.
    bool IsPathExist(const char* fixedPath) const;

    // Appends the names of the folder's files that pass the filters: the name, or the name
    // without extension, joined to fullPrefix (fullPath) or relativePrefix; with recursive, the
    // files of the sub-folders follow.
    void CollectFiles(ArrayList<IString>& out, const IString& relativePrefix, const IString& fullPrefix,
                      const IString& nameFilter, const IString& extensionFilter, bool withoutExtension,
                      bool fullPath, bool recursive) const;
    // Inserts every file hash of the tree with the value true.
    void CollectHashes(HashTable& table) const;

    // Replaces the file of that name found through the map, or appends it (the map is not
    // updated until the next rebuild).
    AssetFile& AddFile(const IString& fileName, AssetFile&& file);
    // Appends an empty sub-folder, without looking for one of that name.
    AssetFolder& AddFolder(const IString& folderName);
    // Walks a "/"-separated path from this folder, by name, appending the folders that are
    // missing; the empty path is this folder. Empty parts are skipped.
    AssetFolder& GetOrAddFolder(const IString& path);

    IString name;
    IString hash;
    ArrayList<AssetFile> files;
    ArrayList<AssetFolder> folders;
    uint32_t size = 0;    // sum of the file sizes below
    uint32_t comsize = 0; // sum of their stored sizes
    AssetNameIndex fileMap;   // name -> position in files
    AssetNameIndex folderMap; // name -> position in folders

private:
    static AssetFolder FromJson(const Json& json, int depth);
    // The folder holding the last part of the path, and that part; null when a part is empty or
    // a folder is missing.
    const AssetFolder* WalkToParent(const char* fixedPath, const char*& lastPart) const;
};

} // namespace Kelvane
