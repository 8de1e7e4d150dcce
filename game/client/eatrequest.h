#pragma once
// The local player's right click with an eatable item held: server-bound 26 asks the server to
// eat one item of the held hot-bar cell, which it checks again (cell, cool-down, whether eating
// does anything). One request at a time: client-bound 59 ends it.

class ServerBoundPacketWriter;
namespace PlayerNS {
class Entity;
} // namespace PlayerNS

// Sends 26 for the held cell when it holds something eating would use now (CanEatHeldItem) and no
// request awaits its answer; true when sent.
bool RequestEatHeldItem(PlayerNS::Entity& local, ServerBoundPacketWriter& writer);
