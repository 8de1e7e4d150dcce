#include "gui/clientinput.h"

#include "core/kvkeys.h"
#include "input/kvkeyboard.h"
#include "input/kvmouse.h"

namespace {

// Keys every tick samples besides the bound ones: Escape, left Shift, left Control, Z, C, Y, J, L,
// P, H, F3, F1, Tab, O, I, U and F5.
constexpr int KEY_ESCAPE = 27;

const int kFixedKeys[] = {27, 160, 162, 90, 67, 89, 74, 76, 80, 72, 114, 112, 9, 79, 73, 85, 116};

} // namespace

bool ClientInput::Held(const Kelvane::Keyboard& keyboard, int key)
{
    return InRange(key) && keyboard.IsKeyPressed(static_cast<Kelvane::Keys>(key));
}

void ClientInput::SampleKeys(const Kelvane::Keyboard& keyboard)
{
    if (waitKey != 0) {
        if (Held(keyboard, waitKey)) {
            // Nothing goes down while the wait lasts, taps included; what was held stays as it was.
            pressed.fill(0);
            for (int key = 0; key < KEY_COUNT; ++key)
                pressCounts[static_cast<size_t>(key)] = keyboard.GetPressCount(static_cast<Kelvane::Keys>(key));
            return;
        }
        waitKey = 0;
    }
    for (const int key : boundKeys) SampleKey(keyboard, key);
    for (const int key : kFixedKeys) SampleKey(keyboard, key);

    selectedDigit = -1;
    if (!enabled || blocked) return;
    for (int digit = 0; digit <= 9; ++digit) {
        if (Held(keyboard, 96 + digit) || Held(keyboard, 48 + digit)) {
            selectedDigit = digit;
            return;
        }
    }
}

void ClientInput::SampleKey(const Kelvane::Keyboard& keyboard, int key)
{
    if (!InRange(key)) return;
    const size_t k = static_cast<size_t>(key);
    const bool wasDown = down[k] != 0;
    const uint32_t count = keyboard.GetPressCount(static_cast<Kelvane::Keys>(key));
    const bool tapped = count != pressCounts[k];
    pressCounts[k] = count;
    down[k] = 0;
    pressed[k] = 0;
    if (!enabled) return;
    // Escape stays the text box's way out (it closes the chat box like any blocking form).
    if (!blocked || key == KEY_ESCAPE) down[k] = Held(keyboard, key) || tapped ? 1 : 0;
    pressed[k] = down[k] && (!wasDown || tapped) ? 1 : 0;
}

void ClientInput::SampleMouse(const Kelvane::Mouse& mouse, unsigned int viewWidth, unsigned int viewHeight)
{
    const Kelvane::Vector2T<float>& position = mouse.GetNormalizedPosition();
    mouseX = static_cast<int>(static_cast<float>(viewWidth) * position.x);
    mouseY = static_cast<int>(static_cast<float>(viewHeight) * position.y);
    mouseHeld = mouse.GetPressedFlags();
    mouseWentDown = mouse.GetInstantDownFlags();
}

void ClientInput::EndTick()
{
    selectedDigit = -1;
    mouseHeld = 0;
    mouseWentDown = 0;
    if (requestedWaitKey != 0) {
        waitKey = requestedWaitKey;
        requestedWaitKey = 0;
    }
}
