#pragma once
// Factory: makes a UI node of a class by number, by name or from the class named in a node's JSON
// (unfilled). Serializable: a tree as a design string (indented JSON text) or as bytes (four
// reserved bytes and the flat-JSON streams of the same JSON), and back.
#include <memory>

#include "type/kvstring.h"
#include "ui/node.h"
#include "ui/nodewrapper.h"
#include "utils/kvbytes.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

namespace Kelvane {
namespace UI {

class Factory {
public:
    // A value outside the ten types gives an empty pointer.
    static std::shared_ptr<Node> Create(UIType type);
    // A name outside the table throws std::runtime_error "Cannot get key from dictionary.".
    static std::shared_ptr<Node> Create(const char* name);
    // By the object's "uiType" (missing or not a string: the empty name, which throws as above).
    static std::shared_ptr<Node> Create(const Json& json);
    // Create and FromJson: the tree the JSON describes.
    static std::shared_ptr<Node> CreateFromJson(const Json& json);
};

class Serializable {
public:
    // Every operation taking a handle fails with "UI Node is nullptr." on an empty one.
    static IString ToDesignString(const NodeWrapper& node);
    static NodeWrapper LoadDesignString(const IString& text);
    static void WriteToByteStream(ByteStream& stream, const NodeWrapper& node);
    // Reads at the stream's read position.
    static NodeWrapper ReadFromByteStream(ByteStream& stream);
    static Bytes ToBinary(const NodeWrapper& node);
    static NodeWrapper LoadBinary(const Bytes& bytes);
    // The form at bytes [position, position + count); a range outside the bytes, or a count of
    // 0, throws Exception.
    static NodeWrapper LoadBinary(const Bytes& bytes, unsigned int position, unsigned int count);
};

} // namespace UI
} // namespace Kelvane
