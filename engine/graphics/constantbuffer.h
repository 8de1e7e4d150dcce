#pragma once
// ConstantBuffer: one named shader uniform (a float, a three-float vector or a 4x4 matrix, or an
// array of them) whose value lives in engine memory and is uploaded to the current program when
// the device applies its state. ConstantBufferCollection: the slots of one shader stage (16 on
// the device); a pass puts its buffers in, the device applies them before every draw.
#include <memory>

#include "graphics/graphicsresource.h"
#include "type/kvcolor.h"
#include "type/kvmatrix.h"
#include "type/kvsize.h"
#include "type/kvstring.h"
#include "type/kvvector.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytes.h"
#include "utils/kvenums.h"

namespace Kelvane {

class ShaderProgram;

class ConstantBuffer : public GraphicsResource {
public:
    ConstantBuffer() = default;
    // elementCount >= 1; the storage is elementCount x the format's size, zero-filled.
    ConstantBuffer(GraphicsDevice* device, const IString& name, ConstantBufferFormatType format,
                   unsigned int elementCount, const ArrayList<int>& parameterIndexs,
                   const ArrayList<int>& parameterOffsets);
    ConstantBuffer(const ConstantBuffer&) = default;
    ConstantBuffer& operator=(const ConstantBuffer&) = default;
    ~ConstantBuffer() override;

    // Each writes the first element; the format must match.
    void SetFloat(float value);
    void SetVector3(const Vector3T<float>& value);
    // The sixteen floats in the order the matrix stores them (row by row).
    void SetMatrix(const MatrixT<float>& value);

    // Forgets the located program, so the next apply looks the uniform up again.
    void Clear() { m_locatedProgram = 0; }
    void PlatformClear() { Clear(); }

    // Uploads the value to the program when it changed, when the program changed, or when
    // another buffer was uploaded since this one. A uniform the program lacks is reported and
    // thrown ("Cannot apply uniform: <name>").
    void ApplyFromProgram(ShaderProgram* program);

    const IString& GetName() const { return m_name; }
    ConstantBufferFormat GetFormat() const { return m_elementFormat; }
    unsigned int GetElementCount() const { return m_elementCount; }
    const Bytes& GetBuffer() const { return m_buffer; }
    const ArrayList<int>& GetParameterIndexs() const { return m_parameterIndexs; }
    const ArrayList<int>& GetParameterOffsets() const { return m_parameterOffsets; }

private:
    Bytes m_buffer;
    IString m_name;
    ArrayList<int> m_parameterIndexs;
    ArrayList<int> m_parameterOffsets;
    bool m_dirty = false;
    ConstantBufferFormatType m_elementFormat;
    unsigned int m_elementCount = 0;
    unsigned int m_locatedProgram = 0;
    int m_location = 0;
};

class ConstantBufferCollection : public GraphicsResource {
public:
    ConstantBufferCollection(GraphicsDevice* device, ShaderStage stage, unsigned int slotCount);

    ShaderStage GetStage() const { return m_stage; }
    int GetSlotCount() const { return m_slots.Count(); }
    // An index beyond the slots raises "invalid vector<T> subscript".
    ConstantBuffer* GetConstantBuffer(unsigned int index) const;
    void SetConstantBuffer(unsigned int index, ConstantBuffer* buffer);
    // Every slot empty.
    void Clear();
    // Applies each filled slot to the program, in slot order.
    void SetConstantBuffers(ShaderProgram* program);
    unsigned int GetMask() const { return m_mask; }

private:
    ShaderStage m_stage;
    ArrayList<ConstantBuffer*> m_slots;
    unsigned int m_mask = 0;
};

class Font;

// A process-wide hook through which UI text could be drawn; the device installs the engine's
// own, whose RenderText draws nothing.
class UIRenderInterface {
public:
    virtual ~UIRenderInterface() = default;
    virtual void RenderText(const IString& text, Font* font, unsigned int, const Vector2T<float>& position,
                            Size<unsigned int> size, int, unsigned int, Color color, bool, bool);
    static void InitUIRender(std::shared_ptr<UIRenderInterface> instance);
    // The installed instance, which must exist.
    static UIRenderInterface& GetInstance();

private:
    static std::shared_ptr<UIRenderInterface> s_pUIRender;
};

class EngineUIRender : public UIRenderInterface {};

} // namespace Kelvane
