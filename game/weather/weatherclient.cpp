/*
 * Creates weather elements on the client and runs their behaviour each tick. UpdateEntity first
 * drops elements that are out of range or over unloaded chunks, then turns contact with liquid
 * into the same collision state a block gives, and hands the element to the behaviour its registry
 * record names. The behaviours react to that state, set speed and sprite, and may remove the
 * element themselves. Rain also sets a flag that TakeRainSound reads and clears, so that call
 * belongs after the updates of a tick.
 */
#include "weather/weatherclient.h"

#include <cmath>
#include <cstring>

#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "entities/entitycollider.h"
#include "weather/weatherregistry.h"
#include "world/chunkmanager.h"

namespace WeatherElementNS {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Unit coordinates beyond this are never loaded: no cast sees a larger value.
constexpr double kUnitLimit = 1.0e8;

// False, with unit left untouched, for NaN, infinity or a place beyond the limit; the test is
// written as !(a < b) so that NaN fails it.
bool UnitOf(double pixel, int& unit)
{
    const double u = std::floor(pixel / 16.0);
    if (!(std::fabs(u) < kUnitLimit)) return false;
    unit = static_cast<int>(u);
    return true;
}

uint32_t FadeTint(int32_t landedTicks, int32_t span)
{
    // White with an alpha that falls as landedTicks grows: 50 of 100 ticks gives 127. At the full
    // span, or past it, the alpha is 0. The span must be positive.
    const double a = std::trunc((span - landedTicks) * (1.0 / span) * 255.0);
    const uint32_t alpha = a <= 0 ? 0u : (a >= 255 ? 255u : static_cast<uint32_t>(a));
    return (alpha << 24) | 0x00FFFFFFu;
}

} // namespace

WeatherElementClient::WeatherElementClient(EntityNS::Collider* collider, const WeatherElementRegistry* registry)
    : EntityNS::Manager<Entity>(false, collider), m_registry(registry)
{
}

const WeatherElementRegistry* WeatherElementClient::Registry() const
{
    // Looked up at each call, so the global registry may be set after construction. The result can
    // be null, which callers check.
    return m_registry ? m_registry : g_weatherElementRegistry;
}

Entity* WeatherElementClient::Create(int32_t type, int32_t width, int32_t height, int32_t variant, double x, double y,
                                     double speedX, double speedY)
{
    const WeatherElementRegistry* registry = Registry();
    // Every refusal comes before the pool is asked for an entry, so a null result leaves nothing
    // behind.
    if (!registry || !registry->CanSpawn(type)) return nullptr;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(speedX) || !std::isfinite(speedY)) return nullptr;
    if (width <= 0 || height <= 0 || PoolCount() >= MAX_ELEMENTS) return nullptr;
    Entity* e = EntityNS::Manager<Entity>::Create(EntityNS::ENTRY_LIVE);
    e->type = type;
    e->Setup(false, width, height, 2, 32, 32, 32, 32, 1.0f, 1.0f, x, y, speedX, speedY);
    e->SetControl(EntityNS::CONTROL_CLIENT_MOVED, true);
    e->variant = variant;
    return e;
}

AIClient::AIClient(WeatherElementClient& manager)
    : EntityNS::AIManager<Entity>(manager, false, true), m_elements(manager)
{
}

void AIClient::Init(EffectNS::Effect* effects, LightSink light, EntityNS::EntityCollider* collider,
                    WorldNS::ChunkManager* chunks)
{
    // Each of these may be absent: without effects there are no splashes or sparks, without a
    // light sink no light, without a collider all areas count as loaded, and without chunks the
    // liquid test is skipped.
    m_effects = effects;
    m_light = std::move(light);
    m_collider = collider;
    m_chunks = chunks;
}

bool AIClient::InKeptArea(const Entity& e) const
{
    const double cx = m_view.x, cy = m_view.y, cw = m_view.width, ch = m_view.height;
    // The margin is the view's height on the left and right and 128 pixels above and below. A view
    // at x = 1000, 800 wide and 600 high, keeps elements between 400 and 2400. A NaN place fails
    // the comparisons, so such an element is removed.
    return e.x + e.width > cx - ch && e.x < cx + cw + ch && e.y + e.height > cy - 128 && e.y < cy + ch + 128;
}

bool AIClient::Removed(const Entity& e) const
{
    // Entity ids start at 1 and table entries at 0. UpdateEntity asks this after a behaviour has
    // run, so that an element it removed is not removed again.
    return m_elements.Table().EntryAt(e.entityID - 1).state == EntityNS::ENTRY_REMOVED;
}

void AIClient::UpdateEntity(Entity& e)
{
    // 1. Far from the view.
    if (!InKeptArea(e)) {
        m_elements.Remove(e);
        return;
    }
    // 2. Over chunks that are not loaded.
    const bool loaded = m_collider == nullptr || m_collider->IsAreaLoaded(e);
    e.SetControl(EntityNS::CONTROL_OUT_OF_LOADED, !loaded);
    if (!loaded) {
        m_elements.Remove(e);
        return;
    }
    // 3. Falling into liquid counts as meeting something.
    if (m_chunks && e.HasControl(EntityNS::CONTROL_CHECK_BLOCK) && !e.HasState(EntityNS::STATE_COL_OVER)) {
        // Only the unit under the element's centre counts. An element that has landed has its
        // block check switched off and skips this step.
        int ux = 0, uy = 0;
        if (UnitOf(e.x + e.width / 2.0, ux) && UnitOf(e.y + e.height / 2.0, uy)) {
            const WorldNS::Unit* unit = m_chunks->FindUnit(ux, uy);
            if (unit && unit->LiquidID() != 0 && unit->LiquidAmount() != 0) e.SetState(EntityNS::STATE_COL_OVER, true);
        }
    }
    // 4. The kind's behaviour; a kind without one (never spawned) goes.
    const WeatherElementRegistry* registry = m_elements.Registry();
    const WeatherElementData* record = registry ? registry->Find(e.type) : nullptr;
    if (!record || !record->ai) {
        m_elements.Remove(e);
        return;
    }
    (this->*(record->ai))(e);
    // 5. Its life is over.
    if (!Removed(e) && e.time > MAX_TIME) m_elements.Remove(e);
}

void AIClient::Rain_AI(Entity& e)
{
    // Bit for bit the same speed (signed zeros apart) gives the same angle.
    if (!e.angleKnown || std::memcmp(&e.angleSpeedX, &e.spx, sizeof(double)) != 0 ||
        std::memcmp(&e.angleSpeedY, &e.spy, sizeof(double)) != 0) {
        // The angle is kept with the speed it came from, so a drop falling at a steady speed needs
        // atan2 only once.
        e.angle = std::atan2(e.spy, e.spx);
        e.angleSpeedX = e.spx;
        e.angleSpeedY = e.spy;
        e.angleKnown = true;
    }
    if (e.HasState(EntityNS::STATE_COL_OVER)) {
        const uint32_t r1 = GameRandomDraw();
        // About one drop in four splashes. The first draw is always taken, the other three only
        // when a splash is really made.
        if (r1 % 4 == 0 && m_effects && m_effects->Count() < SPLASH_EFFECT_LIMIT && g_effects.liquidParticular > 0) {
            const uint32_t r2 = GameRandomDraw(), r3 = GameRandomDraw(), r4 = GameRandomDraw();
            // A width of at least 1 keeps the remainder below from dividing by zero.
            const int32_t w = e.width > 0 ? e.width : 1;
            EffectNS::Entity& splash = m_effects->CreateInView(
                g_effects.liquidParticular, SPLASH_TINT, e.x + static_cast<double>(r4 % static_cast<uint32_t>(w)),
                e.y + e.height / 2, r3 / 65536.0 * 2 - 1, r2 / 65536.0 - 2, 0.0, 1.0, 1.0);
            splash.SetDisappearTime(30);
        }
        m_elements.Remove(e);
        return;
    }
    // Set only for a drop still falling, so drops that end on this tick do not keep the sound
    // going.
    m_rainVisible = true;
    e.color = Kelvane::Color::FromPacked(RAIN_TINT);
    // Each variant has its own column, 2 pixels wide and 10 taller than the last: variant 2 starts
    // at 4 and is 60 high.
    e.cut = CutRect{e.variant * 2, 0, 2u, static_cast<uint32_t>(e.variant * 10 + 40)};
    // A drop falling straight down has the angle pi/2, so the upright picture is turned by 0.
    e.spriteEx.angle = static_cast<float>(e.angle - kPi / 2);
    e.spriteEx.rotateX = static_cast<float>(e.width / 2);
    e.spriteEx.rotateY = static_cast<float>(e.height / 2);
}

void AIClient::Turn(Entity& e, uint32_t draw)
{
    // Adds between -0.05 and 0.05 radians, then holds the angle within 60 to 120 degrees. The sine
    // stays above 0.86, so a drifting element always keeps moving down.
    e.angle += draw / 65536.0 * 0.1 - 0.05;
    if (e.angle < kPi / 3) e.angle = kPi / 3;
    if (e.angle > 2 * kPi / 3) e.angle = 2 * kPi / 3;
}

void AIClient::Snow_AI(Entity& e)
{
    if (e.time == 0) {
        e.angle = kPi / 2;
    } else if (e.landedTicks > SNOW_LANDED_TICKS - 1) {
        m_elements.Remove(e);
        return;
    }
    if (e.HasState(EntityNS::STATE_COL_OVER)) {
        // Once landed it stays landed: the flag is not cleared here, and the block check is no
        // longer needed.
        e.SetControl(EntityNS::CONTROL_CHECK_BLOCK, false);
        e.landed = 1;
    }
    if (e.landed) {
        ++e.landedTicks;
        e.spx = e.spy = 0;
        e.angle = 0;
    } else {
        // Speed 3 along the angle gives at most 1.5 sideways and about 2.6 to 3 down.
        Turn(e, GameRandomDraw());
        e.spx = std::cos(e.angle) * 3;
        e.spy = std::sin(e.angle) * 3;
    }
    e.spriteEx.angle = 0;
    e.cut = CutRect{e.variant * 8, 0, 8u, 8u};
    e.spriteEx.rotateX = static_cast<float>(e.width / 2);
    e.spriteEx.rotateY = static_cast<float>(e.height / 2);
    e.color = Kelvane::Color::FromPacked(FadeTint(e.landedTicks, SNOW_LANDED_TICKS));
}

void AIClient::FlameStar(double x, double y, double speedX, double speedY, double rotateSpeed, double scale)
{
    // Callers have already drawn the random values, so the generator advances the same whether or
    // not the star appears.
    if (!m_effects || g_effects.flameStar <= 0) return;
    m_effects->CreateInView(g_effects.flameStar, 0xFFFFFFFFu, x, y, speedX, speedY, rotateSpeed, scale, 1.0);
}

void AIClient::Light(const Entity& e)
{
    int ux = 0, uy = 0;
    // An empty sink or a centre outside the unit range gives no light.
    if (!m_light || !UnitOf(e.x + e.width / 2.0, ux) || !UnitOf(e.y + e.height / 2.0, uy)) return;
    m_light(ux, uy, FLAME_LIGHT, 0, 0, 0);
}

void AIClient::Flame_AI(Entity& e)
{
    if (e.time == 0) {
        e.angle = kPi / 2;
    } else if (e.landedTicks > FLAME_LANDED_TICKS - 1) {
        m_elements.Remove(e);
        return;
    }
    if (e.HasState(EntityNS::STATE_COL_OVER)) {
        e.SetControl(EntityNS::CONTROL_CHECK_BLOCK, false);
        e.landed = 1;
    }
    const double cx = e.x + e.width / 2.0, cy = e.y + e.height / 2.0;
    if (e.landed) {
        ++e.landedTicks;
        e.spx = e.spy = 0;
        e.angle = 0;
        // A landed flame throws a star about once in 32 ticks, always upwards at speed 1.
        if (GameRandomDraw() % 32 == 0) {
            const uint32_t r2 = GameRandomDraw(), r3 = GameRandomDraw(), r4 = GameRandomDraw();
            FlameStar(cx, cy, r4 / 65536.0 * 2 - 1, -1, r3 / 65536.0 * 2 - 1, r2 / 65536.0 * 0.5 + 0.5);
        }
    } else {
        Turn(e, GameRandomDraw());
        e.spx = std::cos(e.angle) * 3;
        // Flames fall faster than snow, about 6.9 to 8 a tick, with the same sideways drift.
        e.spy = std::sin(e.angle) * 8;
        if (GameRandomDraw() % 64 == 0) {
            const uint32_t r3 = GameRandomDraw(), r4 = GameRandomDraw();
            // The star leaves against the flame's motion, at half its vertical speed, and so
            // trails above it.
            FlameStar(cx, cy, -e.spx, -e.spy / 2, r4 / 65536.0 * 2 - 1, r3 / 65536.0 * 0.5 + 0.5);
        }
    }
    // Reached both falling and landed, so a flame gives light until the tick that removes it.
    Light(e);
    e.spriteEx.angle = 0;
    e.cut = CutRect{e.variant * 8, 0, 8u, 8u};
    e.spriteEx.rotateX = static_cast<float>(e.width / 2);
    e.spriteEx.rotateY = static_cast<float>(e.height / 2);
    e.color = Kelvane::Color::FromPacked(FadeTint(e.landedTicks, FLAME_LANDED_TICKS));
}

bool AIClient::TakeRainSound()
{
    // Meant for one call per tick: the count runs on without rain, so the sound starts only on
    // multiples of RAIN_SOUND_TICKS, and only if a drop was shown since the last call.
    const bool play = m_rainVisible && m_tickCount % RAIN_SOUND_TICKS == 0;
    // Goes back to 0 at the top, as signed overflow would be undefined.
    m_tickCount = m_tickCount < INT32_MAX ? m_tickCount + 1 : 0;
    m_rainVisible = false;
    return play;
}

} // namespace WeatherElementNS
