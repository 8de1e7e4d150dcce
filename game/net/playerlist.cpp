/*
 * Walks the server's sessions to build the player list as JSON text, then passes it to the packet
 * writer for one session; the text is built anew on each send.
 */
#include "net/playerlist.h"

#include "net/clientboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/playerentity.h"
#include "utils/kvjson.h"

namespace PlayerNS {

std::string PlayerListText(const SessionNS::SessionServer& sessions)
{
    Kelvane::Json list = Kelvane::Json::MakeArray();
    sessions.ForEachSession([&](SessionNS::Session& s) {
        const PlayerNS::Entity* player = sessions.PlayerOf(s);
        // The null test comes first because the name is read through the pointer; a player with an
        // empty name gets no row.
        if (player == nullptr || player->account.name.Str().empty()) return;
        Kelvane::Json row = Kelvane::Json::MakeObject();
        row["name"] = Kelvane::Json(player->account.name.Str());
        row["ping"] = Kelvane::Json(static_cast<int>(s.roundTrip));
        list.Append(std::move(row));
    });
    return list.Dump(1, "  ");
}

void SendPlayerList(const SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer, SessionNS::Session& session)
{
    writer.WritePlayerListPacket(session, PlayerListText(sessions));
}

} // namespace PlayerNS
