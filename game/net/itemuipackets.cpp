/*
 * Turns the item-UI containers' calls into game packets, in both directions. The sender classes at
 * the end of each half forward a call to the packet writer they hold; the writer's method picks
 * the packet id and passes a lambda that appends the fields. Client-bound methods are told the
 * session by their caller, while server-bound ones go through Send, which asks the writer for its
 * target and reports false when there is none. The order of the writes in a lambda is the wire
 * format, so changing it means changing the reading side too.
 */
#include "net/itemuipackets.h"

#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/serverboundwriter.h"

#include <utility>

using Kelvane::ByteStream;
using Kelvane::SessionEntity;

// ---- client-bound ---------------------------------------------------------------------------------

namespace {
void WriteGuiIdPacket(ClientBoundPacketWriter& w, SessionEntity& session, int32_t id, int32_t guiId)
{
    // WritePacket runs the lambda before it returns, so capturing by reference is enough here and
    // in the other methods.
    w.WritePacket(session, id, [&](ByteStream& out) { out.WriteVarInt(guiId); });
}
void WriteBlockPacket(ClientBoundPacketWriter& w, SessionEntity& session, int32_t id, int32_t guiId, const ByteStream& entries)
{
    w.WritePacket(session, id, [&](ByteStream& out) {
        out.WriteVarInt(guiId);
        // The length is in bytes, not in entries, and is written even when it is 0. With guiId 5
        // and 200 bytes of entries the fields are 05, then C8 01, then the 200 bytes: 203 in all.
        out.WriteVarUInt(entries.Count());
        out.AddBatch(entries.Data(), entries.Count());
    });
}
} // namespace

void ClientBoundPacketWriter::WriteCloseBlockUiPacket(SessionEntity& session, int32_t guiId)
{
    WriteGuiIdPacket(*this, session, ClientBoundId::CLOSE_BLOCK_UI, guiId);
}
void ClientBoundPacketWriter::WriteBlockUiCloseRequestPacket(SessionEntity& session, int32_t guiId)
{
    WriteGuiIdPacket(*this, session, ClientBoundId::BLOCK_UI_CLOSE_REQUEST, guiId);
}
void ClientBoundPacketWriter::WriteBlockUiOpenPacket(SessionEntity& session, int32_t guiId)
{
    WriteGuiIdPacket(*this, session, ClientBoundId::BLOCK_UI_OPEN, guiId);
}
void ClientBoundPacketWriter::WriteBlockUiSlotsPacket(SessionEntity& session, int32_t guiId, const ByteStream& entries)
{
    WriteBlockPacket(*this, session, ClientBoundId::BLOCK_UI_SLOTS, guiId, entries);
}
void ClientBoundPacketWriter::WriteBlockUiValuesPacket(SessionEntity& session, int32_t guiId, const ByteStream& entries)
{
    WriteBlockPacket(*this, session, ClientBoundId::BLOCK_UI_VALUES, guiId, entries);
}
void ClientBoundPacketWriter::WriteGuiHookDataPacket(SessionEntity& session, int32_t guiId, const ModUIRecord& record)
{
    WritePacket(session, ClientBoundId::GUI_HOOK_DATA, [&](ByteStream& out) {
        out.WriteVarInt(guiId);
        // No byte count goes ahead of the record, unlike in WriteBlockPacket; the layout is
        // whatever ModUIRecord::Write appends.
        record.Write(out);
    });
}

void SessionBuiSender::SendClose(GuiId id) { m_writer.WriteCloseBlockUiPacket(m_session, id); }
// A refusal travels as BLOCK_UI_CLOSE_REQUEST, a different packet from the CLOSE_BLOCK_UI of
// SendClose.
void SessionBuiSender::SendRefused(GuiId id) { m_writer.WriteBlockUiCloseRequestPacket(m_session, id); }
void SessionBuiSender::SendSlots(GuiId id, const ByteStream& entries) { m_writer.WriteBlockUiSlotsPacket(m_session, id, entries); }
void SessionBuiSender::SendOpened(GuiId id) { m_writer.WriteBlockUiOpenPacket(m_session, id); }
void SessionBuiSender::SendValues(GuiId id, const ByteStream& entries) { m_writer.WriteBlockUiValuesPacket(m_session, id, entries); }
void SessionBuiSender::SendModUI(GuiId id, const ModUIRecord& record) { m_writer.WriteGuiHookDataPacket(m_session, id, record); }

// ---- server-bound ---------------------------------------------------------------------------------

namespace {
// Nothing is written while the client has no connection.
template <class F>
bool Send(ServerBoundPacketWriter& w, int32_t id, F&& fill)
{
    SessionEntity* session = w.Target();
    if (!session) return false;
    w.WritePacket(*session, id, std::forward<F>(fill));
    // True means the packet was framed and queued, not that the server has it. If fill throws,
    // WritePacket drops the packet and the exception passes through here.
    return true;
}
} // namespace

bool ServerBoundPacketWriter::WriteBlockUiOperationPacket(int32_t guiId, int32_t slot, int32_t type, int32_t flags)
{
    return Send(*this, ServerBoundId::BLOCK_UI_OPERATION, [&](ByteStream& out) {
        // The four values go out unchecked; a negative one, such as a slot of -1, takes five
        // bytes.
        out.WriteVarInt(guiId);
        out.WriteVarInt(slot);
        out.WriteVarInt(type);
        out.WriteVarInt(flags);
    });
}
bool ServerBoundPacketWriter::WriteCloseBlockUiPacket(int32_t guiId)
{
    return Send(*this, ServerBoundId::CLOSE_BLOCK_UI, [&](ByteStream& out) { out.WriteVarInt(guiId); });
}
bool ServerBoundPacketWriter::WriteBlockUiPositionsPacket(int32_t guiId, int32_t total, const SplitList& list)
{
    return Send(*this, ServerBoundId::BLOCK_UI_POSITIONS, [&](ByteStream& out) {
        out.WriteVarInt(guiId);
        // The total precedes the list, whose own encoding is left to BuiWire.
        out.WriteVarInt(total);
        BuiWire::WriteSplitList(out, list);
    });
}
bool ServerBoundPacketWriter::WriteBlockUiClosedPacket(int32_t guiId)
{
    return Send(*this, ServerBoundId::BLOCK_UI_CLOSED, [&](ByteStream& out) { out.WriteVarInt(guiId); });
}
bool ServerBoundPacketWriter::WriteClickBlockPacket(int32_t x, int32_t y)
{
    // Carries no container id, just the block's coordinates.
    return Send(*this, ServerBoundId::CLICK_BLOCK, [&](ByteStream& out) {
        out.WriteVarInt(x);
        out.WriteVarInt(y);
    });
}
bool ServerBoundPacketWriter::WriteBlockUiActionPacket(int32_t guiId, int32_t a, int32_t b)
{
    return Send(*this, ServerBoundId::BLOCK_UI_ACTION, [&](ByteStream& out) {
        out.WriteVarInt(guiId);
        out.WriteVarInt(a);
        out.WriteVarInt(b);
    });
}

void ClientBuiSender::SendClick(GuiId id, int32_t slot, int32_t type, int32_t flags)
{
    // The result is discarded, as in the other sends of this class: without a connection the click
    // is lost and the caller is not told.
    m_writer.WriteBlockUiOperationPacket(id, slot, type, flags);
}
void ClientBuiSender::SendClose(GuiId id) { m_writer.WriteCloseBlockUiPacket(id); }
void ClientBuiSender::SendSplit(GuiId id, int32_t total, const SplitList& list) { m_writer.WriteBlockUiPositionsPacket(id, total, list); }
void ClientBuiSender::SendRefusalSeen(GuiId id) { m_writer.WriteBlockUiClosedPacket(id); }
void ClientBuiSender::SendBlockClick(int32_t x, int32_t y) { m_writer.WriteClickBlockPacket(x, y); }
void ClientBuiSender::SendAction(GuiId id, int32_t a, int32_t b) { m_writer.WriteBlockUiActionPacket(id, a, b); }
