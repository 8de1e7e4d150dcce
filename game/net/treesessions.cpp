#include "net/treesessions.h"

#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "trees/treeclient.h"
#include "trees/treeserver.h"

namespace {

// Whether the segment's 16 x 16 box meets the view (units).
bool InTreeView(const TreeNS::Segment& s, const WorldNS::ViewRect& view)
{
    const double left = 16.0 * view.x, top = 16.0 * view.y;
    const double right = left + 16.0 * view.w, bottom = top + 16.0 * view.h;
    return s.x < right && s.x + 16 > left && s.y < bottom && s.y + 16 > top;
}

} // namespace

void TreeSessions::Update()
{
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        if (!s.IsInGame() || s.IsRequestClose()) return;
        UpdateSession(s);
    });
}

void TreeSessions::UpdateSession(SessionNS::Session& session)
{
    EntityNS::KnownEntityTable& known = session.knownTrees;
    known.BeginPass();
    const WorldNS::ViewRect& view = session.view.clientView;
    for (size_t slot = 0; slot < m_trees.SlotCount(); ++slot) {
        if (!m_trees.Live(slot)) continue;
        const TreeNS::Segment& s = m_trees.At(slot);
        if (!InTreeView(s, view)) continue;
        const int32_t id = static_cast<int32_t>(slot) + 1;
        const uint32_t version = static_cast<uint32_t>(s.version);
        const EntityNS::KnownEntityTable::Record* before = known.Get(id);
        const bool wasKnown = before && before->state == EntityNS::KnownEntityTable::KNOWN;
        if (wasKnown && before->uniqueID != version) {
            // The slot holds another segment now: the old one goes first.
            TreeNS::WriteRemovePacket(id, m_writer.BeginWritePacket(session, ClientBoundId::TREE_REMOVE));
            m_writer.EndWritePacket();
        }
        const bool comes = !wasKnown || before->uniqueID != version;
        if (comes) {
            TreeNS::WriteCreatePacket(s, m_writer.BeginWritePacket(session, ClientBoundId::TREE_CREATE));
            m_writer.EndWritePacket();
        }
        EntityNS::KnownEntityTable::Record* r = known.MarkKnown(id, version);
        if (!r) continue;
        if (comes) r->countdown = 8;
        if (r->countdown > 0) --r->countdown;
        if (++r->i >= session.updateInterval) r->i = 0;
    }
    known.ForEachUnseen([&](int32_t id) {
        TreeNS::WriteRemovePacket(id, m_writer.BeginWritePacket(session, ClientBoundId::TREE_REMOVE));
        m_writer.EndWritePacket();
    });
}
