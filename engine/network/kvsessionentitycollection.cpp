#include "network/kvsessionentitycollection.h"

namespace Kelvane {

std::shared_ptr<SessionEntity> SessionEntityCollection::CreateFromSession(Session* session)
{
    return std::make_shared<SessionEntity>(session);
}

void SessionEntityCollection::OnClose(SessionEntity* entity) { (void)entity; }

void SessionEntityCollection::Add(std::shared_ptr<SessionEntity> entity)
{
    if (entity) m_entities.Add(entity);
}

void SessionEntityCollection::Close(SessionEntity* entity)
{
    for (const std::shared_ptr<SessionEntity>& held : m_entities) {
        if (held.get() != entity) continue;
        // Kept alive until OnClose has returned, even if OnClose drops other references.
        const std::shared_ptr<SessionEntity> keep = held;
        OnClose(entity);
        m_entities.Remove(keep);
        return;
    }
}

} // namespace Kelvane
