#pragma once
// Panel and Image: the two plain picture nodes; each draws one sprite into its rectangle. They
// differ only in their node type and the name of their JSON member ("panel", "image").
#include <memory>

#include "ui/node.h"
#include "ui/nodewrapper.h"
#include "ui/uisprite.h"

namespace Kelvane {
namespace UI {

// The shared part of the two.
class SpriteNode : public Node {
public:
    UISpriteInfo& GetSpriteInfo() { return m_sprite; }
    const UISpriteInfo& GetSpriteInfo() const { return m_sprite; }
    Json ToJson() const override;
    void FromJson(const Json& json) override;
    bool OnRender(const Vector2T<float>& drawPosition) override;

protected:
    SpriteNode(UIType type, const char* jsonKey) : Node(type), m_jsonKey(jsonKey) {}
    SpriteNode(const SpriteNode&) = default;

    UISpriteInfo m_sprite;
    const char* m_jsonKey;
};

class Panel final : public SpriteNode {
public:
    static constexpr const char* kLuaClassName = "UIPanel";
    Panel() : SpriteNode(UIType::Panel, "panel") { m_plainPicture = true; }
    Panel(const Panel&) = default;
    std::shared_ptr<Node> Clone() const override;
};

class Image final : public SpriteNode {
public:
    static constexpr const char* kLuaClassName = "UIImage";
    Image() : SpriteNode(UIType::Image, "image") { m_plainPicture = true; }
    Image(const Image&) = default;
    std::shared_ptr<Node> Clone() const override;
};

class PanelWrapper : public TypedWrapper<Panel> {
public:
    using TypedWrapper<Panel>::TypedWrapper;
    PanelWrapper Clone() const { return PanelWrapper(NodeWrapper(Control()->Clone())); }
    UISpriteInfo& GetSpriteInfo() const { return Control()->GetSpriteInfo(); }
};

class ImageWrapper : public TypedWrapper<Image> {
public:
    using TypedWrapper<Image>::TypedWrapper;
    ImageWrapper Clone() const { return ImageWrapper(NodeWrapper(Control()->Clone())); }
    UISpriteInfo& GetSpriteInfo() const { return Control()->GetSpriteInfo(); }
};

} // namespace UI
} // namespace Kelvane
