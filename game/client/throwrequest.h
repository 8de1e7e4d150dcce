#pragma once
// The local player's right click with a throwable item held: server-bound 25 asks the server to
// throw the held hot-bar cell's item along the player's aim, which it checks again (cell, item,
// cool-down, a returning item still out). The client keeps its own count of the cool-down so a
// held button does not send a request every tick.

class ServerBoundPacketWriter;
namespace PlayerNS {
class Entity;
} // namespace PlayerNS

// Whether the item of the player's held hot-bar cell can be thrown: "dropable" with a projectile,
// and, for one that comes back, none of it out.
bool CanThrowHeldItem(const PlayerNS::Entity& local);
// Sends 25 for the held cell when it can be thrown and the local cool-down has run out; true when
// sent.
bool RequestThrowHeldItem(PlayerNS::Entity& local, ServerBoundPacketWriter& writer);
