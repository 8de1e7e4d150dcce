/*
 * Creates the client's short-lived effects, ages them tick by tick and removes them. A creation
 * looks up the type's row, answers points away from the view with a shared dummy, and otherwise
 * sets up a pooled entity whose per-tick losses follow from its life. Tick flushes, then walks the
 * live effects: UpdateOne may remove the effect, else it runs the behaviour, picks the frame,
 * fades and gives light, and the same walk then moves it, with OnCollide applying what the blocks
 * allow. Creation and ticking both compare against the stored view, so it has to be current before
 * either.
 */
#include "effects/effect.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "content/gamerandom.h"
#include "effects/effectregistry.h"

namespace EffectNS {

void Entity::SetDisappearTime(int32_t ticks)
{
    disappearTime = std::max(ticks, 0);
    // An entity without an id, such as the dummy for an unknown type, gets just its life.
    // Returning for 0 or less also avoids a division by zero and leaves earlier loss rates
    // standing.
    if (id <= 0 || ticks <= 0) return;
    // The rates come from the present values, so a later call spreads what is left over the new
    // life: an alpha of 0.8 with 40 ticks loses 0.02 a tick.
    const double t = ticks;
    if (lifeFlags & LIFE_FADE_ALPHA) decAlpha = alpha / t;
    if (lifeFlags & LIFE_FADE_SCALE) decScale = scale / t;
    if (lifeFlags & LIFE_SLOW_SPEED) decSpeed = std::sqrt(spx * spx + spy * spy) / t;
    if (lifeFlags & LIFE_SLOW_ROTATE) decRotateSpeed = std::fabs(rotateSpeed) / t;
}

void SlowSpeed2D(double& speedX, double& speedY, double amount)
{
    // The direction's cosine and sine are the components over the length: no trigonometry for
    // the thousands of slowing effects a frame. A speed without a finite, non-zero length takes
    // the angle's way.
    double dx = 0, dy = 0;
    const double length = std::sqrt(speedX * speedX + speedY * speedY);
    if (length > 0 && std::isfinite(length)) {
        // For (3, 4) and an amount of 1 the length is 5 and the shares are 0.6 and 0.8, leaving
        // (2.4, 3.2): a speed of 4 in the same direction.
        dx = std::fabs(speedX / length * amount);
        dy = std::fabs(speedY / length * amount);
    } else {
        const double theta = std::atan2(speedY, speedX);
        dx = std::fabs(std::cos(theta) * amount);
        dy = std::fabs(std::sin(theta) * amount);
    }
    auto toward = [](double& v, double d) {
        if (d > std::fabs(v)) v = 0;
        else v = v > 0 ? v - d : v + d;
    };
    toward(speedX, dx);
    toward(speedY, dy);
}

Effect::Effect(EntityNS::Collider* collider, const EffectRegistry* registry)
    : EntityNS::Manager<Entity>(false, collider), m_registry(registry)
{
}

// Freed here rather than by the base, so that held effects still reach the release step.
Effect::~Effect() { Clear(); }

void Effect::ReleaseEntity(Entity* object)
{
    // The hook receives the entity itself, so it has to run before the base releases the object.
    if (object->scriptHeld && m_scriptRelease) m_scriptRelease(*object);
    EntityNS::Manager<Entity>::ReleaseEntity(object);
}

const EffectRegistry* Effect::Registry() const { return m_registry ? m_registry : g_effectRegistry; }

const EffectType* Effect::TypeOf(const Entity& entity) const
{
    const EffectRegistry* registry = Registry();
    return registry ? registry->FindType(entity.id) : nullptr;
}

bool Effect::NearView(double x, double y) const
{
    // With a view from 0 to 100, x may run from -64 up to but not including 164. A NaN coordinate
    // fails the comparisons and counts as outside.
    return x >= m_view.x - VIEW_MARGIN && x < m_view.x + m_view.width + VIEW_MARGIN && y >= m_view.y - VIEW_MARGIN &&
           y < m_view.y + m_view.height + VIEW_MARGIN;
}

Entity& Effect::ResetDummy()
{
    // Rebuilding in place wipes what the last caller wrote. Refused creations share this one
    // object, so a reference kept from an earlier refusal shows the newer one's values.
    m_dummy.~Entity();
    new (&m_dummy) Entity();
    return m_dummy;
}

void Effect::InitEntity(const EffectType& type, int32_t typeId, uint32_t tint, double x, double y, double speedX,
                        double speedY, double rotateSpeed, double scale, double alpha, Entity& e) const
{
    e.id = typeId;
    e.aiId = type.ai;
    const float spriteScale = static_cast<float>(scale);
    e.Setup(false, type.width, type.height, 0, type.gfxWidth, type.gfxHeight, type.gfxWidth, type.gfxHeight,
            spriteScale, spriteScale, x - type.width / 2, y - type.height / 2, speedX, speedY);
    e.frameSpeed = type.frameSpeed;
    e.frames = type.frames;
    e.frameStyles = type.frameStyles;
    e.rotateSpeed = rotateSpeed;
    e.scale = scale;
    e.alpha = alpha;
    e.color = Kelvane::Color::FromPacked(tint);
    e.gravity = type.gravity ? 1 : 0;
    e.drawPrio = type.drawPrio;
    if (type.isLighting) {
        e.lightAlpha = type.lightColor[0];
        e.lightRed = type.lightColor[1];
        e.lightGreen = type.lightColor[2];
        e.lightBlue = type.lightColor[3];
    }
    if (type.collisionWithBlocks) {
        e.SetControl(EntityNS::CONTROL_CHECK_BLOCK, true);
        e.SetControl(EntityNS::CONTROL_CLIENT_MOVED, true);
    }
    e.lifeFlags = static_cast<uint8_t>((type.fadeAlpha ? Entity::LIFE_FADE_ALPHA : 0) |
                                       (type.fadeScale ? Entity::LIFE_FADE_SCALE : 0) |
                                       (type.slowSpeed ? Entity::LIFE_SLOW_SPEED : 0) |
                                       (type.slowRotateSpeed ? Entity::LIFE_SLOW_ROTATE : 0));
    // Has to follow the id, alpha, scale, speeds and lifeFlags, since the loss rates are computed
    // from them.
    e.SetDisappearTime(type.disappearTime);
    e.foreground = type.isForeground ? 1 : 0;
    if (type.userDataType > 0) e.userData.SetType(type.userDataType);
}

Entity& Effect::CreateInView(int32_t type, uint32_t tint, double x, double y, double speedX, double speedY,
                             double rotateSpeed, double scale, double alpha)
{
    const EffectRegistry* registry = Registry();
    const EffectType* row = registry ? registry->FindType(type) : nullptr;
    if (row == nullptr || !NearView(x, y) || PoolCount() >= MAX_EFFECTS) {
        Entity& dummy = ResetDummy();
        if (row) InitEntity(*row, type, tint, x, y, speedX, speedY, rotateSpeed, scale, alpha, dummy);
        return dummy;
    }
    Entity* entity = Create(EntityNS::ENTRY_ADDED);
    InitEntity(*row, type, tint, x, y, speedX, speedY, rotateSpeed, scale, alpha, *entity);
    return *entity;
}

void Effect::CreateFromRecord(int32_t type, double centreX, double centreY, double speedX, double speedY,
                              double rotateSpeed, double scale, double alpha, uint32_t tint, int32_t disappearTime,
                              bool gravity)
{
    Entity& e = CreateInView(type, tint, centreX, centreY, speedX, speedY, rotateSpeed, scale, alpha);
    // Replaces the life InitEntity took from the type and recomputes the loss rates for it. After
    // a refused creation these writes land harmlessly in the dummy.
    e.SetDisappearTime(disappearTime);
    e.gravity = gravity ? 1 : 0;
}

// ---- the tick -------------------------------------------------------------------------------------

void Effect::Tick()
{
    Prepare();
    // The AI pass moves each effect too (its collision move included): one walk over them all.
    UpdateAI(true);
}

void Effect::UpdateAI(bool collide)
{
    // One walk: an effect's AI step reads no other effect's position, so each moves (the free move
    // and the spin, and with collide its collision move) right after its own step. What a step
    // creates joins at the next flush.
    ForEachLive([this, collide](Entity& e) {
        // An inactive effect is passed over whole: it neither ages, fades nor moves, and the view
        // and life checks wait too.
        if (e.HasControl(EntityNS::CONTROL_INACTIVE)) return;
        UpdateOne(e);
        // UpdateOne may have removed the effect, which must then not move or collide. Entity ids
        // are one above their table index.
        if (Table().EntryAt(e.entityID - 1).state == EntityNS::ENTRY_REMOVED) return;
        {
            // Counted after UpdateOne, because UpdateFrame recognises the first step by a time of
            // 0.
            ++e.time;
            // Sub-steps so that a fast effect meets every cell on its way; the root only for one
            // faster than its bound.
            e.subSteps = 0;
            // A width of 8 at speed 30 gives ceil(30 / 8) = 4 sub-steps; a width of 40 is still
            // bounded by 16. The cap of 1024 also keeps an infinite speed out of the integer
            // conversion.
            const double bound = std::min(e.width, 16);
            const double speed2 = e.spx * e.spx + e.spy * e.spy;
            if (e.width > 0 && speed2 > bound * bound) {
                const double steps = std::ceil(std::sqrt(speed2) / bound);
                e.subSteps = steps < 1024 ? static_cast<int32_t>(steps) : 1024;
            }
        }
        e.FreeStep();
        e.angle += e.rotateSpeed;
        if (collide) MoveOne(e, false);
    });
}

void Effect::UpdateOne(Entity& e)
{
    // Out of the view's neighbourhood, or its life is over.
    const double m = VIEW_MARGIN;
    const bool overlaps = e.y + e.height > m_view.y - m && e.y < m_view.y + m_view.height + m &&
                          e.x + e.width > m_view.x - m && e.x < m_view.x + m_view.width + m;
    if (!overlaps || e.time > e.disappearTime) {
        Remove(e);
        return;
    }
    if (e.gravity) e.spy += 0.05;
    // The flag belongs to the manager, not the effect, so it is cleared before each behaviour;
    // otherwise one effect's choice would suppress the next one's frame update.
    m_frameHandled = false;
    const EffectRegistry* registry = Registry();
    const EffectAI* ai = registry ? registry->FindAI(e.aiId) : nullptr;
    if (ai && ai->native) ai->native(*this, e);
    if (!m_frameHandled) UpdateFrame(e);
    e.scale = std::max(e.scale - e.decScale, 0.0);
    e.alpha = std::max(e.alpha - e.decAlpha, 0.0);
    if (e.decSpeed > 0) SlowSpeed2D(e.spx, e.spy, e.decSpeed);
    if (e.decRotateSpeed > 0) {
        if (e.decRotateSpeed > std::fabs(e.rotateSpeed)) e.rotateSpeed = 0;
        else e.rotateSpeed += e.rotateSpeed > 0 ? -e.decRotateSpeed : e.decRotateSpeed;
    }
    if (m_light && (e.lightAlpha > 0 || e.lightRed > 0 || e.lightGreen > 0 || e.lightBlue > 0)) {
        // Truncation and floor by integer conversion: thousands of lit effects a frame, and
        // without SSE4.1 std::trunc and std::floor are calls.
        auto channel = [&e](int32_t v) -> uint8_t {
            // Light fades with the effect: a channel of 20 at alpha 0.5 gives 10. Negative or NaN
            // products give 0, and larger ones stop at 32.
            const double d = v * e.alpha;
            return !(d > 0) ? 0 : (d >= 32 ? 32 : static_cast<uint8_t>(d));
        };
        auto cell = [](double pixels, int32_t& out) {
            const double q = pixels / 16;
            // The bound keeps the cell within 32 bits and rejects NaN. Conversion truncates toward
            // zero, so negatives need the correction below: pixel -8 gives -0.5, truncated to 0,
            // then cell -1.
            if (!(std::fabs(q) < 2e9)) return false;
            const int64_t t = static_cast<int64_t>(q);
            out = static_cast<int32_t>(static_cast<double>(t) > q ? t - 1 : t);
            return true;
        };
        int32_t cx = 0, cy = 0;
        if (cell(e.x + e.width / 2, cx) && cell(e.y + e.height / 2, cy))
            m_light(cx, cy, channel(e.lightAlpha), channel(e.lightRed), channel(e.lightGreen), channel(e.lightBlue));
    }
    // The frame counter advances after UpdateFrame has used it, so the first step shows frame 0.
    if (e.scale <= 0 || e.alpha <= 0) Remove(e);
    else ++e.frame;
}

void Effect::UpdateFrame(Entity& e) const
{
    // With frameSpeed 3 and 4 frames, counter 7 gives 7 / 3 = 2, the third frame; counter 12 wraps
    // to the first.
    const int frame = e.frameSpeed > 0 && e.frames > 0 ? (e.frame / e.frameSpeed) % e.frames : 0;
    // In 64 bits: type data may hold any sizes.
    e.cut.x = static_cast<int32_t>(int64_t(e.spriteDefaultWidth) * (int64_t(e.frameColumn) + frame));
    // A behaviour that marks the frame handled on its first step skips this, so it must set the
    // cut's size and row as well.
    if (e.time == 0) {
        e.cut.width = static_cast<uint32_t>(e.spriteDefaultWidth);
        e.cut.height = static_cast<uint32_t>(e.spriteDefaultHeight);
        // The style row, chosen once: a type without styles keeps its first row.
        const uint32_t value = GameRandomDraw();
        const int32_t styles = e.frameStyles > 0 ? e.frameStyles : 1;
        e.cut.y = static_cast<int32_t>(int64_t(e.spriteDefaultHeight) *
                                       (int64_t(value % static_cast<uint32_t>(styles)) + e.frameRow));
    }
    e.spriteEx.scaleRateX = static_cast<float>(e.scale);
    e.spriteEx.scaleRateY = static_cast<float>(e.scale);
    e.spriteEx.angle = static_cast<float>(e.angle);
}

void Effect::OnCollide(Entity& e)
{
    const EffectType* type = TypeOf(e);
    // Types without fixByBlocks keep their free move even when the collision pass reports a hit.
    if (type == nullptr || !type->fixByBlocks) return;
    e.x = e.resolved.x;
    e.y = e.resolved.y;
    e.spx = e.resolved.speedX;
    e.spy = e.resolved.speedY;
    // Landing on level ground or hitting a ceiling ends the vertical speed; on a slope the
    // resolved speed is kept.
    if ((e.HasState(EntityNS::STATE_STAND) && !e.HasState(EntityNS::STATE_ON_SLOPE)) ||
        e.HasState(EntityNS::STATE_COL_TOP))
        e.spy = 0;
    if (e.HasState(EntityNS::STATE_COL_LEFT) || e.HasState(EntityNS::STATE_COL_RIGHT)) e.spx = 0;
}

} // namespace EffectNS
