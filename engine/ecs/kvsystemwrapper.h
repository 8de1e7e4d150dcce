#pragma once
// SystemWrapper: the base of the scene's entity systems. A system walks every entity that has all
// of its required components: Run flushes its manager, then calls Begin once, Update once per
// matching entity (archetype by archetype, record by record) and End once.
#include <cstdint>
#include <initializer_list>

#include "ecs/kvecsentitymanager.h"

namespace Kelvane {

class GameFramework;
struct CameraDisplayData;

namespace ECS {
class BaseSystem {
public:
    virtual ~BaseSystem() = default;
};
} // namespace ECS

class SystemWrapper : public ECS::BaseSystem {
public:
    // Binds to the entity manager of the constructing thread. An id above 7 throws
    // std::out_of_range "invalid bitset<N> position".
    SystemWrapper(GameFramework* framework, std::initializer_list<ECS::ComponentID> required);
    SystemWrapper(const SystemWrapper&) = delete;
    SystemWrapper& operator=(const SystemWrapper&) = delete;

    virtual void Begin() {}
    virtual void Update(uint32_t index, uint32_t version) = 0;
    virtual void End() {}

    // Exceptions from the virtual steps end the pass and reach the caller.
    void Run();

    ECS::EntityManager& GetEntityManager() const { return *m_manager; }
    const ECS::ArchetypeMask& GetRequiredMask() const { return m_required; }
    GameFramework* GetFramework() const { return m_framework; }

protected:
    // During Update: a component of the entity being visited, straight from its record (null for
    // a kind the entity lacks).
    void* CurrentComponentData(ECS::ComponentID id) const
    {
        if (m_currentRecord == nullptr) return nullptr;
        const uint32_t offset = m_currentArchetype->TryGetOffset(id);
        return offset == ECS::Archetype::kNoOffset ? nullptr : m_currentRecord + offset;
    }
    template <class T>
    T* CurrentComponent() const
    {
        return static_cast<T*>(CurrentComponentData(ECS::ComponentTypeID<T>::value));
    }

private:
    ECS::EntityManager* m_manager;
    ECS::ArchetypeMask m_required;
    GameFramework* m_framework;
    const ECS::Archetype* m_currentArchetype = nullptr;
    unsigned char* m_currentRecord = nullptr;
};

// A system drawn once per camera entry: the framework sets the entry before each run.
class RenderSystemWrapper : public SystemWrapper {
public:
    using SystemWrapper::SystemWrapper;
    void SetCamera(const CameraDisplayData* camera) { m_camera = camera; }
    const CameraDisplayData* GetCamera() const { return m_camera; }

private:
    const CameraDisplayData* m_camera = nullptr;
};

} // namespace Kelvane
