// The node's JSON envelope: every key the base node writes, read back key by key.
#include "ui/factory.h"
#include "ui/node.h"
#include "ui/uijson.h"

namespace Kelvane {
namespace UI {

namespace {

// The float offset is widened to double, which holds every float exactly, so the offset loses
// nothing at this step.
Json MarginToJson(const Node::MarginInfo& margin)
{
    Json json = Json::MakeObject();
    json["offset"] = Json(static_cast<double>(margin.offset));
    json["enabled"] = Json(margin.enabled);
    return json;
}

// Overlays a margin: a key that is absent keeps the value already in the node, so a partial object
// such as one with only "enabled" leaves the offset alone.
void MarginFromJson(const Json& json, Node::MarginInfo& margin)
{
    if (const Json* v = json.TryGetMember("offset")) margin.offset = JsonFloat(*v);
    if (const Json* v = json.TryGetMember("enabled")) margin.enabled = v->ToBool();
}

} // namespace

// Subclasses override this to add their own keys. "uiType" is written here but FromJson does not
// read it, since a node's type is set when it is constructed.
Json Node::ToJson() const
{
    Json json = Json::MakeObject();
    json["uiType"] = Json(UITypeName(m_uiType));
    json["name"] = Json(m_name);
    json["position"] = m_position.ToJson();
    json["size"] = m_size.ToJson();
    json["anchorPoint"] = m_anchorPoint.ToJson();
    json["visible"] = Json(m_visible);
    json["touchable"] = Json(m_touchable);
    json["leftMargin"] = MarginToJson(m_leftMargin);
    json["rightMargin"] = MarginToJson(m_rightMargin);
    json["topMargin"] = MarginToJson(m_topMargin);
    json["bottomMargin"] = MarginToJson(m_bottomMargin);
    json["autoStretchWidth"] = Json(m_autoStretchWidth);
    json["autoStretchHeight"] = Json(m_autoStretchHeight);
    json["allowDoubleClick"] = Json(m_allowDoubleClick);
    json["textBatchRendering"] = Json(m_textBatchRendering);
    json["enableRenderTarget"] = Json(m_enableRenderTarget);
    json["isContainer"] = Json(m_isContainer);
    // The node's own tag, separate from the tag its parent filed it under, which goes into the
    // parent's child entry below.
    json["tag"] = Json(static_cast<int>(m_tag));
    if (m_isContainer) {
        json["viewPosition"] = m_viewPosition.ToJson();
        json["viewSize"] = m_viewSize.ToJson();
    }
    Json children = Json::MakeArray();
    for (const std::shared_ptr<Node>& child : m_children.Vector()) {
        Json entry = Json::MakeObject();
        entry["tag"] = Json(static_cast<int>(child->m_childTag));
        // The virtual call recurses through the subtree. Each tree level adds three JSON levels
        // (array, entry, child object), so a node at depth d sits 1 + 3d deep: 481 at
        // MAX_TREE_DEPTH of 160.
        entry["child"] = child->ToJson();
        children.Append(std::move(entry));
    }
    json["children"] = std::move(children);
    return json;
}

// Apart from the name, the fields are written straight to the members, and absent keys keep their
// present values. No margin is applied here.
void Node::FromJson(const Json& json)
{
    if (const Json* v = json.TryGetMember("name")) SetName(v->ToString().c_str());
    if (const Json* v = json.TryGetMember("position")) ReadPoint(*v, m_position);
    if (const Json* v = json.TryGetMember("size")) m_size.FromJson(*v);
    if (const Json* v = json.TryGetMember("anchorPoint")) ReadPoint(*v, m_anchorPoint);
    if (const Json* v = json.TryGetMember("visible")) m_visible = v->ToBool();
    if (const Json* v = json.TryGetMember("touchable")) m_touchable = v->ToBool();
    if (const Json* v = json.TryGetMember("leftMargin")) MarginFromJson(*v, m_leftMargin);
    if (const Json* v = json.TryGetMember("rightMargin")) MarginFromJson(*v, m_rightMargin);
    if (const Json* v = json.TryGetMember("topMargin")) MarginFromJson(*v, m_topMargin);
    if (const Json* v = json.TryGetMember("bottomMargin")) MarginFromJson(*v, m_bottomMargin);
    if (const Json* v = json.TryGetMember("autoStretchWidth")) m_autoStretchWidth = v->ToBool();
    if (const Json* v = json.TryGetMember("autoStretchHeight")) m_autoStretchHeight = v->ToBool();
    if (const Json* v = json.TryGetMember("allowDoubleClick")) m_allowDoubleClick = v->ToBool();
    if (const Json* v = json.TryGetMember("textBatchRendering")) m_textBatchRendering = v->ToBool();
    if (const Json* v = json.TryGetMember("enableRenderTarget")) m_enableRenderTarget = v->ToBool();
    if (const Json* v = json.TryGetMember("isContainer")) m_isContainer = v->ToBool();
    if (const Json* v = json.TryGetMember("tag")) m_tag = v->ToInt();
    // Must follow the read of "isContainer"; without that key the node's present flag decides
    // whether the view is read.
    if (m_isContainer) {
        if (const Json* v = json.TryGetMember("viewPosition")) ReadPoint(*v, m_viewPosition);
        if (const Json* v = json.TryGetMember("viewSize")) m_viewSize.FromJson(*v);
    }
    // The direct writes above bypass the parent's hit-test entry, so one refresh covers them all.
    RefreshHitEntry();
    const Json* children = json.TryGetMember("children");
    if (children == nullptr || !children->IsArray()) return;
    // Children are appended to those the node already has; loading twice adds them twice.
    for (const Json& element : children->Elements()) {
        const Json* tagValue = element.TryGetMember("tag");
        // An entry without a tag is filed under 0, while an untagged child was written as NO_TAG
        // and comes back as that.
        const int32_t tag = tagValue ? tagValue->ToInt() : 0;
        const Json* childJson = element.TryGetMember("child");
        static const Json kNull;
        const std::shared_ptr<Node> child = Factory::CreateFromJson(childJson ? *childJson : kNull);
        // Throws on an empty pointer or too deep a tree; fields and children stored before then
        // stay.
        AddChild(child, tag);
    }
}

} // namespace UI
} // namespace Kelvane
