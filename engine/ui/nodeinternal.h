#pragma once
// The listener stores of a node, made on first use, and the UI's per-thread walk state. Only the
// node's own units include this.
#include <array>

#include "script/luacallback.h"
#include "ui/node.h"

namespace Kelvane {
namespace UI {

struct Node::EventStores {
    std::array<CommonListeners<TouchCallback>, static_cast<size_t>(TouchEvent::Count)> touch;
    std::array<CommonListeners<MouseCallback>, static_cast<size_t>(MouseEvent::Count)> mouse;
};

struct Node::DrawLayerStores {
    std::array<CommonListeners<DrawCallback>, MAX_DRAW_LAYER> pre;
    std::array<CommonListeners<DrawCallback>, MAX_DRAW_LAYER> post;
};

namespace Internal {

// Nodes whose render targets are bound on this thread's current drawing path.
int& RenderTargetDepth();
// The saved states of those nodes; a failed drawing trims them back.
size_t RenderTargetFrameCount();
void TrimRenderTargetFrames(size_t count);

// While a walk of a tree runs on this thread (the update and drawing walks), nodes taken out of a
// tree are kept alive until the outermost walk ends: the walks visit children by plain pointers,
// and code run by a visited node (a listener) may take any node out of the tree, itself included.
class WalkScope {
public:
    WalkScope();
    ~WalkScope();
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
    static bool Active();
    // Keeps the node until the outermost walk ends (only while one runs).
    static void Keep(std::shared_ptr<Node> node);
};

// Holds a node for the length of a step: its owner when it has one (so that code the step runs
// may drop it from the tree), otherwise nothing.
inline std::shared_ptr<Node> Hold(Node* node) { return node ? node->weak_from_this().lock() : nullptr; }

} // namespace Internal

} // namespace UI
} // namespace Kelvane
