#pragma once
// PlayerNS::OrbLinks: how the server's player manager reaches the experience orbs, which stand
// above the players. The server world implements it with its orb server and installs it on its
// PlayerServer (PlayerServer::SetOrbLinks); while none is installed nobody takes orbs.
//
// Main thread only, inside the server tick.
namespace PlayerNS {

class Entity;

class OrbLinks {
public:
    virtual ~OrbLinks() = default;
    // Gives the player every orb not yet taken whose box overlaps the player's box: experience
    // through AddExperience, mana through AddMagicWithTip. An orb is given once: the first
    // player to touch it takes it. The player is live and not dying (the caller checks).
    virtual void CollectTouchingOrbs(Entity& player) = 0;
};

} // namespace PlayerNS
