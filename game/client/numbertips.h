#pragma once
// NumberTips: the floating numbers over the world -- damage dealt, health restored, mana added
// (client-bound 21). A number starts small below its place, rises at 4.5 pixels a tick slowing to
// a stop (after a random delay of up to 7 ticks), grows to full size (a critical one to twice
// that), holds, then shrinks away; its colour pulses. Digits come from the number font
// "textures/font\number.png": ten 12 x 17 cells side by side. Main thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/texture.h"

class NumberTips {
public:
    static constexpr const char* FONT_TEXTURE = "textures/font\\number.png";
    static constexpr int32_t DIGIT_WIDTH = 12;
    static constexpr int32_t DIGIT_HEIGHT = 17;
    // The most numbers alive at once; more are not shown (a flood of packets grows nothing).
    static constexpr size_t MAX_NUMBERS = 512;
    static constexpr double START_SPEED = -4.5;
    static constexpr double SLOWING = 0.12;
    static constexpr float GROWTH = 0.04f;

    struct Number {
        double x = 0, y = 0, vy = START_SPEED;
        float scale = 0.25f;
        int32_t value = 0;
        int32_t age = 0;
        int32_t delay = 0; // 0..7
        uint8_t red = 0, green = 0, blue = 0;
        bool critical = false;
    };
    // One digit as drawn: the digit, the top-left on the screen, the scale and the colour
    // (0xAABBGGRR).
    struct DigitDraw {
        int32_t digit = 0;
        float x = 0, y = 0;
        float scale = 1;
        uint32_t colour = 0;
    };

    // A new number at the world position; its delay is one draw of the game's generator. Nothing
    // for a position that is not finite or when MAX_NUMBERS are alive.
    void Add(int32_t value, bool critical, uint8_t red, uint8_t green, uint8_t blue, double x, double y);
    // Once per client tick in game.
    void Update();
    void Clear() { m_numbers.clear(); }
    size_t Count() const { return m_numbers.size(); }
    const Number& At(size_t i) const { return m_numbers[i]; }

    // The digits of the live numbers with the view's top-left at (cameraX, cameraY), in order.
    std::vector<DigitDraw> Draws(double cameraX, double cameraY) const;
    // The digits of one number whose centre is at the screen point (sx, sy); none for a value of
    // 0 or below.
    static void DigitsOf(int32_t value, float scale, uint32_t colour, float sx, float sy, std::vector<DigitDraw>& out);

    // Loads the number font from the "assets" folder (nothing without a graphics device; a font
    // that cannot be loaded is logged and numbers are not drawn).
    void LoadNumberFont();
    void DrawAll(double cameraX, double cameraY) const;

private:
    std::vector<Number> m_numbers;
    Kelvane::TextureLocation m_font;
    bool m_fontLoaded = false;
};
