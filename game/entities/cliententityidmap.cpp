/*
 * Keeps one pair per server entityID in a vector indexed by that id and grown on demand, so a
 * lookup is a bounds check and a read.
 */
#include "entities/cliententityidmap.h"

#include <cstddef>

namespace EntityNS {

bool ClientEntityIdMap::Set(int32_t serverEntityID, Pair pair)
{
    if (serverEntityID < 1 || serverEntityID > MAX_SERVER_ID) return false;
    // With 3 pairs held, setting id 7 grows the vector to 8, and ids 3 to 6 become empty pairs.
    if (serverEntityID >= Count()) m_pairs.resize(static_cast<std::size_t>(serverEntityID) + 1);
    m_pairs[static_cast<std::size_t>(serverEntityID)] = pair;
    return true;
}

void ClientEntityIdMap::Forget(int32_t serverEntityID)
{
    if (serverEntityID >= 0 && serverEntityID < Count()) m_pairs[static_cast<std::size_t>(serverEntityID)] = Pair();
}

ClientEntityIdMap::Pair ClientEntityIdMap::Get(int32_t serverEntityID) const
{
    if (serverEntityID < 0 || serverEntityID >= Count()) return Pair();
    return m_pairs[static_cast<std::size_t>(serverEntityID)];
}

int32_t ClientEntityIdMap::Resolve(const UNIQUE_ENTITY& serverHandle) const
{
    // Unsigned, so that a negative id is out of range too.
    if (serverHandle.entityID == 0 || static_cast<uint32_t>(serverHandle.entityID) >= static_cast<uint32_t>(Count()))
        return 0;
    const Pair& pair = m_pairs[static_cast<std::size_t>(serverHandle.entityID)];
    // A differing uniqueID means the handle names another entity than the one now stored under
    // this id.
    if (pair.localEntityID == 0 || pair.uniqueID != serverHandle.uniqueID) return 0;
    return pair.localEntityID;
}

} // namespace EntityNS
