// The debug configuration file under arbitrary contents. A configuration is kept exactly when the
// file holds one clean JSON document other than null (an empty file keeps none), and the asset
// options are then read from it as the engine's start does, without fault.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamefuzz.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

// The file is looked for in the working folder: each run works in a scratch folder and then goes
// back, since the fuzzer's own paths (corpus, artifacts) are relative to where it started.
std::filesystem::path g_work;
std::filesystem::path g_start;

struct InScratchFolder {
    InScratchFolder() { std::filesystem::current_path(g_work); }
    ~InScratchFolder() { std::filesystem::current_path(g_start); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_start = std::filesystem::current_path();
    g_work = GameFuzz::QuietScratchFolder("debugconfig") / "work";
    std::filesystem::create_directories(g_work / "config");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const InScratchFolder scratch;
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(DebugConfig::FILE_PATH, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!file) __builtin_trap();
    }
    std::vector<std::string> diagnostics;
    const Json expected = Json::Load(text, &diagnostics);

    DebugConfig config;
    const bool has = config.HasConfig();
    if (has != (!text.empty() && diagnostics.empty() && !expected.IsNull())) __builtin_trap();
    if (has && !(config.GetJson() == expected)) __builtin_trap();

    // What start-up reads: the development flag and the source folders of every list.
    g_debugConfig = config;
    const Json* devMode = has ? g_debugConfig.GetJson().TryGetMember("devMode") : nullptr;
    g_debugConfig.SetDevMode(devMode && devMode->IsBoolean() && devMode->ToBool());
    AssetManager::ClearSourceMappings();
    AssetManager::InitSourceMappings();
    if (!AssetManager::HasSourceMapping(IString())) __builtin_trap();
    AssetManager::ClearSourceMappings();
    g_debugConfig = DebugConfig();
    return 0;
}
