#include "utils/kvassetfolder.h"

#include <algorithm>
#include <cstring>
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

// The path walk copies each part here to look it up; one per thread, so that any number of
// threads can walk the tree at once.
thread_local std::string t_part;

template <class T>
void SortByName(std::vector<T>& items)
{
    // Stable: of two equal names the first one placed stays first and keeps the map.
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.name.Str() < b.name.Str(); });
}

unsigned ReadUnsigned(const Json& j, const char* key)
{
    const Json* m = j.TryGetMember(key);
    return m ? static_cast<unsigned>(m->ToInt()) : 0u;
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
    other.size = 0;
    other.comsize = 0;
    other.fileMap.clear();
    other.folderMap.clear();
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
        other.fileMap.clear();
        other.folderMap.clear();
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
    if (depth > MaxDepth) ReportAndThrow(IString("Asset index is nested too deeply."));
    AssetFolder folder(ReadText(json, "name"));
    folder.size = ReadUnsigned(json, "size");
    folder.comsize = ReadUnsigned(json, "comsize");
    folder.hash = ReadText(json, "hash");
    if (const Json* list = json.TryGetMember("files")) {
        if (list->Size() > 0) {
            folder.files.Vector().reserve(static_cast<size_t>(list->Size()));
            folder.fileMap.reserve(static_cast<size_t>(list->Size()));
        }
        for (const Json& item : list->Elements()) {
            AssetFile file = AssetFile::FromJson(item);
            // The hash names the object on disk and the name is a path part: refuse what
            // could name anything outside the store.
            if (!AssetPath::IsPlainName(file.name) || !AssetPath::IsObjectHash(file.hash)) {
                Log::Error("Asset index entry refused: \"%s\" (%s)", file.name.c_str(), file.hash.c_str());
                continue;
            }
            const unsigned position = static_cast<unsigned>(folder.files.Count());
            folder.fileMap.emplace(StringKey(file.name), position);
            folder.files.Add(std::move(file));
        }
    }
    if (const Json* list = json.TryGetMember("folders")) {
        if (list->Size() > 0) {
            folder.folders.Vector().reserve(static_cast<size_t>(list->Size()));
            folder.folderMap.reserve(static_cast<size_t>(list->Size()));
        }
        for (const Json& item : list->Elements()) {
            AssetFolder sub = FromJson(item, depth + 1);
            if (!AssetPath::IsPlainName(sub.name)) {
                Log::Error("Asset index folder refused: \"%s\"", sub.name.c_str());
                continue;
            }
            const unsigned position = static_cast<unsigned>(folder.folders.Count());
            folder.folderMap.emplace(StringKey(sub.name), position);
            folder.folders.Add(std::move(sub));
        }
    }
    return folder;
}

void AssetFolder::Rebuild()
{
    size = 0;
    comsize = 0;
    fileMap.clear();
    folderMap.clear();
    SortByName(files.Vector());
    SortByName(folders.Vector());
    fileMap.reserve(files.Vector().size());
    for (size_t i = 0; i < files.Vector().size(); ++i) {
        const AssetFile& file = files.Vector()[i];
        fileMap.emplace(StringKey(file.name), static_cast<unsigned>(i));
        size += file.size;
        comsize += file.storedSize;
    }
    folderMap.reserve(folders.Vector().size());
    for (size_t i = 0; i < folders.Vector().size(); ++i) {
        AssetFolder& folder = folders.Vector()[i];
        folderMap.emplace(StringKey(folder.name), static_cast<unsigned>(i));
        folder.Rebuild();
        size += folder.size;
        comsize += folder.comsize;
    }
    hash = ComputeHash();
}

IString AssetFolder::ComputeHash() const
{
    ByteStream stream;
    stream.WriteString(name);
    for (const AssetFile& file : files) {
        stream.Write<uint32_t>(1);
        stream.WriteString(file.name);
        stream.WriteString(file.hash);
    }
    for (const AssetFolder& folder : folders) {
        stream.Write<uint32_t>(2);
        stream.WriteString(folder.name);
        stream.WriteString(folder.hash);
    }
    return StringUtils::GetMD5(stream.Data(), 0, stream.Count());
}

const AssetFolder* AssetFolder::WalkToParent(const char* fixedPath, const char*& lastPart) const
{
    const AssetFolder* folder = this;
    const char* p = fixedPath ? fixedPath : "";
    std::string& part = t_part;
    while (true) {
        const char* slash = std::strchr(p, '/');
        if (!slash) {
            lastPart = p;
            return folder;
        }
        if (slash == p) return nullptr; // an empty part names nothing
        part.assign(p, static_cast<size_t>(slash - p));
        auto it = folder->folderMap.find(StringKey(part.c_str()));
        if (it == folder->folderMap.end()) return nullptr;
        folder = &folder->folders.Vector()[it->second];
        p = slash + 1;
    }
}

const AssetFile* AssetFolder::FindFile(const char* fixedPath) const
{
    const char* last = nullptr;
    const AssetFolder* parent = WalkToParent(fixedPath, last);
    if (!parent) return nullptr;
    auto it = parent->fileMap.find(StringKey(last));
    return it == parent->fileMap.end() ? nullptr : &parent->files.Vector()[it->second];
}

const AssetFolder* AssetFolder::FindFolder(const char* fixedPath) const
{
    if (!fixedPath || !*fixedPath) return nullptr;
    const char* last = nullptr;
    const AssetFolder* parent = WalkToParent(fixedPath, last);
    if (!parent) return nullptr;
    auto it = parent->folderMap.find(StringKey(last));
    return it == parent->folderMap.end() ? nullptr : &parent->folders.Vector()[it->second];
}

bool AssetFolder::IsPathExist(const char* fixedPath) const
{
    const char* last = nullptr;
    const AssetFolder* parent = WalkToParent(fixedPath, last);
    if (!parent) return false;
    const StringKey key(last);
    return parent->fileMap.count(key) > 0 || parent->folderMap.count(key) > 0;
}

void AssetFolder::CollectFiles(ArrayList<IString>& out, const IString& relativePrefix, const IString& fullPrefix,
                               const IString& nameFilter, const IString& extensionFilter, bool withoutExtension,
                               bool fullPath, bool recursive) const
{
    for (const AssetFile& file : files) {
        if (!nameFilter.Empty() && file.name != nameFilter) continue;
        if (!extensionFilter.Empty() && file.extension != extensionFilter) continue;
        const IString& entry = withoutExtension ? file.nameWithoutExtension : file.name;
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
    for (const AssetFile& file : files) table[file.hash.Str()] = true;
    for (const AssetFolder& folder : folders) folder.CollectHashes(table);
}

AssetFile& AssetFolder::AddFile(const IString& fileName, AssetFile&& file)
{
    auto it = fileMap.find(StringKey(fileName.c_str()));
    if (it != fileMap.end()) {
        AssetFile& slot = files.Vector()[it->second];
        slot = std::move(file);
        return slot;
    }
    files.Add(std::move(file));
    return files.Vector().back();
}

AssetFolder& AssetFolder::AddFolder(const IString& folderName)
{
    folders.Add(AssetFolder(folderName));
    return folders.Vector().back();
}

AssetFolder& AssetFolder::GetOrAddFolder(const IString& path)
{
    AssetFolder* folder = this;
    for (const IString& part : Path::Fix(path).Split("/")) {
        if (part.Empty()) continue;
        AssetFolder* next = nullptr;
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
