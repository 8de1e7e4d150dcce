/*
 * Loads the asset tree from JSON, looks paths up in it, changes it and writes it back. Each folder
 * holds its files and sub-folders in lists, and two name maps hold positions in those lists, so
 * reordering a list makes its map stale. FromJson fills lists and maps in step, while AddFile and
 * AddFolder touch the lists alone and leave maps, sums and hash to a later Rebuild. The path
 * lookups share WalkToParent, which goes down through the folder maps and leaves the last part to
 * its caller.
 */
#include "utils/kvassetfolder.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/kvscriptnotify.h"
#include "utils/kvassetpath.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"
#include "utils/kvstringutils.h"

namespace Kelvane {

namespace {

template <class T>
void SortByName(std::vector<T>& items)
{
    // Stable: of two equal names the first one placed stays first and keeps the map.
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.name.Str() < b.name.Str(); });
}

// A folder's sums: anything but a size reads as 0 (a rebuild sums them again).
unsigned ReadSum(const Json& j, const char* key)
{
    const Json* m = j.TryGetMember(key);
    uint32_t sum = 0;
    return m && AssetFile::SizeFromJson(*m, sum) ? sum : 0u;
}

IString ReadText(const Json& j, const char* key)
{
    const Json* m = j.TryGetMember(key);
    return m ? IString(m->ToString()) : IString();
}

} // namespace

AssetFolder::AssetFolder(AssetFolder&& other) noexcept
    : name(std::move(other.name)), hash(std::move(other.hash)), files(std::move(other.files)),
      folders(std::move(other.folders)), size(other.size), comsize(other.comsize), fileMap(std::move(other.fileMap)),
      folderMap(std::move(other.folderMap))
{
    // The sums are plain numbers that a move only copies; they are zeroed so that other agrees
    // with its emptied name maps.
    other.size = 0;
    other.comsize = 0;
}

AssetFolder& AssetFolder::operator=(AssetFolder&& other) noexcept
{
    if (this != &other) {
        name = std::move(other.name);
        hash = std::move(other.hash);
        files = std::move(other.files);
        folders = std::move(other.folders);
        size = other.size;
        comsize = other.comsize;
        fileMap = std::move(other.fileMap);
        folderMap = std::move(other.folderMap);
        other.size = 0;
        other.comsize = 0;
    }
    return *this;
}

Json AssetFolder::ToJson() const
{
    Json j = Json::MakeObject();
    j["name"] = Json(name);
    j["size"] = Json(size);
    j["comsize"] = Json(comsize);
    j["hash"] = Json(hash);
    if (files.Count() > 0) {
        Json& list = j["files"];
        list = Json::MakeArray();
        for (const AssetFile& file : files) list.Append(file.ToJson());
    }
    if (folders.Count() > 0) {
        Json& list = j["folders"];
        list = Json::MakeArray();
        for (const AssetFolder& folder : folders) list.Append(folder.ToJson());
    }
    return j;
}

AssetFolder AssetFolder::FromJson(const Json& json) { return FromJson(json, 0); }

AssetFolder AssetFolder::FromJson(const Json& json, int depth)
{
    // The outermost folder has depth 0, so 256 levels below it load and the next one throws, which
    // bounds the recursion on the stack.
    if (depth > MaxDepth) ReportAndThrow(IString("Asset index is nested too deeply."));
    AssetFolder folder(ReadText(json, "name"));
    folder.size = ReadSum(json, "size");
    folder.comsize = ReadSum(json, "comsize");
    folder.hash = ReadText(json, "hash");
    if (const Json* list = json.TryGetMember("files")) {
        if (list->Size() > 0) {
            folder.files.Vector().reserve(static_cast<size_t>(list->Size()));
            // The map keeps at least two slots per name, in a power of two: 100 files get 256
            // slots, and the inserts below need no regrowth.
            folder.fileMap.Reserve(static_cast<size_t>(list->Size()));
        }
        std::vector<AssetFile>& files = folder.files.Vector();
        for (const Json& item : list->Elements()) {
            AssetFile& file = files.emplace_back();
            const bool sizesValid = AssetFile::FromJson(item, file);
            // The hash names the object on disk and the name is a path part: refuse what
            // could name anything outside the store, and sizes that are none.
            if (!sizesValid || !AssetPath::IsPlainName(file.name) || !file.hash.IsDigest()) {
                Log::Error("Asset index entry refused: \"%s\" (%s)", file.name.c_str(), file.hash.Str().c_str());
                // The entry was built in place, so it is taken off again before the map learns of
                // it; the next file then takes the same position.
                files.pop_back();
                continue;
            }
            folder.fileMap.Insert(static_cast<unsigned>(files.size() - 1), files);
        }
    }
    if (const Json* list = json.TryGetMember("folders")) {
        if (list->Size() > 0) {
            folder.folders.Vector().reserve(static_cast<size_t>(list->Size()));
            folder.folderMap.Reserve(static_cast<size_t>(list->Size()));
        }
        for (const Json& item : list->Elements()) {
            // The whole sub-tree is read before its name is checked, so a refused folder takes
            // everything below it along.
            AssetFolder sub = FromJson(item, depth + 1);
            if (!AssetPath::IsPlainName(sub.name)) {
                Log::Error("Asset index folder refused: \"%s\"", sub.name.c_str());
                continue;
            }
            folder.folders.Add(std::move(sub));
            folder.folderMap.Insert(static_cast<unsigned>(folder.folders.Count() - 1), folder.folders.Vector());
        }
    }
    return folder;
}

void AssetFolder::Rebuild()
{
    size = 0;
    comsize = 0;
    // Sorting moves entries and makes the stored positions stale, so both maps are emptied here
    // and refilled after the sorts.
    fileMap.Clear();
    folderMap.Clear();
    SortByName(files.Vector());
    SortByName(folders.Vector());
    fileMap.Reserve(files.Vector().size());
    for (size_t i = 0; i < files.Vector().size(); ++i) {
        const AssetFile& file = files.Vector()[i];
        fileMap.Insert(static_cast<unsigned>(i), files.Vector());
        size += file.size;
        comsize += file.storedSize;
    }
    folderMap.Reserve(folders.Vector().size());
    for (size_t i = 0; i < folders.Vector().size(); ++i) {
        AssetFolder& folder = folders.Vector()[i];
        folderMap.Insert(static_cast<unsigned>(i), folders.Vector());
        // The sub-folder must be rebuilt before its sums are added and before ComputeHash reads
        // its hash. A file of 100 bytes stored as 40 and a sub-folder with sums 50 and 50 give
        // size 150 and comsize 90.
        folder.Rebuild();
        size += folder.size;
        comsize += folder.comsize;
    }
    hash = ComputeHash();
}

// Uses the hashes saved in the sub-folders instead of going down into them, so they must be
// current. The result depends on the order of the lists, which Rebuild sorts first; sizes are not
// part of it.
IString AssetFolder::ComputeHash() const
{
    ByteStream stream;
    stream.WriteString(name);
    std::string text;
    for (const AssetFile& file : files) {
        // The 1 here and the 2 below keep a file apart from a folder with the same name and hash.
        stream.Write<uint32_t>(1);
        stream.WriteString(file.name);
        text.clear();
        file.hash.AppendTo(text);
        stream.WriteString(text);
    }
    for (const AssetFolder& folder : folders) {
        stream.Write<uint32_t>(2);
        stream.WriteString(folder.name);
        stream.WriteString(folder.hash);
    }
    return StringUtils::GetMD5(stream.Data(), 0, stream.Count());
}

// For "ui/icons/a.png" this looks up "ui", then "icons", and returns the latter with lastPart at
// "a.png". lastPart points into fixedPath, so that string must stay alive while it is used. A null
// path reads as empty, and a path without a slash gives this folder at once.
const AssetFolder* AssetFolder::WalkToParent(const char* fixedPath, const char*& lastPart) const
{
    const AssetFolder* folder = this;
    const char* p = fixedPath ? fixedPath : "";
    while (true) {
        const char* slash = std::strchr(p, '/');
        if (!slash) {
            lastPart = p;
            return folder;
        }
        if (slash == p) return nullptr; // an empty part names nothing
        // Parts are looked up in place, with no copy: any number of threads can walk at once.
        const std::string_view part(p, static_cast<size_t>(slash - p));
        const unsigned position = folder->folderMap.Find(part, folder->folders.Vector());
        if (position == AssetNameIndex::NotFound) return nullptr;
        folder = &folder->folders.Vector()[position];
        p = slash + 1;
    }
}

const AssetFile* AssetFolder::FindFile(const char* fixedPath) const
{
    const char* last = nullptr;
    const AssetFolder* parent = WalkToParent(fixedPath, last);
    if (!parent) return nullptr;
    const unsigned position = parent->fileMap.Find(last, parent->files.Vector());
    return position == AssetNameIndex::NotFound ? nullptr : &parent->files.Vector()[position];
}

const AssetFolder* AssetFolder::FindFolder(const char* fixedPath) const
{
    // The empty path finds no folder here, while GetOrAddFolder takes it as the folder it is
    // called on.
    if (!fixedPath || !*fixedPath) return nullptr;
    const char* last = nullptr;
    const AssetFolder* parent = WalkToParent(fixedPath, last);
    if (!parent) return nullptr;
    const unsigned position = parent->folderMap.Find(last, parent->folders.Vector());
    return position == AssetNameIndex::NotFound ? nullptr : &parent->folders.Vector()[position];
}

bool AssetFolder::IsPathExist(const char* fixedPath) const
{
    const char* last = nullptr;
    const AssetFolder* parent = WalkToParent(fixedPath, last);
    if (!parent) return false;
    return parent->fileMap.Find(last, parent->files.Vector()) != AssetNameIndex::NotFound ||
           parent->folderMap.Find(last, parent->folders.Vector()) != AssetNameIndex::NotFound;
}

void AssetFolder::CollectFiles(ArrayList<IString>& out, const IString& relativePrefix, const IString& fullPrefix,
                               const IString& nameFilter, const IString& extensionFilter, bool withoutExtension,
                               bool fullPath, bool recursive) const
{
    for (const AssetFile& file : files) {
        if (!nameFilter.Empty() && file.name != nameFilter) continue;
        // An empty filter lets every file pass. Extension() includes the dot, so the filter has to
        // be ".png" and not "png".
        if (!extensionFilter.Empty() && file.Extension() != std::string_view(extensionFilter.Str())) continue;
        const IString entry(std::string(withoutExtension ? file.NameWithoutExtension() : std::string_view(file.name.Str())));
        const IString& prefix = fullPath ? fullPrefix : relativePrefix;
        out.Add(prefix.Empty() ? entry : Path::Join(prefix, entry));
    }
    if (!recursive) return;
    for (const AssetFolder& folder : folders) {
        folder.CollectFiles(out, relativePrefix.Empty() ? folder.name : Path::Join(relativePrefix, folder.name),
                            fullPrefix.Empty() ? folder.name : Path::Join(fullPrefix, folder.name), nameFilter,
                            extensionFilter, withoutExtension, fullPath, recursive);
    }
}

void AssetFolder::CollectHashes(HashTable& table) const
{
    // Files with equal content share one entry. An entry marked false would become true again, so
    // GenerateAssetIndex fills its table before IndexRawFolder marks the hashes it meets.
    for (const AssetFile& file : files) table[file.hash.Str()] = true;
    for (const AssetFolder& folder : folders) folder.CollectHashes(table);
}

AssetFile& AssetFolder::AddFile(const IString& fileName, AssetFile&& file)
{
    // The map compares the names held in the list, and a match replaces the whole entry, name
    // included, so fileName must equal file.name for the slot to be found again.
    const unsigned position = fileMap.Find(fileName.Str(), files.Vector());
    if (position != AssetNameIndex::NotFound) {
        AssetFile& slot = files.Vector()[position];
        slot = std::move(file);
        return slot;
    }
    files.Add(std::move(file));
    return files.Vector().back();
}

AssetFolder& AssetFolder::AddFolder(const IString& folderName)
{
    folders.Add(AssetFolder(folderName));
    // The reference holds until the next folder is added here, since growing the list may move its
    // elements.
    return folders.Vector().back();
}

AssetFolder& AssetFolder::GetOrAddFolder(const IString& path)
{
    AssetFolder* folder = this;
    for (const IString& part : Path::Fix(path).Split("/")) {
        if (part.Empty()) continue;
        AssetFolder* next = nullptr;
        // The list is searched, not folderMap, because AddFolder leaves the map as it was: a
        // folder appended since the last rebuild would be missed and added twice. In an empty tree
        // "mods/base" appends "mods", then "base" inside it.
        for (AssetFolder& sub : folder->folders)
            if (sub.name == part) {
                next = &sub;
                break;
            }
        folder = next ? next : &folder->AddFolder(part);
    }
    return *folder;
}

} // namespace Kelvane
