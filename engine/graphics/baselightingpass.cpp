/*
 * Hands the stored lighting parameters to the shader stage. The setters only keep values in
 * members; OnApply copies them into constant buffers by position and looks the two maps up by id
 * at that moment, so a later change shows only after the next apply.
 */
#include "graphics/baselightingpass.h"

#include "graphics/graphicsdevice.h"
#include "graphics/texturecollection.h"
#include "graphics/texturemanager.h"

namespace Kelvane {

BaseLightingPass::BaseLightingPass(GraphicsDevice* device) : ShaderPass(device, "BaseLighting") {}

void BaseLightingPass::OnApply()
{
    // Checked indexes: a configuration with fewer buffers raises "invalid vector<T> subscript".
    ArrayList<std::shared_ptr<ConstantBuffer>>& b = m_constantBuffers;
    // Buffers are matched by index, not by name, and each setter asserts its buffer's format, so
    // the configuration must declare matrices at 0 and 1, a vector at 2, a float at 3 and so on.
    b[0]->SetMatrix(m_modelView);
    b[1]->SetMatrix(m_projection);
    b[2]->SetVector3(m_viewPosition);
    b[3]->SetFloat(m_shininess);
    b[4]->SetVector3(m_pointLight.position);
    // The three float factors come before the colours here, unlike in the PointLight struct.
    b[5]->SetFloat(m_pointLight.constant);
    b[6]->SetFloat(m_pointLight.linear);
    b[7]->SetFloat(m_pointLight.quadratic);
    b[8]->SetVector3(m_pointLight.ambient);
    b[9]->SetVector3(m_pointLight.diffuse);
    b[10]->SetVector3(m_pointLight.specular);
    b[11]->SetVector3(m_directionalLight.direction);
    b[12]->SetVector3(m_directionalLight.ambient);
    b[13]->SetVector3(m_directionalLight.diffuse);
    b[14]->SetVector3(m_directionalLight.specular);
    BindMap(0, m_diffuseMap);
    BindMap(1, m_specularMap);
}

bool BaseLightingPass::HasDiffuseTexture() const
{
    return m_pDevice->GetTextureManager()->TryGet(m_diffuseMap) != nullptr;
}

void BaseLightingPass::BindMap(unsigned int slot, unsigned int textureID)
{
    // Map ids come from scripts: one that names nothing is skipped rather than ending the frame.
    if (const std::shared_ptr<Texture> texture = m_pDevice->GetTextureManager()->TryGet(textureID))
        m_pDevice->GetTextureCollection()->SetTexture(slot, texture.get());
}

} // namespace Kelvane
