#pragma once
// FloatingTexts: the short texts floating over the world at a position, in twenty slots: the
// texts the server sends (client-bound 96: a block that says why it cannot be used, a script's
// message) and the tips of items collected, experience gained and levels reached (client-bound
// 20). A tip of an item, of experience or of a level joins the slot already showing the same
// (the counts add up, a level replaces the last one) rather than taking a new one. A text grows
// in over its first 16 ticks, lives 128 ticks, shrinks over its last 16 and pulses in brightness;
// two that overlap push the later slot's one up a pixel a tick. When all twenty are in use, a new
// text takes the slot lowest on the screen. Drawn after the world, centred on its position.
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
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
        // What the slot shows: an item's id (0 none) and count, experience, a level, or its text.
        int32_t itemId = 0;
        int32_t value = 0;
        bool isExperience = false, isLevel = false, isCustomText = false;
    };
    // The kinds of AddTip besides item ids (above 0).
    static constexpr int32_t KIND_EXPERIENCE = 0;
    static constexpr int32_t KIND_LEVEL = -1;
    static constexpr int32_t KIND_TEXT = -2;
    // A new item tip that overlaps a slot of another item is placed this far above it.
    static constexpr int32_t STACK_STEP = 28;
    // Builds the text of a slot of an item, experience or a level from its fields.
    using TextMaker = std::function<std::string(const Slot&)>;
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
    // A tip of the kind (KIND_EXPERIENCE, KIND_LEVEL, KIND_TEXT or an item id) with its value
    // (experience and item counts add up, a level replaces) at the world position. Experience
    // joins every experience slot showing, a level every level slot, an item every slot of the
    // same item (the last one joined moves to the position, its age starts again); otherwise a
    // new slot is taken, and a new item tip is lifted above the slots of other items it would
    // cover. The slot it went to, -1 for none (a text tip without text, a position not finite).
    int32_t AddTip(int32_t kind, int32_t value, uint8_t red, uint8_t green, uint8_t blue, const std::string& text,
                   double x, double y);
    // How the texts of item, experience and level slots are made (null: the value in digits).
    void SetTextMaker(TextMaker maker) { m_maker = std::move(maker); }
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
    void Rebuild(Slot& slot) const;

    std::array<Slot, SLOTS> m_slots{};
    TextMaker m_maker;
};
