#pragma once
// Keyboard: which keys are held, per-key press-down and press-up triggers, hot-key combinations,
// and the two typing channels: typed characters (code points, and the control characters
// backspace 8, tab 9, enter 13, escape 27 and Ctrl+A..Z 1..26) and editing keys (the arrows),
// kept apart so that every printable character can be typed.
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/kvkeys.h"
#include "utils/kvarray.h"
#include "utils/kvarraylist.h"
#include "utils/kvlisteners.h"

namespace Kelvane {

class LuaCallback;

using KeyListenerSet = CommonListeners<std::function<void()>>;

struct KeyTrigger {
    Keys key = Keys::None;
    std::shared_ptr<KeyListenerSet> listeners;

    void RemoveScriptListener(EntityID id) { listeners->RemoveScriptListener(id); }
};

class Keyboard {
public:
    // Up to three keys, ascending; Keys::None marks an empty slot.
    struct HotKeyCombination {
        Array<Keys, 3> keys;
        std::shared_ptr<KeyListenerSet> listeners;

        void RemoveScriptListener(EntityID id) { listeners->RemoveScriptListener(id); }
    };

    Keyboard();

    // A key value above 255 raises "invalid array<T, N> subscript".
    bool IsKeyPressed(Keys key) const;
    bool IsKeyReleased(Keys key) const { return !IsKeyPressed(key); }
    // How many times the key went down (0 for values above 255). A reader that samples once a tick
    // compares it with the count it saw last, so a tap pressed and released between two samples is
    // not lost.
    uint32_t GetPressCount(Keys key) const;

    // The trigger of the key, created with an empty listener set on first request. The
    // reference stays valid until the keyboard's listeners are cleared.
    KeyTrigger& GetPressDownTrigger(Keys key);
    KeyTrigger& GetPressUpTrigger(Keys key);
    // The combination of the three keys in any order, appended on first request. A later call
    // that appends may move the list: keep the listener set, not the reference.
    HotKeyCombination& GetHotKeyCombination(Keys a, Keys b, Keys c);
    const ArrayList<HotKeyCombination>& GetHotKeyCombinations() const { return m_hotKeys; }

    Listeners<std::function<void(unsigned int)>>& GetTextListeners() { return m_textListeners.GetNativeListeners(); }
    EntityID AddScriptTextListener(std::shared_ptr<LuaCallback> callback);
    void RemoveScriptTextListener(EntityID id);
    // Editing keys (Left, Up, Right, Down) on press and on every repeat.
    Listeners<std::function<void(Keys)>>& GetEditingKeyListeners() { return m_editingKeyListeners.GetNativeListeners(); }
    EntityID AddScriptEditingKeyListener(std::shared_ptr<LuaCallback> callback);
    void RemoveScriptEditingKeyListener(EntityID id);

    // Fed by the event dispatch. A held key triggers once until its key up.
    void KeyDown(Keys key);
    void KeyUp(Keys key);
    // The key up of a key that went down during the current update tick (a tap quicker than a
    // tick): the key stays held until EndTick, so that whatever reads the keys during the tick
    // sees it once; its release (the pressed bit and the press-up trigger) waits for EndTick. A
    // key down or key up of the key before then releases it first.
    void KeyUpAtTickEnd(Keys key);
    bool IsReleasePending(Keys key) const;
    // The end of an update tick: the waiting releases take effect.
    void EndTick();
    void TextInput(unsigned int code);
    void EditingKey(Keys key);

    // Drops the text and editing-key listeners, every hot key and trigger. The pressed set stays.
    void ClearAllListeners();

private:
    bool IsHeld(Keys key) const;
    void SetPressed(Keys key, bool pressed);
    static KeyTrigger& GetTrigger(std::unordered_map<Keys, KeyTrigger>& triggers, Keys key);

    void Release(Keys key);

    Array<unsigned int, 8> m_pressed;
    // Keys whose release waits for the tick's end.
    Array<unsigned int, 8> m_releasePending{};
    Array<uint32_t, 256> m_pressCounts{};
    CommonListeners<std::function<void(unsigned int)>> m_textListeners;
    ArrayList<HotKeyCombination> m_hotKeys;
    std::unordered_map<Keys, KeyTrigger> m_pressDownTriggers;
    std::unordered_map<Keys, KeyTrigger> m_pressUpTriggers;
    CommonListeners<std::function<void(Keys)>> m_editingKeyListeners;
};

using HotKeyCombination = Keyboard::HotKeyCombination;

} // namespace Kelvane
