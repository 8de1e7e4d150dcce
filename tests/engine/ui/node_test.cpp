// The UI node's data model and tree: geometry, margins, names, tags, clones, the re-render marks,
// and the tree's integrity (moves, cycles, depth, parents that go first).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/kvtestutil.h"
#include "ui/ui.h"

using namespace Kelvane;
using namespace Kelvane::UI;

namespace {

// The node is shared because AddChild takes a shared pointer and the tests compare what GetChild
// returns with the one they hold. Width and height are unsigned, so a negative argument would wrap
// to a huge size.
std::shared_ptr<Node> MakeNode(const char* name = "", float x = 0, float y = 0, unsigned w = 0, unsigned h = 0)
{
    auto node = std::make_shared<Node>(UIType::Panel);
    node->SetName(name);
    node->SetPosition(x, y);
    node->SetSize(w, h);
    return node;
}

} // namespace

// A plain stack node is enough here, as nothing is added to it or to a parent. Visibility and
// touch start switched on, while the optional features (container, double click, text batching,
// render target, margins) start off.
TEST(UINode, DefaultsOfANewNode)
{
    Node node(UIType::Image);
    EXPECT_EQ(node.GetType(), UIType::Image);
    EXPECT_EQ(node.GetName(), IString(""));
    EXPECT_EQ(node.GetPosition(), Vector2T<float>(0, 0));
    EXPECT_EQ(node.GetSize(), Size<unsigned int>(0, 0));
    EXPECT_TRUE(node.IsVisible());
    EXPECT_TRUE(node.GetTouchable());
    EXPECT_FALSE(node.GetIsContainer());
    EXPECT_FALSE(node.GetAllowDoubleClick());
    EXPECT_FALSE(node.GetTextBatchRendering());
    EXPECT_FALSE(node.GetEnableRenderTarget());
    EXPECT_FALSE(node.GetLeftMarginEnabled());
    EXPECT_EQ(node.GetLeftMargin(), 0.0f);
    // Two tags exist side by side: the node's own one, which starts at 0, and the child tag its
    // parent indexes it by, which stays INT_MAX until AddChild is given one.
    EXPECT_EQ(node.GetTag(), 0);
    EXPECT_EQ(node.GetChildTag(), INT_MAX);
    EXPECT_EQ(node.GetRenderMark(), 0);
    EXPECT_FALSE(node.IsTouching());
    EXPECT_FALSE(node.IsSwallowScroll());
    // This is a count, not the last valid index: draw layers run from 0 to 3, and asking a node
    // for layer 4 throws std::out_of_range.
    EXPECT_EQ(Node::MAX_DRAW_LAYER, 4u);
}

TEST(UINode, GlobalPositionSubtractsTheAnchorBelowARootOnly)
{
    auto parent = MakeNode("p", 100, 100);
    auto child = MakeNode("c", 10, 20);
    child->SetAnchorPoint(5, 5);
    EXPECT_EQ(child->GetPositionInCanvas(), Vector2T<float>(10, 20)) << "a root ignores its anchor";
    parent->AddChild(child);
    // Parent position plus child position minus the child's anchor: 100 + 10 - 5 = 105 and 100 +
    // 20 - 5 = 115.
    EXPECT_EQ(child->GetPositionInCanvas(), Vector2T<float>(105, 115));
    parent->SetPosition(0, 0);
    EXPECT_EQ(child->GetPositionInCanvas(), Vector2T<float>(5, 15)) << "a parent's move reaches its children";
    // The offset passed in is added to the canvas position, so x is 0 + 10 - 5 + 1 = 6.
    EXPECT_EQ(child->GetRectInCanvas(Vector2T<float>(1, 2)).x, 6.0f);
}

// left edge after ApplyMargin, width, position.x; parent width 200 in every row.
struct MarginCase {
    const char* what;
    // Each pair is the margin's offset and whether it is enabled. A disabled margin may still hold
    // an offset, as the "neither" row does with 12 and 30.
    Node::MarginInfo left, right;
    bool stretch;
    unsigned width;
    float anchorX;
    float expectedLeft;
    unsigned expectedWidth;
    // Differs from expectedLeft just in the row with an anchor, where the position is 180 and the
    // left edge 180 - 50 = 130.
    float expectedPositionX;
};

TEST(UINode, MarginsPlaceAndStretchAgainstTheParent)
{
    // Stretching takes what the margins leave: 200 - 10 - 20 = 170, and 200 - 150 - 150 must end
    // at 0 instead of wrapping round as an unsigned number. Centring a width of 51 between 10 and
    // 180 gives 69.5 exactly, so the odd width pins the rounding to 70. A right margin alone gives
    // 200 - 20 - 50 = 130. Without an enabled margin, stretch has no effect and the node stays at
    // 7.
    const MarginCase cases[] = {
        {"both, stretched", {10, true}, {20, true}, true, 51, 0, 10, 170, 10},
        {"both, stretched beyond zero", {150, true}, {150, true}, true, 51, 0, 150, 0, 150},
        {"both, centred", {10, true}, {20, true}, false, 51, 0, 70, 51, 70},
        {"right only", {0, false}, {20, true}, false, 50, 0, 130, 50, 130},
        {"right only with an anchor", {0, false}, {20, true}, false, 50, 50, 130, 50, 180},
        {"left only", {12, true}, {0, false}, false, 50, 0, 12, 50, 12},
        {"neither", {12, false}, {30, false}, true, 50, 0, 7, 50, 7},
    };
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = MakeNode("p", 0, 0, 200, 100);
        auto child = MakeNode("c", 7, 0, c.width, 10);
        child->SetAnchorPoint(c.anchorX, 0);
        child->SetLeftMargin(c.left.offset, c.left.enabled);
        child->SetRightMargin(c.right.offset, c.right.enabled);
        child->SetAutoStretchWidth(c.stretch);
        // Shifts the start by the anchor, so that in each row the left edge would be 7 if no
        // margin moved it (57 - 50 in the anchored row).
        if (c.anchorX == 0) child->SetPositionX(7);
        else child->SetPositionX(7 + c.anchorX);
        parent->AddChild(child); // applies the margins
        // The parent sits at 0, so the canvas position is the child's left edge inside the parent.
        EXPECT_EQ(child->GetPositionInCanvas().x, c.expectedLeft);
        EXPECT_EQ(child->GetSize().width, c.expectedWidth);
        EXPECT_EQ(child->GetPosition().x, c.expectedPositionX);
    }
}

TEST(UINode, MarginsWaitForApplyMarginAndResizingDoesNotReapplyThem)
{
    auto parent = MakeNode("p", 0, 0, 200, 100);
    auto child = MakeNode("c", 5, 5, 20, 20);
    parent->AddChild(child);
    child->SetLeftMargin(40, true);
    EXPECT_EQ(child->GetPosition().x, 5.0f) << "stored only";
    parent->SetSize(300, 100);
    EXPECT_EQ(child->GetPosition().x, 5.0f);
    // Called on the parent, yet the child is what moves: this is the step that turns the stored 40
    // into a position. Code that changes a margin or the parent's size after AddChild has to make
    // this call itself.
    parent->ApplyMargin(true);
    EXPECT_EQ(child->GetPosition().x, 40.0f);
    // SetMarginEnabled takes left, top, right, bottom.
    child->SetMarginEnabled(false, true, false, false);
    EXPECT_FALSE(child->GetLeftMarginEnabled());
    EXPECT_TRUE(child->GetTopMarginEnabled());
    EXPECT_FALSE(child->GetRightMarginEnabled());
}

// A path is a list of child names joined by dots, one per level. The lookup has to follow renames
// and removals, so the test changes the tree between lookups and asks again.
TEST(UINode, NamesAreFoundByPathFirstHolderFirst)
{
    auto root = MakeNode("root");
    auto a = MakeNode("a");
    auto b = MakeNode("b");
    auto twin1 = MakeNode("twin");
    auto twin2 = MakeNode("twin");
    root->AddChild(a);
    a->AddChild(b);
    root->AddChild(twin1);
    root->AddChild(twin2);
    EXPECT_EQ(root->GetChild("a.b"), b);
    EXPECT_EQ((*root)["a"], a);
    EXPECT_EQ(root->GetChild("twin"), twin1);
    // The name entry must not vanish with its first holder: twin2 was hidden behind twin1 and has
    // to become reachable now.
    root->RemoveChild(twin1);
    EXPECT_EQ(root->GetChild("twin"), twin2);
    // Empty segments, whether leading, trailing or doubled, match nothing. The last path, "b",
    // names a node that does exist, but one level further down, so a bare name is not searched for
    // below the direct children.
    for (const char* path : {"", ".a", "a.", "a..b", "missing", "a.missing", "b"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(root->GetChild(path), nullptr);
    }
    // The cast selects the overload for a C string, as GetChild also takes an index.
    EXPECT_EQ(root->GetChild(static_cast<const char*>(nullptr)), nullptr);
    b->SetName("renamed");
    EXPECT_EQ(root->GetChild("a.renamed"), b);
    EXPECT_EQ(root->GetChild("a.b"), nullptr);
    // A null name counts as an empty one, and the parent drops the old name as it would for an
    // ordinary rename.
    b->SetName(static_cast<const char*>(nullptr));
    EXPECT_EQ(b->GetName(), IString(""));
    EXPECT_EQ(root->GetChild("a.renamed"), nullptr);
}

// The index holds one child per tag, so the second AddChild with 7 takes the entry over from the
// first, although both nodes go on carrying the tag.
TEST(UINode, TagsIndexTheLatestChildAndRemovalErasesTheTag)
{
    auto root = MakeNode("root");
    auto first = MakeNode("first");
    auto second = MakeNode("second");
    root->AddChild(first, 7);
    root->AddChild(second, 7);
    EXPECT_EQ(root->GetChildByTag(7), second);
    EXPECT_EQ(first->GetChildTag(), 7) << "the earlier child keeps its tag";
    root->RemoveChild(first);
    EXPECT_EQ(root->GetChildByTag(7), nullptr) << "removing the first erases tag 7";
    EXPECT_EQ(root->GetChildByTag(8), nullptr);
}

// Children are reachable by index, by name and by tag. Erasing the front one shifts the others
// down by one place, and the three ways must still lead to the same nodes afterwards.
TEST(UINode, RemovingTheFirstOfThreeRenumbersEveryIndex)
{
    auto root = MakeNode("root");
    auto c0 = MakeNode("zero");
    auto c1 = MakeNode("one");
    auto c2 = MakeNode("two");
    root->AddChild(c0, 10);
    root->AddChild(c1, 11);
    root->AddChild(c2, 12);
    root->RemoveChild(c0);
    EXPECT_EQ(c1->GetChildIndex(), 0u);
    EXPECT_EQ(c2->GetChildIndex(), 1u);
    EXPECT_EQ(root->GetChild("one"), c1);
    EXPECT_EQ(root->GetChild("two"), c2);
    EXPECT_EQ(root->GetChildByTag(11), c1);
    EXPECT_EQ(root->GetChildByTag(12), c2);
    EXPECT_EQ(root->GetChild(0u), c1);
    EXPECT_EQ(c0->GetParentNode(), nullptr);
    // Two children are left, so 2 is the first index past the end. The text of the exception is
    // checked as well as its type.
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { root->GetChild(2u); }), "invalid vector<T> subscript");
}

// Removal looks at who the parent really is: b is not the parent of child, so neither b nor a may
// change. A null child is ignored in the same way.
TEST(UINode, RemoveChildOfAnotherParentChangesNothing)
{
    auto a = MakeNode("a");
    auto b = MakeNode("b");
    auto child = MakeNode("c");
    a->AddChild(child);
    b->RemoveChild(child);
    EXPECT_EQ(child->GetParent(), a);
    EXPECT_EQ(a->GetChildrenCount(), 1u);
    b->RemoveChild(nullptr);
}

// AddChild on a node with a parent detaches it first, and the old parent must lose the child from
// its list, its names and its tags. The canvas x then follows the new parent: 50 + 1 = 51.
TEST(UINode, AddingAChildThatHasAParentMovesIt)
{
    auto a = MakeNode("a", 10, 0);
    auto b = MakeNode("b", 50, 0);
    auto child = MakeNode("c", 1, 0);
    a->AddChild(child, 3);
    b->AddChild(child, 4);
    EXPECT_EQ(a->GetChildrenCount(), 0u);
    EXPECT_EQ(a->GetChild("c"), nullptr);
    EXPECT_EQ(a->GetChildByTag(3), nullptr);
    EXPECT_EQ(b->GetChild("c"), child);
    EXPECT_EQ(child->GetPositionInCanvas().x, 51.0f);
    // Again to the same parent: it goes to the end, once.
    auto other = MakeNode("o");
    b->AddChild(other);
    b->AddChild(child, 4);
    // The list was child, other. Adding child again takes it out and appends it, giving other,
    // child, still two entries.
    EXPECT_EQ(b->GetChildrenCount(), 2u);
    EXPECT_EQ(b->GetChild(1u), child);
    EXPECT_EQ(child->GetChildIndex(), 1u);
    // Taken from the parent's own list: the reference is an element of that list.
    b->AddChild(b->GetChildren().Vector()[0]);
    // The list was other, child, and the element added was other, at index 0; it ends up behind
    // child.
    EXPECT_EQ(b->GetChild(1u), other);
}

TEST(UINode, CyclesDeepTreesAndEmptyChildrenAreRefused)
{
    auto root = MakeNode("root");
    auto a = MakeNode("a");
    auto b = MakeNode("b");
    root->AddChild(a);
    a->AddChild(b);
    // The three attempts cover the node itself, the root under its grandchild, and a parent under
    // its direct child. Accepting one of them would close a loop of nodes that own each other, and
    // a walk over the tree would not end.
    EXPECT_EQ(KvTest::ThrownText([&] { root->AddChild(root); }), "Cannot add a UI node to itself or to a node below it.");
    EXPECT_EQ(KvTest::ThrownText([&] { b->AddChild(root); }), "Cannot add a UI node to itself or to a node below it.");
    EXPECT_EQ(KvTest::ThrownText([&] { b->AddChild(a); }), "Cannot add a UI node to itself or to a node below it.");
    EXPECT_EQ(a->GetParent(), root) << "a refused addition changes nothing";
    EXPECT_EQ(KvTest::ThrownText([&] { root->AddChild(nullptr); }), "Cannot add an empty UI node as a child.");

    // A chain at the limit is accepted; one more level is not, however it is built.
    std::shared_ptr<Node> top = MakeNode("top");
    std::shared_ptr<Node> bottom = top;
    // The loop hangs 160 nodes below top, so the chain has 161 nodes and a height of 160: the
    // height counts the levels below a node, not the node itself.
    for (unsigned i = 0; i < Node::MAX_TREE_DEPTH; ++i) {
        auto next = MakeNode("n");
        bottom->AddChild(next);
        bottom = next;
    }
    EXPECT_EQ(top->GetSubtreeHeight(), Node::MAX_TREE_DEPTH);
    EXPECT_EQ(KvTest::ThrownText([&] { bottom->AddChild(MakeNode("x")); }),
              "Cannot add the UI node: the tree would be deeper than 160 levels.");
    auto above = MakeNode("above");
    // Here the parent is a lone root and the child brings the depth, 1 + 160 = 161 levels. Looking
    // just at how deep the parent lies would miss it.
    EXPECT_EQ(KvTest::ThrownText([&] { above->AddChild(top); }),
              "Cannot add the UI node: the tree would be deeper than 160 levels.");
    EXPECT_EQ(top->GetParentNode(), nullptr);
}

TEST(UINode, ADestroyedParentClearsItsChildrensLinks)
{
    // This reference keeps the child alive beyond the block in which its parent is destroyed.
    auto child = MakeNode("c");
    {
        auto parent = MakeNode("p", 30, 40);
        parent->AddChild(child);
        EXPECT_EQ(child->GetParentNode(), parent.get());
    }
    EXPECT_EQ(child->GetParentNode(), nullptr);
    EXPECT_EQ(child->GetParent(), nullptr);
    child->SetPosition(1, 1); // reaches no freed parent
    child->FlushRender();
    EXPECT_EQ(child->GetPositionInCanvas(), Vector2T<float>(1, 1));
}

TEST(UINode, RemoveAllChildrenMakesRootsAndMarksTheNode)
{
    auto root = MakeNode("root", 100, 0);
    auto a = MakeNode("a", 1, 0);
    root->AddChild(a, 5);
    root->ClearFlushRenderState();
    root->RemoveAllChildren();
    EXPECT_EQ(root->GetChildrenCount(), 0u);
    EXPECT_EQ(root->GetChild("a"), nullptr);
    EXPECT_EQ(root->GetChildByTag(5), nullptr);
    EXPECT_EQ(a->GetParentNode(), nullptr);
    // As a root again it is no longer shifted by the 100 of its former parent.
    EXPECT_EQ(a->GetPositionInCanvas().x, 1.0f);
    EXPECT_EQ(root->GetRenderMark(), 1);
}

TEST(UINode, ACloneCopiesSettingsAndChildrenButNoListenersTouchOrViewOfANonContainer)
{
    auto root = MakeNode("root", 3, 4, 50, 60);
    root->SetAnchorPoint(1, 2);
    root->SetTag(9);
    root->SetTouchable(false);
    root->SetLeftMargin(5, true);
    root->SetAllowDoubleClick(true);
    root->SetEnableRenderTarget(true);
    root->GetTouchDownListeners().Add([](Node*, const TouchLocation&, const Vector2T<float>&) {});
    // Together with the listener above, this gives the source some state of the moment, which the
    // copy is expected to leave behind.
    root->SetTouchId(4);
    auto child = MakeNode("child", 1, 1, 2, 2);
    root->AddChild(child, 21);
    root->AddChild(MakeNode("untagged"));

    const std::shared_ptr<Node> copy = root->Clone();
    EXPECT_NE(copy, root);
    EXPECT_EQ(copy->GetName(), IString("root"));
    EXPECT_EQ(copy->GetPosition(), Vector2T<float>(3, 4));
    EXPECT_EQ(copy->GetAnchorPoint(), Vector2T<float>(1, 2));
    EXPECT_EQ(copy->GetSize(), Size<unsigned int>(50, 60));
    EXPECT_EQ(copy->GetTag(), 9);
    EXPECT_FALSE(copy->GetTouchable());
    EXPECT_TRUE(copy->GetLeftMarginEnabled());
    EXPECT_TRUE(copy->GetAllowDoubleClick());
    EXPECT_TRUE(copy->GetEnableRenderTarget());
    EXPECT_EQ(copy->GetTouchDownListeners().Count(), 0u);
    EXPECT_FALSE(copy->IsTouching());
    EXPECT_EQ(copy->GetRenderTargetId(), 0u);
    EXPECT_EQ(copy->GetParentNode(), nullptr);
    ASSERT_EQ(copy->GetChildrenCount(), 2u);
    EXPECT_NE(copy->GetChild(0u), child);
    EXPECT_EQ(copy->GetChild(0u)->GetChildTag(), 21);
    // The copy has a tag index of its own that leads to its own child. Had the index been taken
    // over as it was, it would lead back into the source tree.
    EXPECT_EQ(copy->GetChildByTag(21), copy->GetChild(0u));
    EXPECT_EQ(copy->GetChild(1u)->GetChildTag(), Node::NO_TAG);
    copy->GetChild(0u)->SetName("changed");
    EXPECT_EQ(child->GetName(), IString("child")) << "the source is untouched";
}

// A mark of 0 means nothing to do, 1 changed and 2 drawn. Drawing turns 1 into 2 and
// ClearFlushRenderState turns 2 into 0. With two steps, a change that arrives between them sets
// the mark back to 1 and can be told from what was drawn.
TEST(UINode, MarksGoFromChangeToDrawnAndAChangeAfterDrawingIsNotLost)
{
    auto root = MakeNode("root", 0, 0, 10, 10);
    auto mid = MakeNode("mid");
    auto leaf = MakeNode("leaf");
    root->AddChild(mid);
    mid->AddChild(leaf);
    EXPECT_EQ(root->GetRenderMark(), 1);
    EXPECT_EQ(leaf->GetRenderMark(), 1);
    bool complete = true;
    root->Render(Vector2T<float>(0, 0), false, Rect<float, unsigned int>(0, 0, 0, 0), Vector2T<float>(0, 0), complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(root->GetRenderMark(), 2);
    EXPECT_EQ(leaf->GetRenderMark(), 2);
    // A change between the drawing and the next update (a touch, say) marks the chain again.
    leaf->FlushRender();
    // FlushRender was called on the leaf alone; the mark climbs through mid to the root, so a
    // cached ancestor learns of the change.
    EXPECT_EQ(leaf->GetRenderMark(), 1);
    EXPECT_EQ(mid->GetRenderMark(), 1);
    EXPECT_EQ(root->GetRenderMark(), 1);
    root->Render(Vector2T<float>(0, 0), false, Rect<float, unsigned int>(0, 0, 0, 0), Vector2T<float>(0, 0), complete);
    root->ClearFlushRenderState();
    EXPECT_EQ(root->GetRenderMark(), 0);
    EXPECT_EQ(leaf->GetRenderMark(), 0);
    // An invisible node is marked 0 and the walk goes on above it.
    mid->SetVisible(false);
    EXPECT_EQ(mid->GetRenderMark(), 0);
    EXPECT_EQ(root->GetRenderMark(), 1);
}

TEST(UINode, UpdateSkipsInvisibleSubtreesAndHoldsEachChild)
{
    struct Counting : Node {
        Counting() : Node(UIType::Panel) {}
        void OnUpdate(const Vector2T<float>& offset) override
        {
            ++updates;
            // Runs before the base class walks on, so the callback can take this node out of the
            // tree while its own OnUpdate is still in progress.
            if (onUpdate) onUpdate();
            Node::OnUpdate(offset);
        }
        int updates = 0;
        std::function<void()> onUpdate;
    };
    auto root = std::make_shared<Counting>();
    auto hidden = std::make_shared<Counting>();
    auto below = std::make_shared<Counting>();
    auto dropper = std::make_shared<Counting>();
    auto last = std::make_shared<Counting>();
    root->AddChild(hidden);
    hidden->AddChild(below);
    root->AddChild(dropper);
    root->AddChild(last);
    hidden->SetVisible(false);
    // A child that takes itself and its sibling out of the tree during the walk.
    std::weak_ptr<Counting> weakDropper = dropper;
    // The callback is stored inside dropper. A shared pointer to itself would keep it alive for
    // good and the expiry check below would fail, hence the weak one, and the raw pointer for
    // root.
    dropper->onUpdate = [rootNode = root.get(), weakDropper, &last] {
        rootNode->RemoveChild(last);
        // last is captured by reference, so this drops the test's own hold too and the sibling is
        // gone before the walk gets to it.
        last.reset();
        if (auto d = weakDropper.lock()) rootNode->RemoveChild(d);
    };
    std::weak_ptr<Counting> watchDropper = dropper;
    // From here on only the tree, and during its step the walk, keep dropper alive. It removes
    // itself and then still runs Node::OnUpdate, so the walk has to hold it until that returns.
    dropper.reset();
    root->Update(Vector2T<float>(0, 0));
    EXPECT_EQ(root->updates, 1);
    EXPECT_EQ(hidden->updates, 0);
    EXPECT_EQ(below->updates, 0);
    EXPECT_TRUE(watchDropper.expired()) << "released once its step ended";
    // Only the hidden child remains, as dropper and last took their leave during the walk.
    EXPECT_EQ(root->GetChildrenCount(), 1u);
    // The call is static, so what it clears does not belong to this test's nodes and would
    // otherwise outlast them.
    Node::ClearPendingEvents();
}
