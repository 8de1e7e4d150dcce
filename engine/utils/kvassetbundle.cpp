/*
 * Keeps an archive as two linked structures: a folder tree whose file entries carry a slot number,
 * and a slot list that holds the bytes. Adding a file fills a reused or new slot, then hangs an
 * entry in the tree; reading walks the path to the entry, follows its number and inflates the
 * bytes if the slot is marked compressed. Freed slots stay in the list, disabled, and their
 * numbers wait in m_freeSlots. The stream form is a version, the tree, then one record per enabled
 * slot, and loading accepts it only if entries and enabled slots pair off one to one.
 */
#include "utils/kvassetbundle.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/kvscriptnotify.h"
#include "utils/kvassert.h"
#include "utils/kvbytestream.h"
#include "utils/kvcompressor.h"
#include "utils/kvfile.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"
#include "utils/kvpath.h"
#include "utils/kvstringutils.h"

namespace Kelvane {

namespace {

const char* const kBadData = "Bad data when reading byte stream in asset bundle.";

// A slot record: index, compressed flag and content size, then the stored length (a varint of
// at least one byte) and the stored bytes.
constexpr uint64_t kSlotRecordHead = 4 + 1 + 4;
// 4 + 1 + 4 + 1 = 10 bytes, the record of a slot that stores nothing.
constexpr uint64_t kMinSlotRecord = kSlotRecordHead + 1;

// Bytes of an unsigned LEB128 varint.
uint64_t VarUIntBytes(uint32_t value)
{
    // Each byte carries 7 bits and zero still takes one: 127 gives 1, 128 gives 2, 16384 gives 3.
    // The writer needs the size before it writes, to work out the slot limit its reader will
    // apply.
    uint64_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

// Slot numbers as the stream names them: the slots' own, or the dense renumbering of a stream
// that is written compacted (empty when none).
using SlotNumbers = std::vector<uint32_t>;

// Tree entries and slot records both take their number from here, so a file and its bytes still
// match after a renumbering.
uint32_t StreamSlot(const SlotNumbers& numbers, unsigned index)
{
    return numbers.empty() ? static_cast<uint32_t>(index) : numbers[index];
}

Json FileToJson(const AssetBundle::FileInfo& file, const SlotNumbers& numbers)
{
    Json j = Json::MakeObject();
    j["name"] = Json(file.name);
    j["noExtName"] = Json(file.noExtName);
    j["ext"] = Json(file.ext);
    j["index"] = Json(StreamSlot(numbers, file.index));
    j["md5"] = Json(file.md5);
    return j;
}

Json DirectoryToJson(const AssetBundle::DirectoryInfo& dir, const SlotNumbers& numbers)
{
    Json j = Json::MakeObject();
    j["name"] = Json(dir.name);
    Json& subs = j["subDirectories"];
    subs = Json::MakeArray();
    for (const auto& entry : dir.subDirectories) {
        // Each child is written as a [name, object] pair, the layout ForEachPair reads back.
        Json pair = Json::MakeArray();
        pair.Append(Json(entry.first));
        pair.Append(DirectoryToJson(entry.second, numbers));
        subs.Append(std::move(pair));
    }
    Json& files = j["files"];
    files = Json::MakeArray();
    for (const auto& entry : dir.files) {
        Json pair = Json::MakeArray();
        pair.Append(Json(entry.first));
        pair.Append(FileToJson(entry.second, numbers));
        files.Append(std::move(pair));
    }
    return j;
}

// A member that is missing leaves the field as it was.
void ReadString(const Json& j, const char* key, IString& field)
{
    if (const Json* m = j.TryGetMember(key)) field = IString(m->ToString());
}

void FileFromJson(const Json& j, AssetBundle::FileInfo& file)
{
    ReadString(j, "name", file.name);
    ReadString(j, "noExtName", file.noExtName);
    ReadString(j, "ext", file.ext);
    // Without an index the entry keeps 0, which passes CheckSlots only if slot 0 is enabled and no
    // other entry names it.
    if (const Json* m = j.TryGetMember("index")) file.index = static_cast<unsigned>(m->ToInt());
    ReadString(j, "md5", file.md5);
}

// Calls read(key, value) for each [key, value...] pair of an array member; the last value of a
// pair wins, and a pair without a value gives null.
template <class F>
void ForEachPair(const Json& j, const char* key, F read)
{
    const Json* list = j.TryGetMember(key);
    // A missing or non-array member counts as an empty list, and elements that are not arrays or
    // are empty are skipped. Entries lost this way surface later, when CheckSlots finds their
    // slots unnamed.
    if (!list || !list->IsArray()) return;
    for (const Json& pair : list->Elements()) {
        if (!pair.IsArray() || pair.Size() < 1) continue;
        static const Json none;
        const Json& value = pair.Size() >= 2 ? pair[pair.Size() - 1] : none;
        read(IString(pair[0].ToString()), value);
    }
}

void DirectoryFromJson(const Json& j, AssetBundle::DirectoryInfo& dir, int depth)
{
    // The root has depth 0, so folders nested 256 deep pass and the next level is refused. This
    // bounds the recursion, whose depth the stream decides.
    if (depth > AssetBundle::MaxDepth) ReportAndThrow(IString(kBadData));
    ReadString(j, "name", dir.name);
    ForEachPair(j, "subDirectories", [&](const IString& name, const Json& value) {
        // The first entry of a name wins; a repeat is dropped with its whole subtree unread. Slots
        // that only the dropped part named then make CheckSlots throw.
        if (dir.subDirectories.count(name)) return;
        AssetBundle::DirectoryInfo sub;
        DirectoryFromJson(value, sub, depth + 1);
        dir.subDirectories.emplace(name, std::move(sub));
    });
    ForEachPair(j, "files", [&](const IString& name, const Json& value) {
        if (dir.files.count(name)) return;
        AssetBundle::FileInfo file;
        FileFromJson(value, file);
        dir.files.emplace(name, std::move(file));
    });
}

// Marks in seen, which needs one element per slot, every slot that an entry names. The marks are
// shared across the recursion, so two files cannot claim one slot even from different folders; if
// they could, removing one would free the bytes of the other.
void CountReferences(const AssetBundle::DirectoryInfo& dir, const ArrayList<AssetBundle::FileData>& slots,
                     std::vector<uint8_t>& seen)
{
    for (const auto& entry : dir.files) {
        const unsigned index = entry.second.index;
        // The range test has to come first, because the two tests after it index with the same
        // number.
        if (index >= static_cast<unsigned>(slots.Count()) || !slots.Vector()[index].enabled || seen[index])
            ReportAndThrow(IString(kBadData));
        seen[index] = 1;
    }
    for (const auto& entry : dir.subDirectories) CountReferences(entry.second, slots, seen);
}

// Turns "png" into ".png", since CollectFiles compares the filter with the stored extension as a
// whole. An empty filter stays empty and lets every file through.
IString ExtensionFilter(const IString& extension)
{
    if (extension.Empty() || extension.Str().front() == '.') return extension;
    return IString("." + extension.Str());
}

} // namespace

ArrayList<IString> AssetBundle::SplitPath(const IString& path)
{
    ArrayList<IString> parts;
    const std::string& s = path.Str();
    size_t start = 0;
    // i runs one past the last character, so the end closes the last part just as a separator
    // does. In "a//b" parts close at 1, 2 and 4; the one at 2 has no length and is dropped, which
    // leaves "a" and "b". Parts such as ".." are plain names here.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '/' || s[i] == '\\') {
            if (i > start) parts.Add(IString(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    return parts;
}

const AssetBundle::DirectoryInfo* AssetBundle::TryGetDirectoryInfo(const IString& path) const
{
    // A path without parts, such as "/", never enters the loop and yields the root.
    const DirectoryInfo* dir = &m_root;
    for (const IString& part : SplitPath(path)) {
        auto it = dir->subDirectories.find(part);
        if (it == dir->subDirectories.end()) return nullptr;
        dir = &it->second;
    }
    return dir;
}

// The result points into the tree, so it must not be used once the entry is removed or the tree is
// replaced. Adding other files leaves it valid, because map nodes do not move.
const AssetBundle::FileInfo* AssetBundle::TryGetFileInfo(const IString& path) const
{
    const ArrayList<IString> parts = SplitPath(path);
    // Without this return the lookup after the loop would ask for part -1.
    if (parts.Count() == 0) return nullptr;
    const DirectoryInfo* dir = &m_root;
    // Stops before the last part, which is looked up among the files only; a folder and a file of
    // the same name can therefore exist side by side.
    for (int i = 0; i + 1 < parts.Count(); ++i) {
        auto it = dir->subDirectories.find(parts[i]);
        if (it == dir->subDirectories.end()) return nullptr;
        dir = &it->second;
    }
    auto it = dir->files.find(parts[parts.Count() - 1]);
    return it == dir->files.end() ? nullptr : &it->second;
}

void AssetBundle::AddFileInfo(const IString& path, const FileInfo& info)
{
    const ArrayList<IString> parts = SplitPath(path);
    if (parts.Count() == 0) ReportAndThrow("Cannot add file: %s", path.c_str());
    DirectoryInfo* dir = &m_root;
    for (int i = 0; i + 1 < parts.Count(); ++i) {
        auto it = dir->subDirectories.find(parts[i]);
        if (it == dir->subDirectories.end()) {
            DirectoryInfo sub;
            sub.name = parts[i];
            it = dir->subDirectories.emplace(parts[i], std::move(sub)).first;
        }
        dir = &it->second;
    }
    // Missing folders have already been created at this point, which is why AddFileData tests the
    // path before it calls this method.
    if (dir->files.count(parts[parts.Count() - 1]))
        ReportAndThrow("Cannot add file, file path is exist: %s", path.c_str());
    dir->files.emplace(parts[parts.Count() - 1], info);
}

// Only the tree entry goes; the caller has to release the slot, as RemoveFileData does.
void AssetBundle::RemoveFileInfo(const IString& path)
{
    const ArrayList<IString> parts = SplitPath(path);
    if (parts.Count() == 0) return;
    DirectoryInfo* dir = &m_root;
    for (int i = 0; i + 1 < parts.Count(); ++i) {
        auto it = dir->subDirectories.find(parts[i]);
        if (it == dir->subDirectories.end()) return;
        dir = &it->second;
    }
    dir->files.erase(parts[parts.Count() - 1]);
}

// The slot stays in the list because entries refer to slots by position, and erasing one would
// shift the others. Release a slot only once: a number that stood twice in m_freeSlots would be
// handed to two files.
void AssetBundle::ReleaseSlot(unsigned index)
{
    FileData& slot = m_fileData[static_cast<int>(index)];
    slot.data.FreeMemory();
    slot.enabled = false;
    slot.compressed = false;
    slot.contentSize = 0;
    m_freeSlots.Add(index);
}

void AssetBundle::AddFileData(const IString& path, const Bytes& bytes, unsigned offset, unsigned count)
{
    // The sum is made in 64 bits: in 32 bits, offset 4294967295 plus count 2 would wrap to 1 and
    // pass.
    if (static_cast<uint64_t>(offset) + count > static_cast<uint64_t>(bytes.Count()))
        throw std::out_of_range("invalid vector<T> subscript");
    // Check the path before anything is stored, so a refused add leaves the bundle untouched.
    if (SplitPath(path).Count() == 0) ReportAndThrow("Cannot add file: %s", path.c_str());
    if (TryGetFileInfo(path)) ReportAndThrow("Cannot add file, file path is exist: %s", path.c_str());
    // A full bundle can still reuse a freed slot, so only growth of the list is refused.
    if (m_freeSlots.Count() == 0 && static_cast<uint32_t>(m_fileData.Count()) >= MaxSlots)
        ReportAndThrow("Cannot add file, too many files in asset bundle: %s", path.c_str());

    FileInfo info;
    info.name = Path::GetFileName(path);
    info.noExtName = Path::GetFileNameWithoutExtension(path);
    info.ext = Path::GetExtension(path);
    // The MD5 is taken over the bytes as given, before compression, so it does not depend on the
    // compress setting.
    info.md5 = StringUtils::GetMD5(reinterpret_cast<const unsigned char*>(bytes.Data()), offset, count);

    FileData slot;
    slot.enabled = true;
    // The setting is recorded per slot. Changing it later affects new files only, and one bundle
    // may hold both kinds.
    slot.compressed = m_compressInSerialization;
    slot.contentSize = count;
    if (m_compressInSerialization) Compressor::Compress(bytes, offset, count, slot.data);
    else if (count > 0) slot.data = Bytes(bytes.Data() + offset, static_cast<int>(count));

    unsigned index;
    // The number freed last is reused first, taken from the back so that no other element moves:
    // after freeing 2 and then 5, the next add gets 5.
    if (m_freeSlots.Count() > 0) {
        index = m_freeSlots[m_freeSlots.Count() - 1];
        m_freeSlots.RemoveAt(m_freeSlots.Count() - 1);
        m_fileData[static_cast<int>(index)] = std::move(slot);
    } else {
        index = static_cast<unsigned>(m_fileData.Add(std::move(slot)));
    }
    info.index = index;
    // If the entry cannot be added, the filled slot has to be given back. An enabled slot that no
    // entry names would still be written to a stream, and CheckSlots would refuse that stream on
    // reading.
    try {
        AddFileInfo(path, info);
    } catch (...) {
        ReleaseSlot(index);
        throw;
    }
}

void AssetBundle::AddFileData(const IString& path, const Bytes& bytes)
{
    AddFileData(path, bytes, 0, static_cast<unsigned>(bytes.Count()));
}

void AssetBundle::AddFileData(const IString& path, const IString& text)
{
    const Bytes bytes(text.c_str(), static_cast<int>(text.Length()));
    AddFileData(path, bytes);
}

void AssetBundle::AddFileData(const IString& path, const AssetBundle& bundle)
{
    ByteStream stream;
    // The stream form is complete before anything is added here, so bundle may even be this same
    // object.
    bundle.WriteToByteStream(stream);
    const Bytes bytes(reinterpret_cast<const char*>(stream.Data()), static_cast<int>(stream.Count()));
    AddFileData(path, bytes);
}

void AssetBundle::GetFileData(const IString& path, Bytes& out) const
{
    out.Clear();
    const FileInfo* info = TryGetFileInfo(path);
    if (!info) ReportAndThrow("Cannot read file, file path is not exist: %s", path.c_str());
    // A missing file is an ordinary error and throws above. An entry that names a bad slot means
    // the tree and the list disagree, which ends the program.
    KV_ASSERT(info->index < static_cast<unsigned>(m_fileData.Count()) &&
                  m_fileData.Vector()[info->index].enabled,
              "utils/kvassetbundle");
    const FileData& slot = m_fileData.Vector()[info->index];
    if (!slot.compressed) {
        out = slot.data;
        return;
    }
    // Only CompressorError becomes the message with the path; other exceptions pass through
    // unchanged. out is cleared again so that no partly inflated content remains.
    try {
        Compressor::UnCompress(slot.data, out, slot.contentSize);
    } catch (const CompressorError&) {
        out.Clear();
        ReportAndThrow("Cannot read file, file data is damaged: %s", path.c_str());
    }
}

void AssetBundle::GetFileData(const IString& path, IString& out) const
{
    Bytes bytes;
    // Emptied up front because the call below throws for a missing file, and out must not keep its
    // earlier text.
    out = IString();
    GetFileData(path, bytes);
    out = IString(bytes.ToStdString());
}

void AssetBundle::GetFileData(const IString& path, AssetBundle& out) const
{
    Bytes bytes;
    // A missing file throws here, before out is touched, whereas a damaged stream throws in
    // ReadFromByteStream, which leaves out empty.
    GetFileData(path, bytes);
    ByteStream stream;
    if (bytes.Count() > 0) stream.AddBatch(bytes.Data(), static_cast<unsigned>(bytes.Count()));
    out.ReadFromByteStream(stream);
}

Bytes AssetBundle::GetFileBytes(const IString& path) const
{
    Bytes out;
    GetFileData(path, out);
    return out;
}

IString AssetBundle::GetFileString(const IString& path) const
{
    IString out;
    GetFileData(path, out);
    return out;
}

bool AssetBundle::IsFileExist(const IString& path) const { return TryGetFileInfo(path) != nullptr; }

bool AssetBundle::IsFolderExist(const IString& path) const { return TryGetDirectoryInfo(path) != nullptr; }

IString AssetBundle::GetMD5(const IString& path) const
{
    const FileInfo* info = TryGetFileInfo(path);
    return info ? info->md5 : IString();
}

void AssetBundle::RemoveFileData(const IString& path)
{
    const FileInfo* info = TryGetFileInfo(path);
    if (!info) return;
    // The slot is released first because info points at the tree entry that RemoveFileInfo erases.
    ReleaseSlot(info->index);
    RemoveFileInfo(path);
}

ArrayList<IString> AssetBundle::GetAllSubFolders(const IString& folder, bool fullPath) const
{
    ArrayList<IString> out;
    const DirectoryInfo* dir = TryGetDirectoryInfo(folder);
    // An unknown folder gives an empty list, just like one without sub-folders; IsFolderExist
    // tells the two apart.
    if (!dir) return out;
    for (const auto& entry : dir->subDirectories)
        out.Add(fullPath ? IString(folder.Str() + "/" + entry.first.Str()) : entry.first);
    return out;
}

void AssetBundle::CollectFiles(const DirectoryInfo& dir, const IString& folder, const IString& filter,
                               bool withoutExtension, bool fullPath, bool recursive, ArrayList<IString>& out) const
{
    for (const auto& entry : dir.files) {
        const FileInfo& file = entry.second;
        if (!filter.Empty() && filter != file.ext) continue;
        const IString& name = withoutExtension ? file.noExtName : file.name;
        out.Add(fullPath ? IString(folder.Str() + "/" + name.Str()) : name);
    }
    if (!recursive) return;
    for (const auto& entry : dir.subDirectories) {
        const IString subFolder(folder.Str() + "/" + entry.first.Str());
        ArrayList<IString> sub;
        CollectFiles(entry.second, subFolder, filter, withoutExtension, fullPath, recursive, sub);
        // With fullPath the items already start with subFolder. Otherwise each level puts one
        // folder name in front: when x is listed, x/a/b/c.png comes back as c.png from b, as
        // b/c.png from a, and becomes a/b/c.png here.
        for (IString& item : sub) out.Add(fullPath ? std::move(item) : IString(entry.first.Str() + "/" + item.Str()));
    }
}

ArrayList<IString> AssetBundle::GetAllFiles(const IString& folder, const IString& extension, bool withoutExtension,
                                            bool fullPath, bool recursive) const
{
    ArrayList<IString> out;
    const DirectoryInfo* dir = TryGetDirectoryInfo(folder);
    if (!dir) return out;
    CollectFiles(*dir, folder, ExtensionFilter(extension), withoutExtension, fullPath, recursive, out);
    return out;
}

void AssetBundle::EncodeFromFolderInFileSystem(const IString& folder)
{
    Clear();
    const ArrayList<IString> files = File::GetAllFiles(folder, IString(), false, false, true);
    // The path relative to folder becomes the path in the bundle. If a file fails to open, those
    // added before it stay.
    for (const IString& relative : files) {
        const IString full(folder.Str() + "/" + relative.Str());
        Bytes bytes;
        if (!File::Open(full, bytes, false, 0, 0)) ReportAndThrow("Failed to encode file to asset bundle: %s", full.c_str());
        AddFileData(relative, bytes);
    }
}

void AssetBundle::Clear()
{
    m_root = DirectoryInfo();
    for (FileData& slot : m_fileData) slot.data.FreeMemory();
    m_fileData.Clear();
    m_freeSlots.Clear();
}

void AssetBundle::FreeMemory()
{
    m_root = DirectoryInfo();
    // clear() would keep the capacity; after the swap the old storage is freed with the temporary.
    std::vector<FileData>().swap(m_fileData.Vector());
    std::vector<unsigned>().swap(m_freeSlots.Vector());
}

void AssetBundle::WriteToByteStream(ByteStream& stream) const
{
    // Slots keep their numbers in the stream, unless so many freed slots lie below the highest
    // one that a reader would refuse the numbers (see SlotIndexLimit): then the enabled slots are
    // numbered densely, in the same order, so that everything a bundle writes reads back.
    uint32_t enabled = 0;
    // Adds up what the records will occupy after the slot count, the figure the reader takes from
    // ReadableCount. Data that follows the bundle in the stream only raises the reader's limit.
    uint64_t recordBytes = 0;
    unsigned highest = 0;
    for (int i = 0; i < m_fileData.Count(); ++i) {
        const FileData& slot = m_fileData.Vector()[static_cast<size_t>(i)];
        if (!slot.enabled) continue;
        ++enabled;
        highest = static_cast<unsigned>(i);
        recordBytes += kSlotRecordHead + VarUIntBytes(static_cast<uint32_t>(slot.data.Count())) +
                       static_cast<uint64_t>(slot.data.Count());
    }
    SlotNumbers numbers;
    // Suppose the only enabled slot is number 12 and stores 1 byte: its record takes 9 + 1 + 1 =
    // 11 bytes, 12 is not below 11, and it is renumbered to 0. Dense numbers stay below the byte
    // count, since n records take at least 10 * n bytes and the highest number is n - 1.
    if (enabled > 0 && highest >= SlotIndexLimit(recordBytes)) {
        numbers.assign(static_cast<size_t>(m_fileData.Count()), 0);
        uint32_t next = 0;
        // Each enabled slot gets the count of enabled slots before it: 3, 7 and 9 become 0, 1 and
        // 2.
        for (int i = 0; i < m_fileData.Count(); ++i)
            if (m_fileData.Vector()[static_cast<size_t>(i)].enabled) numbers[static_cast<size_t>(i)] = next++;
    }

    stream.Write<uint32_t>(StreamVersion);
    // The tree goes out ahead of the records, so the numbering must be settled by now.
    FlatJson::Write(DirectoryToJson(m_root, numbers), stream);
    stream.Write<uint32_t>(enabled);
    for (int i = 0; i < m_fileData.Count(); ++i) {
        const FileData& slot = m_fileData.Vector()[static_cast<size_t>(i)];
        if (!slot.enabled) continue;
        // The order and widths of these fields must match the loop in ReadFromByteStreamUnchecked.
        stream.Write<uint32_t>(StreamSlot(numbers, static_cast<unsigned>(i)));
        stream.Write<uint8_t>(slot.compressed ? 1 : 0);
        stream.Write<uint32_t>(slot.contentSize);
        stream.WriteVarUInt(static_cast<uint32_t>(slot.data.Count()));
        if (slot.data.Count() > 0) stream.AddBatch(slot.data.Data(), static_cast<unsigned>(slot.data.Count()));
    }
}

// Expects an empty bundle, since entries and slots already present would mix with those read. It
// fills the members directly, so an exception can leave them half built; ReadFromByteStream
// provides the empty start and cleans up afterwards.
void AssetBundle::ReadFromByteStreamUnchecked(ByteStream& stream)
{
    const uint32_t version = stream.Read<uint32_t>();
    const Json tree = FlatJson::Read(stream);
    DirectoryFromJson(tree, m_root, 0);
    // Checked after the tree is read, so a tree that cannot be read raises its own error first.
    if (version != StreamVersion) ReportAndThrow(IString("Bad version when reading byte stream in asset bundle."));

    const uint32_t count = stream.Read<uint32_t>();
    // A count of 1000 needs at least 10000 more bytes. The product is made in 64 bits, as a large
    // count would overflow 32.
    stream.EnsureReadable(static_cast<uint64_t>(count) * kMinSlotRecord);
    // The slot list grows to the highest index named; the bytes that follow bound it, so a short
    // stream cannot make the list large.
    const uint64_t indexLimit = SlotIndexLimit(stream.ReadableCount());
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t index = stream.Read<uint32_t>();
        if (index >= indexLimit) ReportAndThrow(IString(kBadData));
        // Records may come in any order: if the first names slot 5, slots 0 to 4 are created too
        // and stay disabled until a record names them.
        if (index >= static_cast<uint32_t>(m_fileData.Count())) m_fileData.Resize(static_cast<int>(index) + 1);
        // Taken only after Resize, which may move the slots. A number that comes twice overwrites
        // the earlier record.
        FileData& slot = m_fileData.Vector()[index];
        slot.enabled = true;
        slot.compressed = stream.Read<uint8_t>() != 0;
        slot.contentSize = stream.Read<uint32_t>();
        const uint32_t size = stream.ReadVarUInt();
        // Done before the slot is resized, so a false length cannot trigger a large allocation.
        stream.EnsureReadable(size);
        // A compressed slot is inflated into storage of its content size: refuse sizes that no
        // zlib stream of this length can produce.
        if (slot.compressed && slot.contentSize > Compressor::MaxInflatedSize(size)) ReportAndThrow(IString(kBadData));
        slot.data.Resize(static_cast<int>(size));
        if (size > 0) stream.GetBatch(slot.data.Data(), size);
    }
    // Has to wait for the last record, because an entry may name a slot from any of them.
    CheckSlots();
}

uint64_t AssetBundle::SlotIndexLimit(uint64_t recordBytes)
{
    // Writer and reader share this rule. With 50 record bytes the numbers 0 to 49 are allowed;
    // from 1048576 bytes on, MaxSlots is the limit.
    return std::min<uint64_t>(recordBytes, MaxSlots);
}

void AssetBundle::CheckSlots() const
{
    // Every entry names an enabled slot of its own, and every enabled slot has its entry.
    std::vector<uint8_t> seen(static_cast<size_t>(m_fileData.Count()), 0);
    CountReferences(m_root, m_fileData, seen);
    // The pass above finds entries without a proper slot; this one finds enabled slots without an
    // entry, whose bytes no path could reach.
    for (int i = 0; i < m_fileData.Count(); ++i)
        if (m_fileData.Vector()[static_cast<size_t>(i)].enabled && !seen[static_cast<size_t>(i)])
            ReportAndThrow(IString(kBadData));
}

void AssetBundle::ReadFromByteStream(ByteStream& stream)
{
    FreeMemory();
    try {
        ReadFromByteStreamUnchecked(stream);
    } catch (...) {
        FreeMemory();
        throw;
    }
}

bool AssetBundle::SaveToFileSystem(const IString& path) const
{
    ByteStream stream;
    WriteToByteStream(stream);
    return File::Save(path, stream);
}

void AssetBundle::LoadFromFileSystem(const IString& path)
{
    ByteStream stream;
    File::Open(path, stream, false, 0, 0);
    ReadFromByteStream(stream);
}

} // namespace Kelvane
