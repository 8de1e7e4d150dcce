#pragma once
// MouseCursor: the client's pointer in the world. Each in-game tick it learns the unit under the
// mouse, the smart cursor's target (the unit a digging tool would reach, found by the local
// player's scripts) and how many ticks that target has held still; the tile highlight fades in
// over the target while it holds. It also names the NPC and the player under the pointer. Main
// thread only.
#include <cstdint>

class MouseCursor {
public:
    // Ticks of a steady target after which the highlight is fully opaque.
    static constexpr int32_t FULL_HIGHLIGHT_TICKS = 32;

    // The unit under the pointer (world pixels) and this tick's smart-cursor state: while hold is
    // set, the counter counts the ticks the target stayed the same (0 again when it moves); while it
    // is clear the counter stays 0.
    void Tick(double pointerX, double pointerY, bool hold, int32_t targetX, int32_t targetY);
    // What the pointer is over: entity ids, 0 for none (also while game input is not allowed).
    void SetHovered(int32_t npc, int32_t player)
    {
        m_hoveredNpc = npc;
        m_hoveredPlayer = player;
    }
    // Back to a new game's state.
    void Reset() { *this = MouseCursor(); }

    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    int32_t TileX() const { return m_tileX; }
    int32_t TileY() const { return m_tileY; }
    bool IsHolding() const { return m_hold; }
    int32_t TargetX() const { return m_targetX; }
    int32_t TargetY() const { return m_targetY; }
    int32_t HoldCounter() const { return m_holdCounter; }
    int32_t HoveredNpc() const { return m_hoveredNpc; }
    int32_t HoveredPlayer() const { return m_hoveredPlayer; }
    // Whether the tile highlight is drawn, and its alpha: min(counter * 8, 255).
    bool ShowsHighlight() const { return m_visible && m_hold; }
    uint8_t HighlightAlpha() const;

    // The first entity of a manager's live ones, in its order, whose box (x, y, width, height in
    // pixels, the right and bottom edges outside) holds the point; 0 for none.
    template <class Manager>
    static int32_t FirstUnder(Manager& entities, double px, double py)
    {
        int32_t found = 0;
        entities.ForEachLive([&](const auto& e) {
            if (found == 0 && px >= e.x && px < e.x + e.width && py >= e.y && py < e.y + e.height) found = e.entityID;
        });
        return found;
    }

private:
    bool m_visible = true;
    int32_t m_tileX = 0, m_tileY = 0;
    bool m_hold = false;
    int32_t m_targetX = 0, m_targetY = 0;
    int32_t m_holdCounter = 0;
    int32_t m_hoveredNpc = 0, m_hoveredPlayer = 0;
};
