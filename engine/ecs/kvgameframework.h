#pragma once
// GameFramework: the scene systems of one client and the per-display camera lists. Update runs
// the camera system (which turns every camera entity into an entry of its display's list, with
// its view and projection matrices) and then the canvas update system; Render runs, for each of
// the 8 displays and each valid entry of its list in order, the mesh render system and then the
// canvas render system with that entry, and at last the canvas render system once more without a
// camera entry (the screen-space canvases).
//
// The camera system is the framework's own. The mesh render and canvas systems are installed by
// the client; until a place is filled, the passes skip it.
#include <cstdint>
#include <memory>

#include "ecs/kvcamera.h"
#include "ecs/kvsystemwrapper.h"
#include "type/kvmatrix.h"
#include "type/kvsize.h"
#include "type/kvtrs.h"
#include "utils/kvarray.h"
#include "utils/kvarraylist.h"

namespace Kelvane {

// One camera's entry for one frame.
struct CameraDisplayData {
    CameraData cameraData;
    TRS worldTRS;
    MatrixT<double> viewMatrix = MatrixT<double>::Identity();
    MatrixT<float> projectionMatrix = MatrixT<float>::Identity();
    // The output size the projection was computed for.
    Size<unsigned int> outputSize;
    bool valid = false;
};

struct DisplayInfo {
    ArrayList<CameraDisplayData> entries;
    // Entries used so far in the current camera pass.
    uint32_t count = 0;
};

class GameFramework;

// Gives each camera entity an entry in its target display's list. An entry is recomputed when the
// camera's settings, its transform's world pose or the output size changed since it was last
// computed; each camera learns its entry number at every pass.
class CameraSystemWrapper : public SystemWrapper {
public:
    explicit CameraSystemWrapper(GameFramework* framework);
    void Update(uint32_t index, uint32_t version) override;
    // Trims every display's list to the cameras this pass met.
    void End() override;
};

class GameFramework {
public:
    static constexpr int kDisplayCount = 8;
    using DisplayTable = Array<DisplayInfo, kDisplayCount>;

    GameFramework();
    ~GameFramework();
    GameFramework(GameFramework&& other) noexcept;
    GameFramework& operator=(GameFramework&& other) noexcept;
    GameFramework(const GameFramework&) = delete;
    GameFramework& operator=(const GameFramework&) = delete;

    // Empties the display lists and creates the camera system, bound to the calling thread's
    // entity manager.
    void Init();
    void Update();
    void Render();
    // Deletes every system (canvas update, canvas render, mesh render, camera) and empties the
    // display lists.
    void Exit();
    void Start() {}
    bool IsRunning() const { return m_cameraSystem != nullptr; }

    // The 8 display lists.
    DisplayTable& GetCurrentScene() { return m_displays; }
    const DisplayTable& GetCurrentScene() const { return m_displays; }

    // The output size cameras project for: the game window's current size.
    static Size<unsigned int> GetOutputSize();

    CameraSystemWrapper* GetCameraSystem() const { return m_cameraSystem.get(); }
    RenderSystemWrapper* GetMeshRenderSystem() const { return m_meshRenderSystem.get(); }
    RenderSystemWrapper* GetCanvasRenderSystem() const { return m_canvasRenderSystem.get(); }
    SystemWrapper* GetCanvasUpdateSystem() const { return m_canvasUpdateSystem.get(); }
    // Installs a system built by another layer, replacing (and deleting) an earlier one.
    void SetMeshRenderSystem(std::unique_ptr<RenderSystemWrapper> system) { m_meshRenderSystem = std::move(system); }
    void SetCanvasRenderSystem(std::unique_ptr<RenderSystemWrapper> system) { m_canvasRenderSystem = std::move(system); }
    void SetCanvasUpdateSystem(std::unique_ptr<SystemWrapper> system) { m_canvasUpdateSystem = std::move(system); }

    // The framework of the running client, set by the client; null when there is none (a framework
    // being destroyed clears it when it names that framework).
    static GameFramework* GetCurrent();
    static void SetCurrent(GameFramework* framework);

private:
    void ClearDisplays();

    std::unique_ptr<CameraSystemWrapper> m_cameraSystem;
    std::unique_ptr<RenderSystemWrapper> m_meshRenderSystem;
    std::unique_ptr<RenderSystemWrapper> m_canvasRenderSystem;
    std::unique_ptr<SystemWrapper> m_canvasUpdateSystem;
    DisplayTable m_displays;
};

} // namespace Kelvane
