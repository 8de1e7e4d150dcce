// The UI's JSON and binary forms: the factory, the node envelope read key by key, every control's
// own object, design strings and binary forms round-tripping, and clones equal to round trips.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/kvtestutil.h"
#include "uitestsupport.h"
#include "utils/kvflatjson.h"

using namespace Kelvane;
using namespace Kelvane::UI;

namespace {

// The texture pool is global, so it is emptied before and after a test and no name leaks between
// them. The font is not unloaded in TearDown and stays loaded for whatever runs next in the
// process.
class UISerialization : public ::testing::Test {
protected:
    void SetUp() override
    {
        UITest::LoadTestFont();
        g_uiTexturePool.Clear();
        // Both names have to be registered before a tree is loaded, because reading a sprite looks
        // its texture name up in this pool and an unknown name throws. The two locations differ
        // just in their second argument.
        g_uiTexturePool.Register("red", TextureLocation(5, false, 1));
        g_uiTexturePool.Register("atlas", TextureLocation(5, true, 1));
    }
    void TearDown() override { g_uiTexturePool.Clear(); }
};

// Sends a value through text and back, so that what is compared has had the same printing and
// parsing as a loaded design string.
Json Reparsed(const Json& json) { return Json::Load(json.Dump(1, "  ")); }

// Equal JSON values; on failure both texts.
::testing::AssertionResult SameJson(const Json& actual, const Json& expected)
{
    // The texts are built on a mismatch alone. The comparison itself is between values, so the
    // layout of the dump has no influence on it.
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "actual:\n" << actual.Dump(1, " ") << "\nexpected:\n" << expected.Dump(1, " ");
}

// One node of every kind, each with settings away from its defaults.
std::shared_ptr<Node> EveryKind()
{
    // The canvas holds panel, button, switch, scroll view, slider and joystick. Image and text sit
    // in the panel and the field in the scroll view, which makes ten kinds at up to two levels.
    // Some children get a tag and some do not, so both forms of child entry take part in the round
    // trips.
    auto canvas = std::make_shared<Canvas>();
    canvas->SetName("canvas");
    canvas->SetSize(640, 480);
    canvas->SetDesignResolution(Size<unsigned int>(1024, 768));

    auto panel = std::make_shared<Panel>();
    panel->SetName("panel");
    panel->SetLocation(10, 20, 300, 200);
    panel->GetSpriteInfo().SetTextureName("red");
    panel->GetSpriteInfo().SetStyle(SpriteStyle::Slices9);
    // The four numbers differ from one another, so two sides swapped in writing or reading would
    // show up. The colour and the rectangle below follow the same idea, and the rectangle's
    // negative x checks that the sign survives.
    panel->GetSpriteInfo().SetSlices9(Slices9(1, 2, 3, 4));
    panel->GetSpriteInfo().SetColor(Color(1, 2, 3, 4));
    panel->GetSpriteInfo().SetSourceRectangle(Rect<int, unsigned int>(-1, 2, 3, 4));
    // One margin is enabled and the other is disabled with an offset of its own, so offset and
    // flag have to be saved independently.
    panel->SetLeftMargin(4, true);
    panel->SetTopMargin(2.5f, false);
    panel->SetAutoStretch(true, false);
    panel->SetTag(-12);
    panel->SetTextBatchRendering(true);
    panel->SetEnableRenderTarget(true);
    canvas->AddChild(panel, 1);

    auto image = std::make_shared<UI::Image>();
    image->SetName("image");
    image->SetSize(16, 16);
    image->GetSpriteInfo().SetTextureName("atlas");
    image->SetVisible(false);
    panel->AddChild(image);

    auto text = std::make_shared<Text>();
    text->SetName("text");
    text->SetSize(100, 30);
    text->SetText("Hello");
    text->SetFontSize(10);
    text->SetHorizontalAlignment(4);
    text->SetOutlineSize(1);
    text->SetAutoAdaptSize(true);
    panel->AddChild(text, 2);

    auto button = std::make_shared<Button>();
    button->SetName("button");
    button->SetSize(40, 20);
    button->GetTargetSprite().SetTextureName("red");
    button->GetPressedSprite().SetColor(Color(9, 9, 9, 9));
    button->SetSelected(true);
    button->SetTotalFadeTime(30);
    canvas->AddChild(button, 3);

    auto toggle = std::make_shared<Switch>();
    toggle->SetName("switch");
    toggle->SetSize(60, 20);
    toggle->SetFadeTime(0.25f);
    toggle->SetSelected(true, false);
    toggle->SetSliderSize(Size<unsigned int>(10, 12));
    toggle->SetSliderInterpolation(Interpolation::QuadIn);
    canvas->AddChild(toggle);

    auto scroll = std::make_shared<ScrollView>();
    scroll->SetName("scroll");
    scroll->SetSize(100, 50);
    scroll->SetViewSize(Size<unsigned int>(100, 300));
    scroll->SetIsScrollHorizontal(false);
    // The content is 300 high in a view 50 high, so there is room to move by 20. The view size has
    // to be set before this call.
    scroll->Scroll(0, -20);
    canvas->AddChild(scroll);

    auto field = std::make_shared<InputField>();
    field->SetName("field");
    field->SetSize(120, 20);
    field->SetText("typed");
    field->SetLineType(TextEdit::MultiLineNextLine);
    field->SetCaretBlinkRate(0.4f);
    scroll->AddChild(field);

    auto slider = std::make_shared<Slider>();
    slider->SetName("slider");
    slider->SetSize(200, 20);
    slider->SetMinValue(2);
    slider->SetMaxValue(10);
    slider->SetValueStep(3);
    // The range and the step come first. 5 lies on the grid of steps counted from the minimum, 2 +
    // 3, so snapping to the step has nothing to change.
    slider->SetValue(5);
    slider->SetSliderDirection(SliderDirection::BottomTop);
    canvas->AddChild(slider);

    auto stick = std::make_shared<UI::Joystick>();
    stick->SetName("joystick");
    stick->SetSize(80, 80);
    stick->SetControlRadius(20);
    stick->SetActiveDistanceRate(0.25f);
    stick->SetControl(1, 0);
    canvas->AddChild(stick);
    return canvas;
}

} // namespace

TEST_F(UISerialization, TheFactoryMakesEachTypeByNumberNameAndJson)
{
    // The order must match the numbering of UIType, because the loop casts the index to the type.
    // A new type needs its name at its own number here and a higher loop bound.
    const char* names[] = {"Image", "Button", "Text", "Canvas", "ScrollView", "Panel", "InputField", "Joystick", "Switch", "Slider"};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(names[i]);
        const std::shared_ptr<Node> byNumber = Factory::Create(static_cast<UIType>(i));
        // Stops the test on null, since the next line dereferences the result.
        ASSERT_TRUE(byNumber);
        EXPECT_EQ(byNumber->GetType(), static_cast<UIType>(i));
        EXPECT_EQ(Factory::Create(names[i])->GetType(), static_cast<UIType>(i));
        Json json = Json::MakeObject();
        json["uiType"] = Json(names[i]);
        EXPECT_EQ(Factory::Create(json)->GetType(), static_cast<UIType>(i));
        EXPECT_EQ(UITypeName(static_cast<UIType>(i)), IString(names[i]));
    }
    // Ten is one past the last type. A number outside the range gives null, whereas an unknown
    // name throws, so callers have to handle the two differently.
    EXPECT_EQ(Factory::Create(static_cast<UIType>(10)), nullptr);
    EXPECT_EQ(Factory::Create(static_cast<UIType>(-1)), nullptr);
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([] { Factory::Create("Label"); }), "Cannot get key from dictionary.");
    // In JSON the type must be given by name. The number 3 is refused here although the factory
    // accepts the same number as a UIType in the loop above.
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([] { Factory::Create(Json::Load("{\"uiType\": 3}")); }),
              "Cannot get key from dictionary.");
    // A JSON value with nothing in it fails with the same text as an unknown name.
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([] { Factory::Create(Json()); }), "Cannot get key from dictionary.");
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([] { UITypeName(static_cast<UIType>(11)); }),
              "Cannot get key from dictionary.");
}

// Goes through the typed handles and checks single properties, so a failure names the one that was
// lost.
TEST_F(UISerialization, APanelWithATextChildRoundTrips)
{
    PanelWrapper panel("box", 5, 6, 70, 80);
    panel.SetTag(4);
    panel.SetTouchable(false);
    TextWrapper text("label", 1, 2, 30, 10);
    text.SetText("hi");
    // 17 belongs to the child's place in its parent and is read with GetChildTag. It is separate
    // from a node's own tag, such as the 4 set on the panel.
    panel.AddChild(text, 17);
    const IString design = Serializable::ToDesignString(panel);
    const NodeWrapper back = Serializable::LoadDesignString(design);
    EXPECT_EQ(back.GetType(), UIType::Panel);
    EXPECT_EQ(back.GetName(), IString("box"));
    EXPECT_EQ(back.GetPosition(), Vector2T<float>(5, 6));
    EXPECT_EQ(back.GetSize(), Size<unsigned int>(70, 80));
    EXPECT_EQ(back.GetTag(), 4);
    EXPECT_FALSE(back.GetTouchable());
    // The child is fetched by index next, so a wrong count has to end the test here.
    ASSERT_EQ(back.GetChildrenCount(), 1u);
    const TextWrapper child(back.GetChild(0u));
    EXPECT_EQ(child.GetChildTag(), 17);
    EXPECT_EQ(child.GetText(), IString("hi"));
    // Compares pointers: the search by tag must give the same node object as the access by index,
    // not an equal copy.
    EXPECT_EQ(back.GetChildByTag(17).Ptr(), child.Ptr());
    // Writing the loaded tree again must give the identical text. This also covers the properties
    // that have no check of their own above.
    EXPECT_EQ(Serializable::ToDesignString(back), design);
}

TEST_F(UISerialization, ChildTagsEnvelopeReadingsAndChildrenForms)
{
    PanelWrapper panel("p");
    panel.AddChild(ImageWrapper("untagged"));
    const Json json = Reparsed(panel.Get()->ToJson());
    // A child added without a tag is written with the largest 32-bit signed integer, and reading
    // that number back gives NO_TAG.
    EXPECT_EQ(json["children"][0]["tag"].ToInt(), 2147483647);
    EXPECT_EQ(Serializable::LoadDesignString(IString(json.Dump())).GetChild(0u).GetChildTag(), Node::NO_TAG);

    // An entry with no "tag" key is a different case from an untagged child: it gets tag 0 and can
    // be found under 0.
    const char* handWritten = R"({"uiType": "Panel", "children": [{"child": {"uiType": "Image", "name": "i"}}]})";
    const NodeWrapper loaded = Serializable::LoadDesignString(handWritten);
    EXPECT_EQ(loaded.GetChild(0u).GetChildTag(), 0);
    EXPECT_EQ(loaded.GetChildByTag(0).GetName(), IString("i"));

    // A flag is true just for the JSON boolean true: the number 1 and the string "true" both read
    // as false, while a missing key leaves the node visible. Tags drop their fraction towards
    // zero, so 3.9 gives 3 and -3.9 gives -3, and a string gives 0.
    struct Case {
        const char* json;
        bool visible;
        int tag;
    } cases[] = {
        {R"({"uiType": "Panel", "visible": 1, "tag": 3.9})", false, 3},
        {R"({"uiType": "Panel", "visible": true, "tag": -3.9})", true, -3},
        {R"({"uiType": "Panel", "visible": "true", "tag": "7"})", false, 0},
        {R"({"uiType": "Panel", "tag": 12})", true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const NodeWrapper node = Serializable::LoadDesignString(c.json);
        EXPECT_EQ(node.IsVisible(), c.visible);
        EXPECT_EQ(node.GetTag(), c.tag);
    }

    // The "children" value is an object instead of an array. It yields no children and raises no
    // error.
    const NodeWrapper notContainer = Serializable::LoadDesignString(
        R"({"uiType": "Panel", "isContainer": false, "viewSize": {"width": 9, "height": 9}, "children": {}})");
    EXPECT_EQ(notContainer.GetChildrenCount(), 0u);
    EXPECT_FALSE(notContainer.Get()->ToJson().HasKey("viewSize")) << "written only for containers";
    // No "isContainer" key is given here, yet the view size is read and written again, so a scroll
    // view is a container by default.
    const NodeWrapper container =
        Serializable::LoadDesignString(R"({"uiType": "ScrollView", "viewSize": {"width": 9, "height": 8}})");
    EXPECT_EQ(ScrollViewWrapper(container).GetViewSize(), Size<unsigned int>(9, 8));
    EXPECT_TRUE(container.Get()->ToJson().HasKey("viewSize"));

    // Wrongly typed values inside a margin fall back without an error: the string offset becomes 0
    // and the numeric flag becomes false.
    const NodeWrapper margins = Serializable::LoadDesignString(
        R"({"uiType": "Panel", "leftMargin": {"offset": 4, "enabled": true}, "rightMargin": {"offset": "x", "enabled": 1}})");
    EXPECT_EQ(margins.GetLeftMargin(), 4.0f);
    EXPECT_TRUE(margins.GetLeftMarginEnabled());
    EXPECT_EQ(margins.GetRightMargin(), 0.0f);
    EXPECT_FALSE(margins.GetRightMarginEnabled());
}

TEST_F(UISerialization, FailuresDropTheTreeAndEmptyHandlesAreRefused)
{
    // The inputs fail at different depths: text that does not parse, a root that is no object, an
    // unknown type at the root or in a child, and a child entry without its node. In the last two
    // the panel itself is valid, but the load still throws and does not return a partial tree.
    for (const char* bad : {"", "not json", "[1, 2]", R"({"uiType": "Label"})",
                            R"({"uiType": "Panel", "children": [{"tag": 1, "child": {"uiType": "Nope"}}]})",
                            R"({"uiType": "Panel", "children": [{"tag": 1}]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([&] { Serializable::LoadDesignString(bad); }),
                  "Cannot get key from dictionary.");
    }
    // The three writers refuse an empty handle with the same message, so a caller can't tell from
    // the text which one it came from.
    EXPECT_EQ(KvTest::ThrownText([] { Serializable::ToDesignString(NodeWrapper()); }), "UI Node is nullptr.");
    EXPECT_EQ(KvTest::ThrownText([] { Serializable::ToBinary(NodeWrapper()); }), "UI Node is nullptr.");
    ByteStream stream;
    EXPECT_EQ(KvTest::ThrownText([&] { Serializable::WriteToByteStream(stream, NodeWrapper()); }), "UI Node is nullptr.");
}

TEST_F(UISerialization, BinaryFormsStartWithFourReservedBytesAndReadFromARange)
{
    PanelWrapper panel("p", 1, 2, 3, 4);
    panel.AddChild(ButtonWrapper("b"), 6);
    const Bytes bytes = Serializable::ToBinary(panel);
    // Guards the direct reads of the first bytes below and makes sure that something follows the
    // four reserved ones.
    ASSERT_GT(bytes.Count(), 8);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes.Data()[i], 0);

    // Builds 5 bytes of junk, then the form, then 4 bytes of tail. The form therefore starts at
    // offset 5, and the count passed below ends the range just before the tail.
    Bytes surrounded;
    surrounded.AddBytes(Bytes("junk!", 5));
    Bytes form = bytes;
    // The writer puts zeros here, but the reader must not depend on them: the tree loaded from the
    // changed bytes has to equal the original.
    for (int i = 0; i < 4; ++i) form.Data()[i] = static_cast<char>(0xA0 + i); // any four bytes there
    surrounded.AddBytes(form);
    surrounded.AddBytes(Bytes("tail", 4));
    const NodeWrapper back = Serializable::LoadBinary(surrounded, 5, static_cast<unsigned int>(bytes.Count()));
    EXPECT_TRUE(SameJson(back.Get()->ToJson(), panel.Get()->ToJson()));
    EXPECT_TRUE(SameJson(Serializable::LoadBinary(bytes).Get()->ToJson(), panel.Get()->ToJson()));

    // Start 1 with the full length runs one byte past the end, the smallest possible overrun.
    EXPECT_EQ(KvTest::ThrownText([&] { Serializable::LoadBinary(bytes, 1, static_cast<unsigned int>(bytes.Count())); }),
              "UISerializable.LoadBinary: the range 1 + " + std::to_string(bytes.Count()) + " lies outside the " +
                  std::to_string(bytes.Count()) + " bytes.");
    // In 32-bit arithmetic 4294967295 + 2 wraps round to 1, which would look like a valid end. The
    // sum must be checked without wrapping for this range to be refused.
    EXPECT_EQ(KvTest::ThrownText([&] { Serializable::LoadBinary(bytes, 0xFFFFFFFFu, 2); }),
              "UISerializable.LoadBinary: the range 4294967295 + 2 lies outside the " + std::to_string(bytes.Count()) +
                  " bytes.");
    EXPECT_EQ(KvTest::ThrownText([&] { Serializable::LoadBinary(bytes, 0, 0); }), "UISerializable.LoadBinary: the count is 0.");
    // Three bytes pass the range check but are too few for the reserved four, so the error comes
    // from the stream and not from LoadBinary's own checks.
    EXPECT_NE(KvTest::ThrownText([&] { Serializable::LoadBinary(bytes, 0, 3); }).find("ByteStream.GetBatch() overflow!"),
              std::string::npos);
    // With just the last byte missing the load must still fail. The text is left open, because it
    // depends on which read meets the end.
    EXPECT_NE(KvTest::ThrownText([&] { Serializable::LoadBinary(bytes, 0, static_cast<unsigned int>(bytes.Count()) - 1); }),
              "");
}

TEST_F(UISerialization, EveryKindRoundTripsAndClonesAsItsRoundTrip)
{
    const std::shared_ptr<Node> tree = EveryKind();
    const NodeWrapper handle(tree);
    // The reference for the binary, stream and clone comparisons below, taken from the tree before
    // anything is loaded.
    const Json json = tree->ToJson();
    const IString design = Serializable::ToDesignString(handle);

    const NodeWrapper fromText = Serializable::LoadDesignString(design);
    // The expected value goes through text as well, because the loaded tree did. The binary path
    // has no text in between and is compared with the original value directly.
    EXPECT_TRUE(SameJson(fromText.Get()->ToJson(), Reparsed(json)));
    EXPECT_EQ(Serializable::ToDesignString(fromText), design);

    const NodeWrapper fromBytes = Serializable::LoadBinary(Serializable::ToBinary(handle));
    EXPECT_TRUE(SameJson(fromBytes.Get()->ToJson(), json));

    // A single byte stands in front of the form, so writing must append to what the stream holds,
    // and reading must begin at the read position instead of at the start.
    ByteStream stream;
    stream.AddBatch("x", 1);
    Serializable::WriteToByteStream(stream, handle);
    stream.SetReadPosition(1);
    EXPECT_TRUE(SameJson(Serializable::ReadFromByteStream(stream).Get()->ToJson(), json));

    // A clone keeps what the JSON keeps.
    const NodeWrapper clone = handle.Clone();
    EXPECT_TRUE(SameJson(clone.Get()->ToJson(), json));
    // These are the canvas's direct children. The image, text and field are cloned here as part of
    // the panel and the scroll view.
    for (unsigned i = 0; i < tree->GetChildrenCount(); ++i) {
        const std::shared_ptr<Node> child = tree->GetChild(i);
        SCOPED_TRACE(UITypeName(child->GetType()).c_str());
        EXPECT_TRUE(SameJson(child->Clone()->ToJson(), child->ToJson()));
    }
}

TEST_F(UISerialization, SpritesWithoutTextureOrNameSaveTheEmptyName)
{
    // A new button has no texture in its sprites. The name is written as an empty string, and
    // loading that empty name is accepted and leaves the sprite without a texture.
    ButtonWrapper fresh;
    const Json json = Reparsed(fresh.Get()->ToJson());
    EXPECT_EQ(json["button"]["targetSprite"]["textureInfo"]["name"].ToString(), "");
    const NodeWrapper back = Serializable::LoadDesignString(Serializable::ToDesignString(fresh));
    EXPECT_FALSE(ButtonWrapper(back).GetTargetSprite().Avaliable());

    ImageWrapper unnamed;
    // The location is set directly and not through the pool, so there is no name to save.
    unnamed.GetSpriteInfo().SetTextureLocation(TextureLocation(77, false, 1));
    EXPECT_EQ(unnamed.GetSpriteInfo().GetTextureName(), IString(""));
    EXPECT_EQ(Reparsed(unnamed.Get()->ToJson())["image"]["sprite"]["textureInfo"]["name"].ToString(), "");
    // An empty name is allowed but an unknown one is an error. The message adds the missing name
    // in front of the pool's own text.
    EXPECT_EQ(KvTest::ThrownText([] {
                  Serializable::LoadDesignString(
                      R"({"uiType": "Image", "image": {"sprite": {"textureInfo": {"name": "unknown"}}}})");
              }),
              "Failed to get TextureLocation (unknown): \nCannot get key from dictionary.");
}

TEST_F(UISerialization, ControlObjectsReadAsTheirTablesSay)
{
    const ButtonWrapper button(Serializable::LoadDesignString(
        R"({"uiType": "Button", "button": {"totalFadeTime": 30, "selected": true}})"));
    EXPECT_EQ(button.Ptr()->GetTotalFadeTime(), 30u);
    EXPECT_TRUE(button.GetSelected());
    // A fractional time is cut to a whole number, 7.9 to 7, and not rounded.
    EXPECT_EQ(ButtonWrapper(Serializable::LoadDesignString(R"({"uiType": "Button", "button": {"totalFadeTime": 7.9}})"))
                  .Ptr()
                  ->GetTotalFadeTime(),
              7u);
    // A string is no boolean, so "yes" reads as false without an error.
    EXPECT_EQ(ButtonWrapper(Serializable::LoadDesignString(R"({"uiType": "Button", "button": {"selected": "yes"}})"))
                  .GetSelected(),
              false);

    // The size names just a width, so the height keeps its default of 32. The flag is stored
    // without starting the animation, which is why the fade progress is still 0 on a selected
    // switch.
    const SwitchWrapper toggle(Serializable::LoadDesignString(
        R"({"uiType": "Switch", "switch": {"totalFadeTime": 2, "selected": true, "sliderInterpolation": "Linear",
            "sliderSize": {"width": 7}}})"));
    EXPECT_EQ(toggle.GetFadeTime(), 2.0f);
    EXPECT_TRUE(toggle.GetSelected());
    EXPECT_EQ(toggle.Ptr()->GetFadeProgress(), 0.0f) << "reading the flag moves no knob";
    EXPECT_EQ(toggle.Ptr()->GetSliderInterpolation().value, Interpolation::Linear);
    EXPECT_EQ(toggle.GetSliderSize(), Size<unsigned int>(7, 32));
    // An unknown curve name falls back to SineInOut, unlike an unknown control type, which makes
    // the load fail.
    const SwitchWrapper unknownCurve(
        Serializable::LoadDesignString(R"({"uiType": "Switch", "switch": {"sliderInterpolation": "Bouncy"}})"));
    EXPECT_EQ(unknownCurve.Ptr()->GetSliderInterpolation().value, Interpolation::SineInOut);

    // With a step of 1 a snapped 3.33 would become 3. Reading must store the number as written.
    const SliderWrapper slider(Serializable::LoadDesignString(
        R"({"uiType": "Slider", "slider": {"minValue": 0, "maxValue": 10, "value": 3.33, "valueStep": 1,
            "sliderDirection": "TopBottom"}})"));
    EXPECT_FLOAT_EQ(slider.GetValue(), 3.33f) << "stored unsnapped";
    EXPECT_EQ(slider.GetSliderDirection(), SliderDirection::TopBottom);

    // The vertical flag is not given and stays true, so the two directions are read independently.
    const ScrollViewWrapper scroll(
        Serializable::LoadDesignString(R"({"uiType": "ScrollView", "scrollView": {"isScrollHorizontal": 0}})"));
    EXPECT_FALSE(scroll.IsScrollHorizontal());
    EXPECT_TRUE(scroll.IsScrollVertical());

    // A coordinate that is not a number reads as 0 and does not spoil the other one.
    const JoystickWrapper stick(Serializable::LoadDesignString(
        R"({"uiType": "Joystick", "joystick": {"controlRadius": 5, "controlCenter": {"x": 3, "y": "no"}}})"));
    EXPECT_EQ(stick.GetControlRadius(), 5.0f);
    EXPECT_EQ(stick.GetControlCenter(), Vector2T<float>(3, 0));

    // The design has no "canvas" object at all, so 800 x 600 is the default. A new canvas also
    // writes that size out.
    const CanvasWrapper canvas(Serializable::LoadDesignString(R"({"uiType": "Canvas"})"));
    EXPECT_EQ(canvas.GetDesignResolution(), Size<unsigned int>(800, 600));
    const Json written = Reparsed(CanvasWrapper().Get()->ToJson());
    EXPECT_EQ(written["canvas"]["designResolution"]["width"].ToInt(), 800);
    EXPECT_EQ(written["canvas"]["designResolution"]["height"].ToInt(), 600);
}

TEST_F(UISerialization, TextsAndFieldsReadFromJsonAreLaidOutTellingNoListener)
{
    // Both boxes are 200 wide, far more than the text needs, so the widths checked below are those
    // of a single line. The field's inner "textEdit" carries a size of its own.
    const char* design = R"({"uiType": "Panel", "children": [
        {"tag": 1, "child": {"uiType": "Text", "size": {"width": 200, "height": 40},
                             "text": {"text": "AB", "feature": {"fontSize": 10, "displayFontSize": 10}}}},
        {"tag": 2, "child": {"uiType": "InputField", "size": {"width": 200, "height": 40},
                             "inputField": {"textEdit": {"size": {"width": 200, "height": 40}, "content": "xyz",
                                                         "feature": {"fontSize": 10, "displayFontSize": 10}}}}}]})";
    const NodeWrapper root = Serializable::LoadDesignString(design);
    const TextWrapper text(root.GetChildByTag(1));
    EXPECT_EQ(text.GetDisplayTextSize().width, 20u) << "two 10-pixel glyphs, laid out at once";
    const InputFieldWrapper field(root.GetChildByTag(2));
    // No update or drawing has happened by now, so loading alone must have filled the buffer:
    // three characters of 10 pixels give a width of 30.
    EXPECT_EQ(field.Ptr()->GetTextEdit().GetBuffer().GetElements().Count(), 3);
    EXPECT_EQ(field.Ptr()->GetTextEdit().GetBuffer().GetBounds().width, 30);
}
