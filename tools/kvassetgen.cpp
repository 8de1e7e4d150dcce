// kvassetgen: builds the hashed asset store ("assets/objects" and "assets/indexes/base.json") in an
// output folder from source folders, with the engine's own generator. An existing store there is
// updated: unchanged contents cost no write, contents nothing refers to any more are deleted.
//
// Usage: kvassetgen <output folder> <source folder>=<mapping path>...
// (an empty mapping path puts the folder's contents at the top of the asset tree).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "utils/kvapplication.h"
#include "utils/kvassetmanager.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"

using namespace Kelvane;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> <source folder>=<mapping path>...\n", argv[0]);
        return 2;
    }
    try {
        AssetManager::SourceList sources;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            const size_t eq = arg.rfind('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "kvassetgen: expected <source folder>=<mapping path>, got \"%s\"\n", argv[i]);
                return 2;
            }
            // Sources are named relative to where the tool was started, the store to the output.
            const std::string source = std::filesystem::absolute(arg.substr(0, eq)).string();
            sources.Add(std::make_pair(IString(source), IString(arg.substr(eq + 1))));
        }
        const std::filesystem::path output = argv[1];
        std::filesystem::create_directories(output);
        std::filesystem::current_path(output);
        g_application.appName = "kvassetgen";

        AssetFolder root;
        if (File::IsPathExist(AssetManager::GetIndexFilePath()))
            root = AssetFolder::FromJson(Json::Load(File::ReadAsString(AssetManager::GetIndexFilePath())));
        AssetManager::GenerateAssetIndex(sources, root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvassetgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
