// Generation of the hashed object store and its index from raw source folders.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/kvscriptnotify.h"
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
} // namespace

void AssetManager::GenerateAssetIndex(const SourceList& sources, AssetFolder& root)
{
    const IString dataPath = File::GetDataPath();
    File::CheckAndMakeFolder(dataPath);
    File::CheckAndMakeFolder(Path::Join(dataPath, "indexes"));
    File::CheckAndMakeFolder(GetObjectsPath());

    HashTable known;
    root.CollectHashes(known);
    // The names in the objects folder, read from the folder listing alone (no look at each file).
    ObjectSet stored;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(GetObjectsPath().Str(), ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) stored.insert(it->path().filename().string());

    AssetFolder tree;
    for (const auto& source : sources) IndexSource(source.first, source.second, tree, known, stored);
    tree.Rebuild();

    for (const auto& entry : known) {
        if (!entry.second || !AssetPath::IsObjectHash(IString(entry.first))) continue;
        const IString object = Path::Join(GetObjectsPath(), IString(entry.first));
        if (File::IsPathExist(object)) {
            File::RemoveFile(object);
            Log::Info("[AssetSystem][Removed] %s", object.c_str());
        }
    }

    root = std::move(tree);
    Log::Info("[AssetSystem]Generate finish! total resource size: %.4fMB -> %.4fMB", root.size / 1048576.0,
              root.comsize / 1048576.0);
    // An unchanged index is left as it is: the same bytes, without another write and flush.
    const IString text(root.ToJson().Dump());
    IString old;
    if (!File::IsPathExist(GetIndexFilePath()) || !File::Open(GetIndexFilePath(), old) || old != text)
        File::Save(GetIndexFilePath(), text);
}

void AssetManager::IndexSource(const IString& sourcePath, const IString& mappingPath, AssetFolder& tree,
                               HashTable& known, ObjectSet& stored)
{
    // A mapping path of several parts ("mods/base") is a folder path of the index, so that
    // lookups, which split at "/", find what it holds.
    AssetFolder& target = mappingPath.Empty() ? tree : tree.GetOrAddFolder(mappingPath);
    IndexRawFolder(Path::FixFileSystemPath(sourcePath), target, known, stored, 0);
}

void AssetManager::IndexRawFolder(const IString& folder, AssetFolder& target, HashTable& known, ObjectSet& stored,
                                  int depth)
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

        // Known contents cost no write, unless their object went missing from the store.
        auto it = known.find(hash.Str());
        bool write = true;
        if (it != known.end()) {
            it->second = false;
            write = stored.count(hash.Str()) == 0;
        }
        if (write) {
            File::Save(IString(GetObjectsPath().Str() + "/" + hash.Str()), bytes);
            stored.insert(hash.Str());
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
