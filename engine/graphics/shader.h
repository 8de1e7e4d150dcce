#pragma once
// Shader: one compiled OpenGL shader object of one stage, with its source, the FNV-1a hash of
// that source, and the attribute and sampler locations the program it was linked into resolved.
// ShaderProgram: a linked program with a cache of uniform locations. ShaderManager and
// ShaderProgramManager own them by 1-based id; the program manager finds the program of a bound
// shader pair by the pair itself. Everything here runs on the thread that owns the context.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "graphics/graphicsresource.h"
#include "graphics/shaderconfig.h"

namespace Kelvane {

class Shader : public GraphicsResource {
public:
    // Compiles; a failure is reported and thrown as "Failed to load vertex shader: \n<cause>"
    // ("pixel" for the pixel stage).
    Shader(GraphicsDevice* device, ShaderStage stage, IString source);
    Shader(const Shader&) = default;
    Shader& operator=(const Shader&) = default;

    // FNV-1a (32 bits) of the source bytes.
    static uint32_t HashSource(const IString& source);

    ShaderStage GetStage() const { return m_stage; }
    const IString& GetSource() const { return m_source; }
    uint32_t GetHashCode() const { return m_hash; }
    // A number no other shader of the process has; pairs of shaders are keyed by it.
    uint64_t GetSerial() const { return m_serial; }
    const ArrayList<VertexAttribute>& GetAttributes() const { return m_attributes; }
    const ArrayList<SamplerInfo>& GetSamplers() const { return m_samplers; }
    const ArrayList<int>& GetCBuffers() const { return m_cBuffers; }
    void SetCBuffers(const ArrayList<int>& cBuffers) { m_cBuffers = cBuffers; }
    // The GL program whose locations the attribute and sampler lists hold; 0 until resolved.
    unsigned int GetProgram() const { return m_program; }

    // The location of the first attribute with that usage and index; -1 when none.
    int GetAttribLocation(VertexElementUsage usage, int usageIndex) const;
    // Resolves the config's attributes and samplers in the linked program.
    void GetInfosFromProgram(unsigned int program, const ShaderConfig& config);
    // Sets each found sampler uniform of the current program to its texture unit.
    void ApplySamplerTextures() const;

private:
    void PlatformSetup();

    ShaderStage m_stage;
    IString m_source;
    uint32_t m_hash;
    uint64_t m_serial;
    ArrayList<VertexAttribute> m_attributes;
    ArrayList<SamplerInfo> m_samplers;
    ArrayList<int> m_cBuffers;
    unsigned int m_program = 0;
};

class ShaderProgram : public GraphicsResource {
public:
    // Links the two; a failure is reported and thrown as "Failed to load shader program: \n<cause>".
    ShaderProgram(GraphicsDevice* device, Shader* vertexShader, Shader* pixelShader);
    // Compiles two temporary shaders, links them and lets the shaders go.
    ShaderProgram(GraphicsDevice* device, const IString& vertexSource, const IString& pixelSource);

    // The uniform's location (-1 when the program lacks it), asked of OpenGL once per name.
    int GetUniformLocation(const IString& name);
    int GetUniformLocation(const char* name);
    // A number no other program of the process has: declarations cache their attribute matches
    // by it, so a program name OpenGL reuses can never pick up another program's matches.
    uint64_t GetSerial() const { return m_serial; }

private:
    void Link(Shader* vertexShader, Shader* pixelShader);

    std::unordered_map<std::string, int> m_uniforms;
    uint64_t m_serial;
};

class ShaderManager : public GraphicsResourceManager<Shader> {
public:
    explicit ShaderManager(GraphicsDevice* device) : GraphicsResourceManager<Shader>(device) {}

    unsigned int LoadVertexShader(const IString& source) { return _LoadShader(ShaderStage::Vertex, source); }
    unsigned int LoadPixelShader(const IString& source) { return _LoadShader(ShaderStage::Pixel, source); }
    unsigned int _LoadShader(ShaderStage stage, const IString& source);
    // Two new shaders from the config's GLSL code and their program; (vertex id, pixel id).
    std::pair<unsigned int, unsigned int> LoadShaders(const ShaderConfig& config);
    // Hands the shader object to the device's deferred disposal, then frees the id.
    void Unload(std::shared_ptr<Shader> shader) override;
};

class ShaderProgramManager : public GraphicsResourceManager<ShaderProgram> {
public:
    ShaderProgramManager(GraphicsDevice* device, ShaderManager* shaderManager)
        : GraphicsResourceManager<ShaderProgram>(device), m_pShaderManager(shaderManager)
    {
    }

    using ResourceManager<ShaderProgram>::Load;
    // Links the pair, registers the program under the pair (an earlier program of the same pair
    // keeps it), resolves both shaders' locations in it and sets its samplers' texture units.
    unsigned int Load(Shader* vertexShader, Shader* pixelShader, const ShaderConfig& config);
    // A program of two sources, not registered under any pair.
    unsigned int Load(const IString& vertexSource, const IString& pixelSource);
    // The program of the pair; a pair never registered is reported and thrown
    // ("Cannot get shader program").
    std::shared_ptr<ShaderProgram> GetByShader(Shader* vertexShader, Shader* pixelShader);
    // Hands the program to the device's deferred disposal, forgets its pair and frees the id.
    void Unload(std::shared_ptr<ShaderProgram> program) override;

    ShaderManager* GetShaderManager() const { return m_pShaderManager; }

private:
    using PairKey = std::pair<uint64_t, uint64_t>;
    ShaderManager* m_pShaderManager;
    std::map<PairKey, unsigned int> m_pairs;
};

} // namespace Kelvane
