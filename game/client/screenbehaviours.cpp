/*
 * Gives blocks their on-screen effects and light, one function per behaviour behind a common
 * signature. Each one limits itself by the frame counter, a random draw or the unit's state, then
 * makes effects through Make or Glyph, or adds light through the context's callback.
 * RegisterScreenBehaviours publishes the names with ids taken from their places in BEHAVIOURS, and
 * FindScreenBehaviour turns such an id back into the function, so both depend on the order of that
 * one table.
 */
#include "client/screenbehaviours.h"

#include "blocks/behaviours.h"
#include "blocks/blockdata.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "effects/chasetarget.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

namespace BlockNS {

namespace {

constexpr uint32_t GLYPH_COLOUR = 0xFFFF4646u;
constexpr uint32_t WHITE = 0xFFFFFFFFu;

uint32_t R() { return GameRandomDraw(); }
double U() { return GameRandomDraw() / 65536.0; }

// Whether a sum of the frame counter and coordinates is a multiple of n (negative multiples
// too); summed in 64 bits so far coordinates cannot overflow.
bool Every(int64_t sum, int64_t n) { return sum % n == 0; }

// CreateInView hands back a dummy entity when it makes none; that becomes null here, so callers
// need one test. The arguments are worked out before the call, so their random draws happen
// whatever this returns.
EffectNS::Entity* Make(ScreenContext& c, int32_t type, uint32_t colour, double x, double y, double speedX,
                       double speedY, double rotateSpeed, double scale, double alpha)
{
    if (c.effects == nullptr || type <= 0) return nullptr;
    EffectNS::Entity& e = c.effects->CreateInView(type, colour, x, y, speedX, speedY, rotateSpeed, scale, alpha);
    return c.effects->IsDummy(e) ? nullptr : &e;
}

// A glyph and the point it drifts to: only a glyph whose data can hold the point gets it.
void Glyph(ScreenContext& c, double x, double y, double rotateSpeed, double alpha, double targetX, double targetY)
{
    if (EffectNS::Entity* e = Make(c, g_effects.chastingWord, GLYPH_COLOUR, x, y, 0, 0, rotateSpeed, 0.75, alpha))
        EffectNS::SetChaseTarget(*e, targetX, targetY);
}

// The front id and tag of a loaded unit; id 0 when the chunk is not loaded or there is no front.
void FrontOf(ScreenContext& c, int32_t x, int32_t y, int& id, uint32_t& tag)
{
    // Zeroed first, so a missing map, an unloaded unit and an empty front look alike. Callers use
    // c.map without a null test once they have seen id > 0.
    id = 0;
    tag = 0;
    if (c.map == nullptr || !c.map->Chunks().IsUnitLoaded(x, y)) return;
    c.map->GetFrontIDTag(x, y, id, tag);
}

const WorldNS::Unit* LoadedUnit(ScreenContext& c, int32_t x, int32_t y)
{
    if (c.map == nullptr || !c.map->Chunks().IsUnitLoaded(x, y)) return nullptr;
    return c.map->Chunks().GetUnit(x, y);
}

void UpdateBrewingStand(ScreenContext& c, int32_t x, int32_t y)
{
    // No coordinates in the sum: brewing stands on screen flame on the same pass. The behaviours
    // that add x or y spread their units over different passes.
    if (!Every(c.frameCounter, 32)) return;
    const WorldNS::Unit* u = LoadedUnit(c, x, y);
    if (u == nullptr || u->AnimationIndex() != 1) return;
    // A draw of U() = 0.5 lands on the unit's centre; the flame is spread over 32 pixels across
    // and up to 15 above it.
    const double px = 16.0 * x + 8 + 32 * U() - 16;
    const double py = 16.0 * y + 8 - static_cast<double>(R() % 16);
    Make(c, g_effects.fire, WHITE, px, py, 0, 0, 0, 1, 1);
    // Draws go into locals because C++ leaves the evaluation order of call arguments open; drawing
    // inside the call could change the random sequence between builds. The other behaviours do the
    // same.
    const double u3 = U(), u4 = U(), u5 = U();
    Make(c, g_effects.fireSmoke, WHITE, px, py, 0.5 * u5 - 0.25, -0.5, 0.1 * u4 - 0.05, 0.5 * u3 + 0.95, 1);
}

void UpdateEnderChest(ScreenContext& c, int32_t x, int32_t y)
{
    if (!Every(int64_t(c.frameCounter) + x + y, 16)) return;
    const uint32_t r1 = R(), r2 = R();
    const double u3 = U();
    // Starts 56 pixels left to 56 right of the unit's corner in steps of 16, likewise vertically,
    // and drifts to the unit's centre. The int64_t cast matters: adding an unsigned remainder to a
    // negative int32_t x would wrap to a huge value.
    Glyph(c, 16.0 * (x + int64_t(r1 % 8)) - 56, 16.0 * (y + int64_t(r2 % 8)) - 56, 0.5 * u3 - 0.25, 0.5,
          16.0 * x + 8, 16.0 * y + 8);
}

void UpdateEnchantmentTable(ScreenContext& c, int32_t x, int32_t y)
{
    const int64_t sum = int64_t(c.frameCounter) + x + y;
    // A multiple of 16 is also a multiple of 8, so on such a pass both parts run, with this one's
    // draws first.
    if (Every(sum, 16)) {
        const double u1 = U(), u2 = U(), u3 = U();
        const uint32_t r4 = R(), r5 = R();
        Make(c, g_effects.heal, GLYPH_COLOUR, 16.0 * x + (r5 % 16), 16.0 * (y - 3) + (r4 % 16), 2 * u3 - 1, 2 * u2 - 1,
             0.5 * u1 - 0.25, 1, 0.5);
    }
    if (Every(sum, 8)) {
        // Samples one unit from x - 5 to x + 6 and y - 6 to y, so the more bookcases stand there,
        // the more often a glyph appears.
        const int32_t bx = x - 5 + static_cast<int32_t>(R() % 12);
        const int32_t by = y - 6 + static_cast<int32_t>(R() % 7);
        int id = 0;
        uint32_t tag = 0;
        FrontOf(c, bx, by, id, tag);
        if (id <= 0) return;
        const BlockData& b = c.map->Block(id);
        // The tests above zero keep an unset sub-group from matching blocks whose own subGroup is
        // 0.
        const bool book = (g_wellKnownBlocks.book > 0 && id == g_wellKnownBlocks.book) ||
                          (g_wellKnownBlocks.subGroupBookcase > 0 && b.subGroup == g_wellKnownBlocks.subGroupBookcase);
        if (!book) return;
        const double uC = U();
        Glyph(c, 16.0 * bx + 8, 16.0 * by + 8, 0.5 * uC - 0.25, 0.75, 16.0 * x + 8, 16.0 * y + 8);
    }
}

void UpdateStalactite(ScreenContext& c, int32_t x, int32_t y)
{
    // Gated by chance, not by the frame counter, so each visit takes a draw even when no chip
    // falls.
    if (R() % 512 != 0) return;
    int id = 0;
    uint32_t tag = 0;
    FrontOf(c, x, y, id, tag);
    if (id <= 0) return;
    const uint32_t r2 = R(), r3 = R();
    Make(c, g_effects.chip, c.map->Block(id).particleColor, 16.0 * x + (r3 % 16), 16.0 * y + (r2 % 16), 0, 0, 0, 1, 1);
}

void UpdateWetSponge(ScreenContext& c, int32_t x, int32_t y)
{
    if (!Every(int64_t(c.frameCounter) + x + y, 128)) return;
    const double u1 = U(), u2 = U();
    const uint32_t r3 = R(), r4 = R();
    // Only the colour depends on the liquid registry; without it or a water id the drop is white.
    const uint32_t colour = g_liquidRegistry && g_wellKnownLiquids.water > 0
                                ? g_liquidRegistry->Get(g_wellKnownLiquids.water).paticularColor
                                : WHITE;
    Make(c, g_effects.liquidParticular, colour, 16.0 * x + (r4 % 16), 16.0 * y + (r3 % 16), 2 * u2 - 1, 2 * u1 - 3, 0, 1, 1);
}

void UpdateRedstoneTorch(ScreenContext& c, int32_t x, int32_t y)
{
    int id = 0;
    uint32_t tag = 0;
    FrontOf(c, x, y, id, tag);
    if (tag != 1) return;
    // Added before the frame gate, since light lasts one frame and must be renewed on each visit,
    // while smoke comes once in 32 passes.
    if (c.light) c.light(x, y, 12, 12, 0, 0);
    if (!Every(int64_t(c.frameCounter) + x, 32)) return;
    const double u1 = U(), u2 = U(), u3 = U();
    const uint32_t r4 = R();
    const double u5 = U();
    Make(c, g_effects.redstoneSmoke, WHITE, 16.0 * x + 8 + 4 * u5 - 2, 16.0 * y - 4 + (r4 % 4), 0.5 * u3 - 0.25, -1,
         0.1 * u2 - 0.05, 0.5 * u1 + 0.45, 0.8);
}

void UpdateLamp(ScreenContext& c, int32_t x, int32_t y)
{
    int id = 0;
    uint32_t tag = 0;
    FrontOf(c, x, y, id, tag);
    if (id <= 0 || tag != 1 || !c.light) return;
    const BlockData& b = c.map->Block(id);
    const uint8_t* colour = b.lightColor;
    if (b.IsFurniture()) {
        // The visited unit is in the bottom row, width / 2 units from the left edge. For a block 4
        // wide and 2 high at (10, 20) with no light offset, the lit area starts at (8, 19).
        const int64_t left = int64_t(x) - b.width / 2 + b.lightX, top = int64_t(y) - b.height + 1 + b.lightY;
        for (int64_t i = 0; i < b.lightWi; ++i)
            for (int64_t j = 0; j < b.lightHi; ++j)
                c.light(static_cast<int32_t>(left + i), static_cast<int32_t>(top + j), colour[0], colour[1], colour[2],
                        colour[3]);
    } else if (b.type == TILE) {
        c.light(x, y, colour[0], colour[1], colour[2], colour[3]);
    }
}

// Keeps its two names in the table, so they resolve to a callable behaviour instead of null.
void UpdateNothing(ScreenContext&, int32_t, int32_t) {}

void UpdateNetherAltar(ScreenContext& c, int32_t x, int32_t y)
{
    // Only x is in the sum, so altars in the same column flame together.
    if (!Every(int64_t(c.frameCounter) + x, 64)) return;
    const double u1 = U(), u2 = U(), u3 = U();
    const uint32_t r4 = R();
    const double u5 = U();
    Make(c, g_effects.fire, WHITE, 16.0 * x + 8 + 48 * u5 - 24, 16.0 * y - 4 + (r4 % 4), 0.5 * u3 - 0.25, -0.5,
         0.1 * u2 - 0.05, 0.5 * u1 + 0.95, 0.8);
}

void UpdatePortalDoor(ScreenContext& c, int32_t x, int32_t y)
{
    int id = 0;
    uint32_t tag = 0;
    FrontOf(c, x, y, id, tag);
    if (id <= 0 || tag != 1 || !Every(int64_t(c.frameCounter) + x + y, 8)) return;
    const uint32_t r1 = R(), r2 = R();
    const double u3 = U(), u4 = U(), u5 = U();
    // Unlike the ender chest's, the target varies: within 12 pixels either side of the unit's
    // centre and up to 40 above it.
    Glyph(c, 16.0 * (x + int64_t(r1 % 8)) - 56, 16.0 * (y + int64_t(r2 % 8)) - 56, 0.5 * u5 - 0.25, 1,
          16.0 * x + 8 + 24 * u3 - 12, 16.0 * y + 8 - 40 * u4);
}

struct NamedBehaviour {
    const char* name;
    ScreenBehaviour behaviour;
};

// An entry's position is its id, so inserting or reordering entries changes the ids handed out for
// those after it.
constexpr NamedBehaviour BEHAVIOURS[] = {
    {"UpdateBrewingStand", UpdateBrewingStand},
    {"UpdateEnderChest", UpdateEnderChest},
    {"UpdateEnchantmentTable", UpdateEnchantmentTable},
    {"UpdateStalactite", UpdateStalactite},
    {"UpdateWetSponge", UpdateWetSponge},
    {"UpdateRedstoneTorch", UpdateRedstoneTorch},
    {"UpdateLamp", UpdateLamp},
    {"UpdateBurnerTower", UpdateNothing},
    {"UpdateCrystalTower", UpdateNothing},
    {"UpdateNetherAltar", UpdateNetherAltar},
    {"UpdatePortalDoor", UpdatePortalDoor},
};
constexpr int32_t SCREEN_BEHAVIOUR_COUNT = static_cast<int32_t>(sizeof BEHAVIOURS / sizeof BEHAVIOURS[0]);

} // namespace

void RegisterScreenBehaviours()
{
    EnumNameTable& names = BehaviourNames(HookKind::SCREEN_UPDATE);
    for (int32_t i = 0; i < SCREEN_BEHAVIOUR_COUNT; ++i) names.Insert(BEHAVIOURS[i].name, FIRST_NAMED_BEHAVIOUR + i);
}

ScreenBehaviour FindScreenBehaviour(int32_t id)
{
    // FIRST_NAMED_BEHAVIOUR + 3 gives index 3, UpdateStalactite; an id below the first or past the
    // table gives null.
    const int32_t index = id - FIRST_NAMED_BEHAVIOUR;
    return index >= 0 && index < SCREEN_BEHAVIOUR_COUNT ? BEHAVIOURS[index].behaviour : nullptr;
}

} // namespace BlockNS
