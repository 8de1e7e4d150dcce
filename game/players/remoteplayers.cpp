// The client's remote players follow the positions the server sent, through their snapshot rings.
#include "players/playerclient.h"

namespace PlayerNS {

void PlayerClient::InterpolateRemotePlayers()
{
    ForEachLive([](Entity& p) {
        if (p.isLocalPlayer) return;
        EntityNS::SnapshotState s{p.x, p.y, p.spx, p.spy};
        p.snapshots.Interpolate(s);
        p.x = s.x;
        p.y = s.y;
        p.spx = s.speedX;
        p.spy = s.speedY;
    });
}

} // namespace PlayerNS
