// The UI in the engine's client under Xvfb: a design string holding every control kind, loaded
// into a canvas entity, drawn into the client's display target and compared with the reference
// picture kept with the tests; then pointer and key events through the client's event queue work
// every control, read back as pixels and state. Also the canvas systems' display modes and a
// second client start in the same process.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ecs/kvecscomponents.h"
#include "ecs/kvgameframework.h"
#include "ecs/kvgameobject.h"
#include "graphics/image.h"
#include "graphics/rendertarget.h"
#include "input/kvinput.h"
#include "integrate/app/kvgame.h"
#include "integrate/app/kvintegratedclient.h"
#include "support/kvclienttest.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "uitestsupport.h"
#include "ui/ui.h"
#include "utils/kvclipboard.h"
#include "utils/kvfile.h"

using namespace Kelvane;
using namespace Kelvane::UI;
using GraphicsTest::Near;

namespace {

// Holds the design everykind.json, its reference picture everykind.png and the folder of textures
// that StartClient registers.
const std::string kData = std::string(KV_TEST_DATA_DIR) + "/ui";
// The window, the touch coordinates and the pixel reads share this size. The positions in the
// tests and the reference picture are made for it, so changing it means redoing both.
constexpr unsigned kClientW = 320;
constexpr unsigned kClientH = 240;

class UIClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before a client exists, but TearDown still runs. That is why
        // TearDown tests the pointer first.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
        IntegratedEnv::SetCurrentClientThread();
        // The entity manager is one for the whole process, so entities left by another test would
        // otherwise be updated and drawn along with this one's.
        ECS::EntityManager::GetInstance().RemoveAll();
        // The reference picture is of the fixture with no font loaded, as when this suite runs alone.
        UITest::UnloadTestFont();
        GraphicsTest::UseShaderAssets();
        StartClient();
    }
    void TearDown() override
    {
        if (client) EndClient();
    }
    void StartClient()
    {
        // The order matters: the window is given the client's event queue, so the client must
        // exist first. The device pointer is read after Start, and the textures are registered
        // last, before a design that names them can be loaded.
        client = std::make_unique<IntegratedClient>();
        g_gameWindow.InitWindow(&client->GetEventQueue(), "ui client test", kClientW, kClientH, false, Size<unsigned int>(kClientW, kClientH), kClientH);
        client->Start();
        device = g_pGraphicsDevice;
        for (const IString& file : File::GetAllFiles(IString(kData + "/textures"), ".png", false, false, false)) {
            // The name is the file name without its four characters ".png", so "ui_active.png" is
            // registered as "ui_active". Designs must use that short form.
            const std::string name = file.Str().substr(0, file.Str().size() - 4);
            g_uiTexturePool.RegisterFromFileSystem(name.c_str(), (kData + "/textures/" + file.Str()).c_str());
        }
    }
    void EndClient()
    {
        // The test's own handles go first, so that they do not keep trees alive beyond the client.
        // The device pointer is cleared at the end because it belongs to the engine and would be
        // left dangling.
        canvases.clear();
        client->OnExit();
        client.reset();
        ECS::EntityManager::GetInstance().RemoveAll();
        Game::Exit();
        device = nullptr;
    }

    // A canvas entity showing the tree, in the display mode.
    CanvasWrapper Show(const NodeWrapper& root, CanvasDisplayMode mode = CanvasDisplayMode::ScreenSpaceCamera)
    {
        // The component is fetched after the Flush that follows its creation. Keep this order when
        // adding entities.
        GameObject entity = GameObject::Instantiate();
        entity.AddComponent(ECS::ComponentID::Canvas);
        GameObject::Flush();
        ECS::CanvasComponent& component = *entity.GetComponent<ECS::CanvasComponent>();
        component.displayMode = static_cast<int32_t>(mode);
        // A canvas root replaces the component's own canvas, while another kind of node becomes a
        // child of it. The result is the component's canvas, so it need not be the node passed in.
        if (root.GetType() == UIType::Canvas) component.canvas = CanvasWrapper(root);
        else component.canvas.AddChild(root);
        canvases.push_back(component.canvas);
        return component.canvas;
    }
    CanvasWrapper ShowFixture()
    {
        // The design is parsed again on each call, so a test can change its tree without affecting
        // another.
        return Show(Serializable::LoadDesignString(File::ReadAsString(IString(kData + "/everykind.json"))));
    }

    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) ClientTest::Frame(*client);
    }
    // Reads back what the last frame left in the client's display target, so at least one Frame
    // must come before it. The target is unbound again to leave the device as it was.
    ImageInfo DisplayTarget()
    {
        RenderTarget& target = *device->GetRenderTargetManager()->Get(client->GetDisplayRenderTargetID());
        target.Bind();
        ImageInfo image = device->ReadPixels(0, 0, kClientW, kClientH);
        target.UnBind();
        return image;
    }
    Color Pixel(int x, int y) { return ClientTest::DisplayTargetPixel(*client, x, y); }

    void Touch(EventID kind, float x, float y)
    {
        // Events carry positions as fractions of the window: pixel (30, 40) becomes 30/320 and
        // 40/240. The event is just queued here and takes effect in the next Frame.
        TouchEventElement element(0, Vector2T<float>(x / kClientW, y / kClientH), Vector2T<float>(0, 0));
        if (kind == EventID::TouchDown) client->AddEvent(Event::TouchDownEvent(std::move(element)));
        else if (kind == EventID::TouchMove) client->AddEvent(Event::TouchMoveEvent(std::move(element)));
        else client->AddEvent(Event::TouchUpEvent(std::move(element)));
    }
    // A press, moves and a release, one frame each.
    void Drag(std::vector<Vector2T<float>> path)
    {
        // The path must have at least one point. Giving each step its own frame lets the controls
        // see separate movements, and the release happens at the last point.
        Touch(EventID::TouchDown, path.front().x, path.front().y);
        Frame();
        for (size_t i = 1; i < path.size(); ++i) {
            Touch(EventID::TouchMove, path[i].x, path[i].y);
            Frame();
        }
        Touch(EventID::TouchUp, path.back().x, path.back().y);
        Frame();
    }

    // Null before StartClient and after EndClient, which is how TearDown knows whether there is
    // something to end.
    std::unique_ptr<IntegratedClient> client;
    GraphicsDevice* device = nullptr;
    // Filled by Show and emptied by EndClient.
    std::vector<CanvasWrapper> canvases;
};

// Colours of the fixture's textures.
const Color kButton(60, 110, 220, 255);
const Color kButtonPressed(250, 160, 40, 255);
const Color kActiveBar(40, 200, 80, 255);

} // namespace

TEST_F(UIClient, TheFixtureOfEveryControlMatchesItsReferencePicture)
{
    ShowFixture();
    Frame();
    const ImageInfo frame = DisplayTarget();
    const ImageInfo reference = Kelvane::Image::LoadPNGFromFile(IString(kData + "/everykind.png"), false);
    // The loop below indexes both pictures with the same size, so a mismatch has to stop the test
    // before it reads out of bounds.
    ASSERT_EQ(frame.width, reference.width);
    ASSERT_EQ(frame.height, reference.height);
    // Each channel may differ by 2 (blending rounds) and at most 0.5% of the pixels by more (glyph
    // edges, where another rasteriser may cover other pixels).
    int differing = 0;
    // Read as unsigned bytes, so that values above 127 do not turn negative in the difference. A
    // pixel has four bytes, and the fourth, alpha, is not compared.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(frame.data.Data());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(reference.data.Data());
    for (size_t p = 0; p < size_t(kClientW) * kClientH; ++p)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[p * 4 + c]) - int(b[p * 4 + c])) > 2) {
                // Leaving the channel loop counts a pixel once, however many of its channels
                // differ.
                ++differing;
                break;
            }
    // 320 x 240 / 200 allows 384 pixels.
    EXPECT_LE(differing, int(kClientW * kClientH / 200)) << differing << " pixels differ";
    // Each control is where the design puts it.
    EXPECT_TRUE(Near(Pixel(20, 42), kButton, 2, false)) << "button";
    // These checks do not use the reference picture, so they still hold a wrong layout back if the
    // picture is replaced, and a failure names the control.
    EXPECT_TRUE(Near(Pixel(20, 78), kActiveBar, 2, false)) << "slider's active bar";
    EXPECT_TRUE(Near(Pixel(230, 90), Color(230, 180, 40, 255), 2, false)) << "scroll view's first item";
    EXPECT_TRUE(Near(Pixel(8 + 48, 138 + 48), Color(255, 220, 0, 255), 2, false)) << "joystick knob";
}

TEST_F(UIClient, AButtonShowsItsPressedSpriteAtOnceThenFadesBack)
{
    CanvasWrapper root = ShowFixture();
    // The dotted name walks down the tree: the child "frame" of the root, then its child "button".
    ButtonWrapper button(root.GetChild("frame.button"));
    // Ends the test here if the path leads to no node or to one of another type.
    ASSERT_TRUE(button.TypedValid());
    std::vector<std::string> clicks;
    button.GetTouchUpListeners().Add([&](Node* n, const TouchLocation& t, const Vector2T<float>& p) {
        clicks.push_back(n->GetName().Str() + " " + std::to_string(t.id) + " " + std::to_string(int(p.x)));
    });
    Frame();
    Touch(EventID::TouchDown, 30, 40);
    Frame();
    // One frame after the touch the pressed colour must be complete, with no fade on the way in.
    EXPECT_TRUE(Near(Pixel(20, 42), kButtonPressed, 2, false)) << "pressed in the same update";
    Touch(EventID::TouchUp, 30, 40);
    Frame();
    // The x passed to the listener is local: 14 is 16 less than the touch's 30 on the screen. The
    // touch id arrives as 1 although the event was built with 0.
    EXPECT_EQ(clicks, (std::vector<std::string>{"button 1 14"}));
    // From pressed to the target sprite over 16 updates: 1/16 of the way after the first.
    const Color first = Pixel(20, 42);
    // Red falls from 250 to 60. In even steps the first update leaves about 238, and eight more
    // leave about 143, which lies between the bounds checked next.
    EXPECT_GT(first.red, 200) << first.ToString().c_str();
    Frame(8);
    const Color middle = Pixel(20, 42);
    EXPECT_LT(middle.red, first.red);
    EXPECT_GT(middle.red, kButton.red + 20);
    // This makes 17 updates since the release, one more than the fade needs.
    Frame(8);
    EXPECT_TRUE(Near(Pixel(20, 42), kButton, 2, false)) << "back to the target sprite";
}

TEST_F(UIClient, ASwitchToggles)
{
    CanvasWrapper root = ShowFixture();
    SwitchWrapper toggle(root.GetChild("frame.switch"));
    // Starts false and takes the value the listener is given, so it becomes true just when the
    // listener is called with true.
    bool heard = false;
    toggle.GetSelectChangedListeners().Add([&](Node*, bool on) { heard = on; });
    Frame();
    // Taken before the touch, 12 pixels in from the left end. The same colour is expected later 12
    // pixels in from the right end, so the test needs no fixed knob colour.
    const Color offKnob = Pixel(108 + 12, 38 + 12);
    Touch(EventID::TouchDown, 130, 50);
    Frame();
    Touch(EventID::TouchUp, 130, 50);
    Frame();
    EXPECT_TRUE(toggle.GetSelected());
    EXPECT_TRUE(heard);
    // The fade takes 15 frames, and five more leave some margin.
    Frame(20); // 0.25 s at 1/60 s a frame
    // The knob travelled to the right end; the background turned green.
    EXPECT_TRUE(Near(Pixel(108 + 60 - 12, 38 + 12), offKnob, 2, false)) << "the knob at the right end";
    // Six pixels from the left edge lies where the knob was before, so the background shows there
    // now.
    const Color left = Pixel(108 + 6, 38 + 12);
    EXPECT_GT(left.green, left.red) << left.ToString().c_str();
}

TEST_F(UIClient, ASliderFollowsADrag)
{
    CanvasWrapper root = ShowFixture();
    SliderWrapper slider(root.GetChild("frame.slider"));
    // Outside the slider's range, so a listener that is not called cannot pass for one that was.
    float last = -1;
    slider.GetValueChangedListeners().Add([&](Node*, float v) { last = v; });
    Frame();
    // Knob at 0.25 of the way: x = 16 + 8 + (184 - 16) x 0.25.
    Drag({{16 + 8 + 42, 78}, {100, 78}, {250, 78}});
    // The drag ends at x = 250, beyond the knob's last position of 16 + 8 + 168 = 192, so the
    // value must stop at the maximum.
    EXPECT_FLOAT_EQ(slider.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(last, 1.0f);
    // With its centre at 192 and 8 pixels to each side the knob begins at 184, so x = 170 shows
    // the bar and not the knob.
    EXPECT_TRUE(Near(Pixel(170, 78), kActiveBar, 2, false)) << "the active bar reaches the right";
}

TEST_F(UIClient, AScrollViewPulledPastItsEdgeSpringsBack)
{
    CanvasWrapper root = ShowFixture();
    ScrollViewWrapper view(root.GetChild("scroll"));
    Frame();
    // Dragged down at its top edge: the content follows, resisted.
    Drag({{264, 90}, {264, 110}, {264, 130}, {264, 150}});
    const float pulled = view.Ptr()->GetViewPosition().y;
    EXPECT_GT(pulled, 10.0f);
    EXPECT_LT(pulled, 80.0f) << "resisted beyond the edge";
    EXPECT_NE(Pixel(230, 78), Color(230, 180, 40, 255)) << "the first item moved down";
    // Half a second at 60 frames a second for the content to return.
    Frame(30);
    EXPECT_NEAR(view.Ptr()->GetViewPosition().y, 0.0f, 1e-3) << "sprung back";
    EXPECT_TRUE(Near(Pixel(230, 80), Color(230, 180, 40, 255), 2, false));
    // A fling upward glides on after the release.
    Drag({{264, 160}, {264, 145}, {264, 130}});
    // Read after the frame that handled the release. No touch is queued in the five frames that
    // follow, so further movement can come from the glide alone. Upwards means a smaller y.
    const float released = view.Ptr()->GetViewPosition().y;
    Frame(5);
    EXPECT_LT(view.Ptr()->GetViewPosition().y, released) << "glides";
}

TEST_F(UIClient, AFieldTypesArrowsAndPastesFromTheClipboard)
{
    CanvasWrapper root = ShowFixture();
    InputFieldWrapper field(root.GetChild("frame.field"));
    std::vector<std::string> changes;
    field.GetTextChangedListeners().Add([&](Node*, const IString& text) { changes.push_back(text.Str()); });
    Frame();
    // Press and release are queued together, so one update has to handle both, in order, for the
    // field to start editing.
    Touch(EventID::TouchDown, 180, 100);
    Touch(EventID::TouchUp, 180, 100);
    Frame();
    EXPECT_TRUE(field.Ptr()->IsEditing());
    // A touch beyond the text leaves the caret where it was (at the start): five rights to its end.
    for (int i = 0; i < 5; ++i) client->AddEvent(Event::EditingKeyEvent(Keys::Right, 0));
    Frame();
    // The field starts with "hello", so five steps bring the caret behind its last letter.
    EXPECT_EQ(field.Ptr()->GetTextEdit().GetCaretIndex(), 5u);
    // The codes of '%', '&', ''' and '(' are 37 to 40, which common virtual-key tables use for the
    // arrow keys. On the text channel they must insert characters and leave the caret's movement
    // alone.
    for (unsigned code : {unsigned('a'), unsigned('%'), unsigned('('), unsigned('&'), unsigned('\'')})
        client->AddEvent(Event::TextInputEvent(code, 0));
    Frame();
    EXPECT_EQ(field.GetText(), IString("helloa%(&'")) << "'%', '&', ''' and '(' type as themselves";
    // Arrows come on the editing-key channel: two left, then a character.
    client->AddEvent(Event::EditingKeyEvent(Keys::Left, 0));
    client->AddEvent(Event::EditingKeyEvent(Keys::Left, 0));
    client->AddEvent(Event::TextInputEvent('X', 0));
    Frame();
    // The text was ten characters long with the caret at 10. Two steps left put it at 8, between
    // '(' and '&', where the X goes in.
    EXPECT_EQ(field.GetText(), IString("helloa%(X&'"));
    // The caret now stands behind the X, so the paste lands there. Control has to be down before V
    // is pressed and released after it.
    Clipboard::CopyTextTo(IString("[pasted]"));
    client->AddEvent(Event::KeyEvent(Keys::LeftControl, true));
    client->AddEvent(Event::KeyEvent(Keys::V, true));
    client->AddEvent(Event::KeyEvent(Keys::V, false));
    client->AddEvent(Event::KeyEvent(Keys::LeftControl, false));
    Frame();
    EXPECT_EQ(field.GetText(), IString("helloa%(X[pasted]&'"));
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), "helloa%(X[pasted]&'");
    // Five characters, the X and the paste make seven. The arrow keys change no text and so add
    // nothing.
    EXPECT_EQ(changes.size(), 7u) << "one per typed character and one for the paste";
    // A touch elsewhere ends the editing; typing then changes nothing.
    Touch(EventID::TouchDown, 300, 230);
    Touch(EventID::TouchUp, 300, 230);
    Frame();
    EXPECT_FALSE(field.Ptr()->IsEditing());
    client->AddEvent(Event::TextInputEvent('z', 0));
    Frame();
    EXPECT_EQ(field.GetText(), IString("helloa%(X[pasted]&'"));
}

TEST_F(UIClient, AJoystickFollowsADragWithinItsRadius)
{
    CanvasWrapper root = ShowFixture();
    JoystickWrapper stick(root.GetChild("stick"));
    Frame();
    Touch(EventID::TouchDown, 56, 186);
    Frame();
    Touch(EventID::TouchMove, 100, 186);
    Frame();
    // The pointer moved 44 pixels, from 56 to 100, but the knob's distance stops at its radius of
    // 24.
    EXPECT_NEAR(stick.GetControlledDistance(), 24.0f, 1e-3);
    EXPECT_NEAR(stick.GetControlledAngle(), 0.0f, 1e-5);
    bool up, down, left, right;
    // The four flags have no value until this call writes them.
    stick.GetControlledFourDirection(up, down, left, right);
    EXPECT_TRUE(right && !left && !up && !down);
    EXPECT_TRUE(Near(Pixel(56 + 24, 186), Color(255, 220, 0, 255), 2, false)) << "the knob at the radius";
    Touch(EventID::TouchUp, 100, 186);
    Frame();
    // A single frame after the release brings the distance to zero.
    EXPECT_EQ(stick.GetControlledDistance(), 0.0f);
    EXPECT_TRUE(Near(Pixel(56, 186), Color(255, 220, 0, 255), 2, false)) << "back at the centre";
}

namespace {

// Counts its updates and drawings; may fail when drawn.
class UpdateProbe : public Node {
public:
    // Passes for a panel, so it can be added to a canvas like an ordinary control.
    UpdateProbe() : Node(UIType::Panel) {}
    void OnUpdate(const Vector2T<float>& offset) override
    {
        ++updates;
        // The base update still runs, so counting does not change how the node behaves. OnRender
        // does not call its base and draws nothing.
        Node::OnUpdate(offset);
    }
    bool OnRender(const Vector2T<float>&) override
    {
        // Counted before the throw, so a drawing that fails is counted too.
        ++renders;
        if (fail) throw std::runtime_error("probe failed");
        return true;
    }
    int updates = 0;
    int renders = 0;
    bool fail = false;
};

} // namespace

TEST_F(UIClient, DisplayModesDecideHowCanvasesAreUpdatedAndDrawn)
{
    // The mode is a plain number so that values without a meaning can be tried: 3 and -1 must lead
    // to no update and no drawing. Two cameras are needed to tell drawing once a frame from
    // drawing once per camera.
    struct Case {
        int mode;
        int updates, renders; // per frame, with two cameras
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 1, 2}, {3, 0, 0}, {-1, 0, 0}};
    {
        // Checks a new component's defaults. The entity is destroyed before the first frame, so it
        // plays no part in the counts below.
        GameObject plain = GameObject::Instantiate();
        plain.AddComponent(ECS::ComponentID::Canvas);
        GameObject::Flush();
        const ECS::CanvasComponent& component = *plain.GetComponent<ECS::CanvasComponent>();
        EXPECT_EQ(component.canvas.GetName(), IString("canvas"));
        EXPECT_EQ(component.canvas.GetSize(), Size<unsigned int>(32, 32));
        EXPECT_EQ(component.displayMode, 0);
        EXPECT_EQ(component.targetDisplay, 0u);
        GameObject::Destroy(plain);
        GameObject::Flush();
    }
    std::vector<std::shared_ptr<UpdateProbe>> probes;
    std::vector<CanvasWrapper> shown;
    // Probes, canvases and cases share one index, so the three lists must be filled in the same
    // order.
    for (const Case& c : cases) {
        auto probe = std::make_shared<UpdateProbe>();
        probe->SetSize(10, 10);
        probes.push_back(probe);
        CanvasWrapper canvas = Show(NodeWrapper(probe), static_cast<CanvasDisplayMode>(c.mode));
        // The size is set after Show, and mode 0 must replace it in the next frame while mode 1
        // must leave it alone.
        canvas.SetSize(Size<unsigned int>(50, 40));
        shown.push_back(canvas);
    }
    Frame(); // no camera yet
    for (size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(cases[i].mode);
        EXPECT_EQ(probes[i]->updates, cases[i].updates);
        // Mode 2 draws through cameras and has none yet, so nothing is drawn, but its update still
        // happens.
        EXPECT_EQ(probes[i]->renders, cases[i].mode == 2 ? 0 : cases[i].renders) << "screen space without a camera";
    }
    EXPECT_EQ(shown[0].GetSize(), Size<unsigned int>(kClientW, kClientH)) << "mode 0 takes the display resolution";
    EXPECT_EQ(shown[1].GetSize(), Size<unsigned int>(50, 40)) << "mode 1 keeps its size";
    for (int k = 0; k < 2; ++k) {
        GameObject camera = GameObject::Instantiate();
        camera.AddComponent(ECS::ComponentID::Camera);
    }
    GameObject::Flush();
    // Clears the counts of the first frame, so that the next checks see exactly one frame with two
    // cameras.
    for (auto& probe : probes) probe->updates = probe->renders = 0;
    Frame();
    for (size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(cases[i].mode);
        // A canvas in mode 2 is drawn twice but still updated once, so animations do not run
        // faster with more cameras.
        EXPECT_EQ(probes[i]->updates, cases[i].updates);
        EXPECT_EQ(probes[i]->renders, cases[i].renders) << "screen space once, world space per camera";
    }

    // A failing canvas is logged; the others are drawn and the client goes on.
    probes[0]->fail = true;
    for (auto& probe : probes) probe->renders = 0;
    // Runs the frame while collecting the log. The exception must be caught within the frame, or
    // it would end the test here.
    const std::string log = KvTest::Logged([&] { Frame(); });
    EXPECT_NE(log.find("UICanvas render error: probe failed"), std::string::npos) << log;
    EXPECT_EQ(probes[1]->renders, 1);
    // The failed drawing must not leave a render target on the device's stack, or later drawing
    // would go to the wrong place.
    EXPECT_EQ(device->GetRenderTargetDepth(), 0u);
}

TEST_F(UIClient, ASecondClientStartInOneProcessDrawsItsUI)
{
    // Run once per client, with a panel that draws into a render target of its own. It covers 10
    // to 50 in both directions, so (30, 30) is its centre.
    auto cachedPanel = [this] {
        PanelWrapper panel("p", 10, 10, 40, 40);
        panel.SetEnableRenderTarget(true);
        panel.GetSpriteInfo().SetTextureName("ui_active");
        panel.GetSpriteInfo().SetStyle(SpriteStyle::Filled);
        Show(panel);
        Frame(2);
        EXPECT_TRUE(Near(Pixel(30, 30), kActiveBar, 2, false));
        // A nonzero id shows that the panel really got its own target and was not drawn directly.
        EXPECT_NE(panel.Get()->GetRenderTargetId(), 0u);
    };
    cachedPanel();
    EndClient();
    // The names must go with the device, because StartClient registers the same ones again for the
    // next device. TearDown ends that second client.
    EXPECT_EQ(g_uiTexturePool.Count(), 0u) << "the names of the ended device's textures are gone";
    StartClient();
    cachedPanel();
}
