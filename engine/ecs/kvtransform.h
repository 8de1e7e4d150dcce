#pragma once
// Transform: the 3-D placement of a thing: a local position, rotation (a quaternion) and scale,
// and world data (world position, rotation, scale and the local, local-to-world and world-to-local
// matrices) computed on demand and cached. Parent links live in an ITransformLocator in which the
// transform takes one location. Matrices follow the row-vector convention (p x M).
//
// World data always follows the current parents: asking a transform for it first brings its
// ancestors up to date, and a transform recomputes whenever its local values or its parent's
// world data changed since its own last computation.
#include <cstdint>

#include "ecs/kvtransformlocator.h"
#include "type/kvmatrix.h"
#include "type/kvtrs.h"
#include "utils/kvcloneable.h"
#include "utils/kvdisposable.h"

namespace Kelvane {

class Transform : public IDisposable, public ICloneable {
public:
    struct LocationInfo {
        ITransformLocator* pLocator = nullptr;
        int location = KELVANE_INVALID_TRANSFORM_LOCATION;
    };

    // The world-data cache, taken on first use from one process-wide pool.
    struct CacheData {
        MatrixT<double> localMatrix = MatrixT<double>::Identity();
        MatrixT<double> localToWorldMatrix = MatrixT<double>::Identity();
        MatrixT<double> worldToLocalMatrix = MatrixT<double>::Identity();
        TRS lastLocalTRS;
        TRS lastWorldTRS;
        // A process-wide unique number given at each recomputation of the world data.
        uint64_t stamp = 0;
        // The parent's stamp the world data was computed from; 0 when computed as a root.
        uint64_t parentStamp = 0;
        bool valid = false;
        // The world-to-local matrix is inverted when first asked for after a recomputation.
        bool inverseValid = false;
    };

    Transform() = default;
    // The scale of these two is (1, 1, 1).
    explicit Transform(const Vector3T<double>& position);
    Transform(const Vector3T<double>& position, const Vector4T<float>& rotation);
    // The rotation is normalised.
    Transform(const Vector3T<double>& position, const Vector4T<float>& rotation, const Vector3T<float>& scale);
    // Takes over the other's placement and cache; the other is left unplaced and without a cache.
    Transform(Transform&& other) noexcept;
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    Transform& operator=(Transform&&) = delete;
    ~Transform() override;

    // Once: leaves the locator (children there become roots) and returns the cache.
    void Dispose() override;

    const Vector3T<double>& GetPosition() const { return m_local.position; }
    void SetPosition(const Vector3T<double>& position) { m_local.position = position; }
    // A normalised copy; the setter stores the value as given.
    Vector4T<float> GetRotation() const;
    void SetRotation(const Vector4T<float>& rotation) { m_local.rotation = rotation; }
    const Vector3T<float>& GetScale() const { return m_local.scale; }
    void SetScale(const Vector3T<float>& scale) { m_local.scale = scale; }
    // Radians: angle x about X, y about Y, z about Z.
    Vector3T<float> GetEulerAngles() const;
    void SetEulerAngles(const Vector3T<float>& angles);
    const TRS& GetLocalTRS() const { return m_local; }

    // These bring the world data up to date first.
    const TRS& GetWorldTRS();
    const Vector3T<double>& GetWorldPosition();
    Vector4T<float> GetWorldRotation();
    const Vector3T<float>& GetWorldScale();
    const MatrixT<double>& GetLocalMatrix();
    const MatrixT<double>& GetLocalToWorldMatrix();
    const MatrixT<double>& GetWorldToLocalMatrix();
    // "Transform{ local:%s world:%s }".
    IString ToString();

    // Brings the cached world data up to date (recomputing it when force is set even if nothing
    // changed), then that of every descendant whose parent's world data changed.
    void EnsureWorldData(bool force);
    // Makes sure the transform has a cache.
    void CacheWorldData();

    bool IsPlaced() const { return m_locInfo.pLocator != nullptr; }
    ITransformLocator* GetLocator() const { return m_locInfo.pLocator; }
    // The location; the transform must be placed.
    int GetLocation() const;
    // Places the transform in a locator; it must not be placed yet.
    void ApplyToLocator(ITransformLocator* locator);
    // Parent links through the locator; the transform must be placed.
    void SetParent(const Transform& parent);
    void RemoveFromParent();

    // Into another transform: copies the local and world values; placement and cache stay the
    // other's own.
    void CloneTo(ICloneable& target) override;

    bool HasCache() const { return m_cache != nullptr; }

    // Caches handed out by the process-wide pool (for tests of their return).
    static unsigned CachesInUse();

private:
    CacheData& Cache();
    Transform* ParentTransform() const;
    // Recomputes from a parent whose world data is current (null: as a root) when the local
    // values, the parent's data or force say so; true when it recomputed.
    bool Refresh(Transform* parent, bool force);
    void RefreshDescendants();

    LocationInfo m_locInfo;
    TRS m_local;
    TRS m_world;
    CacheData* m_cache = nullptr;
};

} // namespace Kelvane
