/*
 * Collects the cameras into one list of entries per display and draws the scene once for each
 * entry. Update runs the camera system, which refills the lists, and then the canvas update
 * system; Render walks the resulting entries and passes each to the render systems through
 * SetCamera. Update therefore has to come before Render for a frame to show its own cameras.
 * Entries stay between frames, so matrices are computed again only when their inputs change.
 */
#include "ecs/kvgameframework.h"

#include "input/kvgamewindow.h"

namespace Kelvane {
namespace {
// Not owned: SetCurrent stores it, the destructor clears it if it names the dying framework, and a
// move passes it on to the target.
GameFramework* g_currentFramework = nullptr;
}

// ---- camera system ----

CameraSystemWrapper::CameraSystemWrapper(GameFramework* framework)
    : SystemWrapper(framework, {ECS::ComponentID::Camera})
{
}

void CameraSystemWrapper::Update(uint32_t, uint32_t)
{
    Transform& transform = *CurrentComponent<ECS::TransformComponent>();
    Camera& camera = *CurrentComponent<ECS::CameraComponent>();
    transform.EnsureWorldData(false);

    DisplayInfo& display = GetFramework()->GetCurrentScene()[static_cast<int>(camera.GetTargetDisplay())];
    // During a pass count is the number of the next entry: the first camera of a display takes 0,
    // the second 1. The list grows only when that number is past its end.
    const uint32_t n = display.count;
    if (static_cast<uint32_t>(display.entries.Count()) <= n) display.entries.Resize(static_cast<int>(n) + 1);
    display.count = n + 1;
    CameraDisplayData& entry = display.entries[static_cast<int>(n)];
    // The entry number is rewritten at every pass: entries follow the order the pass meets the
    // cameras, which changes as cameras come and go.
    camera.SetDataIndexInTargetDisplay(static_cast<int32_t>(n));

    // The entry may have belonged to another camera in the last pass. Comparing the stored values,
    // not the camera's identity, catches that case as well as a real change.
    bool changed = false;
    if (entry.cameraData != camera.Data()) {
        entry.cameraData = camera.Data();
        changed = true;
    }
    const TRS& world = transform.GetWorldTRS();
    if (entry.worldTRS != world) {
        entry.worldTRS = world;
        changed = true;
    }
    // The projection depends on the output size, so resizing the window refreshes the entry even
    // if the camera stands still.
    const Size<unsigned int> outputSize = GameFramework::GetOutputSize();
    if (entry.outputSize != outputSize) {
        entry.outputSize = outputSize;
        changed = true;
    }
    // An entry not yet valid gets its matrices even when its stored values happen to equal the
    // camera's.
    if (!changed && entry.valid) return;
    entry.valid = true;
    entry.viewMatrix = camera.GetViewMatrix(transform);
    entry.projectionMatrix = camera.GetProjectionMatrix(outputSize);
}

// Trims before resetting the count: after three cameras in the last pass and two in this one, the
// third entry is dropped, so Render won't draw it. A display that met no camera ends up empty.
void CameraSystemWrapper::End()
{
    for (DisplayInfo& display : GetFramework()->GetCurrentScene()) {
        display.entries.Resize(static_cast<int>(display.count));
        display.count = 0;
    }
}

// ---- framework ----

GameFramework::GameFramework() = default;

GameFramework::~GameFramework()
{
    Exit();
    if (g_currentFramework == this) g_currentFramework = nullptr;
}

GameFramework::GameFramework(GameFramework&& other) noexcept { *this = std::move(other); }

GameFramework& GameFramework::operator=(GameFramework&& other) noexcept
{
    if (this == &other) return *this;
    Exit();
    m_cameraSystem = std::move(other.m_cameraSystem);
    m_meshRenderSystem = std::move(other.m_meshRenderSystem);
    m_canvasRenderSystem = std::move(other.m_canvasRenderSystem);
    m_canvasUpdateSystem = std::move(other.m_canvasUpdateSystem);
    m_displays = other.m_displays;
    // The lists were copied, not moved, so the source has to be emptied separately.
    other.ClearDisplays();
    if (g_currentFramework == &other) g_currentFramework = this;
    return *this;
}

// Creates only the camera system; Update and Render skip the other systems while they are null.
void GameFramework::Init()
{
    ClearDisplays();
    m_cameraSystem = std::make_unique<CameraSystemWrapper>(this);
}

void GameFramework::Update()
{
    if (m_cameraSystem) m_cameraSystem->Run();
    if (m_canvasUpdateSystem) m_canvasUpdateSystem->Run();
}

void GameFramework::Render()
{
    for (DisplayInfo& display : m_displays) {
        for (const CameraDisplayData& entry : display.entries) {
            if (!entry.valid) continue;
            // For each camera the meshes are drawn before the canvases. SetCamera receives the
            // address of an entry in the list, so the lists must not be resized during this loop.
            if (m_meshRenderSystem) {
                m_meshRenderSystem->SetCamera(&entry);
                m_meshRenderSystem->Run();
            }
            if (m_canvasRenderSystem) {
                m_canvasRenderSystem->SetCamera(&entry);
                m_canvasRenderSystem->Run();
            }
        }
    }
    // Screen-space canvases: once per frame, over what every camera drew, also with no camera.
    if (m_canvasRenderSystem) {
        m_canvasRenderSystem->SetCamera(nullptr);
        m_canvasRenderSystem->Run();
    }
}

// The systems go before the display lists, whose entries the render systems were given by address.
// Calling it again does no harm, as the destructor does after an explicit Exit.
void GameFramework::Exit()
{
    m_canvasUpdateSystem.reset();
    m_canvasRenderSystem.reset();
    m_meshRenderSystem.reset();
    m_cameraSystem.reset();
    ClearDisplays();
}

Size<unsigned int> GameFramework::GetOutputSize()
{
    return Size<unsigned int>(g_gameWindow.GetWindowWidth(), g_gameWindow.GetWindowHeight());
}

void GameFramework::ClearDisplays()
{
    for (DisplayInfo& display : m_displays) {
        display.entries.Clear();
        display.count = 0;
    }
}

GameFramework* GameFramework::GetCurrent() { return g_currentFramework; }

void GameFramework::SetCurrent(GameFramework* framework) { g_currentFramework = framework; }

} // namespace Kelvane
