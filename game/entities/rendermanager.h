#pragma once
// EntityNS::RenderManager<T, Kind>: the drawing pass of one entity kind on the client. It walks
// the kind's manager and hands each live entity of a layer whose box overlaps the view (widened
// by MARGIN pixels on every side) to the kind's Draw, inside one sprite batch. Layer 0 lies behind
// the front blocks, layer 1 in front of them.
//
// A Draw that throws (a texture a mod names that cannot be drawn) skips that entity: the batch is
// still ended and the frame goes on. The first failure is logged; the count is kept for tests. A
// Draw that ends the batch itself (a script's drawing) finds it open again for the next entity.
// Main thread, inside the in-game frame.
#include <cstdint>
#include <exception>

#include "entities/active.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "utils/kvlog.h"

namespace EntityNS {

// The part of the world in view, in world pixels: its top-left corner and size.
struct RenderView {
    double x = 0.0, y = 0.0;
    int32_t width = 0, height = 0;
};

template <class T, class Kind>
class RenderManager {
public:
    // The widening of the view in which entities are still drawn.
    static constexpr double MARGIN = 8.0;

    explicit RenderManager(Kind* manager) : m_manager(manager) {}
    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;
    virtual ~RenderManager() = default;

    // Draws one entity (the kind's own).
    virtual void Draw(T& entity) = 0;

    // Whether the box (x, y, width, height) overlaps the view widened by MARGIN, strictly: a box
    // that only touches the widened view's edge is out.
    static bool Overlaps(double x, double y, double width, double height, const RenderView& view)
    {
        const double left = view.x - MARGIN, top = view.y - MARGIN;
        const double right = left + view.width + 2 * MARGIN, bottom = top + view.height + 2 * MARGIN;
        return x + width > left && x < right && y + height > top && y < bottom;
    }
    static bool InView(const Active& entity, const RenderView& view)
    {
        return Overlaps(entity.x, entity.y, entity.width, entity.height, view);
    }

    // The entities of the layer drawn now: live, active, of the layer and in view, in the
    // manager's order. Returns how many Draw was called for. The batch is begun and ended with
    // the given sort mode when a graphics device runs.
    int DrawAll(int layer, int batchMode)
    {
        if (m_manager == nullptr) return 0;
        Kelvane::Sprite* sprite = Kelvane::g_pGraphicsDevice ? Kelvane::g_pSprite : nullptr;
        if (sprite) sprite->Begin(batchMode);
        int drawn = 0;
        m_manager->ForEachLive([&](T& entity) {
            if (entity.HasControl(CONTROL_INACTIVE) || entity.foreground != layer || !InView(entity, m_view)) return;
            ++drawn;
            try {
                Draw(entity);
            } catch (const std::exception& e) {
                if (m_failures++ == 0)
                    Kelvane::Log::Error("An entity could not be drawn (later failures are not logged): %s", e.what());
            }
            // A script that drew the entity may have ended the batch: the next one needs it open.
            if (sprite && !sprite->IsRunning()) sprite->Begin(batchMode);
        });
        if (sprite && sprite->IsRunning()) sprite->End();
        return drawn;
    }

    void SetView(const RenderView& view) { m_view = view; }
    const RenderView& View() const { return m_view; }
    Kind* Manager() const { return m_manager; }
    void SetManager(Kind* manager) { m_manager = manager; }
    // How many draws have failed.
    int Failures() const { return m_failures; }

protected:
    Kind* m_manager;
    RenderView m_view;
    int m_failures = 0;
};

} // namespace EntityNS
