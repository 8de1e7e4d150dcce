#pragma once
// MeshRenderSystemWrapper: the scene's lit-geometry system. For every camera entry of every frame
// it moves the built-in light a step along its circle and fills the lighting pass from it, then
// draws each entity that has a MeshFilter and a MeshRenderer as a unit cube placed by the
// entity's Transform and seen through the camera entry. Nothing is drawn until the lighting
// pass has a diffuse map.
//
// The lighting pass, the cube's vertex buffer, the light's angle and world position are shared by
// every instance: each construction makes the pass and the buffer anew on the current graphics
// device (the light keeps its angle). They go with the last instance, so nothing outlives the
// client whose device owns their OpenGL objects. Main thread, inside the frame.
#include <array>
#include <cstdint>

#include "ecs/kvsystemwrapper.h"
#include "graphics/vertextypes.h"
#include "type/kvvector.h"

namespace Kelvane {

class BaseLightingPass;
class GraphicsDevice;

class MeshRenderSystemWrapper : public RenderSystemWrapper {
public:
    static constexpr int kCubeVertexCount = 36;
    static constexpr unsigned int kCubePrimitiveCount = 12;
    // Radians the light moves along its circle at every run.
    static constexpr float kLightAngleStep = 0.05f;
    using CubeVertices = std::array<VertexPositionNormalTexture, kCubeVertexCount>;

    // Needs a started graphics device (g_pGraphicsDevice); without one it reports and throws
    // "Mesh render system needs a graphics device".
    explicit MeshRenderSystemWrapper(GameFramework* framework);
    ~MeshRenderSystemWrapper() override;

    // Advances the light and fills the pass's lights and material for the current camera entry.
    void Begin() override;
    // Draws the entity's cube (nothing while the pass has no diffuse texture).
    void Update(uint32_t index, uint32_t version) override;

    // The shared pass, or null while no instance lives. Its maps are what the cubes show.
    static BaseLightingPass* GetLightingPass();
    static float GetLightAngle();
    static Vector3T<float> GetLightWorldPosition();
    // The unit cube: six faces of two triangles, coordinates +-0.5, outward normals.
    static const CubeVertices& CubeData();

private:
    GraphicsDevice* m_device;
};

} // namespace Kelvane
