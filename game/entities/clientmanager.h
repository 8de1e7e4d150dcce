#pragma once
// EntityNS::ClientManager<T, Kind>: the client side of a kind: the kind's manager (Kind, which
// derives from Manager<T>) with the map from the server's entityIDs to the client's copies. A
// handle the server sent resolves through the map: the copy of its local entry, whatever that
// entry's state.
#include <cstdint>
#include <utility>

#include "entities/cliententityidmap.h"
#include "entities/uniqueentity.h"

namespace EntityNS {

template <class T, class Kind>
class ClientManager : public Kind {
public:
    template <class... Args>
    explicit ClientManager(Args&&... args) : Kind(std::forward<Args>(args)...)
    {
    }

    void Clear() override
    {
        Kind::Clear();
        m_idMap.Clear();
    }

    // The client copy named by a server handle, or null.
    T* ResolveServerHandle(const UNIQUE_ENTITY& serverHandle) const
    {
        const int32_t local = m_idMap.Resolve(serverHandle);
        if (local < 1 || local > this->m_table.Length()) return nullptr;
        return this->m_table.EntryAt(local - 1).object;
    }
    // The client copy of a server entityID, without the uniqueID check (packets that name an
    // entity carry only its id), or null.
    T* FindByServerID(int32_t serverEntityID) const
    {
        const int32_t local = m_idMap.Get(serverEntityID).localEntityID;
        return this->m_table.ObjectInUse(local);
    }

    ClientEntityIdMap& IdMap() { return m_idMap; }
    const ClientEntityIdMap& IdMap() const { return m_idMap; }

protected:
    ClientEntityIdMap m_idMap;
};

} // namespace EntityNS
