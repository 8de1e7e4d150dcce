/*
 * Declares two adapters that let container code send through an abstract interface without knowing
 * the packet writers. The server's adapter is bound to one session, so its calls name no
 * destination; the client's holds just the writer, which looks up its target at send time. Both
 * keep references, so what they refer to must outlive them.
 */
#pragma once
// The item-UI containers' packets through the game's writers: the server container's to its
// session (client-bound 53-57, 85), the client container's to the server (server-bound 16-19, 21,
// 22).
#include "itemui/buipackets.h"

class ClientBoundPacketWriter;
class ServerBoundPacketWriter;
namespace Kelvane {
class SessionEntity;
}

class SessionBuiSender : public BuiServerSender {
public:
    SessionBuiSender(ClientBoundPacketWriter& writer, Kelvane::SessionEntity& session) : m_writer(writer), m_session(session) {}
    void SendClose(GuiId id) override;
    void SendRefused(GuiId id) override;
    void SendSlots(GuiId id, const Kelvane::ByteStream& entries) override;
    void SendOpened(GuiId id) override;
    void SendValues(GuiId id, const Kelvane::ByteStream& entries) override;
    void SendModUI(GuiId id, const ModUIRecord& record) override;

private:
    ClientBoundPacketWriter& m_writer;
    // A reference cannot be rebound: another session needs another sender.
    Kelvane::SessionEntity& m_session;
};

class ClientBuiSender : public BuiClientSender {
public:
    explicit ClientBuiSender(ServerBoundPacketWriter& writer) : m_writer(writer) {}
    void SendClick(GuiId id, int32_t slot, int32_t type, int32_t flags) override;
    void SendClose(GuiId id) override;
    void SendSplit(GuiId id, int32_t total, const SplitList& list) override;
    void SendRefusalSeen(GuiId id) override;
    void SendBlockClick(int32_t x, int32_t y) override;
    void SendAction(GuiId id, int32_t a, int32_t b) override;

private:
    ServerBoundPacketWriter& m_writer;
};
