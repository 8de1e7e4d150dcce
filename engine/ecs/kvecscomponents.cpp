/*
 * Supplies the per-kind function table that lets the archetype store handle typed components as
 * raw bytes. KindOf turns a record type into plain function pointers, and GetComponentKind looks
 * them up by id.
 */
#include "ecs/kvecscomponents.h"

#include <new>
#include <stdexcept>
#include <utility>


namespace Kelvane {
namespace ECS {

// A target of another type is left unchanged.
void GravityComponent::CloneTo(ICloneable& target)
{
    if (auto* other = dynamic_cast<GravityComponent*>(&target))
        for (int i = 0; i < 3; ++i) other->values[i] = values[i];
}

void RigidbodyComponent::CloneTo(ICloneable& target)
{
    if (auto* other = dynamic_cast<RigidbodyComponent*>(&target))
        for (int i = 0; i < 6; ++i) other->values[i] = values[i];
}

namespace {

template <class T>
ComponentKind KindOf()
{
    static_assert(alignof(T) <= 8, "records are packed at 8-byte steps");
    ComponentKind kind;
    kind.id = ComponentTypeID<T>::value;
    kind.byteSize = sizeof(T);
    kind.alignment = alignof(T);
    kind.construct = [](void* at) { ::new (at) T(); };
    kind.moveConstruct = [](void* to, void* from) { ::new (to) T(std::move(*static_cast<T*>(from))); };
    kind.destroy = [](void* at) { static_cast<T*>(at)->~T(); };
    // The raw addresses are cast to the exact record type first; the compiler then adjusts to the
    // ICloneable base, which need not start at the same address.
    kind.cloneTo = [](void* from, void* to) { static_cast<T*>(from)->CloneTo(*static_cast<T*>(to)); };
    return kind;
}

void MissingKey() { throw std::runtime_error("Cannot get key from dictionary."); }

} // namespace

const ComponentKind& GetComponentKind(ComponentID id)
{
    // Built on the first call and shared from then on. The order must follow the numeric ids,
    // since the id is the index.
    static const ComponentKind kinds[kComponentKindCount] = {
        KindOf<TransformComponent>(), KindOf<GravityComponent>(),      KindOf<RigidbodyComponent>(),
        KindOf<CameraComponent>(),    KindOf<MeshFilterComponent>(),   KindOf<MeshRendererComponent>(),
        KindOf<CanvasComponent>(),    KindOf<Bone2DComponent>(),
    };
    const uint32_t n = static_cast<uint32_t>(id);
    if (n >= static_cast<uint32_t>(kComponentKindCount)) MissingKey();
    return kinds[n];
}

const IString& GetComponentName(ComponentID id)
{
    // Must keep the same order as the table of kinds.
    static const IString names[kComponentKindCount] = {
        "Transform", "Gravity", "Rigidbody", "Camera", "MeshFilter", "MeshRenderer", "Canvas", "Bone2D",
    };
    const uint32_t n = static_cast<uint32_t>(id);
    if (n >= static_cast<uint32_t>(kComponentKindCount)) MissingKey();
    return names[n];
}

} // namespace ECS
} // namespace Kelvane
