#pragma once
// Camera: the settings of a view (projection kind, clipping planes, vertical field of view,
// viewport rectangle as fractions of the output, target display) and, cached, the view matrix of
// a transform's world pose and the projection matrix of an output size. The camera looks along its
// transform's rotated +Z axis with the rotated +Y axis up.
//
// The settings always make a projection: the planes satisfy 0 < near < far, the field of view
// lies inside (0, pi) and the target display is 0..7; setters refuse anything else with a
// reported Exception and leave the camera unchanged.
#include <cstdint>

#include "ecs/kvtransform.h"
#include "type/kvmatrix.h"
#include "type/kvrect.h"
#include "type/kvsize.h"
#include "utils/kvcloneable.h"
#include "utils/kvdisposable.h"

namespace Kelvane {

enum class CameraProjection : int32_t {
    Perspective = 0,
    Orthographic = 1,
};

struct CameraData {
    int32_t projection = static_cast<int32_t>(CameraProjection::Perspective);
    float clippingPlaneNear = 0.3f;
    float clippingPlaneFar = 10.0f;
    float fov = 1.0471975f; // radians, vertical
    Rect<float, float> viewportRect{0, 0, 1, 1};
    uint32_t targetDisplay = 0;

    bool operator==(const CameraData& o) const
    {
        return projection == o.projection && clippingPlaneNear == o.clippingPlaneNear &&
               clippingPlaneFar == o.clippingPlaneFar && fov == o.fov && viewportRect == o.viewportRect &&
               targetDisplay == o.targetDisplay;
    }
    bool operator!=(const CameraData& o) const { return !(*this == o); }
};

class Camera : public IDisposable, public ICloneable {
public:
    static constexpr uint32_t kDisplayCount = 8;
    static constexpr float kMinFov = 0.0001f;
    static constexpr float kMaxFov = 3.1414926f;

    // The view and projection cache, taken on first use from one process-wide pool.
    struct CacheData {
        Vector3T<double> lastPosition;
        Vector4T<float> lastRotation{0, 0, 0, 1};
        MatrixT<double> viewMatrix = MatrixT<double>::Identity();
        MatrixT<float> projectionMatrix = MatrixT<float>::Identity();
        // Set once the view matrix was computed from a pose.
        bool viewValid = false;
    };

    Camera() = default;
    // Copies the settings and the data index; the cache stays the camera's own.
    Camera(const Camera& other);
    Camera& operator=(const Camera& other);
    // Also hands the cache over.
    Camera(Camera&& other) noexcept;
    ~Camera() override;

    // Once: returns the cache.
    void Dispose() override;
    // Copies the settings into another camera.
    void CloneTo(ICloneable& target) override;

    int32_t GetProjection() const { return m_data.projection; }
    void SetProjection(int32_t projection) { m_data.projection = projection; }
    float GetClippingPlaneNear() const { return m_data.clippingPlaneNear; }
    float GetClippingPlaneFar() const { return m_data.clippingPlaneFar; }
    // Each refuses a value that is not finite, or that would not keep 0 < near < far.
    void SetClippingPlaneNear(float nearPlane);
    void SetClippingPlaneFar(float farPlane);
    // Both at once, for moves past the other plane.
    void SetClippingPlanes(float nearPlane, float farPlane);
    float GetFov() const { return m_data.fov; }
    // Clamped to [kMinFov, kMaxFov]; NaN is refused.
    void SetFov(float fov);
    const Rect<float, float>& GetViewportRect() const { return m_data.viewportRect; }
    void SetViewportRect(const Rect<float, float>& rect) { m_data.viewportRect = rect; }
    uint32_t GetTargetDisplay() const { return m_data.targetDisplay; }
    // Refuses a display above 7.
    void SetTargetDisplay(uint32_t display);
    const CameraData& Data() const { return m_data; }

    // The camera's entry number in its display's list, written by the camera system; -1 until
    // then.
    int32_t GetDataIndexInTargetDisplay() const { return m_dataIndexInTargetDisplay; }
    void SetDataIndexInTargetDisplay(int32_t index) { m_dataIndexInTargetDisplay = index; }

    // World to view for the transform's current world pose.
    const MatrixT<double>& GetViewMatrix(Transform& transform);
    // For the game window's current size.
    const MatrixT<float>& GetProjectionMatrix();
    const MatrixT<float>& GetProjectionMatrix(const Size<unsigned int>& outputSize);

    // Recomputes the view matrix when the pose differs from the one it was computed for.
    void EnsureViewData(Transform& transform);
    void EnsureProjectionData(const Size<unsigned int>& outputSize);

    bool HasCache() const { return m_cache != nullptr; }
    // Caches handed out by the process-wide pool (for tests of their return).
    static unsigned CachesInUse();

private:
    CacheData& Cache();

    int32_t m_dataIndexInTargetDisplay = -1;
    CameraData m_data;
    CacheData* m_cache = nullptr;
};

} // namespace Kelvane
