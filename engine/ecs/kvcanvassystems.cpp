/*
 * Runs a canvas through two passes: one system updates the UI tree of the current component, the
 * other draws it with the device's sprite. Both reach their component through the base class and
 * ignore the index and version arguments. Drawing in world space borrows the sprite pass's
 * transform and the depth function and puts both back afterwards, so that later drawing finds the
 * state it had.
 */
#include "ecs/kvcanvassystems.h"

#include <exception>

#include "ecs/kvecscomponents.h"
#include "ecs/kvgameframework.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "input/kvgamewindow.h"
#include "utils/kvlog.h"

namespace Kelvane {

CanvasUpdateSystemWrapper::CanvasUpdateSystemWrapper(GameFramework* framework)
    : SystemWrapper(framework, {ECS::ComponentID::Canvas})
{
}

void CanvasUpdateSystemWrapper::Update(uint32_t, uint32_t)
{
    ECS::CanvasComponent& component = *CurrentComponent<ECS::CanvasComponent>();
    const int32_t mode = component.displayMode;
    if (mode < 0 || mode > 2) return;
    // Held: the canvas's listeners may replace the component's canvas.
    const UI::CanvasWrapper canvas = component.canvas;
    if (!canvas.TypedValid()) return;
    try {
        // The resolution is applied before Update, so the same update already runs with it.
        if (mode == static_cast<int32_t>(CanvasDisplayMode::ScreenSpaceOverlay))
            canvas.UpdateByActualResolution(g_gameWindow.GetDisplayResolution());
        canvas.Update();
    } catch (const std::exception& e) {
        Log::Error("%s", e.what());
    }
}

CanvasRenderSystemWrapper::CanvasRenderSystemWrapper(GameFramework* framework)
    : RenderSystemWrapper(framework, {ECS::ComponentID::Canvas})
{
}

void CanvasRenderSystemWrapper::Update(uint32_t, uint32_t)
{
    ECS::CanvasComponent& component = *CurrentComponent<ECS::CanvasComponent>();
    const int32_t mode = component.displayMode;
    // Past the test below, a world-space canvas implies a non-null camera, so the camera is read
    // without a further check.
    const CameraDisplayData* camera = GetCamera();
    const bool worldSpace = mode == static_cast<int32_t>(CanvasDisplayMode::WorldSpace);
    const bool screenSpace = mode == static_cast<int32_t>(CanvasDisplayMode::ScreenSpaceOverlay) ||
                             mode == static_cast<int32_t>(CanvasDisplayMode::ScreenSpaceCamera);
    // Screen-space canvases in the pass without a camera, world-space ones in every camera's.
    if (camera == nullptr ? !screenSpace : !worldSpace) return;
    const UI::CanvasWrapper canvas = component.canvas;
    if (!canvas.TypedValid()) return;
    GraphicsDevice* device = g_pGraphicsDevice;
    if (device == nullptr) return;
    Sprite& sprite = *device->GetSprite();
    DepthStencilState& depth = *device->GetDepthStencilState();
    const CompareFunctionType depthFunction = depth.GetDepthBufferFunction();
    SpritePass& pass = sprite.GetSpritePass();
    const MatrixT<float> transform = pass.GetTransformMatrix();
    if (worldSpace) {
        Transform& entity = *CurrentComponent<ECS::TransformComponent>();
        entity.EnsureWorldData(false);
        // Widened to double so that narrowing to float comes once, after the last multiplication.
        const MatrixT<double> projection(camera->projectionMatrix);
        depth.SetDepthBufferFunction(CompareFunction::Always);
        pass.SetTransformMatrix(MatrixT<float>(entity.GetLocalToWorldMatrix() * camera->viewMatrix * projection));
    }
    // A batch that is already running belongs to the caller: the canvas draws into it and leaves
    // it open.
    const bool ownBatch = !sprite.IsRunning();
    try {
        if (ownBatch) sprite.Begin(Sprite::Unsorted);
        canvas.Render();
        if (ownBatch) sprite.End();
    } catch (const std::exception& e) {
        Log::Error("%s", e.what());
        // A failed render can leave the batch open, and the next canvas would then take it for a
        // caller's batch.
        if (ownBatch && sprite.IsRunning()) sprite.End();
    }
    if (worldSpace) {
        pass.SetTransformMatrix(transform);
        depth.SetDepthBufferFunction(depthFunction);
    }
}

} // namespace Kelvane
