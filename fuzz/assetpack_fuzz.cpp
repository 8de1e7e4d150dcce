// The asset-pack reader under arbitrary bytes: the file's header and section table, its folder
// tree, the tree mounted into an asset index, and every packed file read whole and in part.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <string>

#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"
#include "utils/kvassetpack.h"

using namespace Kelvane;

namespace {

std::string g_packPath;
std::filesystem::path g_folder;

void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

void ReadAll(const AssetFolder& folder)
{
    for (const AssetFile& file : folder.files) {
        try {
            const Bytes whole = file.Read(false, 0, 0);
            if (static_cast<uint32_t>(whole.Count()) != file.size) __builtin_trap();
            const Bytes part = file.Read(true, file.size / 2, file.size - file.size / 2);
            if (static_cast<uint32_t>(part.Count()) != file.size - file.size / 2) __builtin_trap();
        } catch (const std::exception&) {
        }
        try {
            file.Read(true, file.size, 1); // one byte past its end is refused
            __builtin_trap();
        } catch (const std::exception&) {
        }
    }
    for (const AssetFolder& sub : folder.folders) ReadAll(sub);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The log goes to a data folder of the fuzzer's own. The pack is written anew every run: in
    // memory when the system has a memory file system (on a disk, opening and truncating it took
    // a third of a run).
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    const std::filesystem::path dir = base / ("kvfuzz-assetpack-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir);
    g_folder = dir;
    std::atexit(RemoveFolder);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    g_packPath = (dir / "input.kvmod").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    std::FILE* f = std::fopen(g_packPath.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    try {
        AssetPack pack{IString(g_packPath)};
        const AssetPack::PackFolder root = pack.ReadFolder();
        AssetFolder index;
        AssetFolder& base = index.GetOrAddFolder(pack.header.assetRootPath);
        AssetManager::MountPackFolder(pack, base.GetOrAddFolder(root.name), root);
        index.Rebuild();
        ReadAll(index);
    } catch (const std::exception&) {
    }
    return 0;
}
