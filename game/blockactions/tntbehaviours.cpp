// TNT: a blast or a signal lights it, and a burning "tnt" projectile takes the block's place.
#include <cstdint>

#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/toolcheck.h"
#include "content/gamerandom.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "effects/soundnames.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

// A blast lights TNT with a fuse of 100 to 199 ticks, a signal with 300.
constexpr int32_t TNT_BLAST_FUSE = 100;
constexpr int32_t TNT_BLAST_FUSE_SPREAD = 100;
constexpr int32_t TNT_SIGNAL_FUSE = 300;
// What the burning TNT hits for: attack, knock-back, crit.
constexpr BaseAttack TNT_ATTACK{16, 10, 10};

} // namespace

void LightTnt(ActionServer& a, int x, int y, int32_t fuse)
{
    // The block goes without dropping itself: it is the projectile now.
    DestroyParameter gone;
    gone.dropItem = false;
    gone.showEffect = false;
    gone.playSound = false;
    a.DefaultDestroy(x, y, gone);
    const double u = GameRandomDraw() / 65536.0;
    ToolNS::ProjectileMaker* projectiles = a.GetServices().projectiles;
    const int32_t tnt = RootRegistry(ModKind::PROJECTILE).FindID("tnt");
    if (projectiles && tnt > 0)
        projectiles->MakeLoose(tnt, TNT_ATTACK, fuse, 16.0 * x + 8, 16.0 * y + 8, u - 0.5, -1.0);
    a.PlaySoundAt(x, y, g_sounds.fuse, 0);
}

void TNTDestroy(ActionServer& a, int x, int y, const DestroyParameter& p)
{
    if (!p.boom) {
        a.DefaultDestroy(x, y, p);
        return;
    }
    LightTnt(a, x, y, TNT_BLAST_FUSE + static_cast<int32_t>(GameRandomDraw() % TNT_BLAST_FUSE_SPREAD));
}

void TNTActivated(ActionServer& a, int x, int y, bool on)
{
    int id = 0;
    uint32_t tag = 0;
    if (!on || a.Map().GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id <= 0) return;
    LightTnt(a, x, y, TNT_SIGNAL_FUSE);
}

} // namespace Behaviours
} // namespace BlockNS
