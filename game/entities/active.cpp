/*
 * Carries an entity record through its life: it is reset, set up from its kind's data, then each
 * free move snapshots the motion before adding the speed, so that a collider can sweep from the
 * old place to the new one. Seeds draw on a counter per thread, which therefore needs no lock. The
 * other functions derive tiles, keys and rotated bounds from the current fields.
 */
#include "entities/active.h"

#include <algorithm>
#include <cmath>

#include "platform/kvcalendar.h"

namespace EntityNS {

void BaseDefense::ClampNonNegative()
{
    for (int32_t* v : {&defense, &blastDefense, &flameDefense, &projectileDefense, &breathDefense, &fallDefense,
                       &knockBackDefense})
        *v = std::max(*v, 0);
}

uint32_t& ThreadEntitySeedCounter()
{
    thread_local uint32_t counter = 0;
    return counter;
}

uint32_t EntitySeed(uint32_t calendarSeconds)
{
    // With the counter at 5, second 1000 gives seed 1005 and leaves 6. The value 10,000,000 is
    // still used; the next one is 0.
    uint32_t& counter = ThreadEntitySeedCounter();
    const uint32_t seed = calendarSeconds + counter;
    if (++counter > 10000000u) counter = 0;
    return seed;
}

void Active::Reset()
{
    // Saved first, because assigning a fresh Active zeroes controlBits too.
    const uint8_t kept = controlBits & CONTROL_KEPT_BY_RESET;
    *this = Active();
    controlBits = kept;
    randSeed = EntitySeed(static_cast<uint32_t>(Kelvane::Platform::CalendarNowSeconds()));
}

void Active::Setup(bool side, int32_t width_, int32_t height_, int32_t shape_, int32_t spriteDefaultWidth_,
                   int32_t spriteDefaultHeight_, int32_t cutWidth, int32_t cutHeight, float scaleX, float scaleY,
                   double x_, double y_, double speedX, double speedY)
{
    spriteEx = SpriteEx();
    spriteEx.scaleRateX = scaleX;
    spriteEx.scaleRateY = scaleY;
    spriteEx.rotateX = static_cast<float>(spriteDefaultWidth_ / 2);
    spriteEx.rotateY = static_cast<float>(spriteDefaultHeight_ / 2);
    width = width_;
    height = height_;
    shape = shape_;
    SetControl(CONTROL_SERVER_SIDE, side);
    SetControl(CONTROL_CHECK_BLOCK, true);
    spriteDefaultWidth = spriteDefaultWidth_;
    spriteDefaultHeight = spriteDefaultHeight_;
    cut = CutRect{0, 0, static_cast<uint32_t>(cutWidth), static_cast<uint32_t>(cutHeight)};
    x = x_;
    y = y_;
    spx = speedX;
    spy = speedY;
}

void Active::StorePrevious()
{
    previous.x = x;
    previous.y = y;
    previous.speedX = spx;
    previous.speedY = spy;
    previous.rotateAngle = rotateAngle;
    previous.stateBits = static_cast<uint8_t>((previous.stateBits & 0x80) | (stateBits & 0x7F));
}

void Active::FreeStep()
{
    // Must come before the move, since the sweep starts from the stored position. STATE_ON_SLOPE
    // is not among the bits cleared next.
    StorePrevious();
    stateBits &= static_cast<uint8_t>(~(STATE_STAND | STATE_COL_TOP | STATE_COL_LEFT | STATE_COL_RIGHT | STATE_COL_OVER));
    x += spx;
    y += spy;
}

int Active::GetFrameIndex() const
{
    if (frameSpeed <= 0 || frames <= 0) return 0;
    return frame / frameSpeed % frames;
}

// Floor keeps negative positions in the right tile: width 16 at x = -10 gives -2 / 16, so tile -1
// and not 0.
int Active::GetCenterTileX() const { return static_cast<int>(std::floor((width / 2 + x) / 16.0)); }
int Active::GetCenterTileY() const { return static_cast<int>(std::floor((height / 2 + y) / 16.0)); }

UNIQUE_ENTITY Active::GetKeyValue() const
{
    return UNIQUE_ENTITY{IsServerSide() ? entityID : serverID, uniqueID};
}

const UNIQUE_ENTITY& Active::GetKey()
{
    // The returned reference points into this entity, so the next call overwrites it.
    keyCache = GetKeyValue();
    return keyCache;
}

RotatedBounds Active::GetRotatedBounds(int width, int height, int centreX, int centreY, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const int hw = width / 2, hh = height / 2;
    RotatedBounds b;
    // The farther of two neighbouring corners fixes each extent; the opposite corners mirror them.
    // A 40 by 20 box after a quarter turn gives 20 by 40.
    b.width = static_cast<int>(2 * std::max(std::fabs(c * hw - s * hh), std::fabs(c * hw + s * hh)));
    b.height = static_cast<int>(2 * std::max(std::fabs(c * hh + s * hw), std::fabs(-c * hh + s * hw)));
    b.left = centreX - b.width / 2;
    b.top = centreY - b.height / 2;
    return b;
}

} // namespace EntityNS
