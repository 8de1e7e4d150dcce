/*
 * Checks the input Event, which holds a separate element for each kind of input beside its type,
 * and the TouchEventElement inside it. For events, the idea is that a factory fills the element
 * belonging to its type and leaves the others zero, which is shown by blanking that one element
 * and comparing the rest with zero. For the touch element, values go out and back through the byte
 * stream and through JSON, with extreme indexes and floats. Short and malformed inputs then fix
 * what an element holds after a read that fails or finds only some of its fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input/kvevent.h"

using namespace Kelvane;

namespace {

// Looks at the elements but not at the type, so a caller can reset the one element it expected to
// be filled and pass the rest through here. An element added to Event needs its line here too, or
// stray values in it go unnoticed.
void ExpectAllElementsZero(const Event& e)
{
    EXPECT_EQ(e.touch.touchIndex, 0u);
    EXPECT_EQ(e.touch.positionInRate, Vector2T<float>());
    EXPECT_EQ(e.touch.deltaInRate, Vector2T<float>());
    EXPECT_EQ(e.key.key, Keys::None);
    EXPECT_FALSE(e.key.down);
    EXPECT_EQ(e.textInput.code, 0u);
    EXPECT_EQ(e.textInput.modifiers, 0);
    EXPECT_FALSE(e.textInput.editingKey);
    EXPECT_EQ(e.mousePosition, Vector2T<float>());
    EXPECT_EQ(e.scroll.x, 0.0);
    EXPECT_EQ(e.scroll.y, 0.0);
    EXPECT_EQ(e.screenRect, (Rect<int, unsigned int>()));
}

TEST(Event, EveryTypeStartsWithEveryElementZero)
{
    // The ids are cast from plain numbers, so the loop does not follow the enum: an id above 10 is
    // tested only once this bound is raised.
    for (int t = 0; t <= 10; ++t) {
        const Event e{EventIDType(static_cast<EventID>(t))};
        EXPECT_EQ(static_cast<int>(static_cast<EventID>(e.type)), t);
        ExpectAllElementsZero(e);
    }
    ExpectAllElementsZero(Event());
    // A default event cannot be told from a quit event by its type, so code that makes one to fill
    // in later has to set the type as well.
    EXPECT_EQ(static_cast<EventID>(Event().type), EventID::Quit);
}

TEST(Event, FactoriesSetTheTypeAndTheirElementOnly)
{
    // All four numbers differ, so a factory that swapped position with delta, or x with y, would
    // fail.
    const Vector2T<float> p(0.25f, 0.75f), d(0.5f, -0.5f);
    const struct {
        Event event;
        EventID type;
    } cases[] = {
        {Event::QuitEvent(), EventID::Quit},
        {Event::TouchDownEvent(TouchEventElement(4, p, d)), EventID::TouchDown},
        {Event::TouchMoveEvent(TouchEventElement(4, p, d)), EventID::TouchMove},
        {Event::TouchUpEvent(TouchEventElement(4, p, d)), EventID::TouchUp},
        {Event::MousePositionChangeEvent(p), EventID::MousePositionChange},
        {Event::ResizeScreenEvent(Rect<int, unsigned int>(0, 0, 800, 600)), EventID::ResizeScreen},
        {Event::KeyEvent(Keys::A, true), EventID::KeyDown},
        {Event::KeyEvent(Keys::A, false), EventID::KeyUp},
        {Event::TextInputEvent(0x4E2D, 3), EventID::TextInput},
        {Event::EditingKeyEvent(Keys::Left, 1), EventID::TextInput},
        {Event::ScrollChangedEvent(1.5, -2.0), EventID::ScrollChanged},
        {Event::KeyboardHideEvent(), EventID::KeyboardHide},
    };
    for (const auto& c : cases) {
        const Event& e = c.event;
        EXPECT_EQ(static_cast<EventID>(e.type), c.type);
        // A copy whose expected element is reset below. For a touch event, rest.touch goes back to
        // its default, and a factory that had also set mousePosition would then fail the zero
        // check.
        Event rest = e;
        switch (c.type) {
        case EventID::TouchDown:
        case EventID::TouchMove:
        case EventID::TouchUp:
            EXPECT_EQ(e.touch.touchIndex, 4u);
            EXPECT_EQ(e.touch.positionInRate, p);
            EXPECT_EQ(e.touch.deltaInRate, d);
            rest.touch = TouchEventElement();
            break;
        case EventID::MousePositionChange:
            EXPECT_EQ(e.mousePosition, p);
            rest.mousePosition = Vector2T<float>();
            break;
        case EventID::ResizeScreen:
            EXPECT_EQ(e.screenRect, (Rect<int, unsigned int>(0, 0, 800, 600)));
            rest.screenRect = Rect<int, unsigned int>();
            break;
        case EventID::KeyDown:
        case EventID::KeyUp:
            EXPECT_EQ(e.key.key, Keys::A);
            EXPECT_EQ(e.key.down, c.type == EventID::KeyDown);
            rest.key = KeyEventElement();
            break;
        // Two rows share this type with different contents, so the element is only blanked here
        // and its values are checked after the loop.
        case EventID::TextInput:
            rest.textInput = TextInputElement();
            break;
        case EventID::ScrollChanged:
            EXPECT_EQ(e.scroll.x, 1.5);
            EXPECT_EQ(e.scroll.y, -2.0);
            rest.scroll = ScrollChangedElement();
            break;
        // Quit and KeyboardHide carry no element: nothing is reset, and the whole event must be
        // zero.
        default:
            break;
        }
        ExpectAllElementsZero(rest);
    }
    const Event text = Event::TextInputEvent(0x4E2D, 3);
    EXPECT_EQ(text.textInput.code, 0x4E2Du);
    EXPECT_EQ(text.textInput.modifiers, 3);
    EXPECT_FALSE(text.textInput.editingKey);
    const Event edit = Event::EditingKeyEvent(Keys::Left, 1);
    // The code of an editing key is its key value, 37 for Left, which is also the character code
    // of '%'. Only the editingKey flag tells the two apart.
    EXPECT_EQ(edit.textInput.code, 37u);
    EXPECT_EQ(edit.textInput.modifiers, 1);
    EXPECT_TRUE(edit.textInput.editingKey);
    EXPECT_EQ(static_cast<int>(static_cast<EventID>(Event::KeyEvent(Keys::A, false).type)), 7);
}

TEST(Event, CopiesEveryField)
{
    Event a = Event::TouchMoveEvent(TouchEventElement(9, {0.1f, 0.2f}, {0.3f, 0.4f}));
    // Elements that do not belong to a TouchMove are filled too, so an assignment that copied only
    // the element of the current type would leave scroll.y at 0 instead of 8.
    a.key = KeyEventElement(Keys::Z, true);
    a.scroll = ScrollChangedElement(7, 8);
    a.screenRect = Rect<int, unsigned int>(-1, 2, 3, 4);
    Event b;
    b = a;
    EXPECT_EQ(std::memcmp(&a.touch.touchIndex, &b.touch.touchIndex, sizeof(unsigned)), 0);
    EXPECT_EQ(b.touch.positionInRate, a.touch.positionInRate);
    EXPECT_EQ(b.touch.deltaInRate, a.touch.deltaInRate);
    EXPECT_EQ(b.key.key, Keys::Z);
    EXPECT_EQ(b.scroll.y, 8.0);
    EXPECT_EQ(b.screenRect, a.screenRect);
    EXPECT_EQ(static_cast<EventID>(b.type), EventID::TouchMove);
}

TEST(TouchEventElement, MouseTests)
{
    // The largest index guards against a signed comparison: read as -1 it would pass a test such
    // as "at most 1" and count as a mouse button.
    const struct {
        unsigned index;
        bool mouse, left, right;
    } cases[] = {{0, true, true, false}, {1, true, false, true}, {2, false, false, false},
                 {3, false, false, false}, {0xFFFFFFFFu, false, false, false}};
    for (const auto& c : cases) {
        const TouchEventElement t(c.index, {}, {});
        EXPECT_EQ(t.IsMouse(), c.mouse) << c.index;
        EXPECT_EQ(t.IsLeftMouse(), c.left) << c.index;
        EXPECT_EQ(t.IsRightMouse(), c.right) << c.index;
    }
}

TEST(TouchEventElement, TextForm)
{
    const TouchEventElement t(3, {0.5f, 0.25f}, {0.0f, -1.0f});
    EXPECT_EQ(t.ToString().Str(),
              "{ touchIndex:3 positionInRate:Vector2{ x:float(0.500000) y:float(0.250000) } "
              "deltaInRate:Vector2{ x:float(0.000000) y:float(-1.000000) } }");
    // The index must print as unsigned; through a signed format it would come out as -1. The 24
    // characters compared end with the space after the number.
    EXPECT_EQ(TouchEventElement(4294967295u, {}, {}).ToString().Str().substr(0, 24), "{ touchIndex:4294967295 ");
}

TEST(TouchEventElement, StreamRoundTripIsExact)
{
    const TouchEventElement cases[] = {
        TouchEventElement(3, {0.5f, 0.25f}, {0.0f, 0.0f}),
        TouchEventElement(0, {-0.0f, 1.0f}, {1e-30f, -3.5f}),
        TouchEventElement(0xFFFFFFFFu, {123456.78f, -0.125f}, {0.1f, 0.2f}),
    };
    for (const TouchEventElement& t : cases) {
        ByteStream stream;
        t.WriteToByteStream(stream);
        // Four bytes of index and four floats of four bytes each: 4 + 16 = 20, with no padding or
        // header.
        ASSERT_EQ(stream.Count(), 20u);
        TouchEventElement back;
        back.ReadFromByteStream(stream);
        EXPECT_EQ(back.touchIndex, t.touchIndex);
        EXPECT_EQ(back.positionInRate, t.positionInRate);
        EXPECT_EQ(back.deltaInRate, t.deltaInRate);
    }
    // Little-endian index first.
    ByteStream stream;
    // Four different bytes, so any other byte order would show at offsets 0 and 3.
    TouchEventElement(0x01020304u, {}, {}).WriteToByteStream(stream);
    EXPECT_EQ(static_cast<unsigned char>(stream.Data()[0]), 0x04);
    EXPECT_EQ(static_cast<unsigned char>(stream.Data()[3]), 0x01);
}

TEST(TouchEventElement, ShortStreamRaisesTheOverflowError)
{
    // All fewer than the four bytes of the index, so the very first read fails and the element
    // must keep its 9.
    for (int available : {0, 1, 3}) {
        ByteStream stream;
        for (int i = 0; i < available; ++i) stream.Write<uint8_t>(7);
        TouchEventElement t(9, {0.5f, 0.5f}, {});
        try {
            t.ReadFromByteStream(stream);
            ADD_FAILURE() << "no error with " << available << " bytes";
        } catch (const std::exception& e) {
            // rfind with position 0 matches only at the start, so this tests the prefix and leaves
            // the counts after it free.
            EXPECT_EQ(std::string(e.what()).rfind("ByteStream.GetBatch() overflow! (count=", 0), 0u) << e.what();
        }
        EXPECT_EQ(t.touchIndex, 9u);
    }
    // The index read, then the position cut short.
    ByteStream stream;
    // Eight bytes cover the index and the position's x, but not its y. Fields are stored as they
    // are read and not rolled back, so after the error the index is already 5.
    stream.Write<uint32_t>(5);
    stream.Write<float>(0.5f);
    TouchEventElement t;
    EXPECT_ANY_THROW(t.ReadFromByteStream(stream));
    EXPECT_EQ(t.touchIndex, 5u);
}

TEST(TouchEventElement, JsonForms)
{
    const TouchEventElement t(3, {0.5f, 0.25f}, {1.0f, -2.0f});
    const Json json = t.ToJson();
    ASSERT_NE(json.TryGetMember("touchIndex"), nullptr);
    EXPECT_TRUE(json["touchIndex"].IsIntegral());
    EXPECT_EQ(json["touchIndex"].ToInt(), 3);
    EXPECT_EQ(json["positionInRate"]["x"].ToDouble(), 0.5);
    EXPECT_EQ(json["deltaInRate"]["y"].ToDouble(), -2.0);

    TouchEventElement back;
    // The temporary string lives until the end of this full expression, so the pointer stays valid
    // for the whole call.
    back.FromJson(t.ToJsonString().c_str());
    EXPECT_EQ(back.touchIndex, 3u);
    EXPECT_EQ(back.positionInRate, t.positionInRate);
    EXPECT_EQ(back.deltaInRate, t.deltaInRate);
    // The text form is indented, each member on its own line after two spaces; a compact form
    // would fail here.
    EXPECT_NE(t.ToJsonString().Str().find("\n  \"touchIndex\""), std::string::npos) << t.ToJsonString().Str();
}

// The JSON text gives back exactly what was written: indexes of 2^31 and more (they came back as
// 2^31 - 1), and coordinates with more digits than six decimals.
TEST(TouchEventElement, JsonTextReadsBackExactly)
{
    const TouchEventElement cases[] = {
        TouchEventElement(0x80000000u, {0.1f, 1e-7f}, {123456.78f, -0.0f}),
        TouchEventElement(0xFFFFFFFFu, {0.33333334f, 3e38f}, {1e-38f, -2.5f}),
        TouchEventElement(2, {0.0f, 1.0f}, {0.999999f, 0.0000005f}),
    };
    for (const TouchEventElement& t : cases) {
        // Starts from values that no case uses, because FromJson keeps fields it does not find: a
        // member missing from the text would show as 7 or 9.
        TouchEventElement back(7, {9.0f, 9.0f}, {9.0f, 9.0f});
        back.FromJson(t.ToJsonString().c_str());
        EXPECT_EQ(back.touchIndex, t.touchIndex) << t.ToJsonString().Str();
        // Compares bytes, since == treats -0.0f and 0.0f as equal and would hide a lost sign.
        EXPECT_EQ(std::memcmp(&back.positionInRate, &t.positionInRate, sizeof t.positionInRate), 0) << t.ToJsonString().Str();
        EXPECT_EQ(std::memcmp(&back.deltaInRate, &t.deltaInRate, sizeof t.deltaInRate), 0) << t.ToJsonString().Str();
    }
}

TEST(TouchEventElement, FromJsonKeepsAbsentFields)
{
    // Merging goes down to single coordinates: a position with only y turns (0.5, 0.25) into (0.5,
    // 0.75). A coordinate that is present but not a number, like "a", reads as 0 rather than being
    // kept. Text that does not parse, or is not an object, changes nothing.
    const struct {
        const char* text;
        unsigned index;
        Vector2T<float> position, delta;
    } cases[] = {
        {"{\"touchIndex\": 7}", 7, {0.5f, 0.25f}, {1.0f, 2.0f}},
        {"{\"positionInRate\": {\"y\": 0.75}}", 3, {0.5f, 0.75f}, {1.0f, 2.0f}},
        {"{\"deltaInRate\": {\"x\": \"a\"}}", 3, {0.5f, 0.25f}, {0.0f, 2.0f}},
        {"{}", 3, {0.5f, 0.25f}, {1.0f, 2.0f}},
        {"not json", 3, {0.5f, 0.25f}, {1.0f, 2.0f}},
        {"[1, 2]", 3, {0.5f, 0.25f}, {1.0f, 2.0f}},
        {"", 3, {0.5f, 0.25f}, {1.0f, 2.0f}},
    };
    for (const auto& c : cases) {
        TouchEventElement t(3, {0.5f, 0.25f}, {1.0f, 2.0f});
        t.FromJson(c.text);
        EXPECT_EQ(t.touchIndex, c.index) << c.text;
        EXPECT_EQ(t.positionInRate, c.position) << c.text;
        EXPECT_EQ(t.deltaInRate, c.delta) << c.text;
    }
    TouchEventElement t(3, {}, {});
    // A null pointer is accepted like empty text and leaves the element as it was.
    t.FromJson(static_cast<const char*>(nullptr));
    EXPECT_EQ(t.touchIndex, 3u);
}

} // namespace
