/*
 * Finds a unit to dig by sliding a box of about the player's size from the player in one of eight
 * directions, 16 pixels a step. At each step the units under the box are tried from its middle
 * outward, and the first one the tool can dig is stored and ends the search. The search also ends
 * once no unit under the box is within reach, or when the steps run out.
 */
#include "players/smartcursor.h"

#include <cmath>
#include <cstdlib>

#include "blocks/blockdatatable.h"
#include "items/itemstack.h"
#include "players/playerentity.h"
#include "world/chunkmanager.h"
#include "world/rays.h"

namespace PlayerNS {

namespace {

constexpr int32_t MAX_STEPS = 32;
// In pixels, between centres: six units of 16.
constexpr double REACH = 96.0;

// +1, 0 or -1 by the angle's size: within 3/8 of pi forward, within 5/8 across, else back.
int32_t Step(double angle)
{
    const double a = std::fabs(angle);
    if (a < 1.178097245096175) return 1;
    if (a < 1.9634954084936251) return 0;
    return -1;
}

// first..last from the middle outward: middle, +1, -1, +2, -2, ...
template <class F>
void FromMiddle(int32_t first, int32_t last, F&& visit)
{
    // For 3..6 the middle is floor(4.5) = 4, and the order is 4, 5, 3, 6. The sum is taken in
    // double so it cannot overflow.
    const int32_t middle = static_cast<int32_t>(std::floor((static_cast<double>(first) + last) / 2));
    if (!visit(middle)) return;
    for (int32_t d = 1; middle + d <= last || middle - d >= first; ++d) {
        if (middle + d <= last && !visit(middle + d)) return;
        if (middle - d >= first && !visit(middle - d)) return;
    }
}

} // namespace

void SmartCursor::Set(const Entity& player, WorldNS::ChunkManager& chunks, const BlockDataTable& blocks, int32_t newMode,
                      int32_t tx, int32_t ty, bool wall, const ItemStack* stack, const std::string* toolType)
{
    mode = SMART_NONE;
    found = false;
    if (newMode != SMART_DIGGING || stack == nullptr || toolType == nullptr) return;
    mode = SMART_DIGGING;

    const double pcx = player.x + player.width / 2;
    const double pcy = player.y + player.height / 2;
    const double a = std::atan2(ty * 16.0 + 8.0 - pcy, tx * 16.0 + 8.0 - pcx);
    const int32_t m = Step(a);
    // The same test turned a quarter gives the y step. An angle of 0.52 (30 degrees) gives m = 1,
    // and 0.52 - 1.57 = -1.05 is within 1.178, so n = 16: a diagonal. The two are never both 0.
    const double n = 16.0 * Step(WorldNS::FixAngle(a - 1.5707963267949));
    double left = player.x + 2 + 16.0 * m, top = player.y + 4 + n;
    const Item& item = stack->GetItem();

    for (int32_t step = 0; step < MAX_STEPS; ++step, left += 16.0 * m, top += n) {
        // Written negated so that NaN stops the search too; the bound keeps the casts to int32_t
        // in range.
        if (!(std::fabs(left) < 1e9 && std::fabs(top) < 1e9)) return;
        // The box is the player's size less 4 and 8 pixels.
        const int32_t c0 = static_cast<int32_t>(std::floor(left / 16));
        const int32_t c1 = static_cast<int32_t>(std::floor((left + player.width - 4) / 16));
        const int32_t r0 = static_cast<int32_t>(std::floor(top / 16));
        const int32_t r1 = static_cast<int32_t>(std::floor((top + player.height - 8) / 16));
        bool anyNear = false;
        FromMiddle(c0, c1, [&](int32_t ux) {
            FromMiddle(r0, r1, [&](int32_t uy) {
                if (std::hypot(ux * 16.0 + 8.0 - pcx, uy * 16.0 + 8.0 - pcy) > REACH) return true;
                // Set before the unit is looked up, so empty space within reach keeps the search
                // going.
                anyNear = true;
                const WorldNS::Unit* u = chunks.FindUnit(ux, uy);
                if (!u) return true;
                const int32_t id = static_cast<int32_t>(wall ? u->WallID() : u->FrontID());
                if (id < 1) return true;
                const BlockNS::BlockData& b = blocks.Get(id);
                if (b.noSmartAct) return true;
                // A fragile block needs no matching tool; any other needs both the tool type and a
                // sufficient grade.
                if (!b.isFragile && !(*toolType == b.toolTypeName && item.toolGrade >= b.mineGrade)) return true;
                found = true;
                x = ux;
                y = uy;
                return false;
            });
            // The inner false ends only this column; this one ends the columns as well.
            return !found;
        });
        if (found || !anyNear) return;
    }
}

} // namespace PlayerNS
