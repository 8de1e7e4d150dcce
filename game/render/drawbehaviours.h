#pragma once
// The native draw behaviours blocks name in their data: "pOnDraw" for furniture and trees (called
// by the furniture pass) and "pOnDrawCoverGroup" for front tiles (called while the front pass is
// laid out). Each is called with the ring coordinates of the cell (x & 255, y & 255) and draws
// through the drawer's output, or queues a modification sprite.
#include <cstdint>

namespace RenderNS {

class BlockDrawer;

using DrawBehaviour = void (*)(BlockDrawer& drawer, int rx, int ry);

// Enters the behaviours' names into the block loader's table of draw behaviours (before the mods
// load; calling it again changes nothing).
void RegisterDrawBehaviours();
// The behaviour of a hook id, or null (an empty hook or an id of no draw behaviour).
DrawBehaviour FindDrawBehaviour(int32_t id);
// Calls the behaviour of the id when there is one; false when there is none.
bool CallDrawBehaviour(int32_t id, BlockDrawer& drawer, int rx, int ry);

} // namespace RenderNS
