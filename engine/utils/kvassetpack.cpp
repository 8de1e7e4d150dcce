/*
 * Builds and reads single-file asset packs. Generate walks a source folder through CollectFolder,
 * which appends file bytes to one buffer while recording their offsets and digests in a tree;
 * header and tree are then turned into flat JSON and written ahead of the bytes. Reading goes the
 * other way: the constructor loads the section table and header, ReadFolder parses and checks the
 * tree, and ReadData fetches byte ranges using the offsets found there. The reading methods depend
 * on the areas filled by the constructor, and each call goes back to the file at path.
 */
#include "utils/kvassetpack.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/kvscriptnotify.h"
#include "utils/kvassetpath.h"
#include "utils/kvbytestream.h"
#include "utils/kvfile.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"
#include "utils/kvstringutils.h"

namespace Kelvane {

namespace {

const char kMagic[4] = {'K', 'V', 'A', 'B'};

// Assembles the value byte by byte, so neither the alignment of at nor the host's byte order
// matters: bytes 24 00 00 00 (hex) give 36. There is no bounds check; the caller must have at
// least at + 4 bytes.
uint32_t LoadU32(const Bytes& bytes, int at)
{
    // Unsigned bytes keep values from 0x80 up from being sign-extended before the shifts.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.Data()) + at;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// An absent key leaves field as it was, so a freshly made record keeps its defaults for whatever
// the JSON omits.
void SetText(const Json& j, const char* key, IString& field)
{
    if (const Json* m = j.TryGetMember(key)) field = IString(m->ToString());
}

void SetInt(const Json& j, const char* key, int32_t& field)
{
    if (const Json* m = j.TryGetMember(key)) field = m->ToInt();
}

// The folder digest of the asset index: MD5 over the folder's name, then (1, name, hash) for each
// file and (2, name, hash) for each sub-folder, in list order.
IString FolderDigest(const AssetPack::PackFolder& folder)
{
    // The hash of each file and sub-folder must already be set, which CollectFolder ensures by
    // digesting a folder last. Offsets and sizes stay out of the digest, so it does not depend on
    // where the bytes land in the pack.
    ByteStream stream;
    stream.WriteString(folder.name);
    for (const AssetPack::PackFile& file : folder.files) {
        stream.Write<uint32_t>(1);
        stream.WriteString(file.name);
        stream.WriteString(file.hash);
    }
    for (const AssetPack::PackFolder& sub : folder.folders) {
        stream.Write<uint32_t>(2);
        stream.WriteString(sub.name);
        stream.WriteString(sub.hash);
    }
    return StringUtils::GetMD5(stream.Data(), 0, stream.Count());
}

void SortNames(ArrayList<IString>& names)
{
    // Compares raw bytes, so "B" sorts before "a" in any locale. This order feeds both the digest
    // and the data layout, which therefore don't vary with the order in which the disk lists its
    // entries.
    std::sort(names.begin(), names.end(), [](const IString& a, const IString& b) { return a.Str() < b.Str(); });
}

// Checks the tree below folder; path is the pack's own path, used for the message. The name of
// folder itself is left to the caller, because the root may have an empty one.
void CheckFolder(const AssetPack::PackFolder& folder, uint32_t dataSize, int depth, const IString& path)
{
    // The root is depth 0, so depth 256 still passes and 257 throws.
    if (depth > AssetPack::MaxDepth) ReportAndThrow("Bad folder tree in asset pack: %s", path.c_str());
    for (const AssetPack::PackFile& file : folder.files) {
        // The sign tests come first so that the casts keep the values, and the 64-bit sum cannot
        // overflow. With dataSize 100, offset 90 and size 10 pass, while size 11 throws. A file
        // whose JSON had no name is refused here too, since an empty name is not plain.
        if (!AssetPath::IsPlainName(file.name) || file.offset < 0 || file.size < 0 ||
            static_cast<uint64_t>(file.offset) + static_cast<uint64_t>(file.size) > dataSize)
            ReportAndThrow("Bad folder tree in asset pack: %s", path.c_str());
    }
    for (const AssetPack::PackFolder& sub : folder.folders) {
        if (!AssetPath::IsPlainName(sub.name)) ReportAndThrow("Bad folder tree in asset pack: %s", path.c_str());
        CheckFolder(sub, dataSize, depth + 1, path);
    }
}

} // namespace

// ---- records ----------------------------------------------------------------------------------

void AssetPack::Header::FromJson(const Json& json)
{
    SetText(json, "name", name);
    SetText(json, "version", version);
    SetText(json, "assetRootPath", assetRootPath);
    SetText(json, "hash", hash);
    if (const Json* list = json.TryGetMember("depends")) {
        depends.Clear();
        for (const Json& item : list->Elements()) {
            Depend depend;
            SetText(item, "name", depend.name);
            SetText(item, "version", depend.version);
            depends.Add(std::move(depend));
        }
    }
}

Json AssetPack::Header::ToJson() const
{
    Json j = Json::MakeObject();
    j["name"] = Json(name);
    j["version"] = Json(version);
    j["assetRootPath"] = Json(assetRootPath);
    j["hash"] = Json(hash);
    Json& list = j["depends"];
    list = Json::MakeArray();
    for (const Depend& depend : depends) {
        Json item = Json::MakeObject();
        item["name"] = Json(depend.name);
        item["version"] = Json(depend.version);
        list.Append(std::move(item));
    }
    return j;
}

void AssetPack::PackFile::FromJson(const Json& json)
{
    SetText(json, "name", name);
    SetText(json, "hash", hash);
    SetInt(json, "offset", offset);
    SetInt(json, "size", size);
}

Json AssetPack::PackFile::ToJson() const
{
    Json j = Json::MakeObject();
    j["name"] = Json(name);
    j["hash"] = Json(hash);
    j["offset"] = Json(offset);
    j["size"] = Json(size);
    return j;
}

// Recurses through the sub-folders without judging names or ranges; ReadFolder runs CheckFolder on
// the finished tree.
void AssetPack::PackFolder::FromJson(const Json& json)
{
    SetText(json, "name", name);
    SetText(json, "hash", hash);
    if (const Json* list = json.TryGetMember("folders")) {
        folders.Clear();
        for (const Json& item : list->Elements()) {
            PackFolder folder;
            folder.FromJson(item);
            folders.Add(std::move(folder));
        }
    }
    if (const Json* list = json.TryGetMember("files")) {
        files.Clear();
        for (const Json& item : list->Elements()) {
            PackFile file;
            file.FromJson(item);
            files.Add(std::move(file));
        }
    }
}

Json AssetPack::PackFolder::ToJson() const
{
    Json j = Json::MakeObject();
    j["name"] = Json(name);
    j["hash"] = Json(hash);
    Json& folderList = j["folders"];
    folderList = Json::MakeArray();
    for (const PackFolder& folder : folders) folderList.Append(folder.ToJson());
    Json& fileList = j["files"];
    fileList = Json::MakeArray();
    for (const PackFile& file : files) fileList.Append(file.ToJson());
    return j;
}

// ---- flat JSON sections -------------------------------------------------------------------------

void AssetPack::WriteFlatJson(const Json& value, ByteStream& stream) { FlatJson::Write(value, stream); }

Json AssetPack::ReadFlatJson(ByteStream& stream) { return FlatJson::Read(stream); }

// ---- loading ------------------------------------------------------------------------------------

AssetPack::AssetPack(const IString& packPath) : path(Path::FixFileSystemPath(packPath))
{
    // The fixed part of the file is 12 bytes: magic, version, then the section count at byte 8.
    const Bytes head = File::ReadAsBytes(path, true, 0, TableOffset);
    if (std::memcmp(head.Data(), kMagic, sizeof(kMagic)) != 0) ReportAndThrow("Bad asset pack: %s", path.c_str());
    const uint32_t count = LoadU32(head, 8);
    // The table has room for three sections; refuse a larger count before reading it.
    if (count > SectionCount) throw std::out_of_range("invalid array<T, N> subscript");
    // Sections that the table doesn't list keep offset 0 and size 0 and count as empty.
    if (count > 0) {
        const Bytes table = File::ReadAsBytes(path, true, TableOffset, count * 8);
        // Each entry takes 8 bytes, so section 2 has its offset at byte 16 of the table and its
        // size at byte 20.
        for (uint32_t i = 0; i < count; ++i) {
            ByteArea& area = areas[static_cast<int>(i)];
            area.offset = LoadU32(table, static_cast<int>(i * 8));
            area.size = LoadU32(table, static_cast<int>(i * 8 + 4));
            // Added in 64 bits because a 32-bit sum could wrap and pass. ReadData relies on this
            // limit when it adds an offset to the section's start.
            if (static_cast<uint64_t>(area.offset) + area.size > UINT32_MAX)
                ReportAndThrow("Bad asset pack: %s", path.c_str());
        }
    }
    ByteStream section;
    if (areas[0].size > 0 && !File::Open(path, section, true, areas[0].offset, areas[0].size))
        ReportAndThrow("Cannot read bytes form file: %s", path.c_str());
    header.FromJson(ReadFlatJson(section));
}

AssetPack::PackFolder AssetPack::ReadFolder() const
{
    ByteStream section;
    if (areas[1].size > 0 && !File::Open(path, section, true, areas[1].offset, areas[1].size))
        ReportAndThrow("Cannot read bytes form file: %s", path.c_str());
    PackFolder root;
    // Parsed anew on each call; the tree is not kept in the pack object.
    root.FromJson(ReadFlatJson(section));
    // The root's own name becomes a folder of the index; the empty name mounts it in place.
    if (!root.name.Empty() && !AssetPath::IsPlainName(root.name))
        ReportAndThrow("Bad folder tree in asset pack: %s", path.c_str());
    CheckFolder(root, areas[2].size, 0, path);
    return root;
}

Bytes AssetPack::ReadData(uint32_t offset, uint32_t count) const
{
    // The sum is 64-bit so that a large offset plus count cannot wrap back into range. A range
    // ending exactly at the section's end is accepted.
    if (static_cast<uint64_t>(offset) + count > areas[2].size)
        ReportAndThrow("Cannot read bytes form file: %s", path.c_str());
    // A zero count must not reach the reader below: CollectFolder passes 0, 0 to the same function
    // to get a whole file.
    if (count == 0) return Bytes();
    return File::ReadAsBytes(path, true, areas[2].offset + offset, count);
}

// ---- writing ------------------------------------------------------------------------------------

void AssetPack::CollectFolder(const IString& folderPath, PackFolder& folder, Bytes& data)
{
    // Files of this folder go into data before those of its sub-folders, depth first. Files of 10
    // and 5 bytes in the root get offsets 0 and 10, and the first file of the first sub-folder
    // then starts at 15.
    ArrayList<IString> fileNames = File::GetAllFiles(folderPath, IString(), false, false, false);
    ArrayList<IString> subNames = File::GetAllSubFolders(folderPath, false);
    SortNames(fileNames);
    SortNames(subNames);
    for (const IString& fileName : fileNames) {
        const IString filePath = Path::Join(folderPath, fileName);
        const Bytes bytes = File::ReadAsBytes(filePath, false, 0, 0);
        // Offsets and sizes are stored as 32-bit signed integers.
        if (static_cast<uint64_t>(data.Count()) + static_cast<uint64_t>(bytes.Count()) > INT32_MAX)
            ReportAndThrow("Asset pack too large: %s", filePath.c_str());
        PackFile file;
        file.name = fileName;
        file.hash = StringUtils::GetMD5(reinterpret_cast<const unsigned char*>(bytes.Data()), 0,
                                        static_cast<unsigned>(bytes.Count()));
        // Taken before AddBytes, while the count is still the position where this file will begin.
        file.offset = data.Count();
        file.size = bytes.Count();
        data.AddBytes(bytes);
        folder.files.Add(std::move(file));
    }
    for (const IString& subName : subNames) {
        PackFolder sub(subName);
        CollectFolder(Path::Join(folderPath, subName), sub, data);
        folder.folders.Add(std::move(sub));
    }
    // Must come last: the digest covers the hashes of the files and sub-folders added above, so a
    // change deep in the tree alters every digest up to the root.
    folder.hash = FolderDigest(folder);
}

void AssetPack::Generate(const Json& package, const IString& sourcePath, const IString& folderName,
                         const IString& outputFolder, const IString& fileName, const IString& assetRootPath)
{
    PackFolder root(folderName);
    Bytes data;
    // Fills root.hash as well as data, so it has to run before the header is built.
    CollectFolder(Path::Join(sourcePath, folderName), root, data);

    Header head;
    head.name = IString(package.Get("id").ToString());
    head.version = IString(package.Get("version").ToString());
    head.assetRootPath = assetRootPath;
    head.hash = root.hash;
    const Json& depends = package.Get("depends");
    // Maps each key to a pack name and its value to a version. If "depends" is not an object, the
    // list stays empty.
    if (depends.IsObject()) {
        for (const auto& member : depends.Members()) {
            Depend depend;
            depend.name = IString(member.first);
            depend.version = IString(member.second.ToString());
            head.depends.Add(std::move(depend));
        }
    }

    ByteStream headerStream;
    ByteStream folderStream;
    WriteFlatJson(head.ToJson(), headerStream);
    WriteFlatJson(root.ToJson(), folderStream);
    // 36 is the 12-byte fixed part plus three 8-byte table entries. The check on total precedes
    // the 32-bit offsets below, so those cannot wrap.
    const uint64_t total = 36ull + headerStream.Count() + folderStream.Count() + static_cast<uint64_t>(data.Count());
    const IString target = Path::Join(outputFolder, fileName);
    if (total > UINT32_MAX) ReportAndThrow("Asset pack too large: %s", target.c_str());

    ByteStream out;
    out.AddBatch(kMagic, sizeof(kMagic));
    out.Write<uint32_t>(FormatVersion);
    out.Write<uint32_t>(SectionCount);
    // Sections follow each other without gaps: with a 100-byte header and a 200-byte tree, the
    // offsets are 36, 136 and 336.
    const uint32_t offset0 = 12 + SectionCount * 8;
    const uint32_t offset1 = offset0 + headerStream.Count();
    const uint32_t offset2 = offset1 + folderStream.Count();
    out.Write<uint32_t>(offset0);
    out.Write<uint32_t>(headerStream.Count());
    out.Write<uint32_t>(offset1);
    out.Write<uint32_t>(folderStream.Count());
    out.Write<uint32_t>(offset2);
    out.Write<uint32_t>(static_cast<uint32_t>(data.Count()));
    out.AddBatch(headerStream.Data(), headerStream.Count());
    out.AddBatch(folderStream.Data(), folderStream.Count());
    if (data.Count() > 0) out.AddBatch(data.Data(), static_cast<unsigned>(data.Count()));

    Log::Info("Asset pack %s generated.", fileName.c_str());
    // The pack is assembled in memory and saved as the last step, so an exception thrown earlier
    // leaves target untouched.
    File::Save(target, out);
}

} // namespace Kelvane
