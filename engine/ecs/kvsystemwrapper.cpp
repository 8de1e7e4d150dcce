/*
 * Drives one pass of a system over the chunks of each archetype that holds all required
 * components. Before each Update it points m_currentRecord at the visited record, which is where
 * CurrentComponent reads from.
 */
#include "ecs/kvsystemwrapper.h"

#include <cstring>

namespace Kelvane {

SystemWrapper::SystemWrapper(GameFramework* framework, std::initializer_list<ECS::ComponentID> required)
    : m_manager(&ECS::EntityManager::GetInstance()), m_required(required), m_framework(framework)
{
}

void SystemWrapper::Run()
{
    ECS::EntityManager& manager = *m_manager;
    // Has to come before the walk begins, because a flush asked for during the walk is put off.
    manager.Flush();
    // Records stay where they are until the walk ends: flushes wait for it.
    struct WalkScope {
        SystemWrapper& system;
        explicit WalkScope(SystemWrapper& s) : system(s) { system.m_manager->BeginWalk(); }
        ~WalkScope()
        {
            system.m_manager->EndWalk();
            system.m_currentArchetype = nullptr;
            system.m_currentRecord = nullptr;
        }
    } scope(*this);

    Begin();
    for (int a = 0; a < manager.GetArchetypeSlotCount(); ++a) {
        ECS::Archetype* archetype = manager.GetArchetype(a);
        if (archetype == nullptr || !archetype->GetMask().Contains(m_required)) continue;
        m_currentArchetype = archetype;
        const uint32_t size = archetype->GetElementSize();
        for (int c = 0; c < archetype->GetChunkCount(); ++c) {
            unsigned char* record = archetype->GetChunkBytes(c);
            const uint32_t count = archetype->GetRecordsInChunk(c);
            for (uint32_t r = 0; r < count; ++r, record += size) {
                ECS::Entity entity;
                // The entity sits in the first bytes of its record; copying it out avoids reading
                // raw bytes through a typed pointer.
                std::memcpy(&entity, record, sizeof entity);
                m_currentRecord = record;
                Update(entity.index, entity.version);
            }
        }
    }
    // Cleared before End, so CurrentComponent gives null there. The walk itself is still open
    // until the scope closes after End.
    m_currentArchetype = nullptr;
    m_currentRecord = nullptr;
    End();
}

} // namespace Kelvane
