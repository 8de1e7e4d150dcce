/*
 * Collects light sources for the lighting job, at most one per cell of a window, with a grid of
 * indices into the source list so that a repeated Add finds its cell without a search. The job's
 * reader sets the taken and consumed marks, and the next Update acts on them: it empties the
 * sources, moves the window to the view last given to SetView, and lets the fading lights add
 * themselves again one step weaker. SetView alone does not move the window.
 */
#include "render/dynamiclights.h"

#include <algorithm>
#include <cmath>

DynamicLightMap::DynamicLightMap() : m_index(static_cast<size_t>(WINDOW) * WINDOW, -1) { Reset(true); }

void DynamicLightMap::ClearSources()
{
    // Resets just the slots in use instead of sweeping all 65536. The slots are computed from m_x0
    // and m_y0, so this must run before the window moves, or stale indices would stay behind.
    for (const LightSource& source : m_sources)
        m_index[static_cast<size_t>(source.x - m_x0) * WINDOW + static_cast<size_t>(source.y - m_y0)] = -1;
    m_sources.clear();
}

void DynamicLightMap::Reset(bool full)
{
    ClearSources();
    if (full) {
        m_delays.clear();
        m_x0 = m_y0 = m_w = m_h = 0;
        m_sourcesTaken = false;
        m_sourcesConsumed = false;
    } else {
        m_x0 = m_viewX - 32;
        m_y0 = m_viewY - 32;
        m_w = std::min(m_viewW + 64, WINDOW);
        m_h = std::min(m_viewH + 64, WINDOW);
    }
    state = LIGHTING_STATE_NORMAL;
}

void DynamicLightMap::SetView(int32_t viewX, int32_t viewY, int32_t width, int32_t height)
{
    m_viewX = viewX;
    m_viewY = viewY;
    m_viewW = std::max(0, width);
    m_viewH = std::max(0, height);
}

void DynamicLightMap::Add(int32_t x, int32_t y, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3)
{
    // The 64-bit differences keep coordinates at the far ends of the int32 range from overflowing.
    const int64_t dx = static_cast<int64_t>(x) - m_x0;
    const int64_t dy = static_cast<int64_t>(y) - m_y0;
    if (dx < 0 || dy < 0 || dx >= m_w || dy >= m_h || dx > 255 || dy > 255) return;
    int32_t& slot = m_index[static_cast<size_t>(dx) * WINDOW + static_cast<size_t>(dy)];
    if (slot < 0) {
        slot = static_cast<int32_t>(m_sources.size());
        LightSource source;
        source.x = x;
        source.y = y;
        source.channel[0] = c0;
        source.channel[1] = c1;
        source.channel[2] = c2;
        source.channel[3] = c3;
        m_sources.push_back(source);
        return;
    }
    uint8_t* channel = m_sources[static_cast<size_t>(slot)].channel;
    const uint8_t added[4] = {c0, c1, c2, c3};
    // Lights in one cell do not add up: brightness 10 and 20 give 20, so the order of the calls
    // does not matter.
    for (int c = 0; c < 4; ++c) channel[c] = std::max(channel[c], added[c]);
}

void DynamicLightMap::AddDelay(int32_t x, int32_t y, int32_t duration, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3)
{
    if (duration < 4 || m_delays.size() >= MAX_DELAYS) return;
    Delayer delay;
    delay.x = x;
    delay.y = y;
    delay.total = duration;
    delay.remaining = duration;
    delay.channel[0] = c0;
    delay.channel[1] = c1;
    delay.channel[2] = c2;
    delay.channel[3] = c3;
    m_delays.push_back(delay);
}

void DynamicLightMap::Update()
{
    // This comes before the fading lights, which must land in the emptied, moved window.
    if (m_sourcesConsumed) {
        m_sourcesConsumed = false;
        Reset(false);
    }
    // Fading is counted in jobs, not ticks: a tick after which no job took the sources leaves the
    // strengths alone.
    if (!m_sourcesTaken) return;
    m_sourcesTaken = false;
    // Spent lights go; the others weaken by one job.
    m_delays.erase(std::remove_if(m_delays.begin(), m_delays.end(), [](const Delayer& d) { return d.remaining <= 0; }),
                   m_delays.end());
    // A light of duration 4 and channel value 20 adds 15, 10 and 5 over three jobs. At 0 it adds
    // nothing and is erased at the next taken job.
    for (Delayer& delay : m_delays) {
        delay.remaining -= 1;
        if (delay.remaining <= 0) continue;
        const float f = static_cast<float>(delay.remaining) / static_cast<float>(delay.total);
        uint8_t k[4];
        for (int c = 0; c < 4; ++c)
            k[c] = static_cast<uint8_t>(std::min(static_cast<int32_t>(static_cast<float>(delay.channel[c]) * f), 32));
        Add(delay.x, delay.y, k[0], k[1], k[2], k[3]);
    }
}
