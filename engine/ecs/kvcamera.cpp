/*
 * Holds validated view settings and computes the view and projection matrices from them. Setters
 * check a value before storing it, so a refused one changes nothing. The matrices live in a cache
 * borrowed from a shared pool at first use and returned by Dispose. The view matrix is recomputed
 * only when the transform's pose changes, the projection matrix at each request.
 */
#include "ecs/kvcamera.h"

#include <algorithm>
#include <cmath>

#include "core/kvscriptnotify.h"
#include "ecs/kvlockedpool.h"
#include "input/kvgamewindow.h"
#include "type/kvquaternion.h"

namespace Kelvane {
namespace {

LockedPool<Camera::CacheData>& Caches() { return LockedPool<Camera::CacheData>::Instance(); }

// NaN and infinity are ruled out first; equal planes fail too, since they would leave the
// projection no depth range.
bool PlanesMakeProjection(float nearPlane, float farPlane)
{
    return std::isfinite(nearPlane) && std::isfinite(farPlane) && nearPlane > 0.0f && nearPlane < farPlane;
}

} // namespace

// m_cache keeps its null initialiser here, so two cameras never return the same cache to the pool.
Camera::Camera(const Camera& other)
    : IDisposable(), ICloneable(), m_dataIndexInTargetDisplay(other.m_dataIndexInTargetDisplay), m_data(other.m_data)
{
}

Camera& Camera::operator=(const Camera& other)
{
    m_dataIndexInTargetDisplay = other.m_dataIndexInTargetDisplay;
    m_data = other.m_data;
    // A cache computed for the old settings must not be taken for the new ones.
    if (m_cache != nullptr) *m_cache = CacheData();
    return *this;
}

Camera::Camera(Camera&& other) noexcept
    : IDisposable(), ICloneable(), m_dataIndexInTargetDisplay(other.m_dataIndexInTargetDisplay), m_data(other.m_data),
      m_cache(other.m_cache)
{
    // Clearing the source's pointer leaves one owner, so its destructor has no cache to return.
    other.m_cache = nullptr;
}

Camera::~Camera() { Camera::Dispose(); }

void Camera::Dispose()
{
    // The destructor calls this as well, so a camera disposed by hand reaches this point twice and
    // must not return its cache again.
    if (IsDisposed()) return;
    SetDisposed();
    if (m_cache != nullptr) {
        Caches().Delete(m_cache);
        m_cache = nullptr;
    }
}

void Camera::CloneTo(ICloneable& target)
{
    // A target that is not a Camera is left as it was. The data index is not copied, and the
    // target's cached view stays valid because it depends on the pose alone.
    if (Camera* camera = dynamic_cast<Camera*>(&target)) camera->m_data = m_data;
}

unsigned Camera::CachesInUse()
{
    return Caches().Count();
}

void Camera::SetClippingPlaneNear(float nearPlane)
{
    // The new value is checked against the current far plane. With the defaults 0.3 and 10, moving
    // to 20 and 100 by setting near first is refused, while SetClippingPlanes accepts the pair.
    if (!PlanesMakeProjection(nearPlane, m_data.clippingPlaneFar))
        ReportAndThrow("Camera near clipping plane %g must be finite, above 0 and below the far plane %g.",
                       static_cast<double>(nearPlane), static_cast<double>(m_data.clippingPlaneFar));
    m_data.clippingPlaneNear = nearPlane;
}

void Camera::SetClippingPlaneFar(float farPlane)
{
    if (!PlanesMakeProjection(m_data.clippingPlaneNear, farPlane))
        ReportAndThrow("Camera far clipping plane %g must be finite and above the near plane %g.",
                       static_cast<double>(farPlane), static_cast<double>(m_data.clippingPlaneNear));
    m_data.clippingPlaneFar = farPlane;
}

void Camera::SetClippingPlanes(float nearPlane, float farPlane)
{
    if (!PlanesMakeProjection(nearPlane, farPlane))
        ReportAndThrow("Camera clipping planes %g and %g must be finite with 0 < near < far.",
                       static_cast<double>(nearPlane), static_cast<double>(farPlane));
    m_data.clippingPlaneNear = nearPlane;
    m_data.clippingPlaneFar = farPlane;
}

void Camera::SetFov(float fov)
{
    // The clamp alone would let NaN through, because its comparisons with NaN are all false;
    // infinities are simply clamped.
    if (std::isnan(fov)) ReportAndThrow("Camera field of view must be a number.");
    m_data.fov = std::clamp(fov, kMinFov, kMaxFov);
}

void Camera::SetTargetDisplay(uint32_t display)
{
    if (display >= kDisplayCount)
        ReportAndThrow("Camera target display %u is out of range: displays are 0 to %u.", display, kDisplayCount - 1);
    m_data.targetDisplay = display;
}

const MatrixT<double>& Camera::GetViewMatrix(Transform& transform)
{
    EnsureViewData(transform);
    // The reference points into the cache, so a later call with another pose overwrites the matrix
    // the caller sees.
    return m_cache->viewMatrix;
}

const MatrixT<float>& Camera::GetProjectionMatrix()
{
    return GetProjectionMatrix(Size<unsigned int>(g_gameWindow.GetWindowWidth(), g_gameWindow.GetWindowHeight()));
}

const MatrixT<float>& Camera::GetProjectionMatrix(const Size<unsigned int>& outputSize)
{
    EnsureProjectionData(outputSize);
    return m_cache->projectionMatrix;
}

Camera::CacheData& Camera::Cache()
{
    if (m_cache == nullptr) {
        m_cache = Caches().New();
    }
    return *m_cache;
}

void Camera::EnsureViewData(Transform& transform)
{
    CacheData& c = Cache();
    const Vector3T<double> position = transform.GetWorldPosition();
    const Vector4T<float> rotation = transform.GetWorldRotation();
    // The comparison is exact, so the smallest change of pose recomputes the matrix. viewValid is
    // needed because a new cache already holds the identity rotation and could match a real pose
    // before any matrix was computed.
    if (c.viewValid && position == c.lastPosition && rotation == c.lastRotation) return;
    c.lastPosition = position;
    c.lastRotation = rotation;
    c.viewValid = true;
    const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
    // These are the +Z and +Y axes rotated by the quaternion, which must have unit length for the
    // formulas to hold. The identity (0, 0, 0, 1) gives forward (0, 0, 1) and up (0, 1, 0).
    const Vector3T<float> forward(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
    const Vector3T<float> up(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
    // The sum is made in double, so the unit step forward is not rounded away at positions far
    // from the origin.
    const Vector3T<double> target(position.x + forward.x, position.y + forward.y, position.z + forward.z);
    c.viewMatrix = MatrixT<double>::CreateLookAt(position, target, Vector3T<double>(up));
}

void Camera::EnsureProjectionData(const Size<unsigned int>& outputSize)
{
    CacheData& c = Cache();
    const float width = static_cast<float>(outputSize.width) * m_data.viewportRect.width;
    const float height = static_cast<float>(outputSize.height) * m_data.viewportRect.height;
    // The aspect is that of the viewport, not of the whole output: the left half of 1920 by 1080
    // gives 960 / 1080, about 0.89. An output without height, such as a window of size 0, uses 1
    // instead of dividing by zero.
    const float aspect = height > 0.0f ? width / height : 1.0f;
    c.projectionMatrix = MatrixT<float>::CreatePerspectiveFieldOfView(m_data.fov, aspect, m_data.clippingPlaneNear,
                                                                      m_data.clippingPlaneFar);
}

} // namespace Kelvane
