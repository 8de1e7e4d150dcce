// The server-bound rows of the chat: 27 a typed line, 30 a player-list request.
#include <string>
#include <string_view>

#include "entities/packetfields.h"
#include "net/chatserver.h"
#include "net/clientboundshapes.h"
#include "net/serverboundreader.h"
#include "net/session.h"

void ServerBoundPacketReader::ReadChatPacket(SessionNS::Session& session)
{
    Kelvane::ByteStream& in = Stream();
    // Seen in the packet's bytes: the line is handled before the packet's stream moves on.
    const std::string_view line = EntityNS::ReadPacketStringView(in);
    if (line.size() > ChatServer::MAX_LINE_BYTES)
        throw BadPacketError("server-bound 27: the chat line is longer than 255 bytes");
    if (in.ReadableCount() != 0)
        throw BadPacketError("server-bound 27: " + std::to_string(in.ReadableCount()) + " bytes follow the line");
    PlayerNS::Entity* player = PlayerFor(session);
    if (player == nullptr || m_chat == nullptr) {
        m_dropAfterRead = true;
        return;
    }
    m_chat->ReceiveLine(session, *player, line);
}

void ServerBoundPacketReader::ReadPlayerListRequestPacket(SessionNS::Session& session)
{
    Kelvane::ByteStream& in = Stream();
    if (in.ReadableCount() != 0)
        throw BadPacketError("server-bound 30: " + std::to_string(in.ReadableCount()) + " bytes follow the request");
    if (!session.IsInGame() || session.IsRequestClose() || m_chat == nullptr) {
        m_dropAfterRead = true;
        return;
    }
    m_chat->ReceiveListRequest(session);
}
