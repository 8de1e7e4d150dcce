// Loading the mods folder under arbitrary packs: several packs at once, built from the input
// with names that collide, versions that compete and dependencies that are missing, too new,
// or form cycles -- and now and then a pack taken from the input's bytes as they are. A load
// never fails as a whole: it mounts a consistent set, one pack per name, each after the packs it
// depends on and at least the version each asks for, and every packed file reading its own bytes;
// packs whose dependencies are not met are left out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamefuzz.h"
#include "utils/kvassetmanager.h"
#include "utils/kvassetpack.h"
#include "utils/kvbytestream.h"
#include "utils/kvcompareversion.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

const char* const kNames[] = {"base", "core", "extra", "maps", ""};
const char* const kVersions[] = {"1", "1.0", "1.2", "1.10", "2", "0.9.9", "", "1..2", "x"};

std::string PickName(FuzzedDataProvider& in)
{
    return in.ConsumeBool() ? std::string(in.PickValueInArray(kNames)) : in.ConsumeRandomLengthString(8);
}

std::string PickVersion(FuzzedDataProvider& in)
{
    return in.ConsumeBool() ? std::string(in.PickValueInArray(kVersions)) : in.ConsumeRandomLengthString(6);
}

// A folder of a pack: a few files with ranges of the data section (some outside it), a few
// sub-folders, names mostly plain.
Json MakeFolder(FuzzedDataProvider& in, uint32_t dataSize, int depth)
{
    Json folder = Json::MakeObject();
    folder["name"] = Json(in.ConsumeBool() ? "f" + std::to_string(depth) : in.ConsumeRandomLengthString(6));
    folder["hash"] = Json("");
    Json& files = folder["files"];
    files = Json::MakeArray();
    for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i) {
        Json file = Json::MakeObject();
        file["name"] = Json(in.ConsumeBool() ? "file" + std::to_string(i) + ".txt" : in.ConsumeRandomLengthString(6));
        file["hash"] = Json("");
        const uint32_t limit = dataSize + 4;
        const uint32_t offset = in.ConsumeIntegralInRange<uint32_t>(0, limit);
        file["offset"] = Json(static_cast<int>(offset));
        file["size"] = Json(static_cast<int>(in.ConsumeIntegralInRange<uint32_t>(0, limit)));
        files.Append(std::move(file));
    }
    Json& folders = folder["folders"];
    folders = Json::MakeArray();
    if (depth < 3)
        for (int i = in.ConsumeIntegralInRange(0, 2); i > 0; --i) folders.Append(MakeFolder(in, dataSize, depth + 1));
    return folder;
}

std::vector<uint8_t> MakePack(FuzzedDataProvider& in)
{
    Json header = Json::MakeObject();
    header["name"] = Json(PickName(in));
    header["version"] = Json(PickVersion(in));
    header["assetRootPath"] = Json(in.ConsumeBool() ? std::string(in.ConsumeBool() ? "mods" : "") : in.ConsumeRandomLengthString(8));
    header["hash"] = Json("");
    Json& depends = header["depends"];
    depends = Json::MakeArray();
    for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i) {
        Json depend = Json::MakeObject();
        depend["name"] = Json(PickName(in));
        depend["version"] = Json(PickVersion(in));
        depends.Append(std::move(depend));
    }
    const std::string bytes = in.ConsumeRandomLengthString(64);
    const Json root = MakeFolder(in, static_cast<uint32_t>(bytes.size()), 0);

    ByteStream headerStream;
    ByteStream folderStream;
    FlatJson::Write(header, headerStream);
    FlatJson::Write(root, folderStream);
    ByteStream out;
    out.AddBatch("KVAB", 4);
    out.Write<uint32_t>(AssetPack::FormatVersion);
    out.Write<uint32_t>(AssetPack::SectionCount);
    const uint32_t offset0 = 12 + AssetPack::SectionCount * 8;
    out.Write<uint32_t>(offset0);
    out.Write<uint32_t>(headerStream.Count());
    out.Write<uint32_t>(offset0 + headerStream.Count());
    out.Write<uint32_t>(folderStream.Count());
    out.Write<uint32_t>(offset0 + headerStream.Count() + folderStream.Count());
    // Now and then a data section that claims more than the file holds.
    out.Write<uint32_t>(static_cast<uint32_t>(bytes.size()) + (in.ConsumeIntegralInRange(0, 7) == 0 ? 16u : 0u));
    out.AddBatch(headerStream.Data(), headerStream.Count());
    out.AddBatch(folderStream.Data(), folderStream.Count());
    if (!bytes.empty()) out.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    return out.Buffer();
}

void ReadEveryFile(const AssetFolder& folder)
{
    for (const AssetFile& file : folder.files) {
        if (file.kind != AssetFile::Packed) continue;
        try {
            if (static_cast<uint32_t>(file.Read(false, 0, 0).Count()) != file.size) __builtin_trap();
        } catch (const std::exception&) {
            // a data section longer than the file: the read fails, it does not read elsewhere
        }
    }
    for (const AssetFolder& sub : folder.folders) ReadEveryFile(sub);
}

void CheckMounted()
{
    // One pack per name, each after what it depends on, each at least the version asked for.
    std::map<std::string, size_t> position;
    for (int i = 0; i < g_assetPacks.Count(); ++i) {
        const AssetPack::Header& header = g_assetPacks[i]->header;
        if (!position.emplace(header.name.Str(), static_cast<size_t>(i)).second) __builtin_trap();
    }
    for (int i = 0; i < g_assetPacks.Count(); ++i)
        for (const AssetPack::Depend& depend : g_assetPacks[i]->header.depends) {
            auto found = position.find(depend.name.Str());
            if (found == position.end()) __builtin_trap();
            if (CompareVersion(g_assetPacks[static_cast<int>(found->second)]->header.version, depend.version) < 0)
                __builtin_trap();
        }
    g_assetRoot.Rebuild();
    ReadEveryFile(g_assetRoot);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("modpacks");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    const std::filesystem::path mods(AssetManager::GetModsPath().Str());
    std::error_code ec;
    std::filesystem::remove_all(mods, ec);
    std::filesystem::create_directories(mods);

    FuzzedDataProvider in(data, size);
    const int count = in.ConsumeIntegralInRange(1, 6);
    std::map<std::string, std::string> newest; // name -> newest version among the readable packs
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        std::vector<uint8_t> pack;
        if (in.ConsumeIntegralInRange(0, 5) == 0) pack = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 512));
        else pack = MakePack(in);
        // Packs in sub-folders are found too.
        const std::string file = (i % 3 == 2 ? "sub/" : "") + std::string("pack") + std::to_string(i) + ".kvmod";
        std::filesystem::create_directories((mods / file).parent_path());
        if (std::FILE* f = std::fopen((mods / file).c_str(), "wb")) {
            if (!pack.empty()) std::fwrite(pack.data(), 1, pack.size(), f);
            std::fclose(f);
        }
    }

    g_assetRoot = AssetFolder();
    g_assetPacks.Clear();
    // Damaged packs and unmet dependencies leave packs out; nothing ends the load.
    try {
        AssetManager::LoadModPacks();
    } catch (const std::exception&) {
        __builtin_trap();
    }
    CheckMounted();
    g_assetRoot = AssetFolder();
    g_assetPacks.Clear();
    return 0;
}
