/*
 * Finds and reads the bytes of one indexed file, branching on its kind: a packed file is read
 * through its pack, the other kinds through AssetManager::ReadStoredFile with the path that
 * DiskPath gives. The JSON form carries name, hash and sizes but no kind, so FromJson sets Stored.
 * ToJson writes "comsize" for compressed files alone and FromJson takes its presence as the
 * compressed flag, so the two must change together.
 */
#include "utils/kvassetfile.h"

#include <cstring>
#include <utility>

#include "core/kvscriptnotify.h"
#include "utils/kvassetmanager.h"
#include "utils/kvassetpack.h"
#include "utils/kvassetpath.h"
#include "utils/kvjson.h"
#include "utils/kvpath.h"

namespace Kelvane {

AssetFile::AssetFile(int fileKind, IString fileName, IString fileHash, uint32_t fileSize, bool isCompressed,
                     uint32_t fileStoredSize)
    : name(std::move(fileName)), hash(std::string_view(fileHash.Str())), kind(fileKind), size(fileSize),
      storedSize(fileStoredSize), compressed(isCompressed)
{
    // IndexRawFolder passes 0 as the stored size of an uncompressed file; without this line a
    // 100-byte file would add nothing to its folder's comsize.
    if (!compressed) storedSize = size;
}

// The view points into name, so it must not outlive it or a change to it. Without a dot rfind
// gives npos, which substr takes as the full length; "a.tar.gz" gives "a.tar" and ".cfg" gives an
// empty view.
std::string_view AssetFile::NameWithoutExtension() const
{
    const std::string_view n = name.Str();
    return n.substr(0, n.rfind('.'));
}

std::string_view AssetFile::Extension() const
{
    const std::string_view n = name.Str();
    const size_t dot = n.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : n.substr(dot);
}

IString AssetFile::DiskPath() const
{
    if (kind != Stored) return path.Get();
    // Only a digest names an object: anything else could name a file outside the store.
    if (!hash.IsDigest()) return IString();
    const std::string& objects = AssetManager::GetObjectsPath().Str();
    IString out;
    std::string& p = out.Str();
    p.reserve(objects.size() + 1 + 32);
    p.append(objects).append(1, '/');
    hash.AppendTo(p);
    return out;
}

Bytes AssetFile::Read(bool partial, unsigned readOffset, unsigned count) const
{
    if (kind == Packed) {
        if (!pack) return Bytes();
        // Reads stay inside this file's own range of the pack.
        if (partial && static_cast<uint64_t>(readOffset) + count > size)
            ReportAndThrow("Cannot read bytes form file: %s", pack->path.c_str());
        // A whole read ignores readOffset and count. With offset 1000 and size 50, a partial read
        // of 10 at 20 takes 10 bytes from 1020.
        return pack->ReadData(offset + (partial ? readOffset : 0u), partial ? count : size);
    }
    return AssetManager::ReadStoredFile(DiskPath(), compressed, size, partial, readOffset, count);
}

Json AssetFile::ToJson() const
{
    Json j = Json::MakeObject();
    j["name"] = Json(name);
    j["hash"] = Json(hash.Str());
    j["size"] = Json(size);
    if (compressed) j["comsize"] = Json(storedSize);
    return j;
}

bool AssetFile::FromJson(const Json& json, AssetFile& file)
{
    // One pass over the members, and each string made once.
    const Json* comsize = nullptr;
    const Json* sizeMember = nullptr;
    const Json* nameMember = nullptr;
    const Json* hashMember = nullptr;
    if (json.IsObject()) {
        for (const Json::Member& member : json.Members()) {
            const std::string& key = member.first;
            if (key.size() == 4) {
                if (std::memcmp(key.data(), "name", 4) == 0) nameMember = &member.second;
                else if (std::memcmp(key.data(), "hash", 4) == 0) hashMember = &member.second;
                else if (std::memcmp(key.data(), "size", 4) == 0) sizeMember = &member.second;
            } else if (key.size() == 7 && std::memcmp(key.data(), "comsize", 7) == 0) {
                comsize = &member.second;
            }
        }
    }
    file.kind = Stored;
    // Built whole and moved in: names are short, and assigning into a string costs more.
    if (nameMember) file.name.Str() = std::string(nameMember->StringView());
    if (hashMember) file.hash.Assign(hashMember->StringView());
    else file.hash.Assign({});
    // A bad size ends the check before comsize is read and leaves file partly filled, so the
    // caller has to drop it on false, as AssetFolder::FromJson does.
    const bool valid =
        (!sizeMember || SizeFromJson(*sizeMember, file.size)) && (!comsize || SizeFromJson(*comsize, file.storedSize));
    file.compressed = comsize != nullptr;
    if (!file.compressed) file.storedSize = file.size;
    return valid;
}

bool AssetFile::SizeFromJson(const Json& value, uint32_t& size)
{
    bool number = false;
    const double v = value.ToDouble(number);
    // The negated test also turns away NaN. The upper bound must be checked before the cast,
    // because converting a double outside the target's range is undefined; 4294967295.5 passes and
    // becomes 4294967295.
    if (!number || !(v >= 0.0) || v >= 4294967296.0) return false;
    size = static_cast<uint32_t>(v);
    return true;
}

} // namespace Kelvane
