#pragma once
// TreeSessions: the falling tree segments' visibility sync. Once a server tick every in-game
// session is told of the segments inside its view (client-bound 32, in full, when it comes into
// view) and told again when one leaves it (34). A slot the tree server gave to a new segment is
// withdrawn and sent anew, so a session never takes one tree for another.
//
// Main thread only.
#include <cstdint>

class ClientBoundPacketWriter;
namespace SessionNS {
class Session;
class SessionServer;
}
namespace TreeNS {
class TreeServer;
}

class TreeSessions {
public:
    TreeSessions(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer, const TreeNS::TreeServer& trees)
        : m_sessions(sessions), m_writer(writer), m_trees(trees)
    {
    }
    void Update();
    // One session's pass (the same as Update's for it).
    void UpdateSession(SessionNS::Session& session);

private:
    SessionNS::SessionServer& m_sessions;
    ClientBoundPacketWriter& m_writer;
    const TreeNS::TreeServer& m_trees;
};
