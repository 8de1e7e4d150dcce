/*
 * Reads, tests and lists assets by path, starts the index they are looked up in, and mounts the
 * atlas folder into it. A read fixes its path once, asks the raw source folders first in
 * development mode, then finds the file in g_assetRoot and picks the shortest way to its bytes
 * from its kind and whether it is compressed. Listings instead merge both places, drop repeated
 * names and sort the result. Init has to run before any of this, as it sets the mode, fills the
 * shared index and then builds the source mappings.
 */
#include "utils/kvassetmanager.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/kvscriptnotify.h"
#include "utils/kvassetpath.h"
#include "utils/kvbytestream.h"
#include "utils/kvcompressor.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

namespace Kelvane {

AssetFolder g_assetRoot;
ArrayList<std::shared_ptr<AssetPack>> g_assetPacks;

namespace {

void SortBytewise(ArrayList<IString>& list)
{
    // std::string compares its characters as unsigned bytes, so "Z" sorts before "a" and every
    // byte from 0x80 up sorts after ASCII, whatever the locale.
    std::sort(list.begin(), list.end(), [](const IString& a, const IString& b) { return a.Str() < b.Str(); });
}

// Reads a JSON file of the asset system; null when it is missing or unreadable.
Json LoadJsonFile(const IString& path)
{
    IString text;
    // The existence test comes first, so a missing file never reaches the open; both failures give
    // the same null value.
    if (!File::IsPathExist(path) || !File::Open(path, text)) return Json();
    return Json::Load(text);
}

// A raw source found for a path, when it is a file (a folder reads as nothing, as in the index).
bool IsSourceFile(const IString& source)
{
    // With an error code the query does not throw. On an error it returns false, so a path that
    // cannot be examined counts as a file and the read that follows decides.
    std::error_code ec;
    return !std::filesystem::is_directory(source.Str(), ec);
}

} // namespace

// ---- fixed folders ---------------------------------------------------------------------------------

const IString& AssetManager::GetObjectsPath()
{
    // Joined once, on the first call, and kept for the life of the process, so the returned
    // reference stays valid. A change of the data path after that call has no effect here. The
    // getters below work the same way.
    static const IString path = Path::Join(File::GetDataPath(), "objects");
    return path;
}

const IString& AssetManager::GetIndexFilePath()
{
    static const IString path = Path::Join(File::GetDataPath(), "indexes", "base.json");
    return path;
}

const IString& AssetManager::GetModsPath()
{
    static const IString path = Path::Join(File::GetPersistentDataPath(), "mods");
    return path;
}

const IString& AssetManager::GetDevModsPath()
{
    static const IString path = Path::Join(File::GetPersistentDataPath(), "devmods");
    return path;
}

const IString& AssetManager::GetAtlasResPath()
{
    static const IString path = Path::Join(File::GetPersistentDataPath(), "atlas_res");
    return path;
}

bool AssetManager::IsDevMode() { return g_debugConfig.IsDevMode(); }

// ---- start-up --------------------------------------------------------------------------------------

void AssetManager::Init()
{
    bool devMode = false;
    if (g_debugConfig.HasConfig()) {
        const Json* member = g_debugConfig.GetJson().TryGetMember("devMode");
        // Only a JSON true turns the mode on: a missing member, the number 1 or the string "true"
        // leaves it off.
        devMode = member && member->IsBoolean() && member->ToBool();
    }
    // Set before the start, so that IsDevMode already gives its final answer to whatever runs
    // during it.
    g_debugConfig.SetDevMode(devMode);
    StartAssetSystem();
    if (devMode) InitSourceMappings();
}

namespace {
// Null until SetAtlasGenerator is called, which has to happen before StartAssetSystem for the
// atlases to be refreshed in that start.
AssetManager::AtlasGenerator s_atlasGenerator = nullptr;
} // namespace

void AssetManager::SetAtlasGenerator(AtlasGenerator generator) { s_atlasGenerator = generator; }

void AssetManager::GenerateAtlases(AssetFolder& root)
{
    // With no generator installed the folder is left alone, and StartAssetSystem still mounts a
    // cache that already lies there.
    if (s_atlasGenerator == nullptr) return;
    try {
        s_atlasGenerator(root, GetAtlasResPath());
    } catch (const std::exception& e) {
        Log::Error("[AssetSystem][TexturePacker] the atlas folder was not refreshed: %s", e.what());
    }
}

void AssetManager::StartAssetSystem()
{
    File::CheckAndMakeFolder(GetModsPath());
    File::CheckAndMakeFolder(GetDevModsPath());

    Log::Info("Start indexing raw asset files...");
    // Without an index file the root keeps what it held, which is an empty tree on a first start,
    // and the steps below add to it.
    if (File::IsPathExist(GetIndexFilePath())) g_assetRoot = AssetFolder::FromJson(LoadJsonFile(GetIndexFilePath()));
    Log::Info("Raw asset files input done.");

    // The order matters: the index is brought up to date from its sources first, and packs are
    // generated before LoadModPacks scans the mods folder, so that new packs are mounted in the
    // same start.
    GenerateAssetsFromSources();
    GeneratePacksFromSources();
    LoadModPacks();

    File::CheckAndMakeFolder(GetAtlasResPath());
    // Runs before the cache listing is read, so that what is mounted below is the listing this run
    // has refreshed. After a logged failure, a listing left by an earlier run is still used.
    GenerateAtlases(g_assetRoot);
    const IString cachePath = Path::Join(GetAtlasResPath(), "assets_cache.json");
    if (File::IsPathExist(cachePath)) {
        LoadAtlasCache(LoadJsonFile(cachePath), GetAtlasResPath(), "atlas_res", g_assetRoot);
        g_assetRoot.Rebuild();
    }
}

// ---- reading ---------------------------------------------------------------------------------------

Bytes AssetManager::ReadAsBytes(const IString& path, bool partial, unsigned offset, unsigned count)
{
    return ReadAsBytes(FixedPath::Of(path), partial, offset, count);
}

Bytes AssetManager::ReadAsBytes(const FixedPath& path, bool partial, unsigned offset, unsigned count)
{
    if (IsDevMode()) {
        const IString source = FindSourceFile(path);
        if (!source.Empty()) {
            // A source folder at this path ends the search with empty data; the index is not
            // asked, even if it has a file of that name.
            if (!IsSourceFile(source)) return Bytes();
            return File::ReadAsBytes(source, partial, offset, count);
        }
    }
    const AssetFile* file = g_assetRoot.FindFile(path.c_str());
    return file ? file->Read(partial, offset, count) : Bytes();
}

namespace {

// A file on disk read whole straight into the string, with the error ReadAsBytes gives.
IString ReadWholeFile(const IString& diskPath)
{
    IString text;
    if (!File::Open(diskPath, text)) ReportAndThrow("Cannot read bytes form file: %s", diskPath.c_str());
    return text;
}

} // namespace

IString AssetManager::ReadAsString(const IString& path) { return ReadAsString(FixedPath::Of(path)); }

IString AssetManager::ReadAsString(const FixedPath& path)
{
    // Where the bytes lie plainly in a file of their own they are read into the string itself:
    // data files are read whole at start-up, and a second buffer and copy would double that.
    if (IsDevMode()) {
        const IString source = FindSourceFile(path);
        if (!source.Empty()) return IsSourceFile(source) ? ReadWholeFile(source) : IString();
    }
    const AssetFile* file = g_assetRoot.FindFile(path.c_str());
    if (!file) return IString();
    if (file->kind == AssetFile::Stored && !file->compressed) {
        // Read as the index sized it, into the string itself; a file of another size as below.
        const IString disk = file->DiskPath();
        std::string text;
        size_t size = 0;
        // Fails when the file does not have the size the index gives; the plain read below then
        // takes the file as it is, or throws if it cannot be opened.
        if (File::ReadQuietlyIntoSized(disk, file->size, text, size)) {
            text.resize(size);
            return IString(std::move(text));
        }
        return ReadWholeFile(disk);
    }
    // What is left here and not compressed is a loose file, read directly. Packed or compressed
    // content has to go through Read, which yields a separate buffer that is then copied into a
    // string.
    if (file->kind != AssetFile::Packed && !file->compressed) return ReadWholeFile(file->DiskPath());
    const Bytes bytes = file->Read(false, 0, 0);
    if (bytes.Count() == 0) return IString();
    return IString::FromBytes(bytes.Data(), static_cast<size_t>(bytes.Count()));
}

// On false, diskPath and size are left untouched, so a caller must not use them then.
bool AssetManager::FindPlainFile(const IString& path, IString& diskPath, size_t& size)
{
    const FixedPath fixed = FixedPath::Of(path);
    if (IsDevMode()) {
        const IString source = FindSourceFile(fixed);
        if (!source.Empty()) {
            if (!IsSourceFile(source)) return false;
            diskPath = source;
            size = kAnySize;
            return true;
        }
    }
    const AssetFile* file = g_assetRoot.FindFile(fixed.c_str());
    if (!file || file->kind == AssetFile::Packed || file->compressed) return false;
    diskPath = file->DiskPath();
    // A loose file's size is not passed on: LoadCacheFolder leaves it 0 when the atlas cache gives
    // none, so 0 would not mean an empty file.
    size = file->kind == AssetFile::Stored ? static_cast<size_t>(file->size) : kAnySize;
    return true;
}

bool AssetManager::TryReadAsString(const IString& path, std::string& out)
{
    return TryReadAsString(FixedPath::Of(path), out);
}

bool AssetManager::TryReadAsString(const FixedPath& path, std::string& out)
{
    // Cleared first, so that a missing asset or a source folder can return true with an empty
    // result, just as ReadAsString returns an empty string.
    out.clear();
    if (IsDevMode()) {
        const IString source = FindSourceFile(path);
        if (!source.Empty()) return !IsSourceFile(source) || File::ReadQuietly(source, out);
    }
    const AssetFile* file = g_assetRoot.FindFile(path.c_str());
    if (!file) return true;
    if (file->kind == AssetFile::Packed || file->compressed) return false;
    return File::ReadQuietly(file->DiskPath(), out);
}

// Only the first size bytes of buffer belong to this asset; longer contents from an earlier call
// may follow them, so callers must go by size and not by buffer.size().
bool AssetManager::TryReadInto(const FixedPath& path, std::string& buffer, size_t& size, AssetHash& digest)
{
    size = 0;
    digest = AssetHash();
    if (IsDevMode()) {
        const IString source = FindSourceFile(path);
        if (!source.Empty()) return !IsSourceFile(source) || File::ReadQuietlyInto(source, buffer, size);
    }
    const AssetFile* file = g_assetRoot.FindFile(path.c_str());
    if (!file) return true;
    if (file->kind == AssetFile::Packed || file->compressed) return false;
    const IString disk = file->DiskPath();
    // An object of the store holds the bytes the index sized and hashed.
    if (file->kind == AssetFile::Stored && file->hash.IsDigest() &&
        File::ReadQuietlyIntoSized(disk, file->size, buffer, size)) {
        digest = file->hash;
        return true;
    }
    // Reached by loose files, by objects whose hash is not a digest and by objects the sized read
    // refused. If the index says 1000 bytes and the file holds 990, the call still succeeds with
    // size 990, but digest stays empty.
    if (!File::ReadQuietlyInto(disk, buffer, size)) return false;
    // The object's file is named by the hash: what it holds is what was hashed, unless it was
    // damaged since, which a size other than the index's shows in most cases.
    if (file->kind == AssetFile::Stored && file->hash.IsDigest() && size == file->size) digest = file->hash;
    return true;
}

void AssetManager::ReadToByteStream(const IString& path, ByteStream& stream, bool partial, unsigned offset,
                                    unsigned count)
{
    // Emptied before the read, so the stream holds no old data when the asset is missing or the
    // read throws.
    stream.FreeMemory();
    const Bytes bytes = ReadAsBytes(path, partial, offset, count);
    if (bytes.Count() > 0) stream.AddBatch(bytes.Data(), static_cast<unsigned>(bytes.Count()));
}

bool AssetManager::IsPathExist(const IString& path) { return IsPathExist(FixedPath::Of(path)); }

bool AssetManager::IsPathExist(const FixedPath& path)
{
    // The index is asked first here, unlike in the reads: either place is enough for a yes, and a
    // hit spares the search on disk.
    if (g_assetRoot.IsPathExist(path.c_str())) return true;
    return IsDevMode() && !FindSourceFile(path).Empty();
}

ArrayList<IString> AssetManager::GetAllSubFolders(const IString& path, bool fullPath)
{
    const IString fixed = Path::Fix(path);
    ArrayList<IString> names;
    // Names already listed. Index folders go in first, so a source folder of the same name adds
    // nothing.
    std::unordered_set<std::string> taken;
    if (const AssetFolder* folder = g_assetRoot.FindFolder(fixed.c_str())) {
        for (const AssetFolder& sub : folder->folders)
            if (taken.insert(sub.name.Str()).second) names.Add(sub.name);
    }
    if (IsDevMode()) {
        IString sourceFolder;
        const IString source = FindSourceFile(path, sourceFolder);
        if (!source.Empty())
            for (IString& name : File::GetAllSubFoldersBeneath(sourceFolder, source, false))
                if (taken.insert(name.Str()).second) names.Add(std::move(name));
    }
    // The parent path is joined on only after the merge, which compares bare names: "ui" below
    // "data" becomes "data/ui".
    if (fullPath)
        for (IString& name : names) name = Path::Join(fixed, name);
    SortBytewise(names);
    return names;
}

ArrayList<IString> AssetManager::GetAllFiles(const IString& path, const IString& extension, bool withoutExtension,
                                             bool fullPath, bool recursive)
{
    // The index filter wants the leading dot, so "png" becomes ".png", while ".png" and an empty
    // extension pass unchanged.
    const IString filter =
        extension.Empty() || extension.Str().front() == '.' ? extension : IString("." + extension.Str());
    const IString fixed = Path::Fix(path);
    ArrayList<IString> entries;
    if (const AssetFolder* folder = g_assetRoot.FindFolder(fixed.c_str()))
        folder->CollectFiles(entries, IString(), IString(), IString(), filter, withoutExtension, false, recursive);
    if (IsDevMode()) {
        IString sourceFolder;
        const IString source = FindSourceFile(path, sourceFolder);
        if (!source.Empty()) {
            std::unordered_set<std::string> taken;
            // Entries are compared in the form they are returned: with withoutExtension, a source
            // file "a.png" is dropped when the index has already given "a".
            for (const IString& entry : entries) taken.insert(entry.Str());
            for (IString& entry :
                 File::GetAllFilesBeneath(sourceFolder, source, extension, withoutExtension, false, recursive))
                if (taken.insert(entry.Str()).second) entries.Add(std::move(entry));
        }
    }
    if (fullPath)
        for (IString& entry : entries) entry = Path::Join(fixed, entry);
    SortBytewise(entries);
    return entries;
}

FileTimeType AssetManager::GetLastWriteTime(const IString& path)
{
    if (IsDevMode()) {
        const IString source = FindSourceFile(path);
        if (!source.Empty()) return File::GetLastWriteTime(source);
    }
    return FileTimeType(0);
}

// ---- object store ----------------------------------------------------------------------------------

Bytes AssetManager::ReadStoredFile(const IString& file, bool compressed, unsigned size, bool partial, unsigned offset,
                                   unsigned count)
{
    if (!compressed) return File::ReadAsBytes(file, partial, offset, count);
    // A compressed object is read whole even for a partial request, as a zlib stream cannot be
    // entered at an offset of its content.
    const Bytes stored = File::ReadAsBytes(file, false, 0, 0);
    // The size comes from the index: never allocate more than the stored stream can inflate to.
    if (size > Compressor::MaxInflatedSize(static_cast<unsigned>(stored.Count())))
        ReportAndThrow("Cannot decompress asset file: %s", file.c_str());
    Bytes content;
    try {
        Compressor::UnCompress(stored, content, size);
    } catch (const CompressorError&) {
        ReportAndThrow("Cannot decompress asset file: %s", file.c_str());
    }
    if (!partial) return content;
    // Summed in 64 bits, as offset 4294967295 plus count 2 would wrap to 1 in 32 bits and pass. A
    // range past the end gives nothing rather than a shortened piece: of 100 bytes, offset 90 with
    // count 10 is returned, with count 20 it is empty.
    if (static_cast<uint64_t>(offset) + count > static_cast<uint64_t>(content.Count())) return Bytes();
    return Bytes(content.Data() + offset, static_cast<int>(count));
}

void AssetManager::LoadAtlasCache(const Json& cache, const IString& atlasFolder, const IString& name,
                                  AssetFolder& root)
{
    if (name.Empty()) return;
    LoadCacheFolder(cache, atlasFolder, root.AddFolder(name));
}

// Walks the listing and the tree in step: the base path on disk and the target folder go down by
// the same name. Below "atlas_res", file "a.png" in folder "ui" gets the asset path
// "atlas_res/ui/a.png" and the disk path base/ui/a.png.
void AssetManager::LoadCacheFolder(const Json& folder, const IString& base, AssetFolder& target)
{
    if (const Json* files = folder.TryGetMember("files")) {
        for (const Json& item : files->Elements()) {
            const IString name(item.Get("name").ToString());
            // Loose files are read from disk: only plain names below the base folder.
            uint32_t size = 0;
            const Json* sizeMember = item.TryGetMember("size");
            // A missing size is accepted and stays 0; one that is present but cannot be converted
            // refuses the entry. Only that entry is skipped, the rest of the listing still loads.
            if (!AssetPath::IsPlainName(name) || (sizeMember && !AssetFile::SizeFromJson(*sizeMember, size))) {
                Log::Error("Atlas cache entry refused: \"%s\"", name.c_str());
                continue;
            }
            AssetFile file(AssetFile::Loose, name, IString(item.Get("hash").ToString()), size, false, 0);
            file.path = Path::Join(base, name);
            target.AddFile(name, std::move(file));
        }
    }
    if (const Json* folders = folder.TryGetMember("folders")) {
        for (const Json& item : folders->Elements()) {
            const IString name(item.Get("name").ToString());
            // Checked before the name is joined to the base, because a refused folder must take
            // its whole subtree with it.
            if (!AssetPath::IsPlainName(name)) {
                Log::Error("Atlas cache folder refused: \"%s\"", name.c_str());
                continue;
            }
            // An existing folder is reused, so two entries of the same name merge into one.
            LoadCacheFolder(item, Path::Join(base, name), target.GetOrAddFolder(name));
        }
    }
}

} // namespace Kelvane
