/*
 * Lights and draws one cube per matching entity, using a single block of state shared by all
 * instances. The constructor builds the lighting pass and the cube buffer and puts them in that
 * block, and a user count decides when they are released. In a run, Begin writes the light values
 * into the pass once, then Update adds the matrices of each entity and draws. The camera entry has
 * to be set before the run, because Begin moves the lamp by its view matrix and Update skips
 * drawing without it.
 */
#include "ecs/kvmeshrendersystem.h"

#include <cmath>
#include <memory>

#include "core/kvscriptnotify.h"
#include "ecs/kvecscomponents.h"
#include "ecs/kvgameframework.h"
#include "graphics/baselightingpass.h"
#include "graphics/graphicsdevice.h"
#include "graphics/vertexbuffer.h"

namespace Kelvane {

namespace {

// What every mesh render system draws with.
struct SharedLighting {
    std::unique_ptr<BaseLightingPass> pass;
    std::shared_ptr<VertexBuffer> cube;
    // The device the cube was made on, kept so that Release can tell whether it is still the
    // current one.
    GraphicsDevice* device = nullptr;
    // Mesh render systems alive.
    int users = 0;
    float lightAngle = 0.0f;
    Vector3T<float> lightWorldPosition;

    // Gives the cube's buffer back to its device, when that device still runs.
    void Release()
    {
        // The pointer is compared with the current global before anything is read through it,
        // since a replaced device may already be gone. When the test fails, only this reference to
        // the buffer is dropped.
        if (cube && device != nullptr && device == g_pGraphicsDevice && device->GetVertexBufferManager() != nullptr)
            device->GetVertexBufferManager()->Unload(cube);
        cube.reset();
        pass.reset();
        device = nullptr;
    }
};

SharedLighting& Shared()
{
    static SharedLighting shared;
    return shared;
}

// Fills the array exactly: 6 faces of 6 corners give 36 vertices. For the face {0, 1, 1, 2, kEnd}
// the first corner {1, 1, 1, 0} becomes position (0.5, 0.5, 0.5), normal (1, 0, 0) and texture
// coordinates (1, 0).
MeshRenderSystemWrapper::CubeVertices MakeCube()
{
    // Per face: the fixed axis and its sign, then the two varying axes (a, b) in the order the
    // six vertices run through them, with their texture coordinates.
    struct Corner {
        float a, b, u, v;
    };
    struct Face {
        int fixedAxis;
        float sign;
        int aAxis, bAxis;
        const Corner* corners;
    };
    // There is no index buffer, so the two triangles of a face repeat their shared corners: in
    // each table entry 3 equals entry 2 and entry 5 equals entry 0.
    static const Corner kSide[6] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {-1, 1, 0, 1}, {-1, -1, 0, 0}};
    static const Corner kEnd[6] = {{1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}, {-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
    static const Corner kCap[6] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}, {1, 1, 1, 0}, {-1, 1, 0, 0}, {-1, -1, 0, 1}};
    const Face faces[6] = {{2, -1, 0, 1, kSide}, {2, 1, 0, 1, kSide}, {0, -1, 1, 2, kEnd},
                           {0, 1, 1, 2, kEnd},  {1, -1, 0, 2, kCap}, {1, 1, 0, 2, kCap}};
    MeshRenderSystemWrapper::CubeVertices cube;
    int n = 0;
    for (const Face& face : faces) {
        for (int i = 0; i < 6; ++i) {
            float position[3] = {0, 0, 0};
            float normal[3] = {0, 0, 0};
            position[face.fixedAxis] = 0.5f * face.sign;
            normal[face.fixedAxis] = face.sign;
            position[face.aAxis] = 0.5f * face.corners[i].a;
            position[face.bAxis] = 0.5f * face.corners[i].b;
            cube[n++] = VertexPositionNormalTexture(Vector3T<float>(position[0], position[1], position[2]),
                                                    Vector3T<float>(normal[0], normal[1], normal[2]),
                                                    Vector2T<float>(face.corners[i].u, face.corners[i].v));
        }
    }
    return cube;
}

} // namespace

const MeshRenderSystemWrapper::CubeVertices& MeshRenderSystemWrapper::CubeData()
{
    static const CubeVertices cube = MakeCube();
    return cube;
}

MeshRenderSystemWrapper::MeshRenderSystemWrapper(GameFramework* framework)
    : RenderSystemWrapper(framework, {ECS::ComponentID::MeshFilter, ECS::ComponentID::MeshRenderer}),
      m_device(g_pGraphicsDevice)
{
    if (m_device == nullptr) ReportAndThrow(IString("Mesh render system needs a graphics device"));
    // Built before the shared state changes: a failure leaves the earlier system drawing.
    auto pass = std::make_unique<BaseLightingPass>(m_device);
    VertexBufferManager& buffers = *m_device->GetVertexBufferManager();
    std::shared_ptr<VertexBuffer> cube =
        buffers.Get(buffers.LoadVertexBuffer(&VertexPositionNormalTexture::vertexDeclaration, kCubeVertexCount, true));
    const CubeVertices& vertices = CubeData();
    cube->PlatformSetDataInBytes(0, reinterpret_cast<const unsigned char*>(vertices.data()), 0, kCubeVertexCount,
                                 sizeof(VertexPositionNormalTexture), sizeof(VertexPositionNormalTexture),
                                 SetDataOption::None);

    SharedLighting& shared = Shared();
    // Earlier instances fetch the pass and the cube through Shared() at every run, so from here on
    // they draw with the new pair.
    shared.Release();
    shared.pass = std::move(pass);
    shared.cube = std::move(cube);
    shared.device = m_device;
    // Counted last: if a step above throws, the destructor does not run, and an earlier increment
    // would never be taken back.
    ++shared.users;
}

MeshRenderSystemWrapper::~MeshRenderSystemWrapper()
{
    SharedLighting& shared = Shared();
    // When a replacement is built before the old system is deleted, the count goes 1, 2, 1, so the
    // new pass and buffer outlive the old system's destructor.
    if (--shared.users == 0) shared.Release();
}

void MeshRenderSystemWrapper::Begin()
{
    SharedLighting& shared = Shared();
    BaseLightingPass& pass = *shared.pass;
    // The model-view matrix takes the cubes to view space, where the viewer sits at the origin.
    pass.SetViewPosition(Vector3T<float>(0, 0, 0));

    // Begin runs once per camera entry, so with two valid entries the light advances 0.1 radians
    // in a frame, not 0.05.
    shared.lightAngle += kLightAngleStep;
    const float angle = shared.lightAngle;
    // A circle of radius 2 at height 3. The first run has angle 0.05 and gives about (1.998, 3,
    // 0.1).
    shared.lightWorldPosition = Vector3T<float>(2 * std::cos(angle), 3, 2 * std::sin(angle));
    pass.SetShininess(32);

    BaseLightingPass::DirectionalLight& sun = pass.GetDirectionalLight();
    sun.direction = Vector3T<float>(0.1f * angle - 0.2f, 0.2f * angle - 1.0f, -0.3f);
    sun.ambient = Vector3T<float>(0.05f, 0.05f, 0.05f);
    sun.diffuse = Vector3T<float>(0.84f, 0.84f, 0.84f);
    sun.specular = Vector3T<float>(0.5f, 0.5f, 0.5f);

    // The point light goes to view space with the camera being drawn.
    const Vector3T<float>& w = shared.lightWorldPosition;
    const CameraDisplayData* camera = GetCamera();
    const MatrixT<double> view = camera != nullptr ? camera->viewMatrix : MatrixT<double>::Identity();
    const double x = w.x, y = w.y, z = w.z;
    BaseLightingPass::PointLight& lamp = pass.GetPointLight();
    // The point is a row vector with an implied fourth component of 1, so the translation comes
    // from row 4. With no rotation and _43 = -10, a light at (2, 3, 0) lands at (2, 3, -10).
    lamp.position = Vector3T<float>(static_cast<float>(x * view._11 + y * view._21 + z * view._31 + view._41),
                                    static_cast<float>(x * view._12 + y * view._22 + z * view._32 + view._42),
                                    static_cast<float>(x * view._13 + y * view._23 + z * view._33 + view._43));
    lamp.ambient = Vector3T<float>(0.05f, 0.05f, 0.05f);
    lamp.diffuse = Vector3T<float>(0.8f, 0.8f, 0.8f);
    lamp.specular = Vector3T<float>(1, 1, 1);
    lamp.constant = 1.0f;
    lamp.linear = 0.09f;
    lamp.quadratic = 0.032f;
}

void MeshRenderSystemWrapper::Update(uint32_t, uint32_t)
{
    SharedLighting& shared = Shared();
    BaseLightingPass& pass = *shared.pass;
    const CameraDisplayData* camera = GetCamera();
    if (!pass.HasDiffuseTexture() || camera == nullptr) return;

    Transform& transform = *CurrentComponent<ECS::TransformComponent>();
    transform.EnsureWorldData(false);
    // The product is taken in double and narrowed afterwards, so large world coordinates cancel
    // against the camera's first. A cube at x = 100000000.25 seen by an unrotated camera at x =
    // 100000000 keeps its offset of 0.25, which a float world position would lose.
    pass.SetModelViewMatrix(MatrixT<float>(transform.GetLocalToWorldMatrix() * camera->viewMatrix));
    pass.SetProjectionMatrix(camera->projectionMatrix);
    pass.Apply();
    m_device->DrawPrimitives(PrimitiveType::TriangleList, shared.cube.get(), kCubePrimitiveCount);
}

BaseLightingPass* MeshRenderSystemWrapper::GetLightingPass() { return Shared().pass.get(); }

float MeshRenderSystemWrapper::GetLightAngle() { return Shared().lightAngle; }

Vector3T<float> MeshRenderSystemWrapper::GetLightWorldPosition() { return Shared().lightWorldPosition; }

} // namespace Kelvane
