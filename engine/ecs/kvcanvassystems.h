#pragma once
// The canvas systems of the scene framework. CanvasUpdateSystemWrapper updates the UI canvas of
// every canvas entity once per update: display mode 0 (screen-space overlay) first fits the canvas
// to the display resolution, modes 1 and 2 keep their size, other modes are skipped.
// CanvasRenderSystemWrapper draws them: without a camera entry (the framework's screen-space pass,
// once per frame after every camera) the canvases of modes 0 and 1, each in a sprite batch of its
// own; with a camera entry those of mode 2 (world space), through the entity's local-to-world
// matrix and the entry's view and projection, with depth testing off. A canvas that fails is
// logged and skipped: the others and the client go on.
#include <cstdint>

#include "ecs/kvsystemwrapper.h"

namespace Kelvane {

class CanvasUpdateSystemWrapper : public SystemWrapper {
public:
    explicit CanvasUpdateSystemWrapper(GameFramework* framework);
    void Update(uint32_t index, uint32_t version) override;
};

class CanvasRenderSystemWrapper : public RenderSystemWrapper {
public:
    explicit CanvasRenderSystemWrapper(GameFramework* framework);
    void Update(uint32_t index, uint32_t version) override;
};

} // namespace Kelvane
