#pragma once
// SessionEntityCollection: the server's set of session entities. The program derives from it to
// make its own entity type for every new session and to learn when one closes.
#include <memory>
#include <vector>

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
    // The same entities in the same order, as a flat list: walks made for every chat line need
    // not step through the set's nodes. Changed by Add and Close only.
    const std::vector<SessionEntity*>& Members() const { return m_members; }

private:
    EntitySet m_entities;
    std::vector<SessionEntity*> m_members;
};

} // namespace Kelvane
