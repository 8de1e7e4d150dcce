#pragma once
// EffectNS: the client's effects -- short-lived sprites (smoke, sparks, flames, splashes, chips of
// broken blocks, flashes) made from the effect types of EffectRegistry. An effect moves, runs
// through the frames of its texture, fades, shrinks and slows by its type's flags, may fall,
// collide with blocks and give light, and goes when its life is over, when it leaves the
// neighbourhood of the view or when it has faded away. Effects exist only on the client; the
// server causes them through effect events, records and explosions (effects/effectbroadcaster.h),
// which the client expands here.
//
// Effect is the kind's manager; its Tick is the kind's AI pass and move. The drawing is the
// renderer's (render/effectrenderer.h). Main thread (client side) only.
#include <cstdint>
#include <functional>

#include "items/userdata.h"
#include "effects/effectevent.h"
#include "entities/active.h"
#include "entities/manager.h"

class EffectRegistry;
struct EffectType;

namespace EffectNS {

struct Entity : EntityNS::Active {
    int32_t id = 0;
    int32_t aiId = 0;
    double decSpeed = 0;
    double decRotateSpeed = 0;
    // The effect's own rotation in radians (the sprite's), and its change per tick.
    double angle = 0;
    double rotateSpeed = 0;
    double scale = 1;
    double alpha = 1;
    double decScale = 0;
    double decAlpha = 0;
    // Offsets into the texture's frame grid: the first frame column, and the first style row.
    int32_t frameColumn = 0;
    int32_t frameRow = 0;
    UserData userData;
    int32_t lightAlpha = 0, lightRed = 0, lightGreen = 0, lightBlue = 0;
    int32_t disappearTime = 0;
    uint8_t gravity = 0;
    // The type's number of style rows and its draw priority.
    int32_t frameStyles = 0;
    int32_t drawPrio = 0;
    // The type's fade, shrink and slow flags (LIFE_* bits), which SetDisappearTime reads.
    uint8_t lifeFlags = 0;
    // A script holds a reference into userData: the manager's release step runs before it goes.
    uint8_t scriptHeld = 0;
    enum LifeFlag : uint8_t { LIFE_FADE_ALPHA = 1, LIFE_FADE_SCALE = 2, LIFE_SLOW_SPEED = 4, LIFE_SLOW_ROTATE = 8 };

    // The life in ticks (negative counts as 0). For a type with fade, shrink or slow flags the
    // per-tick losses are set so that each reaches zero exactly at the end of the life.
    void SetDisappearTime(int32_t ticks);
    // Marks the effect killed; it goes on until its life, the view or its fading removes it.
    void Kill() { SetState(EntityNS::STATE_KILLED, true); }
};

// The camera's view in world pixels.
struct View {
    double x = 0, y = 0;
    double width = 0, height = 0;
};

// Moves (speedX, speedY) toward zero by amount along its direction; each component becomes
// exactly 0 when its share exceeds it.
void SlowSpeed2D(double& speedX, double& speedY, double amount);

class Effect : public EntityNS::Manager<Entity> {
public:
    // Effects are made only this far around the view, and kept only while they overlap it.
    static constexpr double VIEW_MARGIN = 64.0;
    // The most effects alive at once: beyond it requests get the dummy, so a flood of server
    // events cannot grow the client's memory without bound.
    static constexpr unsigned MAX_EFFECTS = 16384;

    // light: where lit effects add their light each tick (cell x, y and the four channels in
    // light units); may be empty.
    using LightSink = std::function<void(int32_t cellX, int32_t cellY, uint8_t alpha, uint8_t red, uint8_t green,
                                         uint8_t blue)>;

    // collider: the client's entity collider (null: nothing collides). registry: the effect types
    // (null: the loaded game's, read at each use).
    explicit Effect(EntityNS::Collider* collider, const EffectRegistry* registry = nullptr);
    ~Effect() override;

    // What runs for an effect marked scriptHeld before it is freed (scripts forget their
    // references into its data there); the scripting layer sets it when it hands one out.
    using ScriptRelease = void (*)(const Entity&);
    void SetScriptRelease(ScriptRelease release) { m_scriptRelease = release; }

    void SetView(const View& view) { m_view = view; }
    const View& GetView() const { return m_view; }
    void SetLightSink(LightSink sink) { m_light = std::move(sink); }

    // Creates an effect of the type centred on (x, y) when the point lies inside the view widened
    // by VIEW_MARGIN (left and top edges inside, right and bottom outside) and the type exists;
    // otherwise fills and returns the dummy, which belongs to no manager, so callers may always
    // write to the result.
    Entity& CreateInView(int32_t type, uint32_t tint, double x, double y, double speedX, double speedY,
                         double rotateSpeed, double scale, double alpha);
    // Sets up an entity of the type, its box centred on (x, y).
    void InitEntity(const EffectType& type, int32_t typeId, uint32_t tint, double x, double y, double speedX,
                    double speedY, double rotateSpeed, double scale, double alpha, Entity& entity) const;
    bool IsDummy(const Entity& entity) const { return &entity == &m_dummy; }

    // The expansions of what the server sends: an effect event's burst (client-bound 19; unknown
    // kinds make nothing), a script's effect (81) and an explosion's burst (97).
    void PlayEvent(const EffectEvent& event);
    void CreateFromRecord(int32_t type, double centreX, double centreY, double speedX, double speedY,
                          double rotateSpeed, double scale, double alpha, uint32_t tint, int32_t disappearTime,
                          bool gravity);
    void SpawnExplosion(double x, double y);

    // One client tick of the kind: the flush, then for every live effect its AI step with its tick
    // counter and sub-steps, the free move with the spin and the collision move.
    void Tick();
    // The AI pass (after Prepare); with collide each effect's collision move follows its free
    // move, else the caller's Update moves them all.
    void UpdateAI(bool collide = false);
    void OnCollide(Entity& entity) override;

    // The built-in behaviours' help: the type's row of an effect, the frame update, the frame
    // flag a behaviour sets when it has set the frame itself.
    const EffectType* TypeOf(const Entity& entity) const;
    void UpdateFrame(Entity& entity) const;
    void SetFrameHandled() { m_frameHandled = true; }
    const EffectRegistry* Registry() const;

    // Effect objects handed out by the pool (the dummy not counted).
    unsigned Count() const { return PoolCount(); }

protected:
    void ReleaseEntity(Entity* object) override;

private:
    void UpdateOne(Entity& entity);
    // The view widened by the margin holds the point.
    bool NearView(double x, double y) const;
    Entity& ResetDummy();

    const EffectRegistry* m_registry;
    View m_view;
    LightSink m_light;
    Entity m_dummy;
    ScriptRelease m_scriptRelease = nullptr;
    bool m_frameHandled = false;
};

} // namespace EffectNS
