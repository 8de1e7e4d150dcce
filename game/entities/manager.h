#pragma once
// EntityNS::Manager<T>: the manager of one entity kind on one side. It owns the kind's objects in
// a pool of 64-object blocks that never move, addresses them through a HandleTable, and runs the
// shared per-tick steps: Prepare (flush of pending additions and removals, then the per-entity
// pre-update) and Update (the move with collision sub-steps). Kinds override the virtual steps.
//
// Removal through Remove is deferred: the object stays valid until the next Prepare (or Clear).
// Main thread only.
#include <cmath>
#include <cstdint>
#include <utility>

#include "entities/active.h"
#include "entities/collider.h"
#include "entities/handletable.h"
#include "entities/uniqueentity.h"
#include "utils/kvobjectpool.h"

namespace EntityNS {

template <class T>
class Manager {
public:
    // isServer: the server side's manager. collider: the side's collider, or null (nothing is
    // swept then).
    Manager(bool isServer, Collider* collider) : m_collider(collider), m_isServer(isServer) {}
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    virtual ~Manager()
    {
        m_table.ReleaseAll([this](T* object) { m_pool.Delete(object); });
    }

    // Start of tick: Flush, then for every live entity in order its entityID is refreshed and
    // PreUpdateEntity runs.
    virtual void Prepare()
    {
        Flush();
        int32_t cursor = 0;
        while (m_table.Next(cursor)) {
            T* entity = m_table.EntryAt(cursor - 1).object;
            entity->entityID = cursor;
            PreUpdateEntity(*entity);
        }
    }
    virtual void Update() { MoveAll(false); }
    // Removes and frees every entity at once.
    virtual void Clear()
    {
        m_table.ReleaseAll([this](T* object) { ReleaseEntity(object); });
    }
    // Marks the entity removed; it is freed by the next Prepare.
    virtual void Remove(T& entity) { m_table.MarkRemoved(entity.entityID); }
    virtual void PreUpdateEntity(T&) {}
    // Every live entity moves: one MoveEntity when its subSteps is 0 or less, else subSteps
    // steps along the straight path from its previous position, each sweeping from previous to
    // the next point, until the entity is killed.
    virtual void MoveAll(bool passPlatforms)
    {
        int32_t cursor = 0;
        while (m_table.Next(cursor)) MoveOne(*m_table.EntryAt(cursor - 1).object, passPlatforms);
    }
    // The move of one entity within MoveAll (its sub-steps, each a MoveEntity).
    void MoveOne(T& entity, bool passPlatforms)
    {
        if (entity.subSteps <= 0) {
            MoveEntity(entity, passPlatforms);
            return;
        }
        const double n = entity.subSteps;
        const double dx = (entity.x - entity.previous.x) / n;
        const double dy = (entity.y - entity.previous.y) / n;
        // The bound is read again before every step: a step may change it.
        for (int32_t i = 1; i <= entity.subSteps; ++i) {
            if (entity.HasState(STATE_KILLED)) {
                entity.subSteps = i;
                break;
            }
            entity.x = entity.previous.x + i * dx;
            entity.y = entity.previous.y + i * dy;
            MoveEntity(entity, passPlatforms);
            if (entity.HasState(STATE_KILLED)) {
                entity.subSteps = i;
                break;
            }
        }
    }
    // One collision step: the collider sweeps the entity and OnCollide applies the result.
    // Nothing for an inactive entity, one that does not collide with blocks, or, on a client
    // manager, one that the client does not move.
    virtual void MoveEntity(T& entity, bool passPlatforms)
    {
        if (entity.HasControl(CONTROL_INACTIVE) || !entity.HasControl(CONTROL_CHECK_BLOCK)) return;
        if (!m_isServer && !entity.HasControl(CONTROL_CLIENT_MOVED)) return;
        if (m_collider == nullptr) return;
        if (m_collider->Move(entity, passPlatforms)) OnCollide(entity);
    }
    virtual void OnCollide(T&) {}
    virtual void OnEvent(int, int, int) {}

    // The server's handle resolution.
    T* Resolve(const UNIQUE_ENTITY& handle) const { return m_table.Resolve(handle); }
    // The entity of an entityID whose entry is in use and added or live, or null.
    T* GetByEntityID(int32_t entityID) const { return m_table.ObjectInUse(entityID); }
    // Calls f(T&) for every live entity in insertion order.
    template <class F>
    void ForEachLive(F&& f)
    {
        int32_t cursor = 0;
        while (m_table.Next(cursor)) f(*m_table.EntryAt(cursor - 1).object);
    }

    bool IsServer() const { return m_isServer; }
    Collider* GetCollider() const { return m_collider; }
    void SetCollider(Collider* collider) { m_collider = collider; }
    const HandleTable<T>& Table() const { return m_table; }
    HandleTable<T>& Table() { return m_table; }
    // Objects handed out by the pool.
    unsigned PoolCount() const { return m_pool.Count(); }

protected:
    // Makes an object in a pool slot and inserts it in the given state (ENTRY_LIVE: seen by walks
    // at once; ENTRY_ADDED: after the next flush).
    template <class... Args>
    T* Create(int32_t state, Args&&... args)
    {
        T* object = m_pool.New(std::forward<Args>(args)...);
        try {
            m_table.Insert(object, state);
        } catch (...) {
            m_pool.Delete(object);
            throw;
        }
        return object;
    }
    // Frees the entity of entityID now, without waiting for a flush; false when the entry is not
    // in use.
    bool DestroyNow(int32_t entityID)
    {
        T* object = m_table.ObjectInUse(entityID);
        if (object == nullptr) return false;
        m_table.Unlink(entityID - 1);
        ReleaseEntity(object);
        return true;
    }
    void Flush()
    {
        m_table.Flush([this](T* object) { ReleaseEntity(object); });
    }
    // The kind's release step before the object goes back to the pool; the pool runs its
    // destructor.
    virtual void ReleaseEntity(T* object) { m_pool.Delete(object); }

    Collider* m_collider;
    HandleTable<T> m_table;
    Kelvane::ObjectPool<T> m_pool;
    bool m_isServer;
};

} // namespace EntityNS
