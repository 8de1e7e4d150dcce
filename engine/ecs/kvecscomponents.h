#pragma once
// The component kinds an entity can have, one record type each, and the per-kind operations the
// store uses to build, move, release and copy records it holds as raw bytes.
#include <cstdint>
#include <memory>

#include "ecs/kvcamera.h"
#include "ecs/kvecstypes.h"
#include "ecs/kvtransform.h"
#include "skeleton2d/bone2d.h"
#include "type/kvstring.h"
#include "ui/canvas.h"
#include "utils/kvcloneable.h"
#include "utils/kvdisposable.h"

namespace Kelvane {

namespace ECS {

// The common base of every record type; it has no operations.
struct Component {};

struct TransformComponent : public Transform, public Component {
    TransformComponent() = default;
    TransformComponent(TransformComponent&&) noexcept = default;
};

// Three values no operation reads; copied with their records.
struct GravityComponent : public IDisposable, public ICloneable, public Component {
    int32_t values[3] = {0, 0, 0};
    void CloneTo(ICloneable& target) override;
};

// Six values no operation reads; copied with their records.
struct RigidbodyComponent : public IDisposable, public ICloneable, public Component {
    int32_t values[6] = {0, 0, 0, 0, 0, 0};
    void CloneTo(ICloneable& target) override;
};

struct CameraComponent : public Camera, public Component {
    CameraComponent() = default;
    CameraComponent(CameraComponent&&) noexcept = default;
};

// Its presence marks an entity for the mesh renderer.
struct MeshFilterComponent : public IDisposable, public ICloneable, public Component {};
struct MeshRendererComponent : public IDisposable, public ICloneable, public Component {};

} // namespace ECS

// How the canvas systems update and draw a canvas entity; other values are neither.
enum class CanvasDisplayMode : int32_t {
    ScreenSpaceOverlay = 0,
    ScreenSpaceCamera = 1,
    WorldSpace = 2,
};

// The settings of a canvas entity and the UI tree it shows: a new canvas named "canvas", 32 x 32.
struct CanvasObject {
    int32_t displayMode = static_cast<int32_t>(CanvasDisplayMode::ScreenSpaceOverlay);
    // Kept for scripts; the canvas systems do not read it.
    uint32_t targetDisplay = 0;
    UI::CanvasWrapper canvas{"canvas"};
};

namespace ECS {

struct CanvasComponent : public IDisposable, public ICloneable, public CanvasObject, public Component {};

// A shared reference to a skeleton body: a new component holds a new empty body.
struct Bone2DComponent : public Skeleton2D::Bone2D, public Component {
    Bone2DComponent() = default;
    Bone2DComponent(Bone2DComponent&&) noexcept = default;
};

// The operations on a record of one kind held in raw storage.
struct ComponentKind {
    ComponentID id;
    uint32_t byteSize;
    uint32_t alignment;
    // Default-constructs a record at the address.
    void (*construct)(void* at);
    // Constructs a record at `to` taking over everything `from` holds; `from` is left as a record
    // that releases nothing and must still be destroyed.
    void (*moveConstruct)(void* to, void* from);
    // Destroys the record, releasing what it holds.
    void (*destroy)(void* at);
    // The record's CloneTo into another record of the kind.
    void (*cloneTo)(void* from, void* to);
};

// The kind of an id; an id above 7 throws std::runtime_error "Cannot get key from dictionary.".
const ComponentKind& GetComponentKind(ComponentID id);
// "Transform", "Gravity", ... "Bone2D"; the same failure for an id above 7.
const IString& GetComponentName(ComponentID id);

// The id of each record type.
template <class T>
struct ComponentTypeID;
template <> struct ComponentTypeID<TransformComponent> { static constexpr ComponentID value = ComponentID::Transform; };
template <> struct ComponentTypeID<GravityComponent> { static constexpr ComponentID value = ComponentID::Gravity; };
template <> struct ComponentTypeID<RigidbodyComponent> { static constexpr ComponentID value = ComponentID::Rigidbody; };
template <> struct ComponentTypeID<CameraComponent> { static constexpr ComponentID value = ComponentID::Camera; };
template <> struct ComponentTypeID<MeshFilterComponent> { static constexpr ComponentID value = ComponentID::MeshFilter; };
template <> struct ComponentTypeID<MeshRendererComponent> { static constexpr ComponentID value = ComponentID::MeshRenderer; };
template <> struct ComponentTypeID<CanvasComponent> { static constexpr ComponentID value = ComponentID::Canvas; };
template <> struct ComponentTypeID<Bone2DComponent> { static constexpr ComponentID value = ComponentID::Bone2D; };

} // namespace ECS
} // namespace Kelvane
