/*
 * Loads, saves, draws and copies nodes that show one sprite, keeping it in a nested JSON object
 * beside the base node's settings.
 */
#include "ui/panel.h"

namespace Kelvane {
namespace UI {

Json SpriteNode::ToJson() const
{
    Json json = Node::ToJson();
    Json own = Json::MakeObject();
    own["sprite"] = m_sprite.ToJson();
    json[m_jsonKey] = std::move(own);
    return json;
}

void SpriteNode::FromJson(const Json& json)
{
    Node::FromJson(json);
    const Json* own = json.TryGetMember(m_jsonKey);
    // Without the nested object the sprite stays as it was, though the base settings are already
    // loaded by now.
    if (own == nullptr) return;
    if (const Json* v = own->TryGetMember("sprite")) m_sprite.FromJson(*v);
}

bool SpriteNode::OnRender(const Vector2T<float>& drawPosition) { return m_sprite.OnRender(drawPosition, GetRectInCanvas()); }

std::shared_ptr<Node> Panel::Clone() const
{
    std::shared_ptr<Panel> copy = std::make_shared<Panel>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

std::shared_ptr<Node> Image::Clone() const
{
    std::shared_ptr<Image> copy = std::make_shared<Image>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

} // namespace UI
} // namespace Kelvane
