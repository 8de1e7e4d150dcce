/*
 * Turns a vertex layout into the attribute pointers of a given program. Apply asks
 * GetAttributeInfo for the matches between elements and shader attributes, switches on their
 * arrays, then sets one pointer per match. Matches are worked out on the first use of a key and
 * kept for the life of the declaration, so a key must not be reused for a program with other
 * locations.
 */
#include "graphics/vertexdeclaration.h"

#include <cstdint>
#include <stdexcept>

#include <epoxy/gl.h>

#include "graphics/graphicsdevice.h"
#include "graphics/shader.h"
#include "core/kvscriptnotify.h"

namespace Kelvane {

const VertexElementFormatOpenGL::Element& VertexElementFormatOpenGL::GetInfo(VertexElementFormat format)
{
    // Indexed by the enum's numeric value, so rows must stay in enum order. Row 4 is normalised,
    // so a byte of 255 reaches the shader as 1.0; row 5 is not, so its bytes arrive as whole
    // numbers.
    static const Element table[12] = {
        {1, GL_FLOAT, false},      {2, GL_FLOAT, false},      {3, GL_FLOAT, false},      {4, GL_FLOAT, false},
        {4, GL_UNSIGNED_BYTE, true}, {4, GL_BYTE, false},     {2, GL_SHORT, false},      {4, GL_SHORT, false},
        {2, GL_SHORT, true},       {4, GL_SHORT, true},       {2, GL_HALF_FLOAT, false}, {4, GL_HALF_FLOAT, false},
    };
    const int index = static_cast<int>(format);
    if (index < 0 || index >= 12) ReportAndThrow("Cannot find VertexElementFormat: %d", index);
    return table[index];
}

VertexDeclaration::VertexDeclaration(const VertexElement* elements, unsigned int count, unsigned int stride)
    : m_vertexStride(stride)
{
    for (unsigned int i = 0; i < count; ++i) m_elements.Add(elements[i]);
}

const VertexDeclaration::AttributeInfo& VertexDeclaration::GetAttributeInfo(const Shader* shader, uint64_t key)
{
    // Key 0 matches the initial m_currentKey, so before any other key is used it yields the empty
    // m_current without touching the shader.
    if (key == m_currentKey) return m_current;
    auto it = m_cache.find(key);
    if (it == m_cache.end()) {
        AttributeInfo info;
        const ArrayList<VertexAttribute>& attributes = shader->GetAttributes();
        for (const VertexElement& element : m_elements) {
            for (const VertexAttribute& attribute : attributes) {
                if (attribute.usage != element.usage || attribute.usageIndex != element.usageIndex) continue;
                // A matched attribute with a negative location gets no pointer, and the search for
                // this element still ends here.
                if (attribute.location >= 0) {
                    const VertexElementFormatOpenGL::Element& gl = VertexElementFormatOpenGL::GetInfo(element.format);
                    info.elements.Add({element.offset, attribute.location, gl.count, gl.type, gl.normalized});
                    info.enables.Add(attribute.location);
                }
                break;
            }
        }
        it = m_cache.emplace(key, std::move(info)).first;
    }
    // Callers get a reference to m_current, so a later call with another key changes what they
    // see.
    m_current = it->second;
    m_currentKey = key;
    return m_current;
}

void VertexDeclaration::Apply(GraphicsDevice* device, const Shader* shader, uint64_t key)
{
    const AttributeInfo& info = GetAttributeInfo(shader, key);
    device->SetVertexAttributeArray(info.enables);
    for (const AttributeInfo::Element& e : info.elements) {
        // GL takes the offset within the bound buffer in the form of a pointer, and records which
        // array buffer is bound now, so the vertex buffer must be bound before Apply.
        glVertexAttribPointer(static_cast<GLuint>(e.location), e.count, e.type, e.normalized ? GL_TRUE : GL_FALSE,
                              static_cast<GLsizei>(m_vertexStride),
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(e.offset)));
    }
}

} // namespace Kelvane
