#pragma once
// The light sources that live for a moment on the client: lights of effects, players, weather,
// block behaviours and scripts, one source a cell at most, and fading lights that weaken over the
// lighting jobs after their start. Also the lighting state scripts set (normal, night vision,
// blindness). The lighting input reads the sources once per job; the next client tick clears
// them and lets the fading lights add themselves again. Main thread.
#include <cstddef>
#include <cstdint>
#include <vector>

enum LightingState : int32_t {
    LIGHTING_STATE_NORMAL = 0,
    LIGHTING_STATE_NIGHT_VISION = 1,
    LIGHTING_STATE_BLINDNESS = 2,
};

struct LightSource {
    int32_t x = 0;
    int32_t y = 0;
    // Brightness, red, green, blue in light units (normally 0..32).
    uint8_t channel[4] = {};
};

class DynamicLightMap {
public:
    static constexpr int32_t WINDOW = 256;

    DynamicLightMap();

    // full: drops the fading lights and closes the window (nothing is accepted until the next
    // partial reset); partial: the window follows the view (cells, top-left and size) widened
    // by 32 on each side, at most 256 x 256. Both empty the sources and set the state to normal.
    void Reset(bool full);
    void SetView(int32_t viewX, int32_t viewY, int32_t width, int32_t height);

    // Adds a source, or strengthens the one at the cell channel by channel; outside the window
    // nothing.
    void Add(int32_t x, int32_t y, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3);
    // A light that fades over the next duration - 1 lighting jobs; nothing when duration < 4, or
    // while MAX_DELAYS fading lights wait (scripts may add them in a loop; the window holds no more
    // cells than that, so no more could show apart).
    static constexpr size_t MAX_DELAYS = static_cast<size_t>(WINDOW) * WINDOW;
    void AddDelay(int32_t x, int32_t y, int32_t duration, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3);
    // Once per client tick before the lighting input.
    void Update();

    // Set by the lighting input: it has read the sources (taken), and may now drop them (consumed).
    void MarkTaken() { m_sourcesTaken = true; }
    void MarkConsumed() { m_sourcesConsumed = true; }

    const std::vector<LightSource>& Sources() const { return m_sources; }
    size_t DelayCount() const { return m_delays.size(); }
    int32_t state = LIGHTING_STATE_NORMAL;

private:
    struct Delayer {
        int32_t x = 0;
        int32_t y = 0;
        int32_t total = 0;
        int32_t remaining = 0;
        uint8_t channel[4] = {};
    };

    void ClearSources();

    std::vector<Delayer> m_delays;
    std::vector<LightSource> m_sources;
    // Window cell -> index into m_sources, -1 for none.
    std::vector<int32_t> m_index;
    int32_t m_x0 = 0;
    int32_t m_y0 = 0;
    int32_t m_w = 0;
    int32_t m_h = 0;
    int32_t m_viewX = 0;
    int32_t m_viewY = 0;
    int32_t m_viewW = 0;
    int32_t m_viewH = 0;
    bool m_sourcesTaken = false;
    bool m_sourcesConsumed = false;
};
