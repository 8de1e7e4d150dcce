#pragma once
// How a vertex lies in a buffer (element offsets, formats, usages, stride), and how that layout
// becomes OpenGL attribute pointers for a program: each element is matched by usage and usage
// index against the attributes the program resolved for its vertex shader, and the matches are
// cached per program. The attribute arrays switched on are exactly the matched locations.
#include <cstdint>
#include <unordered_map>

#include "utils/kvarraylist.h"
#include "utils/kvenums.h"

namespace Kelvane {

class GraphicsDevice;
class Shader;

struct VertexElement {
    unsigned int offset = 0;
    VertexElementFormatType format;
    VertexElementUsageType usage;
    int usageIndex = 0;

    VertexElement() = default;
    VertexElement(unsigned int offset_, VertexElementFormat format_, VertexElementUsage usage_, int usageIndex_)
        : offset(offset_), format(format_), usage(usage_), usageIndex(usageIndex_)
    {
    }
    bool operator==(const VertexElement& o) const
    {
        return offset == o.offset && format == o.format && usage == o.usage && usageIndex == o.usageIndex;
    }
    bool operator!=(const VertexElement& o) const { return !(*this == o); }
};

// The OpenGL form of each VertexElementFormat: component count, component type, normalised.
class VertexElementFormatOpenGL {
public:
    struct Element {
        int count;
        unsigned int type;
        bool normalized;
    };
    // A format outside the twelve is reported and thrown.
    static const Element& GetInfo(VertexElementFormat format);
};

class VertexDeclaration {
public:
    struct AttributeInfo {
        struct Element {
            unsigned int offset;
            int location;
            int count;
            unsigned int type;
            bool normalized;
        };
        ArrayList<Element> elements;
        // The attribute location of each element, in element order: the arrays to switch on.
        ArrayList<int> enables;
    };

    VertexDeclaration(const VertexElement* elements, unsigned int count, unsigned int stride);

    const ArrayList<VertexElement>& GetElements() const { return m_elements; }
    unsigned int GetVertexStride() const { return m_vertexStride; }

    // The matches of the declaration against the shader's attributes, built once per key (the
    // serial of the program the shader was linked into; 0 names none) and cached.
    const AttributeInfo& GetAttributeInfo(const Shader* shader, uint64_t key);
    // Switches on the matched attribute arrays (and off any other) and sets their pointers into
    // the bound array buffer.
    void Apply(GraphicsDevice* device, const Shader* shader, uint64_t key);

private:
    ArrayList<VertexElement> m_elements;
    unsigned int m_vertexStride;
    std::unordered_map<uint64_t, AttributeInfo> m_cache;
    uint64_t m_currentKey = 0;
    AttributeInfo m_current;
};

} // namespace Kelvane
