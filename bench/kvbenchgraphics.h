#pragma once
// What the drawing benchmarks share: assets served straight from the source tree (development
// mode), and one window with a started device for the whole run, set up for 2-D sprites (alpha
// blending, no depth test).
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "graphics/graphicsdevice.h"
#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"

namespace BenchGraphics {

inline std::filesystem::path SourceRoot()
{
    return std::filesystem::path(KV_BENCH_DATA_DIR).parent_path().parent_path();
}

// The folder the build takes the engine's default font from.
inline std::filesystem::path DefaultFontFolder() { return std::filesystem::path(KV_DEFAULT_FONT_FILE).parent_path(); }

// Serves each asset path from its folder; the built-in shaders always come from the source tree.
inline void ServeSources(std::initializer_list<std::pair<const char*, std::filesystem::path>> folders = {})
{
    using namespace Kelvane;
    g_debugConfig.SetDevMode(true);
    AssetManager::ClearSourceMappings();
    AssetManager::AddSourceMapping("Builtin/Shaders",
                                   ArrayList<IString>{IString((SourceRoot() / "assets_src/Builtin/Shaders").string())});
    for (const auto& folder : folders)
        AssetManager::AddSourceMapping(folder.first, ArrayList<IString>{IString(folder.second.string())});
}

inline Kelvane::GraphicsDevice* OpenWindowAndDevice(Kelvane::EventQueue& queue, const char* title, unsigned width,
                                                    unsigned height)
{
    using namespace Kelvane;
    g_gameWindow.InitWindow(&queue, title, width, height, false, Size<unsigned>(width, height), height);
    GraphicsDevice* device = new GraphicsDevice();
    g_pGraphicsDevice = device;
    device->Start();
    device->GetBlendState()->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha);
    device->GetDepthStencilState()->SetDepthBufferEnabled(false);
    return device;
}

} // namespace BenchGraphics
