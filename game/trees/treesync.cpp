#include "trees/treesync.h"

#include <algorithm>

#include "trees/treeserver.h"

namespace TreeNS {

namespace {

// Whether the segment's 16 x 16 box meets the view (units).
bool InTreeView(const Segment& s, const WorldNS::ViewRect& view)
{
    const double left = 16.0 * view.x, top = 16.0 * view.y;
    const double right = left + 16.0 * view.w, bottom = top + 16.0 * view.h;
    return s.x < right && s.x + 16 > left && s.y < bottom && s.y + 16 > top;
}

} // namespace

bool KnownTrees::Knows(int32_t entityID, int32_t version) const
{
    return std::binary_search(m_known.begin(), m_known.end(), Entry{entityID, version});
}

void SyncTreesToSession(const TreeServer& trees, const WorldNS::ViewRect& view, KnownTrees& known, TreeSyncOut& out)
{
    std::vector<KnownTrees::Entry>& seen = known.m_seen;
    seen.clear();
    // Slots in order: the list comes out sorted by id.
    for (size_t slot = 0; slot < trees.SlotCount(); ++slot) {
        if (!trees.Live(slot)) continue;
        const Segment& s = trees.At(slot);
        if (InTreeView(s, view)) seen.emplace_back(static_cast<int32_t>(slot) + 1, s.version);
    }
    // Merge: known and not seen (or seen as another version) go; seen and not known come.
    auto k = known.m_known.begin();
    const auto kEnd = known.m_known.end();
    for (const KnownTrees::Entry& e : seen) {
        while (k != kEnd && k->first < e.first) out.Remove((k++)->first);
        if (k != kEnd && k->first == e.first) {
            const bool same = k->second == e.second;
            ++k;
            if (same) continue;
            // The slot holds another segment now: the old one goes first.
            out.Remove(e.first);
        }
        out.Create(trees.At(static_cast<size_t>(e.first - 1)));
    }
    while (k != kEnd) out.Remove((k++)->first);
    known.m_known.swap(seen);
}

} // namespace TreeNS
