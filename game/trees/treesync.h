#pragma once
// One session's pass of the falling tree segments' visibility sync, apart from the packets: the
// segments inside the view that the session does not know (or knows as another segment of the
// same slot) are created, those it knew and no longer sees removed. A slot's new segment is
// removed and created anew, so that a session never takes one tree for another.
//
// What a session knows is a list of (id, version) pairs in id order, the ids the server's slots
// + 1: a pass walks the live slots once and merges the view's list with the known one, so its
// cost follows the segments, not the largest id a session ever saw.
#include <cstdint>
#include <utility>
#include <vector>

#include "world/sessionview.h"

namespace TreeNS {

class TreeServer;
struct Segment;

class TreeSyncOut {
public:
    virtual ~TreeSyncOut() = default;
    virtual void Create(const Segment& s) = 0;
    virtual void Remove(int32_t entityID) = 0;
};

class KnownTrees {
public:
    using Entry = std::pair<int32_t, int32_t>; // entity id, version
    const std::vector<Entry>& Known() const { return m_known; }
    bool Knows(int32_t entityID, int32_t version) const;
    void Clear()
    {
        m_known.clear();
        m_seen.clear();
    }

private:
    friend void SyncTreesToSession(const TreeServer&, const WorldNS::ViewRect&, KnownTrees&, TreeSyncOut&);
    std::vector<Entry> m_known;
    std::vector<Entry> m_seen; // the pass's scratch
};

void SyncTreesToSession(const TreeServer& trees, const WorldNS::ViewRect& view, KnownTrees& known, TreeSyncOut& out);

} // namespace TreeNS
