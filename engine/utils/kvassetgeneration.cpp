// Generation of the hashed object store and its index from raw source folders.
//
// A run may be killed at any moment and the store must still read: new objects are written
// first (each under a temporary name, renamed into place), made durable together, then the new
// index replaces the old one atomically, and only then are the objects that no index names any
// more removed. Whatever a killed run left -- objects nothing names, temporaries -- the next run
// collects. Objects are named by their content's hash, so one flush of the whole file system
// before the index is written takes the place of a flush per object.
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/kvscriptnotify.h"
#include "platform/kvfilesystemsync.h"
#include "platform/kvfolderlock.h"
#include "utils/kvassetmanager.h"
#include "utils/kvassetpath.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"
#include "utils/kvstringutils.h"

namespace Kelvane {

namespace {
// Deepest folder nesting indexed (a link that loops back would otherwise never end).
constexpr int kMaxSourceDepth = 256;

// A name inside a fixed folder path of the file system.
IString Child(const IString& folder, const IString& name)
{
    return folder.Empty() ? name : IString(folder.Str() + "/" + name.Str());
}

// An object is written as "." + hash + ".tmp" and then renamed to its hash. Only one run works on
// a store at a time, so any such name found by a run is a killed run's leftover.
const char kTemporarySuffix[] = ".tmp";

std::string TemporaryObjectName(const std::string& hash) { return "." + hash + kTemporarySuffix; }

bool IsTemporaryObjectName(const std::string& name)
{
    const size_t suffix = sizeof(kTemporarySuffix) - 1;
    return name.size() == 1 + 32 + suffix && name[0] == '.' && name.compare(33, suffix, kTemporarySuffix) == 0 &&
           AssetPath::IsObjectHash(IString(name.substr(1, 32)));
}

// The size on disk of every object a tree names.
void CollectStoredSizes(const AssetFolder& folder, std::unordered_map<std::string, uint32_t>& sizes)
{
    for (const AssetFile& file : folder.files) sizes.emplace(file.hash.Str(), file.storedSize);
    for (const AssetFolder& sub : folder.folders) CollectStoredSizes(sub, sizes);
}

// The objects on disk that need not be written again: those the previous index names, with the
// size it records. The previous index was written only after its objects were made durable, so
// they are whole unless something outside the store damaged them, which a changed size shows.
// An object no index names may be a killed run's, never made durable: it is written again.
std::unordered_set<std::string> TrustedObjects(const AssetFolder& previous)
{
    std::unordered_map<std::string, uint32_t> sizes;
    CollectStoredSizes(previous, sizes);
    std::unordered_set<std::string> trusted;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(AssetManager::GetObjectsPath().Str(), ec), end; !ec && it != end;
         it.increment(ec)) {
        auto known = sizes.find(it->path().filename().string());
        if (known == sizes.end()) continue;
        std::error_code sizeError;
        const uintmax_t size = it->file_size(sizeError);
        if (!sizeError && size == known->second) trusted.insert(known->first);
    }
    return trusted;
}

// Writes an object under a temporary name and renames it into place, so that a partial object
// never carries a hash's name. It is not flushed here: see GenerateAssetIndex.
void WriteObject(const std::string& hash, const Bytes& bytes)
{
    const std::string folder = AssetManager::GetObjectsPath().Str();
    const std::string target = folder + "/" + hash;
    const std::string temporary = folder + "/" + TemporaryObjectName(hash);
    const size_t size = static_cast<size_t>(bytes.Count());
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    bool ok = f != nullptr;
    if (ok && size > 0) ok = std::fwrite(bytes.Data(), 1, size, f) == size;
    if (f && std::fclose(f) != 0) ok = false;
    std::error_code ec;
    if (ok) std::filesystem::rename(temporary, target, ec);
    if (!ok || ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        ReportAndThrow("Cannot save file path: %s", target.c_str());
    }
}

// Removes what no index names any more: objects outside the new tree and killed runs'
// temporaries. Names of any other form are not the store's and stay.
void CollectUnusedObjects(const AssetFolder& tree)
{
    AssetFolder::HashTable named;
    tree.CollectHashes(named);
    const std::string folder = AssetManager::GetObjectsPath().Str();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool unused = AssetPath::IsObjectHash(IString(name)) && named.count(name) == 0;
        if (!unused && !IsTemporaryObjectName(name)) continue;
        const std::string object = folder + "/" + name;
        std::error_code removeError;
        if (std::filesystem::remove(object, removeError))
            Log::Info("[AssetSystem][Removed] %s", object.c_str());
        else if (removeError)
            Log::Error("Cannot remove file path: %s", object.c_str()); // the next run tries again
    }
}
} // namespace

void AssetManager::GenerateAssetIndex(const SourceList& sources, AssetFolder& root)
{
    const IString dataPath = File::GetDataPath();
    File::CheckAndMakeFolder(dataPath);
    File::CheckAndMakeFolder(Path::Join(dataPath, "indexes"));
    File::CheckAndMakeFolder(GetObjectsPath());
    // One run at a time on a store: another run's new objects and temporaries are not this one's
    // to collect.
    const Platform::FolderLock lock(dataPath.Str());
    if (lock.Error()) Log::Warn("Cannot lock the asset store %s (error %d)", dataPath.c_str(), lock.Error());

    HashTable known;
    root.CollectHashes(known);
    StoredObjects stored;
    stored.present = TrustedObjects(root);

    AssetFolder tree;
    for (const auto& source : sources) IndexSource(source.first, source.second, tree, known, stored);
    tree.Rebuild();

    // The new objects reach the disk before an index names them.
    if (stored.written > 0) {
        const int err = Platform::SyncFileSystemOf(GetObjectsPath().Str());
        if (err) ReportAndThrow("Cannot save file path: %s (error %d)", GetObjectsPath().c_str(), err);
    }
    // An unchanged index is left as it is: the same bytes, without another write and flush.
    const IString text(tree.ToJson().Dump());
    IString old;
    bool saved = true;
    if (!File::IsPathExist(GetIndexFilePath()) || !File::Open(GetIndexFilePath(), old) || old != text)
        saved = File::Save(GetIndexFilePath(), text);
    // While the old index is still the one on disk, every object it names stays.
    if (saved) CollectUnusedObjects(tree);

    root = std::move(tree);
    Log::Info("[AssetSystem]Generate finish! total resource size: %.4fMB -> %.4fMB", root.size / 1048576.0,
              root.comsize / 1048576.0);
}

void AssetManager::IndexSource(const IString& sourcePath, const IString& mappingPath, AssetFolder& tree,
                               HashTable& known, StoredObjects& stored)
{
    // A mapping path of several parts ("mods/base") is a folder path of the index, so that
    // lookups, which split at "/", find what it holds.
    AssetFolder& target = mappingPath.Empty() ? tree : tree.GetOrAddFolder(mappingPath);
    IndexRawFolder(Path::FixFileSystemPath(sourcePath), target, known, stored, 0);
}

void AssetManager::IndexRawFolder(const IString& folder, AssetFolder& target, HashTable& known,
                                  StoredObjects& stored, int depth)
{
    if (depth > kMaxSourceDepth) ReportAndThrow("Asset source folder is nested too deeply: %s", folder.c_str());

    // Names already in the target come from an earlier source with the same mapping path.
    std::unordered_set<std::string> takenFiles;
    for (const AssetFile& file : target.files) takenFiles.insert(file.name.Str());
    std::unordered_map<std::string, size_t> subFolders;
    for (size_t i = 0; i < target.folders.Vector().size(); ++i)
        subFolders.emplace(target.folders.Vector()[i].name.Str(), i);

    for (const IString& name : File::GetAllFiles(folder, IString(), false, false, false)) {
        if (!takenFiles.insert(name.Str()).second) continue;
        const IString filePath = Child(folder, name);
        const Bytes bytes = File::ReadAsBytes(filePath, false, 0, 0);
        const unsigned size = static_cast<unsigned>(bytes.Count());
        const IString hash = StringUtils::GetMD5(reinterpret_cast<const unsigned char*>(bytes.Data()), 0, size);

        auto it = known.find(hash.Str());
        if (it != known.end()) it->second = false;
        // Whole objects of the previous index cost no write; anything else is written (a content
        // met twice in one run, twice).
        if (stored.present.count(hash.Str()) == 0) {
            WriteObject(hash.Str(), bytes);
            ++stored.written;
            Log::Info("[AssetSystem][Added] %s (%.4fKB)", filePath.c_str(), size / 1024.0);
        }
        target.files.Add(AssetFile(AssetFile::Stored, name, hash, size, false, 0));
    }

    for (const IString& name : File::GetAllSubFolders(folder, false)) {
        if (name == ".git" || name == ".idea") continue;
        size_t index;
        auto found = subFolders.find(name.Str());
        if (found != subFolders.end()) {
            index = found->second;
        } else {
            target.AddFolder(name);
            index = target.folders.Vector().size() - 1;
            subFolders.emplace(name.Str(), index);
        }
        IndexRawFolder(Child(folder, name), target.folders.Vector()[index], known, stored, depth + 1);
    }
}

} // namespace Kelvane
