#include "network/kvsessionentitycollection.h"

#include <algorithm>
#include <functional>

namespace Kelvane {

std::shared_ptr<SessionEntity> SessionEntityCollection::CreateFromSession(Session* session)
{
    return std::make_shared<SessionEntity>(session);
}

void SessionEntityCollection::OnClose(SessionEntity* entity) { (void)entity; }

void SessionEntityCollection::Add(std::shared_ptr<SessionEntity> entity)
{
    if (!entity || !m_entities.Add(entity)) return;
    // The set orders shared pointers by address; the list keeps that order.
    SessionEntity* raw = entity.get();
    m_members.insert(std::lower_bound(m_members.begin(), m_members.end(), raw, std::less<SessionEntity*>()), raw);
}

void SessionEntityCollection::Close(SessionEntity* entity)
{
    for (const std::shared_ptr<SessionEntity>& held : m_entities) {
        if (held.get() != entity) continue;
        // Kept alive until OnClose has returned, even if OnClose drops other references.
        const std::shared_ptr<SessionEntity> keep = held;
        OnClose(entity);
        m_entities.Remove(keep);
        m_members.erase(std::remove(m_members.begin(), m_members.end(), entity), m_members.end());
        return;
    }
}

} // namespace Kelvane
