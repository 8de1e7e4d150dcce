/*
 * Keeps uniform values in memory and sends them to OpenGL as late as possible. A setter writes the
 * bytes and marks the buffer dirty; the collection later calls ApplyFromProgram on each filled
 * slot, which finds the uniform's location, uploads if needed and records itself in
 * g_lastUploaded, a pointer shared by all buffers. The end of the file holds the process-wide UI
 * text hook, which must be installed before it is fetched.
 */
#include "graphics/constantbuffer.h"

#include <cstring>

#include <epoxy/gl.h>

#include "graphics/openglhelp.h"
#include "graphics/shader.h"
#include "core/kvscriptnotify.h"
#include "utils/kvassert.h"

namespace Kelvane {

namespace {
// The buffer uploaded last, by any buffer: another upload in between forces the next one.
const ConstantBuffer* g_lastUploaded = nullptr;

// Sizes in bytes that the setters require of the storage: one float, three floats, and sixteen
// floats (16 x 4 = 64).
constexpr int VECTOR3_FLOAT_SIZE = 4;
constexpr int VECTOR3_BYTE_SIZE = 12;
constexpr int MATRIX_BYTE_SIZE = 64;
} // namespace

ConstantBuffer::ConstantBuffer(GraphicsDevice* device, const IString& name, ConstantBufferFormatType format,
                               unsigned int elementCount, const ArrayList<int>& parameterIndexs,
                               const ArrayList<int>& parameterOffsets)
    : GraphicsResource(device), m_name(name), m_parameterIndexs(parameterIndexs),
      m_parameterOffsets(parameterOffsets), m_elementFormat(format), m_elementCount(elementCount)
{
    KV_ASSERT(m_elementCount >= 1, "graphics/constantbuffer");
    // Multiplied in 64 bits: 0x10000000 elements of 64 bytes would wrap to 0 in 32 bits and slip
    // past the size limit. At that limit, 1024 such elements (65536 bytes) still pass and 1025 do
    // not.
    const uint64_t byteSize = uint64_t(elementCount) * GraphicsHelp::GetConstantBufferByteSize(format);
    KV_ASSERT(byteSize > 0 && byteSize % 4 == 0, "graphics/constantbuffer");
    // The count comes from a configuration file: refuse what no uniform array can be.
    if (byteSize > 0x10000) ReportAndThrow("Constant buffer is too large: %s (%u elements)", name.c_str(), elementCount);
    m_buffer.SetCount(static_cast<int>(byteSize), 0);
}

ConstantBuffer::~ConstantBuffer()
{
    // A later buffer at the same address must not pass for the one uploaded last.
    if (g_lastUploaded == this) g_lastUploaded = nullptr;
}

void ConstantBuffer::SetFloat(float value)
{
    KV_ASSERT(m_elementFormat == ConstantBufferFormat::Float, "graphics/constantbuffer");
    KV_ASSERT(m_buffer.Count() >= VECTOR3_FLOAT_SIZE, "graphics/constantbuffer");
    // Only the first element is written; further elements of an array keep their zeros.
    std::memcpy(m_buffer.Data(), &value, sizeof value);
    m_dirty = true;
}

void ConstantBuffer::SetVector3(const Vector3T<float>& value)
{
    KV_ASSERT(m_elementFormat == ConstantBufferFormat::Float3, "graphics/constantbuffer");
    KV_ASSERT(m_buffer.Count() >= VECTOR3_BYTE_SIZE, "graphics/constantbuffer");
    const float v[3] = {value.x, value.y, value.z};
    std::memcpy(m_buffer.Data(), v, sizeof v);
    m_dirty = true;
}

void ConstantBuffer::SetMatrix(const MatrixT<float>& value)
{
    KV_ASSERT(m_elementFormat == ConstantBufferFormat::Matrix, "graphics/constantbuffer");
    KV_ASSERT(m_buffer.Count() >= MATRIX_BYTE_SIZE, "graphics/constantbuffer");
    float v[16];
    // Element(i) yields a pointer to the i-th member, so the matrix is gathered into one
    // contiguous array before the copy.
    for (int i = 0; i < 16; ++i) v[i] = value.*MatrixT<float>::Element(i);
    std::memcpy(m_buffer.Data(), v, sizeof v);
    m_dirty = true;
}

void ConstantBuffer::ApplyFromProgram(ShaderProgram* program)
{
    // Locations belong to one program, so a new handle forces a lookup and an upload. The members
    // change only after the lookup succeeds, so a failed one is tried again at the next apply.
    if (program->GetHandle() != m_locatedProgram) {
        const int location = program->GetUniformLocation(m_name);
        if (location == -1) ReportAndThrow("Cannot apply uniform: %s", m_name.c_str());
        m_locatedProgram = program->GetHandle();
        m_location = location;
        m_dirty = true;
    }
    // An upload is skipped only if this buffer was also the last one sent. With buffers A and B
    // applied in turn, B is the last when A comes round again, so A is sent even though its value
    // is unchanged.
    if (g_lastUploaded != this) m_dirty = true;
    else if (!m_dirty) return;

    const float* data = reinterpret_cast<const float*>(m_buffer.Data());
    const GLsizei count = static_cast<GLsizei>(m_elementCount);
    // The glUniform calls write to the program currently in use, so the given program must be
    // bound before this point. GL_FALSE passes the matrix floats on in their stored order, without
    // transposing.
    switch (static_cast<ConstantBufferFormat>(m_elementFormat)) {
    case ConstantBufferFormat::Float: glUniform1fv(m_location, count, data); break;
    case ConstantBufferFormat::Float3: glUniform3fv(m_location, count, data); break;
    case ConstantBufferFormat::Matrix: glUniformMatrix4fv(m_location, count, GL_FALSE, data); break;
    default: break;
    }
    m_dirty = false;
    g_lastUploaded = this;
}

ConstantBufferCollection::ConstantBufferCollection(GraphicsDevice* device, ShaderStage stage, unsigned int slotCount)
    : GraphicsResource(device), m_stage(stage)
{
    m_slots.Resize(static_cast<int>(slotCount));
}

ConstantBuffer* ConstantBufferCollection::GetConstantBuffer(unsigned int index) const
{
    // An index too large for int becomes -1, which the list's own index check refuses.
    return m_slots[index > 0x7FFFFFFFu ? -1 : static_cast<int>(index)];
}

void ConstantBufferCollection::SetConstantBuffer(unsigned int index, ConstantBuffer* buffer)
{
    // The slot holds a plain pointer and does not own the buffer, so a buffer must be taken out
    // before it is destroyed.
    ConstantBuffer*& slot = m_slots[index > 0x7FFFFFFFu ? -1 : static_cast<int>(index)];
    if (slot == buffer) return;
    slot = buffer;
    // The mask has one bit per filled slot: slot 5 sets 0x20. It must follow every slot change,
    // because SetConstantBuffers stops by it.
    const unsigned int bit = 1u << (index % 32);
    if (buffer) m_mask |= bit;
    else m_mask &= ~bit;
}

void ConstantBufferCollection::Clear()
{
    for (ConstantBuffer*& slot : m_slots) slot = nullptr;
    m_mask = 0;
}

void ConstantBufferCollection::SetConstantBuffers(ShaderProgram* program)
{
    // Works on a copy whose bits are cleared as slots are passed, so the loop ends after the last
    // filled one: mask 0b101 visits slots 0, 1 and 2 only.
    unsigned int mask = m_mask;
    for (int i = 0; mask != 0 && i < m_slots.Count(); ++i) {
        if (ConstantBuffer* buffer = m_slots[i]) buffer->ApplyFromProgram(program);
        mask &= ~(1u << (i % 32));
    }
}

// ---- UI render interface ------------------------------------------------------------------------

std::shared_ptr<UIRenderInterface> UIRenderInterface::s_pUIRender;

void UIRenderInterface::RenderText(const IString&, Font*, unsigned int, const Vector2T<float>&, Size<unsigned int>, int,
                                   unsigned int, Color, bool, bool)
{
}

void UIRenderInterface::InitUIRender(std::shared_ptr<UIRenderInterface> instance) { s_pUIRender = std::move(instance); }

UIRenderInterface& UIRenderInterface::GetInstance()
{
    // InitUIRender must have run with a non-null instance before this is called.
    KV_ASSERT(s_pUIRender != nullptr, "ui/uirenderinterface");
    return *s_pUIRender;
}

} // namespace Kelvane
