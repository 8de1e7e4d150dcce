/*
 * Works out how a drop moves on either side and how it answers blocks. StepMotion sets the speeds
 * from pull, gravity, friction and liquid; the side's own code then moves the drop freely, and
 * MoveEntity has the collider sweep that move and hands the result to OnCollide. Through collides,
 * StepMotion also decides whether the sweep runs. baseSpeedX and baseSpeedY carry the drop's own
 * motion: falling steps refresh them, pulled steps read them.
 */
#include "drops/drop.h"

#include <cmath>
#include <utility>

#include "items/item.h"
#include "items/itemstack.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

namespace DropNS {

namespace {

// Taken off the horizontal speed on each falling step. From 1.0, 14 subtractions leave about
// 0.005, which is below this value, so the 15th step sets 0.
constexpr double FRICTION = 0.07109375;
constexpr double GRAVITY = 0.1;
// Compared before GRAVITY is added, so a fall can settle slightly above it: 5.95 still becomes
// 6.05 and then stays there.
constexpr double MAX_FALL = 6.0;
constexpr double PULL_RATE = 0.2;

} // namespace

Entity& Drop::Create(bool live, int32_t pickupDelay, std::shared_ptr<ItemStack> stack, double x, double y,
                     double speedX, double speedY)
{
    Entity* drop = Manager::Create(live ? EntityNS::ENTRY_LIVE : EntityNS::ENTRY_ADDED);
    // The handle the table stamped survives the record's reset.
    const int32_t entityID = drop->entityID;
    const uint32_t uniqueID = drop->uniqueID;
    drop->Reset();
    drop->entityID = entityID;
    drop->uniqueID = uniqueID;
    drop->itemStack = std::move(stack);
    drop->pickupDelay = pickupDelay;
    InitEntity(*drop, x, y, speedX, speedY);
    drop->baseSpeedX = speedX;
    drop->baseSpeedY = speedY;
    return *drop;
}

void Drop::InitEntity(Entity& drop, double x, double y, double speedX, double speedY) const
{
    // SIZE / 2 is 8, so a centre at 100 puts the corner at 92, and CentreX gives 100 back.
    drop.Setup(IsServer(), SIZE, SIZE, 0, SPRITE_SIZE, SPRITE_SIZE, SPRITE_SIZE, SPRITE_SIZE, 1.0f, 1.0f, x - SIZE / 2,
               y - SIZE / 2, speedX, speedY);
    drop.color = Kelvane::Color(255, 255, 255, 255);
    // MoveEntity skips a client drop without this bit, and the drop would then pass through
    // blocks.
    drop.SetControl(EntityNS::CONTROL_CLIENT_MOVED, true);
    drop.collides = true;
}

void Drop::OnCollide(Entity& drop)
{
    // The resolved speed must be copied before the state tests, or it would overwrite the zeros
    // they set. On a slope the vertical speed is kept.
    drop.x = drop.resolved.x;
    drop.y = drop.resolved.y;
    drop.spx = drop.resolved.speedX;
    drop.spy = drop.resolved.speedY;
    if (drop.HasState(EntityNS::STATE_STAND) && !drop.HasState(EntityNS::STATE_ON_SLOPE)) drop.spy = 0.0;
    if (drop.HasState(EntityNS::STATE_COL_TOP)) drop.spy = 0.0;
    if (drop.HasState(EntityNS::STATE_COL_LEFT | EntityNS::STATE_COL_RIGHT)) drop.spx = 0.0;
}

void Drop::MoveEntity(Entity& drop, bool passPlatforms)
{
    if (drop.HasControl(EntityNS::CONTROL_INACTIVE | EntityNS::CONTROL_OUT_OF_LOADED) || !drop.collides) return;
    if (!IsServer() && !drop.HasControl(EntityNS::CONTROL_CLIENT_MOVED)) return;
    if (m_collider == nullptr) return;
    if (m_collider->Move(drop, passPlatforms)) OnCollide(drop);
}

void Drop::CountTick(Entity& drop)
{
    const double speed = std::sqrt(drop.spx * drop.spx + drop.spy * drop.spy);
    // Sub-steps are at most as long as the box, capped at 16 pixels: width 16 at speed 40 gives
    // ceil(2.5) = 3. At speed 16 or less subSteps keeps its value.
    const int32_t m = drop.width < 16 ? drop.width : 16;
    if (m > 0 && speed > m) {
        const float steps = std::ceil(static_cast<float>(speed) / static_cast<float>(m));
        // A speed too large to step through is left to the collider, which refuses it.
        if (steps <= 1024.0f) drop.subSteps = static_cast<int32_t>(steps);
    }
    ++drop.time;
}

bool Drop::StepMotion(Entity& drop, const EntityNS::Active* player, WorldNS::ChunkManager& chunks) const
{
    // The pull.
    if (drop.target.entityID != 0 && drop.pickupDelay == 0 && drop.attracted) {
        if (player != nullptr) {
            if (drop.pullTicks < MAX_PULL_TICKS) ++drop.pullTicks;
            drop.attracted = true;
            const double angle = std::atan2(player->y + player->height / 2 - drop.CentreY(),
                                            player->x + player->width / 2 - drop.CentreX());
            // The first pulled step has pullTicks 1 and so a pull of 0.4, the fifth 1.2. The base
            // speeds stay as they were, so the pull is rebuilt on each step instead of adding up.
            const double f = (drop.pullTicks + 1) * PULL_RATE;
            drop.spx = std::cos(angle) * f + drop.baseSpeedX;
            drop.spy = std::sin(angle) * f + drop.baseSpeedY;
        } else {
            drop.target = UNIQUE_ENTITY();
            drop.attracted = false;
        }
    }
    // Falling and sliding.
    if (!drop.attracted) {
        drop.pullTicks = 0;
        if (drop.pickupDelay > 0) --drop.pickupDelay;
        if (drop.spy < MAX_FALL) drop.spy += GRAVITY;
        if (std::fabs(drop.spx) < FRICTION) drop.spx = 0.0;
        else drop.spx += drop.spx > 0.0 ? -FRICTION : FRICTION;
        drop.baseSpeedX = drop.spx;
        drop.baseSpeedY = drop.spy;
    }
    // The last stretch of a pull ignores blocks.
    drop.collides = true;
    if (drop.attracted && player != nullptr) {
        const double dx = player->x + player->width / 2 - drop.CentreX();
        const double dy = player->y + player->height / 2 - drop.CentreY();
        if (std::sqrt(dx * dx + dy * dy) < 48.0) drop.collides = false;
    }
    // Liquids slow the drop; lava burns it unless the item resists lava.
    const double ux = std::floor(drop.CentreX() / 16.0), uy = std::floor(drop.CentreY() / 16.0);
    // Written as a negation so that NaN fails too; the casts to int below need a value in range.
    if (!(std::fabs(ux) < 2147483647.0 && std::fabs(uy) < 2147483647.0)) return false;
    // A read: every drop looks every tick, and the section keeps its form.
    const WorldNS::Unit* unit = chunks.PeekUnit(static_cast<int>(ux), static_cast<int>(uy));
    if (unit == nullptr) return false;
    const uint32_t liquid = unit->LiquidID();
    if (liquid == 0) return false;
    drop.spx = drop.spx < -1.0 ? -1.0 : (drop.spx > 1.0 ? 1.0 : drop.spx);
    drop.spy = drop.spy < -1.0 ? -1.0 : (drop.spy > 1.0 ? 1.0 : drop.spy);
    return g_wellKnownLiquids.lava != 0 && static_cast<int32_t>(liquid) == g_wellKnownLiquids.lava &&
           !(drop.itemStack && drop.itemStack->GetItem().antiLava);
}

} // namespace DropNS
