#pragma once
// ClientEntityIdMap: on the client, one per client manager; maps the server's entityID to the
// client's own copy {local entityID, the server's uniqueID}. The creation handlers Set it after
// making the copy, the removal handlers Forget it, and a handle the server sent resolves through
// it.
#include <cstdint>
#include <vector>

#include "entities/uniqueentity.h"

namespace EntityNS {

class ClientEntityIdMap {
public:
    struct Pair {
        int32_t localEntityID = 0; // 0 = no copy
        uint32_t uniqueID = 0;     // the server's
    };

    // The highest server entityID a client accepts: the map is indexed by it, so a larger id
    // from a packet would make the client allocate without bound.
    static constexpr int32_t MAX_SERVER_ID = 1 << 20;

    // Stores the pair, growing the map with empty pairs up to serverEntityID. False (nothing
    // stored) for an id below 1 or above MAX_SERVER_ID.
    bool Set(int32_t serverEntityID, Pair pair);
    // Empties the pair of a server id (the copy was removed); nothing for an id the map lacks.
    void Forget(int32_t serverEntityID);
    // The local entityID of the server's handle: 0 unless 0 < entityID < Count(), the pair holds
    // a copy and its uniqueID equals the handle's.
    int32_t Resolve(const UNIQUE_ENTITY& serverHandle) const;
    // The pair of a server id, or an empty pair.
    Pair Get(int32_t serverEntityID) const;
    // Forgets every pair (the manager's Clear).
    void Clear() { m_pairs.clear(); }
    int32_t Count() const { return static_cast<int32_t>(m_pairs.size()); }

private:
    std::vector<Pair> m_pairs;
};

} // namespace EntityNS
