// Server-bound 32: the backpack's sort button. The 40 backpack cells after the hot bar are sorted
// and merged on the server; the hot bar, the cursor and every window stay as they are. Sorting
// twice changes nothing, so a session is granted one sort a tick: the rest of a flood is read and
// dropped (counted), and it costs the server no more than one sort per session and tick.
#include "net/serverboundreader.h"

#include "itemui/cellforms.h"
#include "net/clientboundshapes.h"
#include "net/serverboundwriter.h"
#include "net/session.h"
#include "players/playerentity.h"

void ServerBoundPacketReader::ReadSortBackpackPacket(SessionNS::Session& session)
{
    // The body is empty: anything after the id fails the packet before anything is sorted.
    if (Stream().ReadableCount() != 0)
        throw BadPacketError("server-bound 32: " + std::to_string(Stream().ReadableCount()) +
                             " bytes follow the last field");
    PlayerNS::Entity* player = PlayerFor(session);
    if (!player) return;
    if (session.sortsThisTick >= SessionNS::Session::SORTS_PER_TICK) {
        ++m_droppedSorts;
        m_dropAfterRead = true;
        return;
    }
    ++session.sortsThisTick;
    CellRef::SortAndMerge(ItemUICells::BackpackCells(*player));
}

bool ServerBoundPacketWriter::WriteSortBackpackPacket()
{
    return Write(ServerBoundId::SORT_BACKPACK, [](Kelvane::ByteStream&) {});
}
