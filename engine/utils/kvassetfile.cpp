#include "utils/kvassetfile.h"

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
    : kind(fileKind), name(std::move(fileName)), hash(std::move(fileHash)), size(fileSize), storedSize(fileStoredSize),
      compressed(isCompressed)
{
    const std::string& n = name.Str();
    const size_t dot = n.rfind('.');
    if (dot == std::string::npos) {
        nameWithoutExtension = name;
    } else {
        nameWithoutExtension.Str().assign(n, 0, dot);
        extension.Str().assign(n, dot, std::string::npos);
    }
    if (!compressed) storedSize = size;
    if (kind == Stored && AssetPath::IsObjectHash(hash)) {
        const std::string& objects = AssetManager::GetObjectsPath().Str();
        std::string& p = path.Str();
        p.reserve(objects.size() + 1 + hash.Length());
        p.append(objects).append(1, '/').append(hash.Str());
    }
}

Bytes AssetFile::Read(bool partial, unsigned readOffset, unsigned count) const
{
    if (kind == Packed) {
        if (!pack) return Bytes();
        // Reads stay inside this file's own range of the pack.
        if (partial && static_cast<uint64_t>(readOffset) + count > size)
            ReportAndThrow("Cannot read bytes form file: %s", pack->path.c_str());
        return pack->ReadData(offset + (partial ? readOffset : 0u), partial ? count : size);
    }
    return AssetManager::ReadStoredFile(path, compressed, size, partial, readOffset, count);
}

Json AssetFile::ToJson() const
{
    Json j = Json::MakeObject();
    j["name"] = Json(name);
    j["hash"] = Json(hash);
    j["size"] = Json(size);
    if (compressed) j["comsize"] = Json(storedSize);
    return j;
}

AssetFile AssetFile::FromJson(const Json& json)
{
    const Json* comsize = json.TryGetMember("comsize");
    const Json* sizeMember = json.TryGetMember("size");
    const Json* nameMember = json.TryGetMember("name");
    const Json* hashMember = json.TryGetMember("hash");
    return AssetFile(Stored, IString(nameMember ? nameMember->ToString() : std::string()),
                     IString(hashMember ? hashMember->ToString() : std::string()),
                     sizeMember ? static_cast<uint32_t>(sizeMember->ToInt()) : 0u, comsize != nullptr,
                     comsize ? static_cast<uint32_t>(comsize->ToInt()) : 0u);
}

} // namespace Kelvane
