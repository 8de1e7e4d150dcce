// The game's controls driven by input snapshots made here, without a device: what they raise,
// how they move, and the frames they would draw.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/clientinputstate.h"
#include "gui/editbox.h"
#include "gui/guibase.h"
#include "gui/scrollbar.h"
#include "input/kvkeyboard.h"
#include "input/kvmouse.h"

namespace {

struct Event {
    int32_t code;
    int32_t controlId;
    bool operator==(const Event& o) const { return code == o.code && controlId == o.controlId; }
};

class ControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = GuiBase::Create(nullptr);
        form->AttachToManager(&context);
        form->x = 100;
        form->y = 50;
        form->width = 400;
        form->height = 300;
        form->onEvent = [this](int32_t code, int32_t id, Control*, int32_t) { events.push_back({code, id}); };
    }

    ClientInputState Press(int px, int py) const
    {
        ClientInputState in;
        in.pointerX = px;
        in.pointerY = py;
        in.pointerOverGui = true;
        in.leftDown = in.leftHeld = true;
        return in;
    }
    ClientInputState Release(int px, int py) const
    {
        ClientInputState in;
        in.pointerX = px;
        in.pointerY = py;
        in.pointerOverGui = true;
        in.leftUp = true;
        return in;
    }
    ClientInputState Hold(int px, int py) const
    {
        ClientInputState in;
        in.pointerX = px;
        in.pointerY = py;
        in.pointerOverGui = true;
        in.leftHeld = true;
        return in;
    }

    GuiContext context;
    std::shared_ptr<GuiBase> form;
    std::vector<Event> events;
};

TEST_F(ControlsTest, ClickButtonRaisesOnReleaseOverItself)
{
    Button* b = nullptr;
    ASSERT_TRUE(form->AddButton(7, 0, Kelvane::IString("Go"), 10, 20, 100, 40, &b));
    EXPECT_EQ(b->textScale, 0.5f);
    // Left and top edges belong to the button, right and bottom ones do not.
    EXPECT_TRUE(b->HitTest(110, 70));
    EXPECT_FALSE(b->HitTest(210, 70));
    EXPECT_FALSE(b->HitTest(110, 110));
    EXPECT_TRUE(b->HitTest(209, 109));

    EXPECT_FALSE(b->OnMouse(Press(300, 300)));
    EXPECT_FALSE(b->pressed);
    EXPECT_TRUE(b->OnMouse(Press(150, 80)));
    EXPECT_TRUE(b->pressed);
    EXPECT_EQ(form->focused, b);
    EXPECT_TRUE(b->OnMouse(Release(150, 80)));
    EXPECT_EQ(events, (std::vector<Event>{{1, 7}}));
    EXPECT_EQ(form->focused, nullptr);

    // Released elsewhere: the press ends, no event, still handled.
    events.clear();
    b->OnMouse(Press(150, 80));
    EXPECT_TRUE(b->OnMouse(Release(5, 5)));
    EXPECT_FALSE(b->pressed);
    EXPECT_TRUE(events.empty());

    // A press without the pointer over the GUI does nothing.
    ClientInputState outside = Press(150, 80);
    outside.pointerOverGui = false;
    EXPECT_FALSE(b->OnMouse(outside));
    b->SetEnabled(false);
    EXPECT_FALSE(b->OnMouse(Press(150, 80)));
}

TEST_F(ControlsTest, ButtonFramesOffsetsAndHighlight)
{
    Button* b = nullptr;
    form->AddButton(1, 0, Kelvane::IString(), 0, 0, 100, 40, &b);
    const struct {
        bool enabled, checked, pressed, hovered;
        int frame, offset;
    } cases[] = {
        {true, false, false, false, 0, 0}, {true, false, true, false, 0, 1},  {true, false, false, true, 0, -1},
        {true, false, true, true, 0, 1},   {false, false, true, true, 1, 0},  {false, true, false, false, 2, 0},
        {true, true, false, false, 2, 0},
    };
    for (const auto& c : cases) {
        b->enabled = c.enabled;
        b->checked = c.checked;
        b->pressed = c.pressed;
        b->hovered = c.hovered;
        EXPECT_EQ(b->Frame(), c.frame);
        EXPECT_EQ(b->Offset(), c.offset);
    }
    // The highlight steps 0.02 a frame toward 0.25 while hovered; a press jumps to it.
    b->enabled = true;
    b->checked = b->pressed = false;
    b->hovered = true;
    b->highlight = 0;
    b->Draw();
    EXPECT_FLOAT_EQ(b->highlight, 0.02f);
    for (int i = 0; i < 20; ++i) b->Draw();
    EXPECT_FLOAT_EQ(b->highlight, 0.25f);
    EXPECT_EQ(b->FaceColour(), 0xFFFFFFFFu);
    b->hovered = false;
    b->highlight = 0.1f;
    b->enabled = false;
    b->Draw();
    EXPECT_FLOAT_EQ(b->highlight, 0.1f); // a disabled button keeps its highlight
    b->enabled = true;
    b->highlight = 0;
    EXPECT_EQ(b->FaceColour(), 0xFFBFBFBFu);
}

TEST_F(ControlsTest, RadioSelectionClearsEveryRadioOfTheForm)
{
    Button *a = nullptr, *b = nullptr, *c = nullptr, *toggle = nullptr;
    form->AddRadioButton(1, 1, Kelvane::IString("a"), 0, 0, 50, 20, &a);
    form->AddRadioButton(2, 1, Kelvane::IString("b"), 0, 30, 50, 20, &b);
    form->AddRadioButton(3, 9, Kelvane::IString("c"), 0, 60, 50, 20, &c); // another group
    form->AddCheckBox(4, 0, 90, true, &toggle);
    EXPECT_EQ(events, (std::vector<Event>{{2, 4}})); // the check box's creation raises 2
    EXPECT_EQ(toggle->x, 0);
    EXPECT_EQ(toggle->width, 450);
    events.clear();

    a->SetRadioChecked(true, true);
    c->SetRadioChecked(true, true);
    EXPECT_EQ(events, (std::vector<Event>{{3, 1}, {3, 1}, {3, 3}}));
    EXPECT_FALSE(a->checked);
    EXPECT_TRUE(c->checked);
    events.clear();
    c->SetRadioChecked(true, true); // already checked: nothing
    EXPECT_TRUE(events.empty());

    // A toggle button flips on release over itself.
    toggle->OnMouse(Press(toggle->ScreenX() + 1, toggle->ScreenY() + 1));
    toggle->OnMouse(Release(toggle->ScreenX() + 1, toggle->ScreenY() + 1));
    EXPECT_FALSE(toggle->checked);
    EXPECT_EQ(events, (std::vector<Event>{{2, 4}}));
}

TEST_F(ControlsTest, ScrollBarPositionRuleAndThumb)
{
    ScrollBar* s = nullptr;
    ASSERT_TRUE(form->AddScrollBar(&s));
    EXPECT_EQ(s->controlId, 432);
    // Geometry from (190, 16), 32 x 480.
    EXPECT_EQ(s->upArrow.y1, 48);
    EXPECT_EQ(s->downArrow.y0, 464);
    EXPECT_EQ(s->track.y0, 48);
    EXPECT_EQ(s->track.y1, 464);

    s->SetRange(7);
    EXPECT_TRUE(s->thumbShown);
    s->SetPosition(10);
    EXPECT_EQ(s->position, 3);
    s->SetPosition(-4);
    EXPECT_EQ(s->position, 0);
    // thumb length max(8, 5 * 416 / 7) = 297; at position 3: 3 * 119 / 3 + 48.
    s->SetPosition(3);
    EXPECT_EQ(s->thumb.y1 - s->thumb.y0, 297);
    EXPECT_EQ(s->thumb.y0, 48 + 119);

    // A page at least as large as the range: no thumb, always the minimum, even after a track press.
    s->SetRange(5);
    EXPECT_FALSE(s->thumbShown);
    EXPECT_EQ(s->position, 0);
    events.clear();
    EXPECT_TRUE(s->OnMouse(Press(100 + 200, 50 + 200)));
    EXPECT_EQ(s->position, 0);
    EXPECT_TRUE(events.empty());

    // Empty and inverted ranges neither divide by zero nor show a thumb.
    for (const int max : {0, -3}) {
        s->pageSize = -1;
        s->SetRange(max);
        EXPECT_FALSE(s->thumbShown) << max;
        s->ScrollBy(1);
        EXPECT_EQ(s->position, 0) << max;
    }
}

TEST_F(ControlsTest, ScrollBarArrowRepeatsOnThe17thFrameThenEvery7th)
{
    ScrollBar* s = nullptr;
    form->AddScrollBar(&s);
    s->SetRange(100);
    const int ax = 100 + 200, ay = 50 + 20; // on the up arrow... use the down arrow
    const int dx = ax, dy = 50 + 470;
    EXPECT_TRUE(s->OnMouse(Press(dx, dy)));
    EXPECT_EQ(s->position, 1);
    std::vector<int> scrolledOn;
    for (int frame = 1; frame <= 40; ++frame) {
        const int before = s->position;
        s->Draw();
        if (s->position != before) scrolledOn.push_back(frame);
    }
    EXPECT_EQ(scrolledOn, (std::vector<int>{17, 24, 31, 38}));
    // Leaving the arrow stops the repeat; the release ends the state.
    s->OnMouse(Hold(ax, ay + 200));
    const int held = s->position;
    for (int i = 0; i < 20; ++i) s->Draw();
    EXPECT_EQ(s->position, held);
    s->OnMouse(Release(dx, dy));
    EXPECT_EQ(s->arrowState, ScrollBar::NONE);
}

TEST_F(ControlsTest, ScrollBarThumbDragMovesByWholeSteps)
{
    ScrollBar* s = nullptr;
    form->AddScrollBar(&s);
    s->SetRange(20);
    const int px = 100 + 200, top = 50 + s->thumb.y0;
    EXPECT_TRUE(s->OnMouse(Press(px, top + 2)));
    EXPECT_TRUE(s->dragging);
    events.clear();
    const int travel = (s->track.y1 - s->track.y0) - (s->thumb.y1 - s->thumb.y0);
    s->OnMouse(Hold(px, top + 2 + travel)); // to the bottom
    EXPECT_EQ(s->position, 16);             // 20 - 5 + 1
    s->OnMouse(Hold(px, top + 2 + travel + 500));
    EXPECT_EQ(s->position, 16);
    s->OnMouse(Hold(px, top - 300));
    EXPECT_EQ(s->position, 0);
    EXPECT_EQ(events.size(), 2u);
    s->OnMouse(Release(px, top));
    EXPECT_FALSE(s->dragging);
}

TEST_F(ControlsTest, SliderKnobDragAndZeroRange)
{
    Slider* s = nullptr;
    ASSERT_TRUE(form->AddSlider(9, 100, &s));
    // An 18-pixel knob centred on its value's point.
    EXPECT_EQ(s->knobOffset, 225);
    EXPECT_EQ(s->knob.x0, 225 - 9);
    EXPECT_EQ(s->knob.x1, 225 + 9);
    // A press right of the knob steps by one.
    EXPECT_TRUE(s->OnMouse(Press(100 + 400, 50 + 110)));
    EXPECT_EQ(s->value, 51);
    s->OnMouse(Release(100 + 400, 50 + 110));
    events.clear();
    // A drag on the knob: one event per change and one more on release.
    const int kx = 100 + s->knobOffset;
    s->OnMouse(Press(kx, 50 + 110));
    s->OnMouse(Hold(kx + 45, 50 + 110)); // 45 px = 10 values
    s->OnMouse(Hold(kx + 45, 50 + 110));
    EXPECT_EQ(s->value, 61);
    s->OnMouse(Hold(kx + 1000, 50 + 110));
    EXPECT_EQ(s->value, 100);
    s->OnMouse(Release(kx, 50 + 110));
    EXPECT_EQ(events, (std::vector<Event>{{1, 9}, {1, 9}, {1, 9}}));

    // A slider whose range is empty keeps its knob at the left and its value.
    s->minimum = s->maximum = 5;
    s->value = 5;
    s->UpdateKnob();
    EXPECT_EQ(s->knob.x0, 0);
    EXPECT_EQ(s->knob.x1, 18);
    s->OnMouse(Press(100 + 300, 50 + 110));
    s->OnMouse(Hold(100 + 350, 50 + 110));
    EXPECT_EQ(s->value, 5);
    s->SetValue(99, true);
    EXPECT_EQ(s->value, 5);
}

// The knob lies on its track at every value, its two ends included; grabbing it and letting go
// keeps the value, and a drag past either end reaches that end's value.
TEST_F(ControlsTest, SliderKnobStaysOnItsTrackAndADragReachesBothEnds)
{
    Slider* s = nullptr;
    ASSERT_TRUE(form->AddSlider(9, 100, &s));
    const int y = 50 + 100 + 24;
    for (int v = 0; v <= 100; ++v) {
        s->SetValue(v, false);
        ASSERT_EQ(s->value, v);
        EXPECT_GE(s->knob.x0, s->x) << "value " << v;
        EXPECT_LE(s->knob.x1, s->x + s->width) << "value " << v;
        EXPECT_GT(s->knob.x1 - s->knob.x0, 0) << "value " << v;
        // Grabbed on its centre and moved nowhere: the value stays.
        const int kx = 100 + s->x + s->knobOffset;
        EXPECT_TRUE(s->OnMouse(Press(kx + 1, y)));
        s->OnMouse(Hold(kx + 1, y));
        EXPECT_EQ(s->value, v) << "a knob grabbed at " << v;
        s->OnMouse(Release(kx + 1, y));
    }
    EXPECT_EQ(s->knob.x1, s->x + s->width) << "at 100 the knob ends where the track does";
    s->SetValue(0, false);
    EXPECT_EQ(s->knob.x0, s->x) << "at 0 it begins where the track does";

    // From the middle to the track's right end (not beyond) and back to its left end.
    s->SetValue(50, false);
    int kx = 100 + s->x + s->knobOffset;
    s->OnMouse(Press(kx, y));
    s->OnMouse(Hold(100 + s->x + s->width - 1, y));
    EXPECT_EQ(s->value, 100);
    s->OnMouse(Hold(100 + s->x, y));
    EXPECT_EQ(s->value, 0);
    s->OnMouse(Release(100 + s->x, y));
    // A press on the track's last pixel, then held there, ends at 100 too.
    s->OnMouse(Press(100 + s->x + s->width - 1, y));
    s->OnMouse(Hold(100 + s->x + s->width - 1, y));
    EXPECT_EQ(s->value, 100);
    s->OnMouse(Release(100 + s->x + s->width - 1, y));
}

class EditBoxTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        ASSERT_TRUE(form->AddEditBox(5, 0, Kelvane::IString("type here"), 0, 0, 216, 48, &box));
        form->SetFocus(box);
        events.clear();
    }
    void Type(const std::vector<uint16_t>& codes)
    {
        ClientInputState in;
        for (const uint16_t c : codes) in.typedChars[static_cast<size_t>(in.typedCount++)] = c;
        in.hasTypedText = true;
        box->OnKey(in);
    }
    void Key(int key, bool shift = false)
    {
        ClientInputState in;
        in.keyPressed = true;
        in.lastKey = key;
        if (shift) in.keys[16] = 1;
        box->OnKey(in);
    }
    EditBox* box = nullptr;
};

TEST_F(EditBoxTest, TypingWidthsAndScrolling)
{
    EXPECT_EQ(box->areaWidth, 200);
    Type({'a', 'b', 0x4E2D}); // a character above U+00FF enters whole
    EXPECT_EQ(box->text.Str(), std::string("ab\xE4\xB8\xAD"));
    EXPECT_EQ(events.size(), 3u);
    box->SetText(Kelvane::IString("\xE4\xB8\xAD" "abc"));
    EXPECT_EQ(box->TextWidth(3), 16); // a wide character: two cells of 16 units at scale 0.5
    EXPECT_EQ(box->TextWidth(4), 24);
    EXPECT_EQ(box->TextWidth(0, true), 16);
    EXPECT_EQ(box->TextWidth(3, true), 24);
    // A long text scrolls so the caret stays in the area.
    box->SetText(Kelvane::IString(std::string(40, 'x')));
    EXPECT_EQ(box->caret, 40);
    EXPECT_EQ(box->firstVisible, 15); // 25 bytes of 8 px fit in 200
    box->SetCaret(0);
    EXPECT_EQ(box->firstVisible, 0);
    EXPECT_EQ(box->lastVisible, 25);
    // Wide characters scroll by whole characters: 16 px each, twelve fit in 200 px.
    std::string wide;
    for (int i = 0; i < 20; ++i) wide += "\xE6\x88\x91"; // 我
    box->SetText(Kelvane::IString(wide));
    EXPECT_EQ(box->firstVisible, 24); // the last twelve characters show
    EXPECT_EQ(box->lastVisible, 60);
    box->SetCaret(0);
    EXPECT_EQ(box->firstVisible, 0);
    EXPECT_EQ(box->lastVisible, 36);
}

// What a player types enters as whole characters, whatever their UTF-8 length: 玩 and 界 are
// no longer cut to a byte ("?" and "L"); a character beyond U+FFFF comes as a surrogate pair,
// and a lone surrogate is no character.
TEST_F(EditBoxTest, TypedCharactersEnterWhole)
{
    const struct {
        std::vector<uint16_t> codes;
        std::string text;
        size_t events;
    } cases[] = {
        {{0x73A9}, "\xE7\x8E\xA9", 1},                                        // 玩
        {{0x754C}, "\xE7\x95\x8C", 1},                                        // 界
        {{0x6211, 0x7684, 0x4E16, 0x754C}, "\xE6\x88\x91\xE7\x9A\x84\xE4\xB8\x96\xE7\x95\x8C", 4}, // 我的世界
        {{0xE9}, "\xC3\xA9", 1},                                               // é
        {{'a', 0xD83D, 0xDE00, 'b'}, "a\xF0\x9F\x98\x80" "b", 3},                // 😀 between two letters
        {{0xD83D}, "", 0},                                                      // a pair cut short
        {{0xDE00, 'x'}, "x", 1},                                                // a low surrogate alone
        {{0xD83D, 'x'}, "x", 1},                                                // a high one before no low one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        box->Clear();
        events.clear();
        Type(c.codes);
        EXPECT_EQ(box->text.Str(), c.text);
        EXPECT_EQ(box->caret, box->Length());
        EXPECT_EQ(box->anchor, box->caret);
        EXPECT_EQ(events.size(), c.events);
    }
}

// The caret, Backspace, Delete, selections, overwriting and the mouse step over whole characters.
TEST_F(EditBoxTest, EditingStepsOverWholeCharacters)
{
    // a 我 b 的: characters start at bytes 0, 1, 4 and 5; the text ends at 8.
    box->SetText(Kelvane::IString("a\xE6\x88\x91" "b\xE7\x9A\x84"));
    std::vector<int32_t> carets;
    for (int i = 0; i < 5; ++i) {
        Key(37);
        carets.push_back(box->caret);
    }
    for (int i = 0; i < 5; ++i) {
        Key(39);
        carets.push_back(box->caret);
    }
    EXPECT_EQ(carets, (std::vector<int32_t>{5, 4, 1, 0, 0, 1, 4, 5, 8, 8}));
    // An index inside a character means its start.
    box->SetCaret(2);
    EXPECT_EQ(box->caret, 1);
    box->SetCaret(7);
    EXPECT_EQ(box->caret, 5);

    // Backspace from the end takes one character at a time.
    box->SetCaret(8);
    box->anchor = 8;
    std::vector<std::string> left;
    for (int i = 0; i < 4; ++i) {
        Type({8});
        left.push_back(box->text.Str());
    }
    EXPECT_EQ(left, (std::vector<std::string>{"a\xE6\x88\x91" "b", "a\xE6\x88\x91", "a", ""}));

    // Delete at the start, likewise.
    box->SetText(Kelvane::IString("\xE6\x88\x91\xE7\x9A\x84x"));
    Key(36);
    events.clear();
    Key(46);
    EXPECT_EQ(box->text.Str(), "\xE7\x9A\x84x");
    EXPECT_EQ(events, (std::vector<Event>{{2, 5}}));
    EXPECT_TRUE(box->DeleteAt(1)); // inside a character: the whole of it
    EXPECT_EQ(box->text.Str(), "x");

    // A selection made with Shift held covers whole characters and goes whole.
    box->SetText(Kelvane::IString("\xE6\x88\x91\xE7\x9A\x84\xE4\xB8\x96\xE7\x95\x8C")); // 我的世界
    Key(37, true);
    Key(37, true);
    EXPECT_EQ(box->anchor, 12);
    EXPECT_EQ(box->caret, 6);
    Type({8});
    EXPECT_EQ(box->text.Str(), "\xE6\x88\x91\xE7\x9A\x84");
    Type({0x754C}); // typing over a selection replaces it
    Key(37, true);
    Type({'z'});
    EXPECT_EQ(box->text.Str(), "\xE6\x88\x91\xE7\x9A\x84z");

    // Overwriting replaces a whole character with a whole character.
    box->insertMode = false;
    Key(36);
    Type({'x', 0x754C});
    EXPECT_EQ(box->text.Str(), "x\xE7\x95\x8Cz");
    EXPECT_EQ(box->caret, 4);
    box->insertMode = true;

    // The mouse: the right half of a wide character puts the caret after it.
    box->SetText(Kelvane::IString("\xE6\x88\x91" "a"));
    form->SetFocus(nullptr);
    EXPECT_TRUE(box->OnMouse(Press(100 + 8 + 12, 60))); // 我 spans 0..16 px
    EXPECT_EQ(box->caret, 3);
    EXPECT_TRUE(box->OnMouse(Release(0, 0)));
    EXPECT_TRUE(box->OnMouse(Press(100 + 8 + 5, 60)));
    EXPECT_EQ(box->caret, 0);
    EXPECT_TRUE(box->OnMouse(Release(0, 0)));
}

// The length limit counts each character as its code-page-936 width: one below 0x80, two above.
TEST_F(EditBoxTest, TheLengthLimitCountsCodePageWidths)
{
    const std::string wo = "\xE6\x88\x91"; // 我: three bytes, two wide
    std::string thousand;
    for (int i = 0; i < 1000; ++i) thousand += wo;
    const struct {
        std::string text;
        uint16_t typed;
        bool entered;
    } cases[] = {
        {std::string(2997, 'a'), 0x6211, true},   // 2997 + 2 < 3000
        {std::string(2998, 'a'), 0x6211, false},  // 2998 + 2 is not
        {std::string(2998, 'a'), 'b', true},
        {std::string(2999, 'a'), 'b', false},
        {std::string(2998, 'a'), 0xE9, false},    // é is two wide as well
        {thousand, 'b', true},                    // 3000 bytes, but 2000 wide
        {thousand + std::string(998, 'a'), 'b', true},
        {thousand + std::string(999, 'a'), 'b', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + " bytes, typed " + std::to_string(c.typed));
        box->SetText(Kelvane::IString(c.text));
        events.clear();
        Type({c.typed});
        EXPECT_EQ(box->Length() > static_cast<int32_t>(c.text.size()), c.entered);
        EXPECT_EQ(events, (std::vector<Event>{{2, 5}})); // raised either way
    }
    // Overwriting a narrow character with a wide one must fit as well; a same-width one always does.
    box->insertMode = false;
    box->SetText(Kelvane::IString(std::string(2999, 'a')));
    Key(36);
    Type({0x6211}); // 2999 - 1 + 2 is not below 3000
    EXPECT_TRUE(box->text.Str() == std::string(2999, 'a'));
    Type({'b'});
    EXPECT_TRUE(box->text.Str() == "b" + std::string(2998, 'a'));
    box->SetText(Kelvane::IString(std::string(2998, 'a')));
    Key(36);
    Type({0x6211});
    EXPECT_TRUE(box->text.Str() == "\xE6\x88\x91" + std::string(2997, 'a'));
}

TEST_F(EditBoxTest, KeysSelectionAndLimits)
{
    box->SetText(Kelvane::IString("hello"));
    Key(37, true);
    Key(37, true);
    EXPECT_EQ(box->caret, 3);
    EXPECT_EQ(box->anchor, 5);
    Type({8});
    EXPECT_EQ(box->text.Str(), "hel");
    Key(36);
    EXPECT_EQ(box->anchor, 0);
    Key(35);
    events.clear();
    Key(46); // Delete at the end changes nothing and raises nothing
    EXPECT_TRUE(events.empty());
    Type({1}); // Ctrl+A selects all
    EXPECT_EQ(box->anchor, 0);
    EXPECT_EQ(box->caret, 3);
    Key(39, true);
    Type({1}); // with a selection: nothing
    EXPECT_EQ(box->anchor, 0);
    Type({'Z'});
    EXPECT_EQ(box->text.Str(), "Z");
    Key(45); // overwrite mode
    Key(36);
    Type({'Q'});
    EXPECT_EQ(box->text.Str(), "Q");
    events.clear();
    Type({9, 13, 27, 5});
    EXPECT_EQ(events, (std::vector<Event>{{5, 5}, {3, 5}, {4, 5}}));

    // At the length limit a typed byte is refused, yet raises 2.
    box->insertMode = true;
    box->SetText(Kelvane::IString(std::string(2999, 'a')));
    events.clear();
    Type({'b'});
    EXPECT_EQ(box->Length(), 2999);
    EXPECT_EQ(events, (std::vector<Event>{{2, 5}}));

    // Holding Enter raises 3 on every pass.
    events.clear();
    ClientInputState enter;
    enter.keys[13] = 1;
    box->OnKey(enter);
    box->OnKey(enter);
    EXPECT_EQ(events.size(), 2u);
    // Enter going down in the pass that also types the line's last characters reports after them:
    // the form that sends the line on Enter sends it whole.
    box->SetText(Kelvane::IString(""));
    events.clear();
    enter.typedChars[0] = 'h';
    enter.typedChars[1] = 'i';
    enter.typedCount = 2;
    enter.hasTypedText = true;
    box->OnKey(enter);
    EXPECT_EQ(events, (std::vector<Event>{{2, 5}, {2, 5}, {3, 5}}));
    EXPECT_EQ(box->text.Str(), "hi");
    enter.hasTypedText = false;
    enter.typedCount = 0;

    // Without the focus the box takes no keys.
    form->SetFocus(nullptr);
    EXPECT_FALSE(box->OnKey(enter));
}

TEST_F(EditBoxTest, MouseSelectionAndBlink)
{
    box->SetText(Kelvane::IString("abcdef"));
    form->SetFocus(nullptr);
    // Press on the right half of 'b' (x 8..16 from the text area at 108).
    EXPECT_TRUE(box->OnMouse(Press(100 + 8 + 13, 60)));
    EXPECT_EQ(form->focused, box);
    EXPECT_EQ(box->caret, 2);
    EXPECT_EQ(box->anchor, 2);
    EXPECT_TRUE(box->OnMouse(Hold(100 + 8 + 40, 60)));
    EXPECT_EQ(box->caret, 5);
    EXPECT_EQ(box->anchor, 2);
    ClientInputState up = Release(0, 0);
    EXPECT_TRUE(box->OnMouse(up));
    EXPECT_FALSE(box->OnMouse(up));

    box->blinkCounter = 0;
    int shown = 0;
    for (int i = 0; i < 64; ++i) {
        box->Draw();
        if (box->blinkCounter % 64 < 32) ++shown;
    }
    EXPECT_EQ(shown, 32);
}

// The sampler hands typed characters on as 16-bit codes: one beyond U+FFFF as a surrogate pair,
// whole in one frame or not at all; what is no character is dropped.
TEST(InputSamplerTest, TypedCharactersBeyondSixteenBitsComeAsWholePairs)
{
    Kelvane::Keyboard keyboard;
    Kelvane::Mouse mouse;
    InputSampler sampler;
    ClientInputState state;
    const auto sample = [&] {
        sampler.Sample(state, keyboard, mouse, 100, 100);
        return std::vector<uint16_t>(state.typedChars.begin(), state.typedChars.begin() + state.typedCount);
    };
    for (unsigned int code : {0x6211u, 0xE9u, 0x1F600u, 0xD800u, 0x110000u, 0x61u}) sampler.OnText(code);
    EXPECT_EQ(sample(), (std::vector<uint16_t>{0x6211, 0xE9, 0xD83D, 0xDE00, 'a'}));
    EXPECT_TRUE(state.hasTypedText);
    EXPECT_TRUE(sample().empty());
    // A frame with one place left keeps the pair out; a single code still fits.
    for (int i = 0; i < ClientInputState::MAX_TYPED - 1; ++i) sampler.OnText('x');
    sampler.OnText(0x1F600);
    sampler.OnText('y');
    const std::vector<uint16_t> codes = sample();
    ASSERT_EQ(codes.size(), static_cast<size_t>(ClientInputState::MAX_TYPED));
    EXPECT_EQ(codes.back(), 'y');
}

} // namespace
