/*
 * Sets up orbs and works out their motion, for server and client alike. A side's tick settles the
 * target, calls StepMotion for the new speed and CountTick for the sub-steps and the age, then
 * lets the base manager sweep the orb; OnCollide takes the swept result back. During a pull the
 * speed is worked out afresh from the base speeds, which StepMotion stores on ticks without a
 * pull.
 */
#include "orbs/orb.h"

#include <cmath>

namespace ExperienceNS {

namespace {

constexpr double ORB_PULL_RATE = 0.2;
constexpr double ORB_FRICTION = 0.2;

} // namespace

Entity& Experience::Create(bool live, bool isMana, int32_t amount, double x, double y, double speedX, double speedY)
{
    Entity* orb = Manager::Create(live ? EntityNS::ENTRY_LIVE : EntityNS::ENTRY_ADDED);
    // The handle the table stamped survives the record's reset.
    const int32_t entityID = orb->entityID;
    const uint32_t uniqueID = orb->uniqueID;
    orb->Reset();
    orb->entityID = entityID;
    orb->uniqueID = uniqueID;
    orb->isMana = isMana;
    orb->amount = amount;
    InitEntity(*orb, x, y, speedX, speedY);
    return *orb;
}

void Experience::InitEntity(Entity& orb, double x, double y, double speedX, double speedY) const
{
    // Setup takes the top-left corner: a centre of (100, 50) becomes (92, 42).
    orb.Setup(IsServer(), SIZE, SIZE, 0, SPRITE_SIZE, SPRITE_SIZE, SPRITE_SIZE, SPRITE_SIZE, 1.0f, 1.0f, x - SIZE / 2,
              y - SIZE / 2, speedX, speedY);
    orb.color = Kelvane::Color(255, 255, 255, 255);
    orb.SetControl(EntityNS::CONTROL_CLIENT_MOVED, true);
}

void Experience::OnCollide(Entity& orb)
{
    orb.x = orb.resolved.x;
    orb.y = orb.resolved.y;
    orb.spx = orb.resolved.speedX;
    orb.spy = orb.resolved.speedY;
    if (orb.HasState(EntityNS::STATE_STAND) && !orb.HasState(EntityNS::STATE_ON_SLOPE)) orb.spy = 0.0;
    if (orb.HasState(EntityNS::STATE_COL_TOP)) orb.spy = 0.0;
    if (orb.HasState(EntityNS::STATE_COL_LEFT | EntityNS::STATE_COL_RIGHT)) orb.spx = 0.0;
}

void Experience::CountTick(Entity& orb)
{
    const double speed = std::sqrt(orb.spx * orb.spx + orb.spy * orb.spy);
    // A sub-step is at most the box's width, or 16 pixels: a speed of 40 gives ceil(2.5) = 3
    // steps, a speed of 16 leaves the count at 0. The test for m > 0 below keeps an empty box from
    // dividing by zero.
    const int32_t m = orb.width < 16 ? orb.width : 16;
    orb.subSteps = 0;
    if (m > 0 && speed > m) {
        const double steps = std::ceil(speed / m);
        // A speed too large to step through is left to the collider, which refuses it.
        if (steps <= 1024.0) orb.subSteps = static_cast<int32_t>(steps);
    }
    ++orb.time;
}

void Experience::StepMotion(Entity& orb, const EntityNS::Active* player)
{
    if (orb.target.entityID != 0 && player != nullptr) {
        // Held against something, the pull does not build up.
        if (!orb.HasState(EntityNS::STATE_STAND | EntityNS::STATE_COL_TOP | EntityNS::STATE_COL_LEFT |
                          EntityNS::STATE_COL_RIGHT) &&
            orb.pullTicks < MAX_PULL_TICKS)
            ++orb.pullTicks;
        orb.attracted = true;
        const double angle =
            std::atan2(player->y + player->height / 2 - orb.CentreY(), player->x + player->width / 2 - orb.CentreX());
        // The strength follows from pullTicks and is not added up: 1 gives 0.4 pixels a tick, 79
        // gives 16.
        const double f = (orb.pullTicks + 1) * ORB_PULL_RATE;
        orb.spx = std::cos(angle) * f + orb.baseSpeedX;
        orb.spy = std::sin(angle) * f + orb.baseSpeedY;
        return;
    }
    // Letting go keeps the speed the pull had given, which becomes the base speed below; the next
    // pull starts again from 0 steps.
    orb.target = UNIQUE_ENTITY();
    orb.pullTicks = 0;
    if (orb.spy < MAX_FALL) orb.spy += orb.isMana ? MANA_GRAVITY : GRAVITY;
    if (orb.HasState(EntityNS::STATE_STAND)) {
        // Below one friction step the speed is set to 0, or it would swing around 0: 0.1 would
        // become -0.1.
        if (std::fabs(orb.spx) < ORB_FRICTION) orb.spx = 0.0;
        else orb.spx += orb.spx > 0.0 ? -ORB_FRICTION : ORB_FRICTION;
    }
    orb.baseSpeedX = orb.spx;
    orb.baseSpeedY = orb.spy;
}

} // namespace ExperienceNS
