#pragma once
// ShaderPass: what a draw applies -- one vertex shader, one pixel shader and the constant
// buffers that feed them, all built from the shader configuration of one name. Derived passes
// write their values in OnApply; Apply binds the shaders on the device and puts the buffers in
// the device's slots.
#include <memory>

#include "graphics/constantbuffer.h"
#include "graphics/graphicsresource.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"

namespace Kelvane {

class Shader;

class ShaderPass : public GraphicsResource {
public:
    // Reads the configuration, compiles and links the pair and creates one constant buffer per
    // configured entry. A configuration whose stage tables do not add up to its constant
    // buffers, or that name a buffer or a slot that does not exist, is reported and thrown.
    ShaderPass(GraphicsDevice* device, const IString& name);
    // Copies share the constant buffers.
    ShaderPass(const ShaderPass&) = default;
    ShaderPass& operator=(const ShaderPass&) = default;
    ShaderPass(ShaderPass&& o) noexcept;
    ShaderPass& operator=(ShaderPass&& o) noexcept;
    ~ShaderPass() override = default;

    void Apply();
    virtual void OnApply() {}

    const IString& GetName() const { return m_name; }
    Shader* GetVertexShader() const { return m_vertexShader; }
    Shader* GetPixelShader() const { return m_pixelShader; }
    ArrayList<std::shared_ptr<ConstantBuffer>>& GetConstantBuffers() { return m_constantBuffers; }

protected:
    // Binds the shaders on the device with this pass's constant buffers in the slots their
    // configuration's stage tables name.
    void BindShaders(Shader* vertexShader, Shader* pixelShader);

    IString m_name;
    Shader* m_vertexShader = nullptr;
    Shader* m_pixelShader = nullptr;
    ArrayList<std::shared_ptr<ConstantBuffer>> m_constantBuffers;
};

} // namespace Kelvane
