/*
 * Checks the keyboard by calling its event methods directly, without a window. A KeyDown that
 * really changes the pressed set fires the key's trigger and then the matching combinations; a
 * KeyDown of a held key fires nothing, and KeyUp makes the key ready again. Text and editing keys
 * take their own channels past the pressed set. Clearing drops listeners but not held keys, so a
 * key held across a clear needs a KeyUp before it can fire again.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "input/kvkeyboard.h"

using Kelvane::EntityID;
using Kelvane::Keyboard;
using Kelvane::Keys;

namespace {

// Counts firings of a listener set.
struct Counter {
    int count = 0;
    // The function keeps a pointer to this Counter, so the Counter must stay in place for as long
    // as key events can still fire it. A copy of the Counter would not be counted.
    std::function<void()> Callback()
    {
        return [this] { ++count; };
    }
};

TEST(Keyboard, HeldKeyTriggersOnceUntilItsKeyUp)
{
    Keyboard keyboard;
    Counter down, up;
    keyboard.GetPressDownTrigger(Keys::A).listeners->AddNativeListener(down.Callback());
    keyboard.GetPressUpTrigger(Keys::A).listeners->AddNativeListener(up.Callback());

    // The expected counts are running totals after each step, not the firings of that step.
    const struct {
        bool press;
        int down, up;
        bool held;
    } steps[] = {
        {true, 1, 0, true},   // A goes down
        {true, 1, 0, true},   // again without key up: nothing
        {false, 1, 1, false}, // up
        {false, 1, 1, false}, // up of a key that is not pressed: nothing
        {true, 2, 1, true},   // down again fires again
    };
    for (const auto& s : steps) {
        if (s.press) keyboard.KeyDown(Keys::A); else keyboard.KeyUp(Keys::A);
        EXPECT_EQ(down.count, s.down);
        EXPECT_EQ(up.count, s.up);
        EXPECT_EQ(keyboard.IsKeyPressed(Keys::A), s.held);
        // Released is the exact opposite of pressed, also for a key that was never touched.
        EXPECT_EQ(keyboard.IsKeyReleased(Keys::A), !s.held);
    }
}

TEST(Keyboard, KeyUpOfAKeyNotPressedFiresNothing)
{
    Keyboard keyboard;
    Counter up, down;
    keyboard.GetPressUpTrigger(Keys::F1).listeners->AddNativeListener(up.Callback());
    keyboard.GetPressDownTrigger(Keys::F1).listeners->AddNativeListener(down.Callback());
    keyboard.KeyUp(Keys::F1);
    // A full press of F2 shows that the listeners on F1 do not hear other keys.
    keyboard.KeyDown(Keys::F2);
    keyboard.KeyUp(Keys::F2);
    EXPECT_EQ(up.count, 0);
    EXPECT_EQ(down.count, 0);
}

TEST(Keyboard, PressedSetHoldsEveryKeyValue)
{
    Keyboard keyboard;
    // Takes both ends of the range, 0 to 255, and values such as 31 and 63 at the edge of a 32-bit
    // or 64-bit word, where a slip in splitting a value into word and bit would show.
    const Keys keys[] = {Keys::None, Keys::Back, static_cast<Keys>(31), Keys::Space, static_cast<Keys>(63),
                         Keys::A, Keys::OemClear, static_cast<Keys>(255)};
    for (Keys k : keys) keyboard.KeyDown(k);
    // Goes through all 256 values, so a key that also marked some other value would be caught.
    for (int v = 0; v < 256; ++v) {
        bool expected = false;
        for (Keys k : keys) expected = expected || static_cast<int>(k) == v;
        EXPECT_EQ(keyboard.IsKeyPressed(static_cast<Keys>(v)), expected) << v;
    }
    for (Keys k : keys) keyboard.KeyUp(k);
    for (int v = 0; v < 256; ++v) EXPECT_FALSE(keyboard.IsKeyPressed(static_cast<Keys>(v))) << v;
}

TEST(Keyboard, KeyValuesOutsideTheSetAreRangeErrors)
{
    Keyboard keyboard;
    // 256 is the first value past the end; the negative ones must fail the same range check and
    // not wrap round to a valid key.
    for (int v : {256, 300, 100000, -1, -300}) {
        const Keys k = static_cast<Keys>(v);
        for (auto op : {0, 1, 2}) {
            try {
                if (op == 0) keyboard.IsKeyPressed(k);
                if (op == 1) keyboard.KeyDown(k);
                if (op == 2) keyboard.KeyUp(k);
                // Reached only when the chosen operation returned normally, which is the failure
                // here.
                ADD_FAILURE() << "no error for " << v;
            } catch (const std::out_of_range& e) {
                // The message text is part of what is checked, so changing the container behind
                // the pressed set can break this case.
                EXPECT_STREQ(e.what(), "invalid array<T, N> subscript");
            }
        }
    }
    // Nothing was recorded.
    for (int v = 0; v < 256; ++v) EXPECT_FALSE(keyboard.IsKeyPressed(static_cast<Keys>(v)));
}

TEST(Keyboard, HotKeyIsTheSameCombinationInAnyOrder)
{
    Keyboard keyboard;
    auto& first = keyboard.GetHotKeyCombination(Keys::LeftControl, Keys::S, Keys::None);
    // Keeps the pointer to the listener set, not the reference to the combination: creating
    // another combination may move the list that the reference points into.
    const auto set = first.listeners;
    // The three keys are stored in one fixed order whatever order they were given in. That is how
    // a lookup with the same keys in another order finds this entry.
    EXPECT_EQ(first.keys[0], Keys::None);
    EXPECT_EQ(first.keys[1], Keys::S);
    EXPECT_EQ(first.keys[2], Keys::LeftControl);
    const Keys orders[][3] = {{Keys::S, Keys::None, Keys::LeftControl},
                              {Keys::None, Keys::LeftControl, Keys::S},
                              {Keys::LeftControl, Keys::None, Keys::S}};
    for (const auto& o : orders) EXPECT_EQ(keyboard.GetHotKeyCombination(o[0], o[1], o[2]).listeners, set);
    // Asking for a combination creates it when it is missing, so a count still at 1 proves that
    // the three lookups above matched. The D variant below adds the second.
    EXPECT_EQ(keyboard.GetHotKeyCombinations().Count(), 1);
    EXPECT_NE(keyboard.GetHotKeyCombination(Keys::LeftControl, Keys::D, Keys::None).listeners, set);
    EXPECT_EQ(keyboard.GetHotKeyCombinations().Count(), 2);
}

TEST(Keyboard, HotKeyFiresOnItsOwnKeyWhenItsOtherKeysAreHeld)
{
    Keyboard keyboard;
    Counter save;
    // None only fills the unused place: it counts as satisfied without being held, leaving S and
    // LeftControl as the real conditions.
    keyboard.GetHotKeyCombination(Keys::S, Keys::None, Keys::LeftControl).listeners->AddNativeListener(save.Callback());

    // The fired column is a running total. Note the second firing: D is still held at that point,
    // so extra held keys do not block a combination.
    const struct {
        bool press;
        Keys key;
        int fired;
    } steps[] = {
        {true, Keys::S, 0},            // S alone: LeftControl is not held
        {false, Keys::S, 0},
        {true, Keys::LeftControl, 0},  // S is not held
        {true, Keys::S, 1},            // LeftControl held, S pressed: fires once
        {true, Keys::S, 1},            // S held already: no key down at all
        {true, Keys::D, 1},            // both still held, but D is no key of the combination
        {false, Keys::S, 1},
        {true, Keys::S, 2},            // its own key again while LeftControl is held
        {false, Keys::LeftControl, 2},
        {true, Keys::E, 2},
    };
    for (const auto& s : steps) {
        if (s.press) keyboard.KeyDown(s.key); else keyboard.KeyUp(s.key);
        EXPECT_EQ(save.count, s.fired) << static_cast<int>(s.key);
    }
}

TEST(Keyboard, CombinationsFireOnTheirOwnKeysOnly)
{
    Keyboard keyboard;
    Counter none, single, pair;
    // With no real key in it, this combination must stay silent, even in the last step, where None
    // itself is pressed as a key.
    keyboard.GetHotKeyCombination(Keys::None, Keys::None, Keys::None).listeners->AddNativeListener(none.Callback());
    keyboard.GetHotKeyCombination(Keys::A, Keys::None, Keys::None).listeners->AddNativeListener(single.Callback());
    keyboard.GetHotKeyCombination(Keys::A, Keys::S, Keys::None).listeners->AddNativeListener(pair.Callback());
    // Running totals again. A key down fires each combination that contains that key and whose
    // other keys are held, so one press can fire several, as A does when S is held.
    const struct {
        bool press;
        Keys key;
        int none, single, pair;
    } steps[] = {
        {true, Keys::A, 0, 1, 0},  // (A) fires; (A, S) waits for S
        {true, Keys::B, 0, 1, 0},  // B belongs to neither, though A is held
        {true, Keys::S, 0, 1, 1},  // the last key of (A, S)
        {true, Keys::D, 0, 1, 1},  // both held, D is not theirs
        {false, Keys::A, 0, 1, 1},
        {true, Keys::A, 0, 2, 2},  // A again with S held: both of A's combinations
        {true, Keys::None, 0, 2, 2},
    };
    for (const auto& s : steps) {
        if (s.press) keyboard.KeyDown(s.key); else keyboard.KeyUp(s.key);
        EXPECT_EQ(none.count, s.none) << static_cast<int>(s.key);
        EXPECT_EQ(single.count, s.single) << static_cast<int>(s.key);
        EXPECT_EQ(pair.count, s.pair) << static_cast<int>(s.key);
    }
}

TEST(Keyboard, HotKeysFireInCreationOrderAfterTheTrigger)
{
    Keyboard keyboard;
    std::string order;
    // Created in the order (B), (A), (A, B), with the trigger registered in between. The digits
    // show that the combinations keep this order, and the "t" that the trigger comes first
    // regardless of when it was added.
    keyboard.GetHotKeyCombination(Keys::B, Keys::None, Keys::None).listeners->AddNativeListener([&] { order += "1"; });
    keyboard.GetHotKeyCombination(Keys::A, Keys::None, Keys::None).listeners->AddNativeListener([&] { order += "2"; });
    keyboard.GetPressDownTrigger(Keys::B).listeners->AddNativeListener([&] { order += "t"; });
    keyboard.GetHotKeyCombination(Keys::A, Keys::B, Keys::None).listeners->AddNativeListener([&] { order += "3"; });
    keyboard.KeyDown(Keys::B);
    // The trigger first, then (B); (A) needs its own key, (A, B) needs A held.
    EXPECT_EQ(order, "t1");
    order.clear();
    keyboard.KeyDown(Keys::A);
    // B is still held, so pressing A completes both (A) and (A, B), in creation order. (B) stays
    // silent because B is not the key that went down.
    EXPECT_EQ(order, "23");
}

TEST(Keyboard, ListenersMayAddCombinationsAndClearEverythingWhileFiring)
{
    Keyboard keyboard;
    int added = 0, after = 0;
    keyboard.GetHotKeyCombination(Keys::A, Keys::None, Keys::None).listeners->AddNativeListener([&] {
        // Appending moves the list that the key down is walking.
        for (int i = 0; i < 20; ++i)
            keyboard.GetHotKeyCombination(static_cast<Keys>(100 + i), Keys::None, Keys::None)
                .listeners->AddNativeListener([&] { ++after; });
        ++added;
    });
    // One walk over the list has to survive 20 additions made by the listener it is calling, so
    // KeyDown must not hold a reference into the list across that call.
    keyboard.KeyDown(Keys::A);
    EXPECT_EQ(added, 1);
    // The original combination plus the 20 added ones.
    EXPECT_EQ(keyboard.GetHotKeyCombinations().Count(), 21);

    int clears = 0;
    // This listener clears the very set it is being called from, so that set has to stay alive
    // until the call returns.
    keyboard.GetPressDownTrigger(Keys::C).listeners->AddNativeListener([&] {
        ++clears;
        keyboard.ClearAllListeners();
    });
    keyboard.KeyDown(Keys::C);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(keyboard.GetHotKeyCombinations().Count(), 0);
    // C is still held after the clear. Only a KeyUp makes the next KeyDown a real one, and then
    // clears staying at 1 proves that the listener is gone.
    keyboard.KeyUp(Keys::C);
    keyboard.KeyDown(Keys::C);
    EXPECT_EQ(clears, 1);
}

TEST(Keyboard, HotKeyWithAKeyOutsideTheSetNeverFiresAndNeverThrows)
{
    Keyboard keyboard;
    Counter never;
    // Asking IsKeyPressed for 400 would throw, so the check of the other keys during A's KeyDown
    // has to treat such a key as not held.
    keyboard.GetHotKeyCombination(static_cast<Keys>(400), Keys::A, Keys::None).listeners->AddNativeListener(never.Callback());
    EXPECT_NO_THROW(keyboard.KeyDown(Keys::A));
    EXPECT_EQ(never.count, 0);
}

TEST(Keyboard, ClearingListenersKeepsThePressedSet)
{
    Keyboard keyboard;
    Counter down, text, combo;
    keyboard.GetPressDownTrigger(Keys::W).listeners->AddNativeListener(down.Callback());
    // W gets a trigger, a combination and, beside them, a text listener, so that the clear is
    // checked for each kind.
    keyboard.GetHotKeyCombination(Keys::W, Keys::None, Keys::None).listeners->AddNativeListener(combo.Callback());
    keyboard.GetTextListeners().Add([&](unsigned) { ++text.count; });
    keyboard.KeyDown(Keys::W);
    ASSERT_EQ(down.count, 1);
    const auto oldTrigger = keyboard.GetPressDownTrigger(Keys::W).listeners;

    keyboard.ClearAllListeners();
    EXPECT_TRUE(keyboard.IsKeyPressed(Keys::W));
    EXPECT_EQ(keyboard.GetHotKeyCombinations().Count(), 0);
    // A fresh, empty trigger replaces the old one.
    EXPECT_NE(keyboard.GetPressDownTrigger(Keys::W).listeners, oldTrigger);

    Counter again;
    keyboard.GetPressDownTrigger(Keys::W).listeners->AddNativeListener(again.Callback());
    keyboard.KeyDown(Keys::W);  // still held: nothing until its key up
    EXPECT_EQ(again.count, 0);
    keyboard.KeyUp(Keys::W);
    keyboard.KeyDown(Keys::W);
    EXPECT_EQ(again.count, 1);
    keyboard.TextInput('x');
    EXPECT_EQ(text.count, 0);
    // W went down once more after the clear, yet the old trigger listener and the old combination
    // keep the single firing from before it.
    EXPECT_EQ(down.count, 1);
    EXPECT_EQ(combo.count, 1);
}

TEST(Keyboard, TextAndEditingKeysTravelOnSeparateChannels)
{
    Keyboard keyboard;
    std::vector<unsigned> typed;
    std::vector<Keys> edits;
    keyboard.GetTextListeners().Add([&](unsigned c) { typed.push_back(c); });
    keyboard.GetEditingKeyListeners().Add([&](Keys k) { edits.push_back(k); });
    // 37 is the character '%' and also the value of Keys::Left; arriving as text it must land in
    // typed and not in edits. 0x1F600 does not fit in 16 bits, so characters have to pass whole,
    // not as halves.
    for (unsigned c : {0x61u, 37u, 39u, 8u, 0x4E2Du, 0x1F600u}) keyboard.TextInput(c);
    for (Keys k : {Keys::Left, Keys::Left, Keys::Down}) keyboard.EditingKey(k);
    EXPECT_EQ(typed, (std::vector<unsigned>{0x61u, 37u, 39u, 8u, 0x4E2Du, 0x1F600u}));
    // Left appears twice: unlike KeyDown, the editing channel passes on repeats, which a held
    // arrow key needs.
    EXPECT_EQ(edits, (std::vector<Keys>{Keys::Left, Keys::Left, Keys::Down}));
    // Text input does not touch the pressed set.
    EXPECT_FALSE(keyboard.IsKeyPressed(Keys::Left));
}

TEST(Keyboard, TextListenerRemovedDuringFiringIsNotCalledAgain)
{
    Keyboard keyboard;
    int calls = 0, laterAdded = 0;
    EntityID self;
    // The id exists only once Add has returned, so the listener captures self by reference and
    // reads it when it fires.
    self = keyboard.GetTextListeners().Add([&](unsigned) {
        ++calls;
        keyboard.GetTextListeners().Remove(self);
        // A listener added while the list is firing waits for the next round: laterAdded is 0
        // after 'a' and 1 after 'b'.
        keyboard.GetTextListeners().Add([&](unsigned) { ++laterAdded; });
    });
    keyboard.TextInput('a');
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(laterAdded, 0);
    keyboard.TextInput('b');
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(laterAdded, 1);
}

TEST(Keyboard, TriggerListenerRemovedByIdStopsFiring)
{
    Keyboard keyboard;
    Counter c;
    auto& trigger = keyboard.GetPressDownTrigger(Keys::Q);
    EXPECT_EQ(trigger.key, Keys::Q);
    const EntityID id = trigger.listeners->AddNativeListener(c.Callback());
    keyboard.KeyDown(Keys::Q);
    keyboard.KeyUp(Keys::Q);
    trigger.listeners->RemoveNativeListener(id);
    keyboard.KeyDown(Keys::Q);
    EXPECT_EQ(c.count, 1);
    // Removing a script listener that does not exist is harmless.
    trigger.RemoveScriptListener(EntityID(5, 9));
    // The combination is created by this very call, so its listener set is empty when the removal
    // reaches it.
    keyboard.GetHotKeyCombination(Keys::Q, Keys::None, Keys::None).RemoveScriptListener(EntityID(1, 0));
}

// Builds a callback that needs no Lua VM: the pointer is null, but the shared_ptr still counts
// owners and runs its deleter when the last one lets go, which raises releases by one. The int
// must outlive every copy.
std::shared_ptr<Kelvane::LuaCallback> Tracked(int& releases)
{
    return std::shared_ptr<Kelvane::LuaCallback>(nullptr, [&releases](Kelvane::LuaCallback*) { ++releases; });
}

TEST(Keyboard, ScriptListenersAreHeldUntilRemovedOrCleared)
{
    Keyboard keyboard;
    int text = 0, edit = 0, trigger = 0, combo = 0, removedText = 0, removedTrigger = 0;
    const EntityID textId = keyboard.AddScriptTextListener(Tracked(removedText));
    keyboard.AddScriptTextListener(Tracked(text));
    keyboard.AddScriptEditingKeyListener(Tracked(edit));
    auto& down = keyboard.GetPressDownTrigger(Keys::K);
    const EntityID triggerId = down.listeners->AddScriptListener(Tracked(removedTrigger));
    keyboard.GetPressUpTrigger(Keys::K).listeners->AddScriptListener(Tracked(trigger));
    keyboard.GetHotKeyCombination(Keys::K, Keys::None, Keys::None).listeners->AddScriptListener(Tracked(combo));

    keyboard.RemoveScriptTextListener(textId);
    down.RemoveScriptListener(triggerId);
    // Firing lets the lists release what was removed above. The callbacks still registered hold
    // null pointers, and firing has to get past them without harm.
    keyboard.TextInput('a');
    keyboard.KeyDown(Keys::K);
    EXPECT_EQ(removedText, 1);
    EXPECT_EQ(removedTrigger, 1);
    // Nothing that is still registered has been released, so the keyboard really owns its
    // callbacks.
    EXPECT_EQ(text + edit + trigger + combo, 0);

    keyboard.ClearAllListeners();
    // The clear alone releases the remaining callbacks; no further firing is needed.
    EXPECT_EQ(text, 1);
    EXPECT_EQ(edit, 1);
    EXPECT_EQ(trigger, 1);
    EXPECT_EQ(combo, 1);
}

} // namespace
