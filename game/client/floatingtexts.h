#pragma once
// FloatingTexts: the short texts the server floats over the world at a position (client-bound
// 96: a block that says why it cannot be used, a script's message), in twenty slots. A text grows
// in over its first 16 ticks, lives 128 ticks, shrinks over its last 16 and pulses in brightness;
// two that overlap push the later slot's one up a pixel a tick. When all twenty are in use, a new
// text takes the slot lowest on the screen. Drawn after the world, centred on its position.
// Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class FloatingTexts {
public:
    static constexpr int32_t SLOTS = 20;
    static constexpr int32_t LIFETIME = 128;
    static constexpr int32_t GROW = 16;
    // The box a text is laid out in, centred on its x, its top 24 pixels above its y.
    static constexpr int32_t BOX_WIDTH = 200;
    static constexpr int32_t BOX_HEIGHT = 24;
    // The longest text kept (bytes); a longer one is cut at a character boundary.
    static constexpr size_t MAX_TEXT = 256;

    struct Slot {
        std::string text;
        double x = 0, y = 0;
        int32_t age = 0;
        uint32_t colour = 0xFFFFFFFF; // 0xAABBGGRR
        bool active = false;
    };
    // One text as drawn: its box's top-left on the screen, its scale and colour.
    struct Draw {
        std::string text;
        float x = 0, y = 0;
        float scale = 1;
        uint32_t colour = 0;
    };

    // A new text at the world position in the colour; an empty text or a position that is not
    // finite adds nothing. The slot it took, -1 for none.
    int32_t Add(const std::string& text, double x, double y, uint8_t red, uint8_t green, uint8_t blue);
    // Once per client tick in game.
    void Update();
    void Clear();
    // The live texts as drawn with the view's top-left at (cameraX, cameraY), in slot order.
    std::vector<Draw> Draws(double cameraX, double cameraY) const;
    // Draws them through the engine font (nothing without one).
    void DrawAll(double cameraX, double cameraY) const;

    const Slot& At(int32_t i) const { return m_slots[static_cast<size_t>(i)]; }
    int32_t ActiveCount() const;

private:
    std::array<Slot, SLOTS> m_slots{};
};
