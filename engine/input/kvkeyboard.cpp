/*
 * Tracks which keys are down and fires press, release, hot-key, text and editing-key listeners.
 * KeyDown and KeyUp act at once, while KeyUpAtTickEnd only marks the release, which EndTick
 * carries out when the tick closes. Pressed and pending keys are kept as bit sets of 32-bit words,
 * and state is updated before listeners run, so a listener reads the new state. Text and editing
 * keys go straight to their listeners and leave the pressed set untouched.
 */
#include "input/kvkeyboard.h"

#include <algorithm>

#include "script/luacallback.h"

namespace Kelvane {
namespace {

constexpr size_t kTriggerBuckets = 8;

// The unsigned value lets a single "below 256" test refuse both large and negative keys.
unsigned int KeyValue(Keys key)
{
    return static_cast<unsigned int>(key);
}

// Word index of a key in the pressed set; beyond the set for values above 255 (and negative
// ones), which the set's bounds check refuses.
int WordOf(Keys key)
{
    const unsigned int word = KeyValue(key) / 32u;
    return word > 8u ? 8 : static_cast<int>(word);
}

} // namespace

Keyboard::Keyboard() : m_pressDownTriggers(kTriggerBuckets), m_pressUpTriggers(kTriggerBuckets)
{
}

// Value 65, for example, is bit 1 of word 2, since 65 / 32 = 2 and 65 % 32 = 1.
bool Keyboard::IsKeyPressed(Keys key) const
{
    return (m_pressed[WordOf(key)] >> (KeyValue(key) % 32u) & 1u) != 0;
}

uint32_t Keyboard::GetPressCount(Keys key) const
{
    return KeyValue(key) < 256u ? m_pressCounts[KeyValue(key)] : 0u;
}

// The range is tested first, so a key outside the set simply counts as not held.
bool Keyboard::IsHeld(Keys key) const
{
    return KeyValue(key) < 256u && IsKeyPressed(key);
}

namespace {

bool TestBit(const Array<unsigned int, 8>& bits, unsigned int value)
{
    return value < 256u && (bits[static_cast<int>(value / 32u)] >> (value % 32u) & 1u) != 0;
}

void SetBit(Array<unsigned int, 8>& bits, unsigned int value, bool set)
{
    if (value >= 256u) return;
    unsigned int& word = bits[static_cast<int>(value / 32u)];
    const unsigned int bit = 1u << (value % 32u);
    word = set ? (word | bit) : (word & ~bit);
}

} // namespace

bool Keyboard::IsReleasePending(Keys key) const
{
    return TestBit(m_releasePending, KeyValue(key));
}

void Keyboard::SetPressed(Keys key, bool pressed)
{
    unsigned int& word = m_pressed[WordOf(key)];
    const unsigned int bit = 1u << (KeyValue(key) % 32u);
    word = pressed ? (word | bit) : (word & ~bit);
}

// A trigger is made on first use together with its listener set, so callers can copy and fire the
// set without a null check, even when nobody listens.
KeyTrigger& Keyboard::GetTrigger(std::unordered_map<Keys, KeyTrigger>& triggers, Keys key)
{
    auto it = triggers.find(key);
    if (it == triggers.end()) {
        KeyTrigger trigger;
        trigger.key = key;
        trigger.listeners = std::make_shared<KeyListenerSet>();
        it = triggers.emplace(key, std::move(trigger)).first;
    }
    return it->second;
}

KeyTrigger& Keyboard::GetPressDownTrigger(Keys key)
{
    return GetTrigger(m_pressDownTriggers, key);
}

KeyTrigger& Keyboard::GetPressUpTrigger(Keys key)
{
    return GetTrigger(m_pressUpTriggers, key);
}

// Sorting makes the order of the arguments irrelevant: the same three keys given in another order
// find the same combination and share its listeners.
Keyboard::HotKeyCombination& Keyboard::GetHotKeyCombination(Keys a, Keys b, Keys c)
{
    Keys sorted[3] = {a, b, c};
    std::sort(sorted, sorted + 3, [](Keys x, Keys y) { return KeyValue(x) < KeyValue(y); });
    for (HotKeyCombination& combination : m_hotKeys) {
        if (combination.keys[0] == sorted[0] && combination.keys[1] == sorted[1] && combination.keys[2] == sorted[2])
            return combination;
    }
    HotKeyCombination combination;
    for (int i = 0; i < 3; ++i) combination.keys[i] = sorted[i];
    combination.listeners = std::make_shared<KeyListenerSet>();
    return m_hotKeys[m_hotKeys.Add(std::move(combination))];
}

EntityID Keyboard::AddScriptTextListener(std::shared_ptr<LuaCallback> callback)
{
    return m_textListeners.AddScriptListener(std::move(callback));
}

void Keyboard::RemoveScriptTextListener(EntityID id)
{
    m_textListeners.RemoveScriptListener(id);
}

EntityID Keyboard::AddScriptEditingKeyListener(std::shared_ptr<LuaCallback> callback)
{
    return m_editingKeyListeners.AddScriptListener(std::move(callback));
}

void Keyboard::RemoveScriptEditingKeyListener(EntityID id)
{
    m_editingKeyListeners.RemoveScriptListener(id);
}

void Keyboard::KeyDown(Keys key)
{
    // A tap's release still waiting for the tick's end happened before this press.
    if (IsReleasePending(key)) Release(key);
    // A repeated press of a held key stops here, so the press count and the listeners react only
    // to a change from up to down.
    if (IsKeyPressed(key)) return;
    // The bit and the count change before anything fires, so listeners already see this key as
    // held.
    SetPressed(key, true);
    if (KeyValue(key) < 256u) ++m_pressCounts[KeyValue(key)];
    // Held by shared pointer: a listener may clear the keyboard's triggers while it runs.
    const std::shared_ptr<KeyListenerSet> trigger = GetPressDownTrigger(key).listeners;
    trigger->Fire();
    // By index: a listener may append combinations. A combination fires on a key of its own, once
    // its other keys are held; other keys going down while it is held leave it alone.
    for (int i = 0; i < m_hotKeys.Count(); ++i) {
        // This reference is not used after Fire, because a listener may change the list; the
        // listener set is copied out first for the same reason.
        const HotKeyCombination& combination = m_hotKeys[i];
        bool own = false, held = true;
        for (Keys k : combination.keys) {
            if (k == Keys::None) continue;
            if (k == key) own = true;
            else if (!IsHeld(k)) held = false;
        }
        // For a combination of two keys A and B, pressing B while A is held fires it, and so does
        // A while B is held. Pressing an unrelated key C sets no "own" and skips it.
        if (!own || !held) continue;
        const std::shared_ptr<KeyListenerSet> listeners = combination.listeners;
        listeners->Fire();
    }
}

void Keyboard::KeyUp(Keys key)
{
    // A release without a recorded press is ignored, so release listeners do not fire for it.
    if (!IsKeyPressed(key)) return;
    Release(key);
}

// The key still reads as pressed after this call; the event queue uses it for a key that went down
// in the same tick, and EndTick finishes the release.
void Keyboard::KeyUpAtTickEnd(Keys key)
{
    if (!IsKeyPressed(key)) return;
    SetBit(m_releasePending, KeyValue(key), true);
}

void Keyboard::Release(Keys key)
{
    // Both bits are cleared before the listeners fire, so they see the key as up and a pending
    // release is not carried out twice.
    SetBit(m_releasePending, KeyValue(key), false);
    SetPressed(key, false);
    const std::shared_ptr<KeyListenerSet> trigger = GetPressUpTrigger(key).listeners;
    trigger->Fire();
}

void Keyboard::EndTick()
{
    // The releases waiting now; one a listener asks for while they fire waits for the next tick.
    const Array<unsigned int, 8> pending = m_releasePending;
    for (int word = 0; word < pending.Count(); ++word) {
        if (pending[word] == 0u) continue;
        for (int bit = 0; bit < 32; ++bit) {
            const Keys key = static_cast<Keys>(word * 32 + bit);
            // The live set is checked again because an earlier listener may already have released
            // this key. Word 2, bit 1 leads back to key value 65.
            if ((pending[word] >> bit & 1u) != 0u && IsReleasePending(key)) Release(key);
        }
    }
}

void Keyboard::TextInput(unsigned int code)
{
    m_textListeners.Fire(code);
}

void Keyboard::EditingKey(Keys key)
{
    m_editingKeyListeners.Fire(key);
}

// Drops listeners only; pressed keys, press counts and pending releases stay as they are.
void Keyboard::ClearAllListeners()
{
    m_textListeners.Clear();
    m_editingKeyListeners.Clear();
    // The sets are emptied as well as dropped, because a KeyDown still running may hold one by
    // shared pointer and would otherwise keep its listeners attached.
    for (HotKeyCombination& combination : m_hotKeys) combination.listeners->Clear();
    m_hotKeys.Clear();
    for (auto& entry : m_pressDownTriggers) entry.second.listeners->Clear();
    for (auto& entry : m_pressUpTriggers) entry.second.listeners->Clear();
    m_pressDownTriggers = std::unordered_map<Keys, KeyTrigger>(kTriggerBuckets);
    m_pressUpTriggers = std::unordered_map<Keys, KeyTrigger>(kTriggerBuckets);
}

} // namespace Kelvane
