#pragma once
// SessionEntityCollection: the server's set of session entities. The program derives from it to
// make its own entity type for every new session and to learn when one closes.
#include <memory>

#include "network/kvsession.h"
#include "utils/kvcollection.h"

namespace Kelvane {

class SessionEntityCollection {
public:
    using EntitySet = Collection<std::shared_ptr<SessionEntity>>;

    SessionEntityCollection() = default;
    virtual ~SessionEntityCollection() = default;
    SessionEntityCollection(const SessionEntityCollection&) = default;
    SessionEntityCollection(SessionEntityCollection&&) = default;
    SessionEntityCollection& operator=(const SessionEntityCollection&) = default;
    SessionEntityCollection& operator=(SessionEntityCollection&&) = default;

    // Makes the entity of a new session; the base makes a plain SessionEntity.
    virtual std::shared_ptr<SessionEntity> CreateFromSession(Session* session);
    // Told just before entity leaves the set; the base does nothing.
    virtual void OnClose(SessionEntity* entity);

    // Inserts the entity (once).
    void Add(std::shared_ptr<SessionEntity> entity);
    // When the set holds entity: OnClose, then removal (which may destroy it). Otherwise nothing.
    void Close(SessionEntity* entity);
    unsigned Count() const { return static_cast<unsigned>(m_entities.Count()); }

    auto begin() const { return m_entities.begin(); }
    auto end() const { return m_entities.end(); }

private:
    EntitySet m_entities;
};

} // namespace Kelvane
