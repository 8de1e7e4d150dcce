// Text editing over the test font (every glyph advances 10 at size 10): typing on the character
// channel and moving on the editing-key channel, selection, paste (bad UTF-8 cleaned), line types,
// pointer placement, vertical moves, notifications and the JSON form.
#include <gtest/gtest.h>


#include "graphics/fontmanager.h"
#include "graphics/textedit.h"
#include "input/kvkeyboard.h"
#include "support/kvtestfont.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

class TextEditTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KvTest::LoadTestFont(); }
    static void TearDownTestSuite() { KvTest::UnloadTestFont(); }

    void SetUp() override
    {
        edit.GetFeature().fontName = KvTest::kTestFontName;
        edit.GetFeature().fontSize = 10;
        edit.GetFeature().displayFontSize = 10;
        edit.SetWidth(200);
        edit.SetHeight(100);
        edit.GetOnValueChangedListeners().Add([this](const IString& v) { changes.push_back(v.Str()); });
        edit.GetOnEndEditListeners().Add([this](const IString& v) { ends.push_back(v.Str()); });
    }

    void Type(const std::u32string& text)
    {
        for (char32_t c : text) edit.InputUnicodeChar(c);
    }
    void CaretTo(unsigned int index)
    {
        while (edit.GetCaretIndex() > index) edit.MoveLeftCaret();
        while (edit.GetCaretIndex() < index) edit.MoveRightCaret();
    }

    TextEdit edit;
    std::vector<std::string> changes;
    std::vector<std::string> ends;
};

TEST_F(TextEditTest, TypingBackspaceAndArrows)
{
    Type(U"abc");
    EXPECT_EQ(edit.GetContent(), "abc");
    EXPECT_EQ(edit.GetCaretIndex(), 3u);
    edit.InputUnicodeChar(8);
    EXPECT_EQ(edit.GetContent(), "ab");
    EXPECT_EQ(edit.GetCaretIndex(), 2u);
    // The characters whose codes equal the arrows' key values type as themselves.
    Type(U"%&'(");
    EXPECT_EQ(edit.GetContent(), "ab%&'(");
    edit.InputEditingKey(Keys::Left);
    edit.InputEditingKey(Keys::Left);
    EXPECT_EQ(edit.GetCaretIndex(), 4u);
    for (int i = 0; i < 9; ++i) edit.InputEditingKey(Keys::Left);
    EXPECT_EQ(edit.GetCaretIndex(), 0u);
    for (int i = 0; i < 9; ++i) edit.InputEditingKey(Keys::Right);
    EXPECT_EQ(edit.GetCaretIndex(), 6u);
    // Escape and Ctrl+letters edit nothing; keys that are not arrows do nothing on their channel.
    edit.InputUnicodeChar(27);
    edit.InputUnicodeChar(1);
    edit.InputEditingKey(Keys::Back);
    EXPECT_EQ(edit.GetContent(), "ab%&'(");
    // The caret's rectangle: 2 wide, centred on the pen after the sixth glyph.
    EXPECT_EQ(edit.GetCaretBound(), (Rect<float, unsigned>(59, 0, 2, 10)));
}

TEST_F(TextEditTest, SelectionPasteAndNotifications)
{
    edit.SetContent("abcd");
    changes.clear();
    edit.MoveRightCaret();
    edit.StartSelection();
    edit.MoveRightCaret();
    edit.MoveRightCaret();
    edit.SetKeepSelection();
    unsigned start = 0, length = 0;
    edit.GetSelectionArea(start, length);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(length, 2u);
    edit.InputUnicodeChar('x');
    EXPECT_EQ(edit.GetContent(), "axd");
    EXPECT_EQ(edit.GetCaretIndex(), 2u);
    EXPECT_EQ(changes.back(), "axd");

    // Typing with no selection notifies once.
    changes.clear();
    edit.InputUnicodeChar('y');
    EXPECT_EQ(changes, std::vector<std::string>{"axyd"});

    edit.SetContent("ab");
    edit.SetCaretAtCursorPosition(Vector2T<float>(1, 1));
    ASSERT_EQ(edit.GetCaretIndex(), 0u);
    edit.PasteText(IString("h\xC3\xA9llo"));
    EXPECT_EQ(edit.GetContent(), "h\xC3\xA9lloab");
    EXPECT_EQ(edit.GetCaretIndex(), 5u);
    // Bad UTF-8 and zero bytes are cleaned, not thrown.
    edit.SetContent("");
    edit.PasteText(IString(std::string("a\xFF" "b\0c\xE4", 6)));
    EXPECT_EQ(edit.GetContent(), "a\xEF\xBF\xBD" "bc\xEF\xBF\xBD");
    EXPECT_EQ(edit.GetCaretIndex(), 5u);

    // Insertions beyond the content are refused.
    EXPECT_FALSE(edit.InsertCharByUnicode(99, 'z'));
    EXPECT_FALSE(edit.RemoveChar(5));
    EXPECT_FALSE(edit.InsertCharByUnicode(0, 0xD800));
}

// Typing and pasting keep the text within its character limit, counted in characters: what does
// not fit is dropped, a paste is cut between characters; a selection typed or pasted over goes
// first, so it makes room. Content set from code is not cut.
TEST_F(TextEditTest, TheCharacterLimitHoldsTypingAndPasting)
{
    struct Case {
        const char* what;
        unsigned int limit;
        const char* content;
        unsigned int selectFrom, selectTo; // equal: the caret at the end, no selection
        std::u32string typed;
        const char* pasted;
        const char* expected;
        unsigned int caret;
    };
    const Case cases[] = {
        {"no limit", 0, "ab", 2, 2, U"cd", "ef", "abcdef", 6},
        {"typing stops at the limit", 3, "ab", 2, 2, U"cd\t", "", "abc", 3},
        {"a paste is cut to what fits", 4, "a", 1, 1, U"", "h\xC3\xA9llo", "ah\xC3\xA9l", 4},
        {"at the limit nothing pastes", 2, "ab", 2, 2, U"", "xy", "ab", 2},
        {"typing over a selection replaces it", 3, "abc", 1, 2, U"z", "", "azc", 2},
        {"pasting over a selection fills its room", 3, "abc", 1, 2, U"", "XY", "aXc", 2},
        {"content set longer stays, but takes nothing", 2, "abcd", 4, 4, U"e", "f", "abcd", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edit.SetCharacterLimit(c.limit);
        edit.SetContent(c.content);
        CaretTo(c.selectFrom);
        edit.StartSelection();
        CaretTo(c.selectTo);
        edit.SetKeepSelection();
        Type(c.typed);
        if (*c.pasted) edit.PasteText(IString(c.pasted));
        EXPECT_EQ(edit.GetContent(), c.expected);
        EXPECT_EQ(edit.GetCaretIndex(), c.caret);
    }
    // Backspace still works on a text over its limit.
    edit.InputUnicodeChar(8);
    EXPECT_EQ(edit.GetContent(), "abc");
}

TEST_F(TextEditTest, EnterByLineType)
{
    edit.SetContent("ab");
    edit.InputUnicodeChar(13);
    EXPECT_EQ(ends, std::vector<std::string>{"ab"});
    EXPECT_EQ(edit.GetContent(), "ab");
    edit.SetLineType(TextEdit::MultiLineSubmit);
    edit.InputUnicodeChar(13);
    EXPECT_EQ(ends.size(), 2u);
    edit.SetLineType(TextEdit::MultiLineNextLine);
    edit.MoveRightCaret();
    edit.MoveRightCaret();
    edit.InputUnicodeChar(13);
    EXPECT_EQ(edit.GetContent(), "ab\n");
    EXPECT_EQ(edit.GetCaretLineIndex(), 1u);
    EXPECT_EQ(edit.GetCaretBound(), (Rect<float, unsigned>(-1, 10, 2, 10)));
    EXPECT_EQ(ends.size(), 2u);
}

TEST_F(TextEditTest, PointerPlacementAndVerticalMoves)
{
    edit.SetLineType(TextEdit::MultiLineNextLine);
    edit.SetContent("abcdef\nab\nabcd");
    struct Case {
        float x, y;
        unsigned caret;
    } cases[] = {
        {12, 5, 1},   // left half of 'b'
        {17, 5, 2},   // right half of 'b'
        {40, 15, 9},  // right of the end of a line ending in a newline: before the newline
        {55, 25, 14}, // right of the last line's end: the end
        {2, 99, 10},  // below the text: the last line
    };
    for (const Case& c : cases) {
        edit.SetCaretAtCursorPosition(Vector2T<float>(c.x, c.y));
        EXPECT_EQ(edit.GetCaretIndex(), c.caret) << c.x << "," << c.y;
    }
    // Outside the laid-out width nothing moves.
    edit.SetCaretAtCursorPosition(Vector2T<float>(500, 5));
    EXPECT_EQ(edit.GetCaretIndex(), 10u);

    // From after 'e' on line 0 down: the short line's end, then the column again on line 2.
    edit.SetCaretAtCursorPositionByTouch(Vector2T<float>(49, 5));
    ASSERT_EQ(edit.GetCaretIndex(), 5u);
    edit.InputEditingKey(Keys::Down);
    EXPECT_EQ(edit.GetCaretIndex(), 9u);
    edit.MoveVerticalCaret(false);
    EXPECT_EQ(edit.GetCaretIndex(), 14u);
    edit.MoveVerticalCaret(false);
    EXPECT_EQ(edit.GetCaretIndex(), 14u);
    edit.InputEditingKey(Keys::Up);
    edit.InputEditingKey(Keys::Up);
    EXPECT_EQ(edit.GetCaretLineIndex(), 0u);
    edit.MoveVerticalCaret(true);
    EXPECT_EQ(edit.GetCaretLineIndex(), 0u);

    // A single-line edit reads the pointer on its one line, whatever the height.
    edit.SetLineType(TextEdit::SingleLine);
    edit.SetContent("abc");
    edit.SetCaretAtCursorPosition(Vector2T<float>(21, 300));
    EXPECT_EQ(edit.GetCaretIndex(), 2u);
}

TEST_F(TextEditTest, DisplaySizeZeroAndKeyboardChannels)
{
    edit.GetFeature().displayFontSize = 0;
    edit.SetLineType(TextEdit::MultiLineNextLine);
    edit.SetContent("a\nb");
    edit.SetCaretAtCursorPosition(Vector2T<float>(0.2f, 0.5f));
    EXPECT_LE(edit.GetCaretIndex(), 3u);

    Keyboard keyboard;
    edit.SetContent("");
    edit.Attach(keyboard);
    keyboard.TextInput('%');
    keyboard.TextInput('q');
    keyboard.EditingKey(Keys::Left);
    keyboard.TextInput('(');
    EXPECT_EQ(edit.GetContent(), "%(q");
    edit.Detach();
    keyboard.TextInput('z');
    EXPECT_EQ(edit.GetContent(), "%(q");
}

TEST_F(TextEditTest, JsonForm)
{
    edit.SetLineType(TextEdit::MultiLineSubmit);
    edit.SetCharacterLimit(40);
    edit.SetContent("hello");
    TextEdit copy;
    copy.FromJson(edit.ToJson());
    EXPECT_EQ(copy.GetContent(), "hello");
    EXPECT_EQ(copy.GetLineType(), TextEdit::MultiLineSubmit);
    EXPECT_EQ(copy.GetCharacterLimit(), 40u);
    EXPECT_EQ(copy.GetWidth(), 200u);
    EXPECT_EQ(copy.GetFeature().fontSize, 10u);
    // Reading does not lay out.
    EXPECT_EQ(copy.GetBuffer().GetElements().Count(), 0);
    EXPECT_EQ(edit.ToJson().Get("lineType").ToString(), "MultiLineSubmit");
}

} // namespace
