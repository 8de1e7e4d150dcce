#pragma once
// EntityNS::AIManager<T>: the AI object of one entity kind on one side. Once per tick UpdateAll
// walks the kind's live entities: the kind's step (UpdateEntity), the collision sub-step count
// from the speed, the entity's time; then, when the object moves its entities (server AIs), the
// free move that the manager's sweep corrects afterwards.
//
// Main thread only, inside the side's tick.
#include <cmath>
#include <cstdint>

#include "entities/manager.h"

namespace EntityNS {

template <class T>
class AIManager {
public:
    // moveEntities: UpdateAll also makes every entity's free move (the server's AIs).
    AIManager(Manager<T>& manager, bool isServer, bool moveEntities)
        : m_manager(manager), m_isServer(isServer), m_moveEntities(moveEntities)
    {
    }
    virtual ~AIManager() = default;
    AIManager(const AIManager&) = delete;
    AIManager& operator=(const AIManager&) = delete;

    // The kind's per-entity step.
    virtual void UpdateEntity(T& entity) = 0;
    // After an entity's free move.
    virtual void AfterMove(T&) {}

    // The per-tick pass over the live entities that are not inactive.
    void UpdateAll()
    {
        m_manager.ForEachLive([this](T& entity) {
            if (entity.HasControl(CONTROL_INACTIVE)) return;
            UpdateEntity(entity);
            entity.subSteps = SubStepsOf(entity);
            // A year of ticks (or a script's number) wraps past the start, never into overflow.
            entity.time = entity.time < INT32_MAX ? entity.time + 1 : 1;
        });
        if (!m_moveEntities) return;
        m_manager.ForEachLive([this](T& entity) {
            if (entity.HasControl(CONTROL_INACTIVE)) return;
            entity.FreeStep();
            AfterMove(entity);
        });
    }

    // The collision steps the entity's speed asks for: each covers at most min(width, 16)
    // pixels. An entity slower than that, or without a width, keeps its count; a speed that is
    // not finite or would need more steps than any sweep takes keeps it too, so no cast ever
    // sees such a value.
    static int32_t SubStepsOf(const T& entity)
    {
        const double speed = std::sqrt(entity.spx * entity.spx + entity.spy * entity.spy);
        const int32_t m = entity.width < 16 ? entity.width : 16;
        if (m <= 0 || !(speed > m)) return entity.subSteps;
        const float steps = std::ceil(static_cast<float>(speed) / static_cast<float>(m));
        if (!(steps <= static_cast<float>(MAX_SUB_STEPS))) return entity.subSteps;
        return static_cast<int32_t>(steps);
    }

    // More sub-steps than this are never taken: no entity moves that fast within the world.
    static constexpr int32_t MAX_SUB_STEPS = 1 << 20;

    Manager<T>& GetManager() const { return m_manager; }
    bool IsServer() const { return m_isServer; }
    bool MovesEntities() const { return m_moveEntities; }

protected:
    Manager<T>& m_manager;
    bool m_isServer;
    bool m_moveEntities;
};

} // namespace EntityNS
