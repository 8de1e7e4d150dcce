#pragma once
// The client's weather elements: WeatherElementClient is the kind's manager (elements live in the
// manager's pool and handle table, made live at once), AIClient its AI pass: each tick every
// element is dropped when it has left the neighbourhood of the view, stands over chunks that are
// not loaded or has lived 500 ticks, finds the liquid it falls into, and runs its kind's
// behaviour: rain splashes on what it meets and vanishes, snow settles and fades, ash flames
// settle, spark, glow red and fade. The AI pass then moves the elements; the manager's Update
// tests the moved boxes against the blocks, so that the next behaviour sees what was met.
//
// Main thread (client side) only.
#include <cstdint>
#include <functional>

#include "entities/aimanager.h"
#include "entities/manager.h"
#include "weather/weatherelement.h"

class WeatherElementRegistry;
namespace EffectNS {
class Effect;
}
namespace EntityNS {
class EntityCollider;
}
namespace WorldNS {
class ChunkManager;
}

namespace WeatherElementNS {

class WeatherElementClient : public EntityNS::Manager<Entity> {
public:
    // The most elements alive at once: a weather rate no event reaches cannot grow the pool
    // without bound.
    static constexpr unsigned MAX_ELEMENTS = 8192;

    // collider: the client's collider for the block test (null: elements meet no block).
    // registry: the kinds (null: the loaded game's, read at each use).
    explicit WeatherElementClient(EntityNS::Collider* collider, const WeatherElementRegistry* registry = nullptr);

    // Makes a live element of the kind with its box's top-left corner at (x, y): a rotated box
    // of width x height that collides with blocks on the client, sprite and cut 32 x 32. Null when
    // the kind has no behaviour, the numbers are not finite or sizes not positive, or the manager
    // is full.
    Entity* Create(int32_t type, int32_t width, int32_t height, int32_t variant, double x, double y, double speedX,
                   double speedY);

    const WeatherElementRegistry* Registry() const;
    unsigned Count() const { return PoolCount(); }

private:
    const WeatherElementRegistry* m_registry;
};

// The camera's view in world pixels.
struct ElementView {
    double x = 0.0, y = 0.0;
    double width = 0.0, height = 0.0;
};

class AIClient : public EntityNS::AIManager<Entity> {
public:
    // Splashes are skipped while the effect manager holds this many effects.
    static constexpr unsigned SPLASH_EFFECT_LIMIT = 200;
    // Elements older than this many ticks go.
    static constexpr int32_t MAX_TIME = 500;
    // The rain sound plays every this many ticks while rain falls.
    static constexpr int32_t RAIN_SOUND_TICKS = 100;
    // Light colours (0xAABBGGRR) and fades of the kinds.
    static constexpr uint32_t SPLASH_TINT = 0xFFE9AA8Cu;
    static constexpr uint32_t RAIN_TINT = 0x80FFFFFFu;
    static constexpr int32_t SNOW_LANDED_TICKS = 64;
    static constexpr int32_t FLAME_LANDED_TICKS = 32;
    static constexpr uint8_t FLAME_LIGHT = 16;

    using LightSink = std::function<void(int32_t cellX, int32_t cellY, uint8_t alpha, uint8_t red, uint8_t green,
                                         uint8_t blue)>;

    explicit AIClient(WeatherElementClient& manager);

    // The collaborators (each may be null: no splashes and sparks, no area or liquid test).
    void Init(EffectNS::Effect* effects, LightSink light, EntityNS::EntityCollider* collider,
              WorldNS::ChunkManager* chunks);
    void SetView(const ElementView& view) { m_view = view; }
    const ElementView& View() const { return m_view; }

    // The per-element update; UpdateAll (the AI pass) calls it.
    void UpdateEntity(Entity& entity) override;

    // The three behaviours of WeatherElementAIs.
    void Rain_AI(Entity& entity);
    void Snow_AI(Entity& entity);
    void Flame_AI(Entity& entity);

    // After the AI passes of a tick: whether the rain sound plays now (rain fell this tick and the
    // tick count is a multiple of RAIN_SOUND_TICKS); the count advances and the flag clears.
    bool TakeRainSound();
    bool RainVisible() const { return m_rainVisible; }
    int32_t TickCount() const { return m_tickCount; }

    // Whether the element's box overlaps the neighbourhood of the view that keeps elements: the
    // view widened by its height left and right and by 128 pixels above and below.
    bool InKeptArea(const Entity& entity) const;

private:
    bool Removed(const Entity& entity) const;
    void Light(const Entity& entity);
    void FlameStar(double x, double y, double speedX, double speedY, double rotateSpeed, double scale);
    // Falls with a small random turn: the angle stays within [pi / 3, 2 pi / 3].
    static void Turn(Entity& entity, uint32_t draw);

    WeatherElementClient& m_elements;
    EffectNS::Effect* m_effects = nullptr;
    LightSink m_light;
    EntityNS::EntityCollider* m_collider = nullptr;
    WorldNS::ChunkManager* m_chunks = nullptr;
    ElementView m_view;
    bool m_rainVisible = false;
    int32_t m_tickCount = 0;
};

} // namespace WeatherElementNS
