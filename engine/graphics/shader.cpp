/*
 * Compiles shaders, links them into programs and records where their attributes and samplers ended
 * up. A program is made in one of two ways: from two existing shaders, where the manager also
 * records the pair for GetByShader and fills in both shaders' tables, or from two sources, whose
 * shaders are loaded only for the link and unloaded afterwards. Build failures travel up as
 * exceptions, and each level puts its own line before the cause. Unloading tells the device first,
 * then disposes of the GL object, then frees the id.
 */
#include "graphics/shader.h"

#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "graphics/graphicsdevice.h"
#include "core/kvscriptnotify.h"
#include "utils/kvassert.h"
#include "utils/kvlog.h"

namespace Kelvane {

namespace {

// Counts up from 1 and is shared by shaders and programs, so no two of these objects in a run have
// the same serial, even when an id or an address is used again.
uint64_t NextSerial()
{
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

// The info log of a shader or program object (empty when there is none).
template <class GetLength, class GetLog>
std::string InfoLog(GLuint object, GetLength getLength, GetLog getLog)
{
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return std::string();
    // The reported length includes the closing NUL, but the written count does not: the log "abc"
    // reports 4, gets a buffer of 5 and returns 3 characters.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    GLsizei written = 0;
    getLog(object, length, &written, text.data());
    return std::string(text.data(), static_cast<size_t>(written > 0 ? written : 0));
}

// A compile or link with a log: the log is an error when the step failed, else a warning. A
// failure is reported and thrown with the log, or with emptyFailure when there is none.
void CheckBuild(bool ok, const std::string& log, const char* emptyFailure)
{
    // A log alone is no failure, since drivers also write one for a successful build. With ok true
    // it is logged as a warning and the function returns normally.
    if (!log.empty()) {
        if (!ok) {
            Log::Error("%s\n", log.c_str());
            ReportAndThrow(IString(log));
        }
        Log::Warn("%s\n", log.c_str());
    }
    if (!ok) ReportAndThrow(IString(emptyFailure));
}

} // namespace

// ---- Shader -------------------------------------------------------------------------------------

uint32_t Shader::HashSource(const IString& source)
{
    // This is the 32-bit FNV-1a hash: XOR with the byte first, then multiply, wrapping modulo
    // 2^32. An empty source gives the starting value. Different sources can share a hash, so an
    // equal hash does not prove equal text.
    uint32_t hash = 2166136261u;
    for (unsigned char c : source.Str()) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Members are initialised in the order of their declaration, so m_source must be declared before
// m_hash, which is computed from it rather than from the moved-out parameter.
Shader::Shader(GraphicsDevice* device, ShaderStage stage, IString source)
    : GraphicsResource(device), m_stage(stage), m_source(std::move(source)), m_hash(HashSource(m_source)),
      m_serial(NextSerial())
{
    PlatformSetup();
}

void Shader::PlatformSetup()
{
    GLuint shader = 0;
    try {
        shader = glCreateShader(m_stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = m_source.c_str();
        // With no length given, OpenGL reads up to the first NUL, so a source with a NUL inside is
        // cut off there.
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint status = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        CheckBuild(status == GL_TRUE, InfoLog(shader, glGetShaderiv, glGetShaderInfoLog), "Failed to compile shader!");
    } catch (const std::exception& e) {
        // The failed object is of no further use.
        if (shader != 0) glDeleteShader(shader);
        ReportAndThrow("Failed to load %s shader: \n%s", m_stage == ShaderStage::Vertex ? "vertex" : "pixel", e.what());
    }
    // Set only after a successful compile; on the failure path the local name has already been
    // deleted.
    m_handle = shader;
}

// Returns -1 both when the usage and index are not in the table and when the linked program has no
// active attribute of that name. The table is empty until GetInfosFromProgram has run.
int Shader::GetAttribLocation(VertexElementUsage usage, int usageIndex) const
{
    for (const VertexAttribute& a : m_attributes)
        if (a.usage == usage && a.usageIndex == usageIndex) return a.location;
    return -1;
}

// The tables describe one program at a time. A shader linked into a second program loses the
// locations of the first, because both lists are cleared and filled again.
void Shader::GetInfosFromProgram(unsigned int program, const ShaderConfig& config)
{
    m_program = program;
    m_attributes.Clear();
    m_samplers.Clear();
    for (const ShaderConfig::VertexAttributeConfig& c : config.vertexAttributes) {
        VertexAttribute a;
        a.usage = c.usage;
        a.usageIndex = c.usageIndex;
        a.name = c.name;
        // The location is -1 when the linker dropped the attribute as unused; the entry is kept
        // all the same.
        a.location = glGetAttribLocation(program, c.name.c_str());
        a.format = c.format;
        m_attributes.Add(std::move(a));
    }
    for (const ShaderConfig::SamplerConfig& c : config.samplers) {
        SamplerInfo s;
        s.name = c.name;
        s.type = c.type;
        s.textureSlot = c.textureSlot;
        s.samplerSlot = c.samplerSlot;
        s.location = glGetUniformLocation(program, c.name.c_str());
        m_samplers.Add(std::move(s));
    }
}

void Shader::ApplySamplerTextures() const
{
    // glUniform1i writes to the program in use, so the caller must make this shader's program
    // current first. Samplers missing from the program are skipped.
    for (const SamplerInfo& s : m_samplers)
        if (s.location != -1) glUniform1i(s.location, s.textureSlot);
}

// ---- ShaderProgram ------------------------------------------------------------------------------

ShaderProgram::ShaderProgram(GraphicsDevice* device, Shader* vertexShader, Shader* pixelShader)
    : GraphicsResource(device), m_serial(NextSerial())
{
    Link(vertexShader, pixelShader);
}

ShaderProgram::ShaderProgram(GraphicsDevice* device, const IString& vertexSource, const IString& pixelSource)
    : GraphicsResource(device), m_serial(NextSerial())
{
    ShaderManager* shaders = m_pDevice->GetShaderManager();
    // An id of 0 marks a shader not loaded yet, so the handler unloads just those that were.
    unsigned int vertexID = 0;
    unsigned int pixelID = 0;
    try {
        vertexID = shaders->_LoadShader(ShaderStage::Vertex, vertexSource);
        pixelID = shaders->_LoadShader(ShaderStage::Pixel, pixelSource);
        std::shared_ptr<Shader> vertex = shaders->Get(vertexID);
        std::shared_ptr<Shader> pixel = shaders->Get(pixelID);
        Link(vertex.get(), pixel.get());
        // OpenGL keeps a deleted shader alive while it is attached to a program. Detaching lets
        // the unloads below really free both, and the linked program no longer needs them.
        glDetachShader(m_handle, vertex->GetHandle());
        glDetachShader(m_handle, pixel->GetHandle());
    } catch (const std::exception& e) {
        if (pixelID != 0) shaders->UnloadByID(pixelID);
        if (vertexID != 0) shaders->UnloadByID(vertexID);
        ReportAndThrow("Failed to load shader program: \n%s", e.what());
    }
    shaders->UnloadByID(vertexID);
    shaders->UnloadByID(pixelID);
}

// Both shaders must already be compiled. They stay attached on return; the constructor that takes
// sources detaches them itself.
void ShaderProgram::Link(Shader* vertexShader, Shader* pixelShader)
{
    GLuint program = 0;
    try {
        program = glCreateProgram();
        glAttachShader(program, vertexShader->GetHandle());
        glAttachShader(program, pixelShader->GetHandle());
        glLinkProgram(program);
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        CheckBuild(status == GL_TRUE, InfoLog(program, glGetProgramiv, glGetProgramInfoLog),
                   "Failed: glGetProgramiv(handle, GL_LINK_STATUS, &result);");
    } catch (const std::exception& e) {
        if (program != 0) glDeleteProgram(program);
        ReportAndThrow("Failed to load shader program: \n%s", e.what());
    }
    m_handle = program;
}

// Locations stay fixed once a program is linked, so each name is asked for once. A result of -1 is
// cached as well, which spares the driver repeated questions about a uniform the program lacks.
int ShaderProgram::GetUniformLocation(const char* name)
{
    auto it = m_uniforms.find(name);
    if (it != m_uniforms.end()) return it->second;
    const int location = glGetUniformLocation(m_handle, name);
    m_uniforms.emplace(name, location);
    return location;
}

int ShaderProgram::GetUniformLocation(const IString& name) { return GetUniformLocation(name.c_str()); }

// ---- managers -----------------------------------------------------------------------------------

unsigned int ShaderManager::_LoadShader(ShaderStage stage, const IString& source)
{
    return Load(std::make_shared<Shader>(m_pDevice, stage, source));
}

std::pair<unsigned int, unsigned int> ShaderManager::LoadShaders(const ShaderConfig& config)
{
    const auto shaders = m_pDevice->CreateShaders(config);
    return {shaders.first->GetID(), shaders.second->GetID()};
}

void ShaderManager::Unload(std::shared_ptr<Shader> shader)
{
    if (!shader) return;
    // A shader this manager does not hold under that id is ignored, so its handle is not disposed
    // of here.
    if (TryGet(shader->GetID()) != shader) return;
    m_pDevice->OnShaderUnloaded(shader.get());
    m_pDevice->DisposeShader(shader->GetHandle());
    ResourceManager<Shader>::Unload(shader);
}

unsigned int ShaderProgramManager::Load(Shader* vertexShader, Shader* pixelShader, const ShaderConfig& config)
{
    auto program = std::make_shared<ShaderProgram>(m_pDevice, vertexShader, pixelShader);
    const unsigned int id = Load(program);
    // The key is built from serials rather than ids, which can be given out again. emplace keeps
    // an existing entry, so when a pair is linked twice GetByShader goes on returning the first
    // program.
    m_pairs.emplace(PairKey(vertexShader->GetSerial(), pixelShader->GetSerial()), id);
    vertexShader->GetInfosFromProgram(program->GetHandle(), config);
    pixelShader->GetInfosFromProgram(program->GetHandle(), config);
    // Sampler units are program state: set them once, then give the device its program back.
    glUseProgram(program->GetHandle());
    // One call covers both shaders: their sampler tables were just filled from the same config and
    // the same program, so they are identical.
    vertexShader->ApplySamplerTextures();
    m_pDevice->RestoreCurrentProgram();
    return id;
}

unsigned int ShaderProgramManager::Load(const IString& vertexSource, const IString& pixelSource)
{
    return Load(std::make_shared<ShaderProgram>(m_pDevice, vertexSource, pixelSource));
}

// Finds only programs linked from two existing shaders; those made from sources are never entered
// in m_pairs. An unknown pair is reported and thrown.
std::shared_ptr<ShaderProgram> ShaderProgramManager::GetByShader(Shader* vertexShader, Shader* pixelShader)
{
    const auto it = m_pairs.find(PairKey(vertexShader->GetSerial(), pixelShader->GetSerial()));
    if (it == m_pairs.end()) ReportAndThrow(IString("Cannot get shader program"));
    return Get(it->second);
}

void ShaderProgramManager::Unload(std::shared_ptr<ShaderProgram> program)
{
    if (!program) return;
    if (TryGet(program->GetID()) != program) return;
    // The map is keyed by shader pair, so finding the program's entry takes a full pass. Left
    // behind, it would lead GetByShader to an id that is gone or belongs to another program. erase
    // returns the next iterator, which keeps the loop valid.
    for (auto it = m_pairs.begin(); it != m_pairs.end();) {
        if (it->second == program->GetID()) it = m_pairs.erase(it);
        else ++it;
    }
    m_pDevice->OnProgramUnloaded(program.get());
    m_pDevice->DisposeShaderProgram(program->GetHandle());
    ResourceManager<ShaderProgram>::Unload(program);
}

} // namespace Kelvane
