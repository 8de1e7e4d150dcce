/*
 * Derives world poses and matrices from local poses on demand. The world getters go through
 * EnsureWorldData, which refreshes the ancestors, then this transform, then its descendants if it
 * changed. Refresh finds stale data by comparing the local pose with the one last used and the
 * parent's stamp with the one last seen, so a change of pose or parent needs no dirty flag. The
 * hierarchy lives in the locator and the matrices in a pooled cache block. Reading world data
 * therefore writes to this transform and possibly to its relatives.
 */
#include "ecs/kvtransform.h"

#include <atomic>
#include <vector>

#include "ecs/kvlockedpool.h"
#include "type/kvquaternion.h"
#include "utils/kvassert.h"

namespace Kelvane {
namespace {

LockedPool<Transform::CacheData>& Caches() { return LockedPool<Transform::CacheData>::Instance(); }

// One counter serves all transforms, so two recomputes never share a stamp, even when a child
// moves to another parent. It starts at 1 because 0 stands for having no parent.
std::atomic<uint64_t> g_nextStamp{1};

const Vector3T<float> kUnitScale(1, 1, 1);
const Vector3T<double> kOrigin(0, 0, 0);

} // namespace

Transform::Transform(const Vector3T<double>& position)
{
    m_local.position = position;
}

Transform::Transform(const Vector3T<double>& position, const Vector4T<float>& rotation)
{
    m_local.position = position;
    m_local.rotation = Quaternion::Normalized(rotation);
}

Transform::Transform(const Vector3T<double>& position, const Vector4T<float>& rotation, const Vector3T<float>& scale)
{
    m_local.position = position;
    m_local.rotation = Quaternion::Normalized(rotation);
    m_local.scale = scale;
}

Transform::Transform(Transform&& other) noexcept
    : IDisposable(), ICloneable(), m_locInfo(other.m_locInfo), m_local(other.m_local), m_world(other.m_world),
      m_cache(other.m_cache)
{
    // The source gives up its location and cache block; otherwise its destructor would remove the
    // location and return the block that this transform now uses.
    other.m_locInfo = LocationInfo();
    other.m_cache = nullptr;
}

Transform::~Transform() { Transform::Dispose(); }

void Transform::Dispose()
{
    // An explicit Dispose is followed by the one in the destructor, and the location and the block
    // must be given back only once.
    if (IsDisposed()) return;
    SetDisposed();
    if (m_locInfo.pLocator != nullptr) m_locInfo.pLocator->Remove(m_locInfo.location);
    m_locInfo = LocationInfo();
    if (m_cache != nullptr) {
        Caches().Delete(m_cache);
        m_cache = nullptr;
    }
}

unsigned Transform::CachesInUse()
{
    return Caches().Count();
}

Vector4T<float> Transform::GetRotation() const { return Quaternion::Normalized(m_local.rotation); }

Vector3T<float> Transform::GetEulerAngles() const { return Quaternion::ToEulerAngles(GetRotation()); }

void Transform::SetEulerAngles(const Vector3T<float>& angles) { m_local.rotation = Quaternion::FromEulerAngles(angles); }

const TRS& Transform::GetWorldTRS()
{
    EnsureWorldData(false);
    return m_world;
}

const Vector3T<double>& Transform::GetWorldPosition() { return GetWorldTRS().position; }

Vector4T<float> Transform::GetWorldRotation() { return Quaternion::Normalized(GetWorldTRS().rotation); }

const Vector3T<float>& Transform::GetWorldScale() { return GetWorldTRS().scale; }

const MatrixT<double>& Transform::GetLocalMatrix()
{
    EnsureWorldData(false);
    return m_cache->localMatrix;
}

const MatrixT<double>& Transform::GetLocalToWorldMatrix()
{
    EnsureWorldData(false);
    return m_cache->localToWorldMatrix;
}

const MatrixT<double>& Transform::GetWorldToLocalMatrix()
{
    EnsureWorldData(false);
    CacheData& c = *m_cache;
    // The inverse is worked out at the first request after a recompute, so transforms that are
    // never asked for it do not pay for it.
    if (!c.inverseValid) {
        c.worldToLocalMatrix = c.localToWorldMatrix.Invert();
        c.inverseValid = true;
    }
    return c.worldToLocalMatrix;
}

IString Transform::ToString()
{
    EnsureWorldData(false);
    return IString("Transform{ local:%s world:%s }", m_local.ToString().c_str(), m_world.ToString().c_str());
}

int Transform::GetLocation() const
{
    KV_ASSERT(m_locInfo.pLocator != nullptr && m_locInfo.location != KELVANE_INVALID_TRANSFORM_LOCATION,
              "ecs/kvtransform");
    return m_locInfo.location;
}

void Transform::ApplyToLocator(ITransformLocator* locator)
{
    KV_ASSERT(m_locInfo.pLocator == nullptr, "ecs/kvtransform");
    // The locator is recorded only after Request has returned, so if it throws, the transform
    // still counts as unplaced.
    m_locInfo.location = locator->Request();
    m_locInfo.pLocator = locator;
}

void Transform::SetParent(const Transform& parent)
{
    KV_ASSERT(m_locInfo.pLocator != nullptr, "ecs/kvtransform");
    // The parent is passed as a bare location number to this transform's locator, so both must be
    // placed in the same one. Nothing is recomputed here; the next EnsureWorldData notices the
    // different parent stamp.
    m_locInfo.pLocator->SetParent(m_locInfo.location, parent.GetLocation());
}

void Transform::RemoveFromParent()
{
    KV_ASSERT(m_locInfo.pLocator != nullptr, "ecs/kvtransform");
    // The next refresh sees parent stamp 0 in place of the stored one and recomputes the transform
    // as a root.
    m_locInfo.pLocator->RemoveFromParent(m_locInfo.location);
}

void Transform::CloneTo(ICloneable& target)
{
    Transform* other = dynamic_cast<Transform*>(&target);
    if (other == nullptr || other == this) return;
    // Only the poses are copied. The target keeps its own place in the hierarchy and its own cache
    // block.
    other->m_local = m_local;
    other->m_world = m_world;
}

void Transform::CacheWorldData() { Cache(); }

Transform::CacheData& Transform::Cache()
{
    if (m_cache == nullptr) {
        m_cache = Caches().New();
    }
    return *m_cache;
}

Transform* Transform::ParentTransform() const
{
    if (m_locInfo.pLocator == nullptr) return nullptr;
    const int parent = m_locInfo.pLocator->GetParent(m_locInfo.location);
    if (parent == KELVANE_INVALID_TRANSFORM_LOCATION) return nullptr;
    return m_locInfo.pLocator->GetTransform(parent);
}

void Transform::EnsureWorldData(bool force)
{
    // Ancestors first, from the root down, so that this transform computes from current data.
    // Iterative: hierarchies may be deeper than the stack allows recursion.
    thread_local std::vector<Transform*> chain;
    const size_t base = chain.size(); // nested use (a locator lookup) keeps outer entries
    // The chain is stored nearest first. For a root A with child B above this transform it holds
    // B, A; the next line refreshes A without a parent, then B against A, and B is left as the
    // direct parent.
    for (Transform* p = ParentTransform(); p != nullptr; p = p->ParentTransform()) chain.push_back(p);
    for (size_t i = chain.size(); i > base; --i) chain[i - 1]->Refresh(i < chain.size() ? chain[i] : nullptr, false);
    Transform* parent = chain.size() > base ? chain[base] : nullptr;
    chain.resize(base);
    // Other branches below a changed ancestor are not visited. Their stored parent stamp no longer
    // matches, so they recompute when they are next asked.
    if (Refresh(parent, force)) RefreshDescendants();
}

// Returns true when the world data was recomputed. A non-null parent must have been refreshed
// already, since its cache block is read without a check.
bool Transform::Refresh(Transform* parent, bool force)
{
    CacheData& c = Cache();
    const bool localChanged = !c.valid || m_local != c.lastLocalTRS;
    if (localChanged) {
        c.lastLocalTRS = m_local;
        const Vector4T<float> rotation = Quaternion::Normalized(m_local.rotation);
        MatrixT<double> local = MatrixT<double>::Identity();
        // Scale, then rotation, then translation, for row vectors. Because the position is written
        // straight into row 4, it is not scaled: with scale 2 and position (5, 0, 0), the point
        // (1, 0, 0) goes to (7, 0, 0).
        if (m_local.scale != kUnitScale)
            local = local * MatrixT<double>(MatrixT<float>::CreateScale(m_local.scale.x, m_local.scale.y, m_local.scale.z));
        if (!Quaternion::IsIdentity(rotation))
            local = local * MatrixT<double>(MatrixT<float>::CreateFromQuaternion(rotation));
        if (m_local.position != kOrigin) {
            local._41 = m_local.position.x;
            local._42 = m_local.position.y;
            local._43 = m_local.position.z;
        }
        c.localMatrix = local;
    }
    const uint64_t parentStamp = parent != nullptr ? parent->m_cache->stamp : 0;
    // If the parent has gone from stamp 7 to 9 since this transform last computed, the stored 7 no
    // longer matches and the work below runs even with an unchanged local pose.
    if (!localChanged && !force && parentStamp == c.parentStamp) return false;

    const Vector4T<float> localRotation = Quaternion::Normalized(m_local.rotation);
    if (parent != nullptr) {
        const CacheData& p = *parent->m_cache;
        c.localToWorldMatrix = c.localMatrix * p.localToWorldMatrix;
        // Read from the combined matrix, because the parent's rotation and scale also act on the
        // local position.
        m_world.position = Vector3T<double>(c.localToWorldMatrix._41, c.localToWorldMatrix._42, c.localToWorldMatrix._43);
        // The local rotation applies first, then the parent's: the same order as the matrices.
        m_world.rotation = Quaternion::Multiply(parent->m_world.rotation, localRotation);
        m_world.scale = Vector3T<float>(m_local.scale.x * parent->m_world.scale.x, m_local.scale.y * parent->m_world.scale.y,
                                        m_local.scale.z * parent->m_world.scale.z);
    } else {
        c.localToWorldMatrix = c.localMatrix;
        m_world = m_local;
        m_world.rotation = localRotation;
    }
    c.lastWorldTRS = m_world;
    c.parentStamp = parentStamp;
    // The new stamp is what tells the children that their world data is out of date. Only
    // uniqueness matters, so relaxed ordering is enough.
    c.stamp = g_nextStamp.fetch_add(1, std::memory_order_relaxed);
    c.valid = true;
    c.inverseValid = false;
    return true;
}

void Transform::RefreshDescendants()
{
    if (m_locInfo.pLocator == nullptr || !m_locInfo.pLocator->HasChild(m_locInfo.location)) return;
    // Depth first with an explicit stack; a child recomputes because its parent's stamp changed,
    // and only a child that recomputed passes the change on.
    thread_local std::vector<Transform*> pending;
    const size_t base = pending.size();
    // This transform has just been refreshed, so its children read a current stamp and matrix from
    // it.
    pending.push_back(this);
    while (pending.size() > base) {
        Transform* t = pending.back();
        pending.pop_back();
        ITransformLocator* locator = t->m_locInfo.pLocator;
        if (locator == nullptr) continue;
        for (int childLocation : locator->GetChildren(t->m_locInfo.location)) {
            Transform* child = locator->GetTransform(childLocation);
            if (child != nullptr && child->Refresh(t, false)) pending.push_back(child);
        }
    }
}

} // namespace Kelvane
