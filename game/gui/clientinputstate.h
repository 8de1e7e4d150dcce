#pragma once
// ClientInputState: the client's per-frame input snapshot as the GUI reads it -- keys, the last
// navigation key, the pointer in screen pixels, the mouse buttons' edges, the wheel, the typed
// characters -- and the two GUI decisions of the frame (whether the pointer is over the GUI and
// whether the game may take input). Codes are the Windows virtual-key values the engine uses.
//
// InputSampler fills it from the engine's input once per update: typed characters and navigation
// keys arrive on the keyboard's typing channels between updates and are kept until the next
// sample. Main thread only.
#include <array>
#include <cstdint>

#include "utils/kventitymanager.h"

namespace Kelvane {
class Keyboard;
class Mouse;
} // namespace Kelvane

struct ClientInputState {
    static constexpr int KEY_COUNT = 256;
    static constexpr int MAX_TYPED = 32;

    std::array<uint8_t, KEY_COUNT> keys{};
    // The last navigation key that went down or repeated this frame (End 35, Home 36, Left 37,
    // Up 38, Right 39, Down 40, Insert 45, Delete 46), with keyPressed set.
    int32_t lastKey = 0;
    bool keyPressed = false;
    int32_t pointerX = 0;
    int32_t pointerY = 0;
    bool pointerOverGui = false;
    bool gameInputAllowed = true;
    bool leftDown = false, leftUp = false, leftDoubleClick = false, leftHeld = false;
    bool rightDown = false, rightUp = false, rightDoubleClick = false, rightHeld = false;
    // The world used the right press held now (a block, a creature, an item eaten or thrown): the
    // game's scripts read the button as up until it is released. Kept across frames.
    bool rightPressTaken = false;
    bool wheelUp = false, wheelDown = false;
    // UTF-16 codes: a character beyond U+FFFF is a surrogate pair, never split between frames.
    std::array<uint16_t, MAX_TYPED> typedChars{};
    int32_t typedCount = 0;
    bool hasTypedText = false;

    bool IsKeyHeld(int key) const { return key >= 0 && key < KEY_COUNT && keys[static_cast<size_t>(key)] != 0; }
    bool IsShiftHeld() const { return IsKeyHeld(16) || IsKeyHeld(160) || IsKeyHeld(161); }
    // Clears the one-frame values (edges, typing, wheel); held state and the pointer stay.
    void ClearFrame();
};

class InputSampler {
public:
    InputSampler() = default;
    ~InputSampler();
    InputSampler(const InputSampler&) = delete;
    InputSampler& operator=(const InputSampler&) = delete;

    // Listens to the keyboard's typing channels and the mouse wheel.
    void Attach(Kelvane::Keyboard& keyboard, Kelvane::Mouse& mouse);
    void Detach();
    // The frame's snapshot: the held keys, the pointer scaled to the view (pixels), the button
    // edges of this update, and what was typed since the last sample.
    void Sample(ClientInputState& state, const Kelvane::Keyboard& keyboard, const Kelvane::Mouse& mouse,
                unsigned int viewWidth, unsigned int viewHeight);

    // The typing channels' feeds (also how tests type).
    void OnText(unsigned int code);
    void OnNavigationKey(int key);
    void OnScroll(double y);

private:
    std::array<uint16_t, ClientInputState::MAX_TYPED> m_typed{};
    int32_t m_typedCount = 0;
    int32_t m_lastKey = 0;
    double m_scroll = 0;
    Kelvane::Keyboard* m_keyboard = nullptr;
    Kelvane::Mouse* m_mouse = nullptr;
    Kelvane::EntityID m_textListener;
    Kelvane::EntityID m_editingListener;
    Kelvane::EntityID m_scrollListener;
    Kelvane::EntityID m_keyListeners[4];
};
