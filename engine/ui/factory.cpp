/*
 * Builds UI nodes and carries whole trees to and from text or bytes. Both forms pass through the
 * same JSON: saving calls the node's ToJson, and loading picks the class from the "uiType" member,
 * creates an unfilled node and lets its FromJson fill it. The binary form wraps that JSON in flat
 * streams behind four zero bytes, so writer and reader must keep the same order.
 */
#include "ui/factory.h"

#include "core/kvscriptnotify.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/inputfield.h"
#include "ui/joystick.h"
#include "ui/panel.h"
#include "ui/scrollview.h"
#include "ui/slider.h"
#include "ui/switch.h"
#include "ui/text.h"
#include "utils/kvflatjson.h"

namespace Kelvane {
namespace UI {

std::shared_ptr<Node> Factory::Create(UIType type)
{
    switch (type) {
    case UIType::Image: return std::make_shared<Image>();
    case UIType::Button: return std::make_shared<Button>();
    case UIType::Text: return std::make_shared<Text>();
    case UIType::Canvas: return std::make_shared<Canvas>();
    case UIType::ScrollView: return std::make_shared<ScrollView>();
    case UIType::Panel: return std::make_shared<Panel>();
    case UIType::InputField: return std::make_shared<InputField>();
    case UIType::Joystick: return std::make_shared<Joystick>();
    case UIType::Switch: return std::make_shared<Switch>();
    case UIType::Slider: return std::make_shared<Slider>();
    }
    return nullptr;
}

std::shared_ptr<Node> Factory::Create(const char* name) { return Create(UITypeFromName(name)); }

std::shared_ptr<Node> Factory::Create(const Json& json)
{
    const Json* type = json.TryGetMember("uiType");
    const std::string name = type && type->IsString() ? type->ToString() : std::string();
    return Create(name.c_str());
}

// The node is used unchecked: an unknown type name has already thrown inside Create, so filling
// starts only on a real node.
std::shared_ptr<Node> Factory::CreateFromJson(const Json& json)
{
    std::shared_ptr<Node> node = Create(json);
    node->FromJson(json);
    return node;
}

// ---- serialisation --------------------------------------------------------------------------

IString Serializable::ToDesignString(const NodeWrapper& node) { return IString(node.Get()->ToJson().Dump(1, "  ")); }

NodeWrapper Serializable::LoadDesignString(const IString& text)
{
    return NodeWrapper(Factory::CreateFromJson(Json::Load(text)));
}

void Serializable::WriteToByteStream(ByteStream& stream, const NodeWrapper& node)
{
    // Taken before anything is added, so an empty handle fails with the stream still untouched.
    const Json json = node.Get()->ToJson();
    const uint8_t reserved[4] = {0, 0, 0, 0};
    stream.AddBatch(reserved, 4);
    FlatJson flat;
    flat.Encode(json);
    flat.WriteStreams(stream);
}

NodeWrapper Serializable::ReadFromByteStream(ByteStream& stream)
{
    // Read only to move past them; their values are not checked.
    uint8_t reserved[4];
    stream.GetBatch(reserved, 4);
    FlatJson flat;
    flat.ReadStreams(stream);
    return NodeWrapper(Factory::CreateFromJson(flat.Decode()));
}

Bytes Serializable::ToBinary(const NodeWrapper& node)
{
    ByteStream stream;
    WriteToByteStream(stream, node);
    return Bytes(reinterpret_cast<const char*>(stream.Data()), static_cast<int>(stream.Count()));
}

// Empty bytes give a count of 0 and so throw in the overload below.
NodeWrapper Serializable::LoadBinary(const Bytes& bytes)
{
    return LoadBinary(bytes, 0, static_cast<unsigned int>(bytes.Count()));
}

NodeWrapper Serializable::LoadBinary(const Bytes& bytes, unsigned int position, unsigned int count)
{
    const uint64_t size = static_cast<uint64_t>(bytes.Count());
    if (count == 0) ReportAndThrow(IString("UISerializable.LoadBinary: the count is 0."));
    // The sum is made in 64 bits: position 4294967290 with count 10 gives 4294967300 and is
    // refused, where 32 bits would wrap to 4 and pass.
    if (uint64_t(position) + count > size)
        ReportAndThrow("UISerializable.LoadBinary: the range %u + %u lies outside the %u bytes.", position, count,
                       static_cast<unsigned int>(size));
    ByteStream stream;
    stream.AddBatch(bytes.Data() + position, count);
    return ReadFromByteStream(stream);
}

} // namespace UI
} // namespace Kelvane
