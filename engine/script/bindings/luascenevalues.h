#pragma once
// The scene and skeleton values that Lua sees, beside those of luavalues.h: free-standing and
// joint transforms, handles on the components of ECS entities, entity handles and the handles on
// skeleton objects. Every one is a pooled value that Lua collects; none points at engine memory
// that could go away while Lua holds it: handles share their objects, and a joint's transform is
// held through a share of its joint.
#include <memory>

#include "ecs/kvecsentitymanager.h"
#include "ecs/kvgameobject.h"
#include "ecs/kvtransform.h"
#include "script/bindings/luavalues.h"
#include "skeleton2d/handles.h"
#include "skeleton2d/transform2d.h"

namespace Kelvane {
namespace LuaBind {

// A Transform2D: a transform of its own, or the transform of a joint (the share keeps the joint).
struct Transform2DHandle {
    std::shared_ptr<Transform2D> transform;
};

// A component of an entity of the calling thread's world, found at each use.
template <ECS::ComponentID Id>
struct ComponentWrapper {
    ECS::Entity entity;
};
using TransformComponentWrapper = ComponentWrapper<ECS::ComponentID::Transform>;
using CameraComponentWrapper = ComponentWrapper<ECS::ComponentID::Camera>;
using MeshFilterComponentWrapper = ComponentWrapper<ECS::ComponentID::MeshFilter>;
using MeshRendererComponentWrapper = ComponentWrapper<ECS::ComponentID::MeshRenderer>;
using CanvasComponentWrapper = ComponentWrapper<ECS::ComponentID::Canvas>;

// An animation event, shared with the animator's list of its clip.
struct AnimationEventHandle {
    std::shared_ptr<Skeleton2D::AnimationEvent> event;
    Skeleton2D::AnimationEvent& Get() const;
};

KV_LUA_VALUE_CLASS(Transform, "Transform");
KV_LUA_VALUE_CLASS(Transform2DHandle, "Transform2D");
KV_LUA_VALUE_CLASS(TransformComponentWrapper, "TransformComponentWrapper");
KV_LUA_VALUE_CLASS(CameraComponentWrapper, "CameraComponentWrapper");
KV_LUA_VALUE_CLASS(MeshFilterComponentWrapper, "MeshFilterComponentWrapper");
KV_LUA_VALUE_CLASS(MeshRendererComponentWrapper, "MeshRendererComponentWrapper");
KV_LUA_VALUE_CLASS(CanvasComponentWrapper, "CanvasComponentWrapper");
KV_LUA_VALUE_CLASS(GameObject, "GameObject");
KV_LUA_VALUE_CLASS(Skeleton2D::JointWrapper, "Joint2D");
KV_LUA_VALUE_CLASS(Skeleton2D::JointCollectionWrapper, "JointCollection2D");
KV_LUA_VALUE_CLASS(Skeleton2D::ClipCollectionWrapper, "ClipCollection2D");
KV_LUA_VALUE_CLASS(Skeleton2D::AnimatorDataWrapper, "AnimatorData2D");
KV_LUA_VALUE_CLASS(AnimationEventHandle, "AnimationEvent");
KV_LUA_VALUE_CLASS(Skeleton2D::AnimatorWrapper, "Animator2D");
KV_LUA_VALUE_CLASS(Skeleton2D::BodyWrapper, "JointBody2D");
// An opaque reference to an entity's rigidbody record; nothing reads through it.
KV_LUA_REFERENCE_CLASS(ECS::RigidbodyComponent, "Rigidbody");

// The component a wrapper names, in the calling thread's world: an entity index past the world's
// table throws std::out_of_range "invalid vector<T> subscript"; an entity that has gone, or lacks
// the component, is reported and thrown naming the wrapper and what is missing.
void* FindComponent(const ECS::Entity& entity, ECS::ComponentID id, const char* wrapperName);
template <class T, ECS::ComponentID Id>
T& ComponentOf(const ComponentWrapper<Id>& wrapper)
{
    return *static_cast<T*>(FindComponent(wrapper.entity, Id, LuaClass<ComponentWrapper<Id>>::name));
}

} // namespace LuaBind
} // namespace Kelvane
