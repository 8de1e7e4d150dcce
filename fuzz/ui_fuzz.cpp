// The engine UI on arbitrary input. The first byte picks the form the rest is read as: a design
// string, a binary form, or the 40-byte sprite form. A tree that reads is laid out, updated,
// hit-tested and fed touches, keys and mouse moves through a canvas on the engine's touch panel
// (with listeners, chosen by the input, that take nodes out of the tree or drop the canvas while
// they run), cloned and written back; what it writes must read back to the same text, and its
// clone must write the same JSON. A read either gives a tree or throws one of the reading errors.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/support/kvtestfont.h"
#include "graphics/fontmanager.h"
#include "input/kvinput.h"
#include "integrate/kvintegratedenv.h"
#include "kvfuzzreader.h"
#include "ui/ui.h"
#include "utils/kvassetbundle.h"
#include "utils/kvbytestream.h"
#include "utils/kvexception.h"

using namespace Kelvane;
using namespace Kelvane::UI;

namespace {

void Prepare()
{
    static bool done = false;
    if (done) return;
    done = true;
    IntegratedEnv::SetCurrentClientThread();
    AssetBundle bundle;
    bundle.AddFileData("squares.ttf", IString(KvTest::TestFont().Bytes()));
    g_fontManager.LoadFontFromAssetBundle(bundle, "squares.ttf", "squares");
    for (int i = 0; i < 4; ++i)
        g_uiTexturePool.Register(("t" + std::to_string(i)).c_str(), TextureLocation(static_cast<unsigned>(i + 1), i == 3, 1));
}

// Every node of the tree, parents first.
void Collect(const std::shared_ptr<Node>& node, std::vector<std::shared_ptr<Node>>& out)
{
    out.push_back(node);
    for (const std::shared_ptr<Node>& child : node->GetChildren().Vector()) Collect(child, out);
}

float Unit(KvFuzz::Reader& in) { return static_cast<float>(in.Byte()) / 255.0f; }

// Drives the tree as the canvas's root, by the input's remaining bytes.
void Drive(std::shared_ptr<Node> root, KvFuzz::Reader& in)
{
    auto canvas = std::make_shared<Canvas>();
    canvas->SetSize(256, 256);
    canvas->AddChild(root);
    CanvasWrapper handle(canvas);
    std::vector<std::shared_ptr<Node>> nodes;
    Collect(canvas, nodes);
    std::weak_ptr<Canvas> weakCanvas = canvas;
    // Listeners that change the tree while the routing and the walks run.
    for (size_t i = 0; i < nodes.size() && !in.Empty(); ++i) {
        const uint8_t what = in.Byte();
        std::weak_ptr<Node> weak = nodes[i];
        auto act = [weak, what, &handle](Node* node) {
            std::shared_ptr<Node> self = weak.lock();
            if (!self) return;
            switch (what % 6) {
            case 0:
                if (Node* parent = node->GetParentNode()) parent->RemoveChild(self);
                break;
            case 1: node->RemoveAllChildren(); break;
            case 2: handle.Release(); break;
            case 3: node->SetVisible(!node->IsVisible()); break;
            case 4: node->SetPosition(node->GetPosition().x + 1, 0); break;
            default: break;
            }
        };
        if (what & 0x10) nodes[i]->GetTouchDownListeners().Add([act](Node* n, const TouchLocation&, const Vector2T<float>&) { act(n); });
        if (what & 0x20) nodes[i]->GetTouchUpAfterMoveListeners().Add([act](Node* n, const TouchLocation&, const Vector2T<float>&) { act(n); });
        if (what & 0x40) nodes[i]->GetMousePointedEnterListeners().Add([act](Node* n) { act(n); });
        if (what & 0x80) nodes[i]->GetTouchMovingListeners().Add([act](Node* n, const TouchLocation&, const Vector2T<float>&) { act(n); });
    }
    nodes.clear();
    root.reset();
    canvas.reset();

    for (int step = 0; step < 64 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        const Vector2T<float> at(Unit(in), Unit(in));
        switch (op % 8) {
        case 0: g_input.AddEvent(op >> 4 & 3, TouchState::Down, at, (op >> 4 & 3) < 2, (op >> 4 & 3) == 0); break;
        case 1: g_input.AddEvent(op >> 4 & 3, TouchState::Pressing, at, (op >> 4 & 3) < 2, (op >> 4 & 3) == 0); break;
        case 2: g_input.AddEvent(op >> 4 & 3, TouchState::Up, at, (op >> 4 & 3) < 2, (op >> 4 & 3) == 0); break;
        case 3: g_input.GetKeyboard().TextInput(in.Byte()); break;
        case 4: g_input.GetKeyboard().EditingKey(static_cast<Keys>(37 + in.Byte() % 4)); break;
        case 5: g_input.GetMouse().SetNormalizedPosition(at); break;
        case 6: g_input.Update(); break;
        default:
            try {
                if (handle.TypedValid()) handle.Update();
            } catch (const Exception&) {
            }
            break;
        }
        if (std::shared_ptr<Canvas> live = weakCanvas.lock()) {
            live->GetPointedNode(Vector2T<float>(at.x * 256, at.y * 256), (op & 1) != 0);
            live->ApplyMargin(true);
        }
    }
    // Every touch ends with the run.
    for (unsigned index = 0; index < 4; ++index)
        g_input.AddEvent(index, TouchState::Up, Vector2T<float>(0, 0), index < 2, index == 0);
    g_input.Update();
    Node::ClearPendingEvents();
}

void Check(const std::shared_ptr<Node>& tree, KvFuzz::Reader& in)
{
    const NodeWrapper handle(tree);
    const IString text = Serializable::ToDesignString(handle);
    const NodeWrapper again = Serializable::LoadDesignString(text);
    if (!(Serializable::ToDesignString(again) == text)) __builtin_trap();
    const Bytes bytes = Serializable::ToBinary(handle);
    if (!(Serializable::ToDesignString(Serializable::LoadBinary(bytes)) == text)) __builtin_trap();
    if (!(Serializable::ToDesignString(handle.Clone()) == text)) __builtin_trap();
    Drive(tree, in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 15)) return 0;
    Prepare();
    KvFuzz::Reader in(data, size);
    const uint8_t form = in.Byte() % 3;
    // The form's bytes: a length byte pair, then that many bytes; the rest drives the tree.
    const size_t length = static_cast<size_t>(in.Byte()) << 8 | in.Byte();
    std::string body(length, '\0');
    in.Bytes(&body[0], length);
    try {
        if (form == 0) {
            Check(Serializable::LoadDesignString(IString(body)).Ptr(), in);
        } else if (form == 1) {
            Bytes bytes(body.data(), static_cast<int>(body.size()));
            if (bytes.Count() == 0) return 0;
            Check(Serializable::LoadBinary(bytes).Ptr(), in);
        } else {
            ByteStream stream;
            if (!body.empty()) stream.AddBatch(body.data(), static_cast<unsigned>(body.size()));
            UISpriteInfo sprite;
            sprite.ReadFromByteStream(stream);
            ByteStream out;
            sprite.WriteToByteStream(out);
            if (out.Count() != 40 || std::memcmp(out.Data(), body.data(), 40) != 0) __builtin_trap();
            // A style the names do not hold (the byte form carries any number) has no JSON name
            // to come back by; every other field does.
            const int32_t style = static_cast<int32_t>(sprite.GetStyle().value);
            if (style >= 0 && style <= 3) {
                UISpriteInfo back;
                back.FromJson(sprite.ToJson());
                if (!(back == sprite)) __builtin_trap();
            }
        }
    } catch (const Exception&) {
    } catch (const std::overflow_error&) {
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
