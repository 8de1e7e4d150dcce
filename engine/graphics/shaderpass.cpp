/*
 * Builds a shader pass from a named config and binds it to the device. The constructor checks the
 * config, loads the shader pair, gives each shader its stage table and creates the constant
 * buffers. A stage table maps slots to positions in m_constantBuffers, and BindStage relies on the
 * constructor's checks when it follows one. Apply runs OnApply and then binds both stages.
 */
#include "graphics/shaderpass.h"

#include <utility>

#include "graphics/graphicsdevice.h"
#include "graphics/shader.h"
#include "core/kvscriptnotify.h"

namespace Kelvane {

namespace {

// Every entry of a stage table names a buffer, and the table fits the stage's slots.
void CheckStageTable(const IString& name, const char* stage, const ArrayList<int>& table, int bufferCount,
                     int slotCount)
{
    if (table.Count() > slotCount)
        ReportAndThrow("Shader config %s: %s stage uses %d constant buffer slots, the device has %d", name.c_str(), stage,
                       table.Count(), slotCount);
    // BindStage uses these entries as positions without checking again. With three buffers, 0 to 2
    // pass and 3 throws.
    for (int index : table)
        if (index < 0 || index >= bufferCount)
            ReportAndThrow("Shader config %s: %s stage names constant buffer %d of %d", name.c_str(), stage, index,
                           bufferCount);
}

// Position in the table is the slot, and the entry is the buffer: {2, 0} puts buffer 2 in slot 0
// and buffer 0 in slot 1. Slots beyond the table are not touched.
void BindStage(Shader* shader, ConstantBufferCollection* collection,
               const ArrayList<std::shared_ptr<ConstantBuffer>>& buffers)
{
    const ArrayList<int>& table = shader->GetCBuffers();
    for (int j = 0; j < table.Count(); ++j)
        collection->SetConstantBuffer(static_cast<unsigned int>(j), buffers[table[j]].get());
}

} // namespace

ShaderPass::ShaderPass(GraphicsDevice* device, const IString& name) : GraphicsResource(device), m_name(name)
{
    const ShaderConfig config = device->GetShaderConfig(name);
    // Two vertex slots and one pixel slot need exactly three buffers. One buffer listed by both
    // stages counts twice, so 1 + 1 slots for a single buffer throws.
    if (config.vertexShaderCBuffers.Count() + config.pixelShaderCBuffers.Count() != config.constantBuffers.Count())
        ReportAndThrow("Shader config %s: %d vertex and %d pixel constant buffer slots for %d constant buffers",
                       name.c_str(), config.vertexShaderCBuffers.Count(), config.pixelShaderCBuffers.Count(),
                       config.constantBuffers.Count());
    CheckStageTable(name, "vertex", config.vertexShaderCBuffers, config.constantBuffers.Count(),
                    device->GetVertexConstantBufferCollection()->GetSlotCount());
    CheckStageTable(name, "pixel", config.pixelShaderCBuffers, config.constantBuffers.Count(),
                    device->GetPixelConstantBufferCollection()->GetSlotCount());
    // Checked while still signed, because the cast below would turn -1 into 4294967295.
    for (const ShaderConfig::ConstantBufferConfig& c : config.constantBuffers)
        if (c.count < 1) ReportAndThrow("Shader config %s: constant buffer %s has %d elements", name.c_str(),
                                        c.name.c_str(), c.count);

    const std::pair<unsigned int, unsigned int> ids = device->GetShaderManager()->LoadShaders(config);
    // Raw pointers: the shader manager owns the shaders, so they must stay loaded as long as this
    // pass uses them.
    m_vertexShader = device->GetShaderManager()->Get(ids.first).get();
    m_pixelShader = device->GetShaderManager()->Get(ids.second).get();
    m_vertexShader->SetCBuffers(config.vertexShaderCBuffers);
    m_pixelShader->SetCBuffers(config.pixelShaderCBuffers);
    // Added in config order, which keeps the table entries valid as positions.
    for (const ShaderConfig::ConstantBufferConfig& c : config.constantBuffers)
        m_constantBuffers.Add(std::make_shared<ConstantBuffer>(device, c.name, c.format, static_cast<unsigned int>(c.count),
                                                               c.parameterIndexs, c.parameterOffsets));
}

// Only the name and buffers are moved; the base is copied, and both objects then point to the same
// shaders.
ShaderPass::ShaderPass(ShaderPass&& o) noexcept
    : GraphicsResource(o), m_name(std::move(o.m_name)), m_vertexShader(o.m_vertexShader),
      m_pixelShader(o.m_pixelShader), m_constantBuffers(std::move(o.m_constantBuffers))
{
}

ShaderPass& ShaderPass::operator=(ShaderPass&& o) noexcept
{
    GraphicsResource::operator=(o);
    m_name = std::move(o.m_name);
    m_vertexShader = o.m_vertexShader;
    m_pixelShader = o.m_pixelShader;
    m_constantBuffers = std::move(o.m_constantBuffers);
    return *this;
}

void ShaderPass::Apply()
{
    // Runs before the members are read for binding, so changes it makes to them take effect in
    // this call.
    OnApply();
    BindShaders(m_vertexShader, m_pixelShader);
}

void ShaderPass::BindShaders(Shader* vertexShader, Shader* pixelShader)
{
    // A null shader skips its stage, leaving that stage's shader and buffers on the device as they
    // were.
    if (vertexShader != nullptr) {
        m_pDevice->SetVertexShader(vertexShader);
        BindStage(vertexShader, m_pDevice->GetVertexConstantBufferCollection(), m_constantBuffers);
    }
    if (pixelShader != nullptr) {
        m_pDevice->SetPixelShader(pixelShader);
        BindStage(pixelShader, m_pDevice->GetPixelConstantBufferCollection(), m_constantBuffers);
    }
}

} // namespace Kelvane
