// Draws the first frame of a UI design string and writes it as a PNG: the design is loaded into
// the canvas of a scene entity (display mode 1, at the design's own size) of an engine client
// whose window has that size, the client runs one update and one frame, and the client's display
// target is written out. The PNG files of a folder become the textures the design names, each
// under its file name without ".png".
//
//   kvuishot <design.json> <textures folder> <out.png>
//
// It runs from the folder that holds the asset store ("assets"), like the game.
#include <cstdio>
#include <exception>
#include <memory>

#include "ecs/kvecscomponents.h"
#include "ecs/kvgameobject.h"
#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/rendertarget.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"
#include "integrate/app/kvintegratedclient.h"
#include "ui/ui.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

int Shoot(const char* designPath, const char* textureFolder, const char* outPath)
{
    const IString design = File::ReadAsString(designPath);
    // The design's size is the window's.
    // (Read from the JSON: its texts can be laid out only once the device has loaded a font.)
    Size<unsigned int> size;
    const Json json = Json::Load(design);
    if (const Json* written = json.TryGetMember("size")) size.FromJson(*written);
    if (size.width == 0 || size.height == 0) {
        std::fprintf(stderr, "kvuishot: the design's root has no size\n");
        return 1;
    }

    auto client = std::make_unique<IntegratedClient>();
    g_gameWindow.InitWindow(&client->GetEventQueue(), "kvuishot", size.width, size.height, false, size, size.height);
    client->Start();
    for (const IString& file : File::GetAllFiles(textureFolder, ".png", false, false, false)) {
        const std::string name = file.Str().substr(0, file.Str().size() - 4);
        g_uiTexturePool.RegisterFromFileSystem(name.c_str(), (std::string(textureFolder) + "/" + file.Str()).c_str());
    }
    UI::NodeWrapper root = UI::Serializable::LoadDesignString(design);
    GameObject entity = GameObject::Instantiate();
    entity.AddComponent(ECS::ComponentID::Canvas);
    GameObject::Flush();
    ECS::CanvasComponent& canvas = *entity.GetComponent<ECS::CanvasComponent>();
    canvas.displayMode = static_cast<int32_t>(CanvasDisplayMode::ScreenSpaceCamera);
    if (root.GetType() == UI::UIType::Canvas) {
        canvas.canvas = UI::CanvasWrapper(root);
    } else {
        canvas.canvas.SetSize(size);
        canvas.canvas.AddChild(root);
    }

    client->StartProcessEvent();
    client->PreUpdate();
    client->Update();
    client->PostUpdate();
    client->Render();

    GraphicsDevice& device = *g_pGraphicsDevice;
    RenderTarget& target = *device.GetRenderTargetManager()->Get(client->GetDisplayRenderTargetID());
    target.Bind();
    const ImageInfo frame = device.ReadPixels(0, 0, size.width, size.height);
    target.UnBind();
    Image::SaveAsPNGToFile(frame, outPath);
    std::printf("wrote %s (%u x %u)\n", outPath, size.width, size.height);

    client->OnExit();
    canvas.canvas.Release();
    client.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kvuishot <design.json> <textures folder> <out.png>\n");
        return 2;
    }
    Game::Start("kvuishot", "Kelvane", true);
    int rc = 1;
    try {
        rc = Shoot(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvuishot: %s\n", e.what());
    }
    Game::Exit();
    return rc;
}
