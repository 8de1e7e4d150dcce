/*
 * Gathers keyboard and mouse input into the snapshot the GUI reads. Text, navigation keys and
 * wheel movement arrive through listeners between samples, so the sampler buffers them in its own
 * members; Sample copies them into the state and empties the buffers, while held keys, the pointer
 * and the button edges are read straight from the devices. The listeners point back at the
 * sampler, so Detach must run while the attached devices still exist.
 */
#include "gui/clientinputstate.h"

#include "core/kvkeys.h"
#include "input/kvkeyboard.h"
#include "input/kvmouse.h"

namespace {

// Navigation keys that are not on the editing-key channel: taken from their key-down triggers.
const Kelvane::Keys kTriggeredKeys[4] = {Kelvane::Keys::End, Kelvane::Keys::Home, Kelvane::Keys::Insert,
                                         Kelvane::Keys::Delete};

} // namespace

// Held keys and buttons, the pointer and rightPressTaken are left alone. Old characters stay in
// the array too, so only the first typedCount entries are valid.
void ClientInputState::ClearFrame()
{
    lastKey = 0;
    keyPressed = false;
    leftDown = leftUp = leftDoubleClick = false;
    rightDown = rightUp = rightDoubleClick = false;
    wheelUp = wheelDown = false;
    typedCount = 0;
    hasTypedText = false;
}

InputSampler::~InputSampler() { Detach(); }

void InputSampler::Attach(Kelvane::Keyboard& keyboard, Kelvane::Mouse& mouse)
{
    // Removes the listeners of an earlier Attach; left registered on the same keyboard, they would
    // deliver each character twice.
    Detach();
    m_keyboard = &keyboard;
    m_mouse = &mouse;
    m_textListener = keyboard.GetTextListeners().Add([this](unsigned int code) { OnText(code); });
    m_editingListener = keyboard.GetEditingKeyListeners().Add(
        [this](Kelvane::Keys key) { OnNavigationKey(static_cast<int>(key)); });
    for (int i = 0; i < 4; ++i) {
        const Kelvane::Keys key = kTriggeredKeys[i];
        m_keyListeners[i] = keyboard.GetPressDownTrigger(key).listeners->GetNativeListeners().Add(
            [this, key] { OnNavigationKey(static_cast<int>(key)); });
    }
    m_scrollListener = mouse.GetScrollListener().Add([this](double, double y) { OnScroll(y); });
}

void InputSampler::Detach()
{
    if (m_keyboard) {
        m_keyboard->GetTextListeners().Remove(m_textListener);
        m_keyboard->GetEditingKeyListeners().Remove(m_editingListener);
        for (int i = 0; i < 4; ++i)
            m_keyboard->GetPressDownTrigger(kTriggeredKeys[i]).listeners->GetNativeListeners().Remove(m_keyListeners[i]);
    }
    if (m_mouse) m_mouse->GetScrollListener().Remove(m_scrollListener);
    // The null pointers turn a second Detach into a no-op, as happens when the destructor follows
    // an explicit call.
    m_keyboard = nullptr;
    m_mouse = nullptr;
}

void InputSampler::OnText(unsigned int code)
{
    // More than a frame's worth of typing is dropped rather than kept without bound. The codes
    // are 16-bit: a character beyond them goes in as a surrogate pair, whole or not at all; a
    // surrogate or a value beyond Unicode is no character.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
    if (code < 0x10000) {
        if (m_typedCount < ClientInputState::MAX_TYPED)
            m_typed[static_cast<size_t>(m_typedCount++)] = static_cast<uint16_t>(code);
        return;
    }
    // With 31 codes held, a pair is dropped whole although a single code would still fit.
    if (m_typedCount + 2 > ClientInputState::MAX_TYPED) return;
    // For U+1F600, v is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    const unsigned int v = code - 0x10000;
    m_typed[static_cast<size_t>(m_typedCount++)] = static_cast<uint16_t>(0xD800 + (v >> 10));
    m_typed[static_cast<size_t>(m_typedCount++)] = static_cast<uint16_t>(0xDC00 + (v & 0x3FF));
}

// A later key replaces an earlier one, so a frame carries at most one navigation key.
void InputSampler::OnNavigationKey(int key) { m_lastKey = key; }

// Movements add up until the next sample, so equal steps up and down cancel out and neither wheel
// flag is set.
void InputSampler::OnScroll(double y) { m_scroll += y; }

void InputSampler::Sample(ClientInputState& state, const Kelvane::Keyboard& keyboard, const Kelvane::Mouse& mouse,
                          unsigned int viewWidth, unsigned int viewHeight)
{
    state.ClearFrame();
    for (int key = 1; key < ClientInputState::KEY_COUNT; ++key)
        state.keys[static_cast<size_t>(key)] = keyboard.IsKeyPressed(static_cast<Kelvane::Keys>(key)) ? 1 : 0;
    const Kelvane::Vector2T<float>& position = mouse.GetNormalizedPosition();
    state.pointerX = static_cast<int32_t>(static_cast<float>(viewWidth) * position.x);
    state.pointerY = static_cast<int32_t>(static_cast<float>(viewHeight) * position.y);
    state.leftHeld = mouse.IsLeftButtonPressed();
    state.rightHeld = mouse.IsRightButtonPressed();
    state.leftDown = mouse.IsLeftButtonInstantDown();
    state.rightDown = mouse.IsRightButtonInstantDown();
    state.leftUp = mouse.IsLeftButtonInstantUp();
    state.rightUp = mouse.IsRightButtonInstantUp();
    state.leftDoubleClick = mouse.IsLeftButtonDoubleClick();
    state.rightDoubleClick = mouse.IsRightButtonDoubleClick();
    state.wheelUp = m_scroll > 0;
    state.wheelDown = m_scroll < 0;
    state.lastKey = m_lastKey;
    state.keyPressed = m_lastKey != 0;
    state.typedChars = m_typed;
    state.typedCount = m_typedCount;
    state.hasTypedText = m_typedCount > 0;
    // Emptied only after the copy; otherwise the same text, key and wheel movement would be
    // reported again next frame.
    m_typedCount = 0;
    m_lastKey = 0;
    m_scroll = 0;
}
