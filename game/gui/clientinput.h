#pragma once
// ClientInput: the client's per-tick snapshot of the keys and the mouse. The screens that take
// input sample it at the start of their tick and end it as their last step; game code reads only
// the keys sampled here. Codes are the Windows virtual-key values the engine uses.
//
// A wait key holds the sampling: while the key that was made the wait key stays held, no key is
// sampled (and none counts as having gone down), so a key that closed one screen does not act on
// the next. Main thread only.
#include <array>
#include <cstddef>
#include <cstdint>

namespace Kelvane {
class Keyboard;
class Mouse;
} // namespace Kelvane

class ClientInput {
public:
    static constexpr int KEY_COUNT = 256;
    static constexpr int BOUND_KEY_COUNT = 11;

    // The whole tick's key sampling (the wait key, every key the game reads, the digit keys).
    void SampleKeys(const Kelvane::Keyboard& keyboard);
    // One key: down is whether it is held (never while blocked, Escape apart: it leaves the text
    // box that blocks), pressed whether it went down this tick. While disabled the key reads as
    // up.
    void SampleKey(const Kelvane::Keyboard& keyboard, int key);
    // The mouse position in the view (normalised position times the view size, truncated) and
    // the buttons' held and went-down bits.
    void SampleMouse(const Kelvane::Mouse& mouse, unsigned int viewWidth, unsigned int viewHeight);
    // The tick's last step: the one-tick values are cleared and a requested wait key takes effect.
    void EndTick();

    bool IsDown(int key) const { return InRange(key) && down[static_cast<size_t>(key)] != 0; }
    bool WentDown(int key) const { return InRange(key) && pressed[static_cast<size_t>(key)] != 0; }

    std::array<uint8_t, KEY_COUNT> down{};
    std::array<uint8_t, KEY_COUNT> pressed{};
    // The keyboard's press count of each key at the last sample: a tap between two samples counts
    // as down for one tick.
    std::array<uint32_t, KEY_COUNT> pressCounts{};
    // Jump, up, down, left, right, then Q, E, R, T, the numeric-pad divide key and F.
    std::array<int, BOUND_KEY_COUNT> boundKeys{{32, 87, 83, 65, 68, 81, 69, 82, 84, 111, 70}};
    // The digit key held this tick, 0 to 9, or -1.
    int selectedDigit = -1;
    int waitKey = 0;
    int requestedWaitKey = 0;
    bool enabled = false;
    bool blocked = false;
    int mouseX = 0;
    int mouseY = 0;
    uint8_t mouseHeld = 0;
    uint8_t mouseWentDown = 0;

private:
    static bool InRange(int key) { return key >= 0 && key < KEY_COUNT; }
    static bool Held(const Kelvane::Keyboard& keyboard, int key);
};
