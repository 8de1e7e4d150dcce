// The input field without drawing: typing from the keyboard's two channels, the editing state,
// Enter by line type, listeners, scrolling the text to the caret, the selection stepping while a
// drag is outside, the caret's blinking and copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/kvinput.h"
#include "utils/kvclipboard.h"
#include "utils/kvjson.h"
#include "uitestsupport.h"

using namespace Kelvane;
using namespace Kelvane::UI;

namespace {

// Every touch call in these tests passes this same touch, so they all count as one finger. The
// point that matters is the separate second argument, which each call sets for itself.
const TouchLocation kFieldTouch(1, TouchState::Down, Vector2T<float>(0, 0));

// The field is 100 by 20 pixels and the test font is 10 wide per character at size 10, so the
// tests can work out caret positions by hand: character n starts at x = 10 * n.
class UIInputField : public ::testing::Test {
protected:
    void SetUp() override
    {
        UITest::ClientThread();
        UITest::LoadTestFont();
        field = std::make_shared<InputField>();
        field->SetSize(100, 20);
        field->SetFontName("squares");
        field->SetFontSize(10);
        field->SetText("");
        // Added after the first SetText, and it stores the whole text after a change, not the
        // piece that was typed.
        field->GetTextChangedListeners().Add([this](Node*, const IString& text) { changes.push_back(text.Str()); });
        // Typing goes through the global keyboard, so without this link no later check would mean
        // anything.
        ASSERT_TRUE(field->IsListening());
    }
    void TearDown() override { Node::ClearPendingEvents(); }
    void Type(const std::string& text)
    {
        // One TextInput per character gives one change per character. The cast keeps bytes above
        // 127 from turning negative where char is signed.
        for (char c : text) g_input.GetKeyboard().TextInput(static_cast<unsigned char>(c));
    }

    std::shared_ptr<InputField> field;
    std::vector<std::string> changes;
};

} // namespace

TEST_F(UIInputField, TypingReachesOnlyAnEditingField)
{
    Type("ab");
    EXPECT_EQ(field->GetText(), IString(""));
    field->TouchDown(kFieldTouch, Vector2T<float>(0, 0));
    EXPECT_TRUE(field->IsEditing());
    Type("ab");
    // Code 8 is backspace and takes "ab" to "a". Left then puts the caret before the "a" without
    // adding an entry to the changes.
    g_input.GetKeyboard().TextInput(8);
    g_input.GetKeyboard().EditingKey(Keys::Left);
    // These characters have the codes 37 to 40, which Windows also uses for its arrow keys. On the
    // text channel they must be inserted as text; only EditingKey moves the caret.
    Type("%&'(");
    EXPECT_EQ(field->GetText(), IString("%&'(a"));
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "a", "%a", "%&a", "%&'a", "%&'(a"}));
    field->CancelEditing();
    Type("z");
    EXPECT_EQ(field->GetText(), IString("%&'(a"));

    // Backspace in an empty field tells nothing.
    auto empty = std::make_shared<InputField>();
    empty->SetSize(50, 20);
    int heard = 0;
    empty->GetTextChangedListeners().Add([&](Node*, const IString&) { ++heard; });
    // The field has to be editing here, or the backspace would be ignored for that reason and the
    // count of 0 would prove nothing.
    empty->TouchDown(kFieldTouch, Vector2T<float>(0, 0));
    g_input.GetKeyboard().TextInput(8);
    EXPECT_EQ(heard, 0);
}

// A field's character limit (as its JSON gives it) holds typing and Left Control + V alike; a
// paste that adds nothing tells no listener.
TEST_F(UIInputField, TheCharacterLimitHoldsTypingAndPasting)
{
    Json json = field->ToJson();
    // Only this one member of the field's own JSON is changed, so loading it back leaves the other
    // settings as SetUp made them.
    json["inputField"]["textEdit"]["characterLimit"] = Json(4);
    field->FromJson(json);
    ASSERT_EQ(field->GetTextEdit().GetCharacterLimit(), 4u);
    field->TouchDown(kFieldTouch, Vector2T<float>(0, 0));
    Type("abc");
    Clipboard::CopyTextTo(IString("xyz"));
    // Three of four places are taken, so the paste is cut to what fits: "abc" plus "x", with "yz"
    // dropped.
    field->Paste();
    EXPECT_EQ(field->GetText(), IString("abcx"));
    // The field is full now, so neither this key nor the next paste may change the text or add a
    // fifth entry to the changes.
    Type("q");
    field->Paste();
    EXPECT_EQ(field->GetText(), IString("abcx"));
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "abc", "abcx"}));
}

TEST_F(UIInputField, EnterEndsTheEditOrBreaksTheLineByLineType)
{
    int ends = 0;
    field->GetTextEdit().GetOnEndEditListeners().Add([&](const IString&) { ++ends; });
    field->TouchDown(kFieldTouch, Vector2T<float>(0, 0));
    Type("x");
    // Code 13 is Enter. With the line type the field starts with, it ends the edit and puts no
    // line break into the text.
    g_input.GetKeyboard().TextInput(13);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(field->GetText(), IString("x"));
    field->SetLineType(TextEdit::MultiLineSubmit);
    // No touch comes between the two Enters, so the field must still take keys after an edit was
    // ended this way.
    g_input.GetKeyboard().TextInput(13);
    EXPECT_EQ(ends, 2);
    field->SetLineType(TextEdit::MultiLineNextLine);
    // The "x" typed earlier is already recorded; clearing leaves just the line break to compare.
    changes.clear();
    g_input.GetKeyboard().TextInput(13);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(field->GetText(), IString("x\n"));
    EXPECT_EQ(changes, (std::vector<std::string>{"x\n"}));
}

TEST_F(UIInputField, SetTextAndStyleTellNoListener)
{
    field->SetText("quiet");
    EXPECT_TRUE(changes.empty());
    // Five characters of 10 pixels each.
    EXPECT_EQ(field->GetTextEdit().GetBuffer().GetBounds().width, 50);
    // A size of 0 is raised to 1. The stored size changes at once, but the measured bounds stay
    // those of the last layout.
    field->SetFontSize(0);
    EXPECT_EQ(field->GetFontSize(), 1u);
    EXPECT_EQ(field->GetTextEdit().GetBuffer().GetBounds().width, 50) << "shows at the next content update";
    // Setting the same text again is enough to lay it out anew with the smaller size.
    field->SetText("quiet");
    EXPECT_LT(field->GetTextEdit().GetBuffer().GetBounds().width, 50);
}

TEST_F(UIInputField, TheTextScrollsToKeepTheCaretInView)
{
    field->TouchDown(kFieldTouch, Vector2T<float>(0, 0));
    Type("0123456789abcde"); // 150 pixels wide: the caret's bound at x 149, 2 wide
    const Rect<float, unsigned int> caret = field->GetTextEdit().GetCaretBound();
    EXPECT_EQ(caret.x, 149.0f);
    // The middle of the caret, 149 + 1 = 150, is brought to the field's right edge at 100, so the
    // text shifts by -50.
    EXPECT_EQ(field->GetTextOffset().x, 100.0f - (149.0f + 1.0f));
    EXPECT_EQ(field->GetTextOffset().y, 0.0f);
    // One step for each of the 15 characters brings the caret to index 0, where no shift is left.
    for (int i = 0; i < 15; ++i) g_input.GetKeyboard().EditingKey(Keys::Left);
    EXPECT_EQ(field->GetTextOffset().x, 0.0f) << "back at the start";
    field->SetLineType(TextEdit::MultiLineNextLine);
    field->SetSize(100, 25);
    // The caret is at the start of the text, so four breaks push the whole text down to the fifth
    // line. That line's top is at 40 and its height is 10, so a field 25 high needs a shift of 25
    // - 50 = -25.
    for (int i = 0; i < 4; ++i) g_input.GetKeyboard().TextInput(13);
    EXPECT_EQ(field->GetTextOffset().x, 0.0f);
    EXPECT_EQ(field->GetTextOffset().y, 25.0f - (40.0f + 10.0f)) << "the fifth line's caret in view";
}

TEST_F(UIInputField, ADragLeftOfTheFieldStepsTheSelectionEveryThirdUpdate)
{
    field->TouchDown(kFieldTouch, Vector2T<float>(0, 0));
    Type("abcdef");
    // The 'e' covers x 40 to 50. A touch left of its middle at 45 puts the caret before it, at
    // index 4, which also becomes the fixed end of the selection.
    field->TouchDown(kFieldTouch, Vector2T<float>(42, 5)); // in the left half of 'e'
    EXPECT_EQ(field->GetTextEdit().GetCaretIndex(), 4u);
    field->TouchMove(kFieldTouch, Vector2T<float>(-20, 5));
    EXPECT_TRUE(field->IsAutoMoving());
    std::vector<unsigned> carets;
    for (int i = 0; i < 9; ++i) {
        // The first step waits for the third update, then one follows every three: 4 to 3, 3 to 2,
        // 2 to 1.
        field->Update(Vector2T<float>(0, 0));
        carets.push_back(field->GetTextEdit().GetCaretIndex());
    }
    EXPECT_EQ(carets, (std::vector<unsigned>{4, 4, 3, 3, 3, 2, 2, 2, 1}));
    unsigned start = 0, length = 0;
    // The fixed end stayed at 4 while the caret went to 1, which gives start 1 and length 3.
    field->GetTextEdit().GetSelectionArea(start, length);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(length, 3u) << "the selection grew with the caret";
    // Inside the field the caret follows the touch directly again: x 22 is in the left half of the
    // character from 20 to 30, so index 2.
    field->TouchMove(kFieldTouch, Vector2T<float>(22, 5)); // back inside: the stepping stops
    EXPECT_FALSE(field->IsAutoMoving());
    EXPECT_EQ(field->GetTextEdit().GetCaretIndex(), 2u);
    field->TouchMove(kFieldTouch, Vector2T<float>(150, 5));
    EXPECT_TRUE(field->IsAutoMoving());
    // The release happens outside the field, and it must end the stepping without a move back
    // inside.
    field->TouchUp(kFieldTouch, Vector2T<float>(150, 5), false);
    EXPECT_FALSE(field->IsAutoMoving());
}

TEST_F(UIInputField, TheCaretBlinksWithItsRateAndCopiesKeepWhatTheJsonKeeps)
{
    field->SetCaretBlinkRate(1.0f);
    field->TouchDown(kFieldTouch, Vector2T<float>(0, 0));
    EXPECT_EQ(field->GetBlinkTimer(), 0.0f);
    // Each update adds a sixtieth of a second, so 59 of them stay just short of the one-second
    // period.
    for (int i = 0; i < 59; ++i) field->Update(Vector2T<float>(0, 0));
    EXPECT_NEAR(field->GetBlinkTimer(), 59.0f / 60.0f, 1e-4);
    // Two updates, because sixty rounded float steps may add up to slightly less than 1. Even if
    // the first one wraps the timer, it stays below 0.05.
    field->Update(Vector2T<float>(0, 0));
    field->Update(Vector2T<float>(0, 0));
    EXPECT_LT(field->GetBlinkTimer(), 0.05f) << "a new period";

    field->SetCaretBlinkRate(0.25f);
    // The copy is taken while the field is editing and has a listener, so the checks below show
    // that neither is carried over, while the blink rate is.
    const auto copy = std::static_pointer_cast<InputField>(field->Clone());
    EXPECT_EQ(copy->GetCaretBlinkRate(), 0.25f);
    EXPECT_FALSE(copy->IsEditing());
    EXPECT_EQ(copy->GetTextChangedListeners().Count(), 0u);
    EXPECT_TRUE(copy->IsListening()) << "a copy listens to the keyboard for itself";
    EXPECT_EQ(copy->ToJson(), field->ToJson());
}
