/*
 * Holds the floating numbers in one vector and turns them into digit sprites. Update ages, moves
 * and scales them and drops the finished ones; DrawAll asks Draws for screen positions, and Draws
 * splits each value through DigitsOf. Numbers are kept and aged even when the font did not load,
 * since m_fontLoaded gates the drawing alone.
 */
#include "client/numbertips.h"

#include <cmath>
#include <exception>

#include "content/gamerandom.h"
#include "content/textureloadcontext.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "render/spriterender.h"
#include "utils/kvlog.h"

void NumberTips::Add(int32_t value, bool critical, uint8_t red, uint8_t green, uint8_t blue, double x, double y)
{
    // Checked before the random draw, so a refused number does not advance the game's generator.
    if (!std::isfinite(x) || !std::isfinite(y) || m_numbers.size() >= MAX_NUMBERS) return;
    Number n;
    n.x = x;
    n.y = y;
    n.value = value;
    n.critical = critical;
    n.red = red;
    n.green = green;
    n.blue = blue;
    // The mask gives 0 to 7, used twice: as the ticks before slowing starts and as the phase of
    // the colour pulse in Draws.
    n.delay = static_cast<int32_t>(GameRandomDraw() & 7);
    m_numbers.push_back(n);
}

void NumberTips::Update()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_numbers.size(); ++i) {
        Number& n = m_numbers[i];
        ++n.age;
        if (n.age > n.delay) {
            // 4.5 / 0.12 is 37.5, so the 38th slowing tick would pass zero; the clamp stops the
            // number there instead of letting it sink.
            n.vy += SLOWING;
            if (n.vy > 0.0) n.vy = 0.0;
        }
        n.y += n.vy;
        const float full = n.critical ? 2.0f : 1.0f;
        const int32_t hold = n.critical ? 128 : 64;
        bool gone = false;
        // The hold counts from birth, growth included: a normal number is full size after 19 ticks
        // (0.75 / 0.04), starts to shrink at age 65 and goes at age 87, when its scale has fallen
        // to 0.1 or less.
        if (n.age <= hold) {
            if (n.scale < full) {
                n.scale += GROWTH;
                if (n.scale > full) n.scale = full;
            }
        } else {
            n.scale -= GROWTH;
            gone = n.scale <= 0.1f;
        }
        // kept never passes i, so survivors move down in order within the same vector.
        if (!gone) m_numbers[kept++] = n;
    }
    m_numbers.resize(kept);
}

void NumberTips::DigitsOf(int32_t value, float scale, uint32_t colour, float sx, float sy, std::vector<DigitDraw>& out)
{
    if (value <= 0) return;
    // Ten places hold the longest int32_t, 2147483647.
    int32_t digits[10];
    int32_t n = 0;
    for (int32_t v = value; v > 0; v /= 10) digits[n++] = v % 10;
    const int32_t w = static_cast<int32_t>(DIGIT_WIDTH * scale);
    const int32_t h = static_cast<int32_t>(DIGIT_HEIGHT * scale);
    const float y0 = sy - static_cast<float>(h / 2);
    // Three digits at scale 1 around sx 100: 100 - 18 + 24 puts the last digit's left edge at 106,
    // the others at 94 and 82, so the number spans 82 to 118.
    float x = sx - static_cast<float>((n * w) / 2) + static_cast<float>((n - 1) * w);
    // digits[0] is the last digit: drawn rightmost, each earlier one w further left.
    for (int32_t i = 0; i < n; ++i, x -= static_cast<float>(w)) out.push_back(DigitDraw{digits[i], x, y0, scale, colour});
}

std::vector<NumberTips::DigitDraw> NumberTips::Draws(double cameraX, double cameraY) const
{
    std::vector<DigitDraw> out;
    for (const Number& n : m_numbers) {
        const float sx = static_cast<float>(std::floor(n.x - cameraX));
        const float sy = static_cast<float>(std::floor(n.y - cameraY));
        // One pulse takes 32 ticks and shifts the three channels alike, by at most 24 either way.
        const int32_t d = static_cast<int32_t>(24.0 * std::sin(2.0 * 3.14159265358979323846 * (n.age % 32) / 32.0 + n.delay));
        const uint32_t r = static_cast<uint32_t>(n.red + d) & 0xFF, g = static_cast<uint32_t>(n.green + d) & 0xFF,
                       b = static_cast<uint32_t>(n.blue + d) & 0xFF;
        DigitsOf(n.value, n.scale, 0xFF000000u | (b << 16) | (g << 8) | r, sx, sy, out);
    }
    return out;
}

void NumberTips::LoadNumberFont()
{
    m_fontLoaded = false;
    if (Kelvane::g_pGraphicsDevice == nullptr) return;
    try {
        g_textureLoadContext.Set("assets", "");
        g_textureLoadContext.Load(m_font, FONT_TEXTURE, 1);
        g_textureLoadContext.Set("", "");
        m_fontLoaded = true;
    } catch (const std::exception& e) {
        g_textureLoadContext.Set("", "");
        Kelvane::Log::Warn("The number font %s cannot be loaded: %s; floating numbers are not shown", FONT_TEXTURE, e.what());
    }
}

void NumberTips::DrawAll(double cameraX, double cameraY) const
{
    if (!m_fontLoaded || Kelvane::g_pGraphicsDevice == nullptr || m_numbers.empty()) return;
    const std::vector<DigitDraw> draws = Draws(cameraX, cameraY);
    if (draws.empty()) return;
    Kelvane::Sprite& sprite = *Kelvane::g_pGraphicsDevice->GetSprite();
    sprite.Begin(Kelvane::Sprite::Unsorted);
    for (const DigitDraw& d : draws) {
        Kelvane::SpriteExData ex;
        ex.scaleRate = Kelvane::Vector2T<float>(d.scale, d.scale);
        SpriteRender::DrawEx(m_font, Kelvane::Rect<int, unsigned int>(DIGIT_WIDTH * d.digit, 0, DIGIT_WIDTH, DIGIT_HEIGHT),
                             d.x, d.y, ex, d.colour);
    }
    sprite.End();
}
