#pragma once
// BaseLightingPass: the pass of lit geometry ("BaseLighting"). It carries a model-view and a
// projection matrix, the viewer's position, a material (diffuse and specular maps, shininess) and
// one point light and one directional light, all in view space; OnApply writes them into the
// configuration's fifteen constant buffers in a fixed order and binds the two maps to texture
// slots 0 and 1.
#include "graphics/shaderpass.h"
#include "type/kvmatrix.h"
#include "type/kvvector.h"

namespace Kelvane {

class BaseLightingPass : public ShaderPass {
public:
    struct PointLight {
        Vector3T<float> position;
        Vector3T<float> ambient;
        Vector3T<float> diffuse;
        Vector3T<float> specular;
        float constant = 0;
        float linear = 0;
        float quadratic = 0;
    };
    struct DirectionalLight {
        Vector3T<float> direction;
        Vector3T<float> ambient;
        Vector3T<float> diffuse;
        Vector3T<float> specular;
    };

    // Every parameter starts at 0. A configuration with fewer than 15 constant buffers is
    // refused when the pass is applied.
    explicit BaseLightingPass(GraphicsDevice* device);

    // Buffers 0-14: model-view, projection, view position, shininess, the point light (position,
    // constant, linear, quadratic, ambient, diffuse, specular), the directional light (direction,
    // ambient, diffuse, specular). Then the maps: a map id that names no loaded texture of the
    // texture manager (0 included) leaves its slot as it was.
    void OnApply() override;

    const MatrixT<float>& GetModelViewMatrix() const { return m_modelView; }
    void SetModelViewMatrix(const MatrixT<float>& m) { m_modelView = m; }
    const MatrixT<float>& GetProjectionMatrix() const { return m_projection; }
    void SetProjectionMatrix(const MatrixT<float>& m) { m_projection = m; }
    const Vector3T<float>& GetViewPosition() const { return m_viewPosition; }
    void SetViewPosition(const Vector3T<float>& p) { m_viewPosition = p; }

    // Texture ids of the texture manager; 0 for none.
    unsigned int GetDiffuseMap() const { return m_diffuseMap; }
    void SetDiffuseMap(unsigned int textureID) { m_diffuseMap = textureID; }
    unsigned int GetSpecularMap() const { return m_specularMap; }
    void SetSpecularMap(unsigned int textureID) { m_specularMap = textureID; }
    // Whether the diffuse map names a texture the manager holds: nothing is lit without one.
    bool HasDiffuseTexture() const;

    float GetShininess() const { return m_shininess; }
    void SetShininess(float shininess) { m_shininess = shininess; }
    PointLight& GetPointLight() { return m_pointLight; }
    const PointLight& GetPointLight() const { return m_pointLight; }
    DirectionalLight& GetDirectionalLight() { return m_directionalLight; }
    const DirectionalLight& GetDirectionalLight() const { return m_directionalLight; }

private:
    void BindMap(unsigned int slot, unsigned int textureID);

    MatrixT<float> m_modelView;
    MatrixT<float> m_projection;
    Vector3T<float> m_viewPosition;
    unsigned int m_diffuseMap = 0;
    unsigned int m_specularMap = 0;
    float m_shininess = 0;
    PointLight m_pointLight;
    DirectionalLight m_directionalLight;
};

} // namespace Kelvane
