#pragma once
// The bodies of the client-bound buff-change packets, shared by players (16 add, 17 remove) and
// NPCs (46 add, 47 remove):
//   add     varint entity id, varint buff id, varint ticks, bool accumulate
//   remove  varint entity id, varint buff id (-1 every buff, -2 every buff but health_cold, as
//           their 32-bit two's-complement values)
// and the client's application of one change to its copy of a list.
#include <cstdint>

#include "buffs/bufflist.h"

namespace Kelvane {
class ByteStream;
}

// One queued change as its packet's body (an addition or a removal by the record's flag).
void WriteBuffChange(int32_t entityID, const BuffChange& change, Kelvane::ByteStream& out);

struct BuffPacket {
    uint32_t entityID = 0;
    BuffChange change;
};
// Reads the body of an add (add true) or remove packet; a body that ends early throws the
// stream's overflow error. The caller checks that nothing follows.
BuffPacket ReadBuffPacket(Kelvane::ByteStream& in, bool add);

// Applies a change the server sent to the client's copy: an addition through AddBuff, a removal
// of -1 empties the list at once, another through RemoveBuff; nothing is queued. A buff id this
// client does not know (an addition's, or a removal's other than -1 and -2), or ticks <= 0, is
// logged and dropped: false, nothing changed.
bool ApplyBuffPacket(BuffList& list, const BuffChange& change);
