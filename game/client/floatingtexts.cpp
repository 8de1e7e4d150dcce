/*
 * Keeps a fixed array of slots that tips and texts enter through AddTip, which either merges into
 * a matching slot or fills one afresh. Update ages the active slots and pushes overlapping ones
 * apart, changing the same positions AddTip set. Draws turns the slots into screen positions,
 * sizes and colours without altering them, and DrawAll hands that list to the font. Age alone
 * drives growth, shrinking and pulsing, so these run at the rate Update is called, not the frame
 * rate.
 */
#include "client/floatingtexts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "graphics/fontsprite.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "graphics/textbuffer.h"
#include "type/kvcolor.h"

namespace {

// Both boxes have the same size, so comparing their anchors is enough. Boxes that just touch, 24
// pixels apart in y, do not overlap.
bool Overlap(const FloatingTexts::Slot& a, const FloatingTexts::Slot& b)
{
    return std::fabs(a.y - b.y) < FloatingTexts::BOX_HEIGHT && std::fabs(a.x - b.x) < FloatingTexts::BOX_WIDTH;
}

// Cut at a byte that does not continue a UTF-8 character.
std::string Bounded(const std::string& text)
{
    if (text.size() <= FloatingTexts::MAX_TEXT) return text;
    // text[end] is the first byte dropped. If a three-byte character fills bytes 255 to 257, byte
    // 256 continues it, so end steps back to 255 and the whole character goes.
    size_t end = FloatingTexts::MAX_TEXT;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Added in 32 bits and clamped, since 250 + 24 would wrap to 18 in a byte; here it gives 255.
uint8_t Plus(uint8_t channel, int32_t d) { return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(channel) + d, 0, 255)); }

} // namespace

int32_t FloatingTexts::Add(const std::string& text, double x, double y, uint8_t red, uint8_t green, uint8_t blue)
{
    return AddTip(KIND_TEXT, 0, red, green, blue, text, x, y);
}

void FloatingTexts::Rebuild(Slot& slot) const
{
    if (slot.isCustomText) return;
    // The maker reads the slot's fields, so kind, item id and value must be set before this call.
    // Its result is cut to the same limit as a server text.
    slot.text = Bounded(m_maker ? m_maker(slot) : std::to_string(slot.value));
}

int32_t FloatingTexts::AddTip(int32_t kind, int32_t value, uint8_t red, uint8_t green, uint8_t blue,
                              const std::string& text, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) return -1;
    if (kind != KIND_TEXT) {
        int32_t merged = -1;
        // Lifted step by step during the scan: with other items' slots at y 100 and then 72, a new
        // item tip at 100 moves to 72 and then to 44.
        double placeY = y;
        for (int32_t i = 0; i < SLOTS; ++i) {
            Slot& s = m_slots[static_cast<size_t>(i)];
            // An expired slot keeps its itemId, so without this test a new tip could join a text
            // no longer shown.
            if (!s.active) continue;
            // The kind > 0 test matters because KIND_EXPERIENCE is 0, the itemId of every slot
            // that shows no item.
            const bool same = (kind == KIND_EXPERIENCE && s.isExperience) || (kind == KIND_LEVEL && s.isLevel) ||
                              (kind > 0 && s.itemId == kind);
            if (same) {
                // Counts from the wire add up without wrapping.
                s.value = kind == KIND_LEVEL ? value
                                             : static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(s.value) + value,
                                                                                        INT32_MIN, INT32_MAX));
                s.age = 0;
                Rebuild(s);
                merged = i;
            } else if (kind > 0 && std::fabs(s.y - placeY) < BOX_HEIGHT && std::fabs(s.x - x) < BOX_WIDTH) {
                placeY = s.y - STACK_STEP;
            }
        }
        // A merged tip takes the caller's y, not the lifted one, and keeps the colour its slot was
        // created with.
        if (merged >= 0) {
            m_slots[static_cast<size_t>(merged)].x = x;
            m_slots[static_cast<size_t>(merged)].y = y;
            return merged;
        }
        y = placeY;
    } else if (text.empty()) {
        return -1;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < SLOTS && slot < 0; ++i)
        if (!m_slots[static_cast<size_t>(i)].active) slot = i;
    if (slot < 0) {
        // All in use: the one lowest on the screen (the first of equals) goes.
        slot = 0;
        for (int32_t i = 1; i < SLOTS; ++i)
            if (m_slots[static_cast<size_t>(i)].y > m_slots[static_cast<size_t>(slot)].y) slot = i;
    }
    Slot& s = m_slots[static_cast<size_t>(slot)];
    // Clears what the previous text left behind before the new fields are set.
    s = Slot();
    s.isExperience = kind == KIND_EXPERIENCE;
    s.isLevel = kind == KIND_LEVEL;
    s.isCustomText = kind == KIND_TEXT;
    s.itemId = kind > 0 ? kind : 0;
    s.x = x;
    s.y = y;
    s.value = value;
    s.age = 0;
    // Red sits in the lowest byte: red 255, green 128, blue 0 packs to 0xFF0080FF.
    s.colour = 0xFF000000u | (static_cast<uint32_t>(blue) << 16) | (static_cast<uint32_t>(green) << 8) | red;
    s.active = true;
    if (s.isCustomText) s.text = Bounded(text);
    else Rebuild(s);
    return slot;
}

void FloatingTexts::Update()
{
    for (int32_t j = 0; j < SLOTS; ++j) {
        Slot& a = m_slots[static_cast<size_t>(j)];
        if (!a.active) continue;
        // Each overlapping pair once a tick: the later slot's text rises a pixel.
        for (int32_t k = j + 1; k < SLOTS; ++k) {
            Slot& b = m_slots[static_cast<size_t>(k)];
            // Takes effect at once, so later pairs in this tick see the moved box. Two texts
            // starting at the same spot, with no others near, stop pushing after 24 ticks.
            if (b.active && Overlap(a, b)) b.y -= 1;
        }
        // Age 128 is still active; the next tick frees the slot.
        if (++a.age > LIFETIME) {
            a.active = false;
            a.isExperience = false;
            a.isLevel = false;
        }
    }
}

void FloatingTexts::Clear() { m_slots = {}; }

int32_t FloatingTexts::ActiveCount() const
{
    return static_cast<int32_t>(std::count_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.active; }));
}

std::vector<FloatingTexts::Draw> FloatingTexts::Draws(double cameraX, double cameraY) const
{
    std::vector<Draw> out;
    for (const Slot& s : m_slots) {
        if (!s.active) continue;
        Draw d;
        d.text = s.text;
        // Floored to whole pixels after the camera is subtracted: x 500 with the camera at 200.5
        // gives 199.
        d.x = static_cast<float>(std::floor(s.x - BOX_WIDTH / 2 - cameraX));
        d.y = static_cast<float>(std::floor(s.y - BOX_HEIGHT - cameraY));
        const int32_t a = s.age;
        if (a < GROW) {
            // At age 8 the scale is 0.5 and the text sits 16 pixels low. The offset reaches 0 at
            // age 16, so it meets its resting place without a jump.
            d.scale = static_cast<float>(a) / GROW;
            d.y += static_cast<float>(32 - 2 * a);
        } else if (a > LIFETIME - GROW) {
            // The mirror of the growth: age 120 gives 0.5 and age 128 gives 0.
            d.scale = static_cast<float>(LIFETIME - a) / GROW;
        }
        // One sine wave every 32 ticks, adding up to 24 to each channel at age 8 and taking as
        // much away at age 24.
        const int32_t pulse = static_cast<int32_t>(24.0 * std::sin(6.283185307179586 * (a % 32) / 32.0));
        const Kelvane::Color c = Kelvane::Color::FromPacked(s.colour);
        d.colour = Kelvane::Color(Plus(c.red, pulse), Plus(c.green, pulse), Plus(c.blue, pulse), 255).ToPacked();
        out.push_back(std::move(d));
    }
    return out;
}

void FloatingTexts::DrawAll(double cameraX, double cameraY) const
{
    Kelvane::FontSprite* font = Kelvane::g_pFontSprite;
    if (!font || !Kelvane::g_pGraphicsDevice) return;
    const std::vector<Draw> draws = Draws(cameraX, cameraY);
    if (draws.empty()) return;
    // The font draws inside an open sprite batch.
    Kelvane::Sprite& sprite = *Kelvane::g_pGraphicsDevice->GetSprite();
    sprite.Begin(Kelvane::Sprite::Unsorted);
    for (const Draw& d : draws) {
        const int size = static_cast<int>(d.scale * 18.0f);
        // Scale 0, at ages 0 and 128, gives size 0 and is skipped; age 1 already gives size 1.
        if (size < 1) continue;
        Kelvane::TextFeature feature;
        feature.fontSize = 18;
        feature.displayFontSize = size;
        feature.lineSpacing = 1.0f;
        feature.isRichText = false;
        feature.edgeSize = 1;
        feature.horizontalAlignment = Kelvane::TextAlignment::HCenter;
        feature.verticalAlignment = Kelvane::TextAlignment::Top;
        feature.horizontalOverflow = Kelvane::TextHorizontalOverflow::Overflow;
        feature.verticalOverflow = Kelvane::TextVerticalOverflow::Overflow;
        feature.color = Kelvane::Color::FromPacked(d.colour);
        feature.edgeColor = Kelvane::Color::FromPacked(0xFF000000u);
        font->DrawTextUTF8(Kelvane::IString(d.text), Kelvane::Vector2T<float>(d.x, d.y),
                           Kelvane::Size<unsigned int>(BOX_WIDTH, BOX_HEIGHT), feature);
    }
    sprite.End();
}
