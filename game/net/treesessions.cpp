/*
 * Runs the tree visibility sync for the playing sessions. The sync compares the tree server's
 * segments with the session's view and its knownTrees, and calls back into a small adapter that
 * turns each difference into a packet. What a client already knows lives in its session, so
 * nothing is remembered here between ticks.
 */
#include "net/treesessions.h"

#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "trees/treeclient.h"
#include "trees/treesync.h"

namespace {

// The sync's packets to one session.
class SessionTreePackets : public TreeNS::TreeSyncOut {
public:
    SessionTreePackets(ClientBoundPacketWriter& writer, SessionNS::Session& session) : m_writer(writer), m_session(session)
    {
    }
    void Create(const TreeNS::Segment& s) override
    {
        TreeNS::WriteCreatePacket(s, m_writer.BeginWritePacket(m_session, ClientBoundId::TREE_CREATE));
        m_writer.EndWritePacket();
    }
    void Remove(int32_t entityID) override
    {
        TreeNS::WriteRemovePacket(entityID, m_writer.BeginWritePacket(m_session, ClientBoundId::TREE_REMOVE));
        m_writer.EndWritePacket();
    }

private:
    ClientBoundPacketWriter& m_writer;
    SessionNS::Session& m_session;
};

} // namespace

void TreeSessions::Update()
{
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        // Sessions outside the game or about to close are passed over, which leaves their
        // knownTrees as it was.
        if (!s.IsInGame() || s.IsRequestClose()) return;
        UpdateSession(s);
    });
}

void TreeSessions::UpdateSession(SessionNS::Session& session)
{
    SessionTreePackets out(m_writer, session);
    TreeNS::SyncTreesToSession(m_trees, session.view.clientView, session.knownTrees, out);
}
