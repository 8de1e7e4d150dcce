/*
 * Builds everything the engine draws with, keeps the per-frame bookkeeping and takes it all down
 * again in a fixed order. Start makes the managers, then the render states, then the sprite and
 * font drawing that rest on them. Between RenderStart and RenderEnd, the setters mostly record a
 * value and raise a dirty flag, which ApplyState later turns into OpenGL calls. Handles given to
 * the Dispose calls pass through two lists, incoming and ready, and are deleted when the ready
 * list is emptied. ReleaseResources unwinds the whole in dependency order and needs the context
 * still current, so OnEnd runs it before the window closes.
 */
#include "graphics/graphicsdevice.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "graphics/atlastexturemanager.h"
#include "graphics/fontmanager.h"
#include "graphics/fontsprite.h"
#include "graphics/model.h"
#include "graphics/normalcolorpass.h"
#include "graphics/rendertarget.h"
#include "graphics/renderthread.h"
#include "graphics/shader.h"
#include "graphics/sprite.h"
#include "graphics/texturecollection.h"
#include "graphics/texturemanager.h"
#include "input/kvgamewindow.h"
#include "core/kvscriptnotify.h"
#include "utils/kvassetmanager.h"
#include "utils/kvassert.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"

namespace Kelvane {

GraphicsDevice* g_pGraphicsDevice = nullptr;
Sprite* g_pSprite = nullptr;

GraphicsDevice::GraphicsDevice() = default;

GraphicsDevice::~GraphicsDevice()
{
    // The globals are cleared only while they still name this device's objects, so destroying an
    // old device leaves the pointers of a newer one alone.
    if (g_pSprite == m_sprite.get()) g_pSprite = nullptr;
    if (g_pFontSprite == m_fontSprite.get()) g_pFontSprite = nullptr;
}

// ---- life cycle -----------------------------------------------------------------------------------

void GraphicsDevice::Start()
{
    m_deviceThread = std::this_thread::get_id();
    const Viewport startViewport(0, 0, g_gameWindow.GetWindowWidth(), g_gameWindow.GetWindowHeight(), 0.0f, 1.0f);
    PlatformStart();
    g_renderThread.GetPool().Start();

    // Order matters from here on: the program manager is handed the shader manager's raw pointer
    // and the atlas manager the texture manager's, so each must exist before the one that uses it.
    m_shaderManager = std::make_unique<ShaderManager>(this);
    m_shaderProgramManager = std::make_unique<ShaderProgramManager>(this, m_shaderManager.get());
    m_textureManager = std::make_unique<TextureManager>(this);
    m_renderTargetManager = std::make_unique<RenderTargetManager>(this);
    m_atlasTextureManager = std::make_unique<AtlasTextureManager>(this, m_textureManager.get());
    m_vertexBufferManager = std::make_unique<VertexBufferManager>(this);
    m_indexBufferManager = std::make_unique<IndexBufferManager>(this);
    m_modelManager = std::make_unique<ModelManager>(this);
    // The slot count is passed with the value it has now, and its initialiser is 0, so whatever
    // finds the limit has to run before this line.
    m_textureCollection = std::make_unique<TextureCollection>(this, m_maxTextureSlots, false);
    m_vertexConstantBuffers = std::make_unique<ConstantBufferCollection>(this, ShaderStage::Vertex, 16);
    m_pixelConstantBuffers = std::make_unique<ConstantBufferCollection>(this, ShaderStage::Pixel, 16);

    // Forced applies send every setting, so OpenGL starts from the states' defaults.
    m_depthStencilState = std::make_unique<DepthStencilState>(this);
    // The shadow copy must exist before Apply, which compares against it. Being an exact copy it
    // shows no difference at first, hence the forced apply on the next line.
    m_appliedDepthStencilState = std::make_unique<DepthStencilState>(*m_depthStencilState);
    m_depthStencilState->Apply(true);
    m_rasterizerState = std::make_unique<RasterizerState>(this);
    m_appliedRasterizerState = std::make_unique<RasterizerState>(*m_rasterizerState);
    m_rasterizerState->Apply(true);
    m_blendState = std::make_unique<BlendState>(this);
    m_appliedBlendState = std::make_unique<BlendState>(*m_blendState);
    m_blendState->Apply(true);

    m_normalColorPass = std::make_unique<NormalColorPass>(this);
    m_sprite = std::make_unique<Sprite>(this);
    g_pSprite = m_sprite.get();
    m_fontSprite = std::make_unique<FontSprite>(m_sprite.get(), m_textureManager.get());
    g_pFontSprite = m_fontSprite.get();
    // The engine's own font is the default (the first loaded) unless the program loaded one.
    if (g_fontManager.LiveCount() == 0 && AssetManager::IsPathExist(FontManager::DEFAULT_FONT_PATH)) {
        // A font that fails to load is logged and start-up goes on, leaving the program without a
        // default font rather than without a device.
        try {
            g_fontManager.LoadFontFromAsset(FontManager::DEFAULT_FONT_PATH, "default");
        } catch (const std::exception& e) {
            Log::Error("The default font cannot be used: %s", e.what());
        }
    }
    UIRenderInterface::InitUIRender(std::make_shared<EngineUIRender>());

    SetViewport(startViewport);
    SetScissorRect(startViewport.bound);
    m_atlasTextureManager->InitAssets();
}

void GraphicsDevice::OnEnd()
{
    // The worker stops before anything is released, so it is not running while the managers are
    // emptied. ReleaseResources then makes OpenGL calls, which need the context that PlatformOnEnd
    // takes away with the window.
    g_renderThread.GetPool().Stop();
    ReleaseResources();
    PlatformOnEnd();
}

void GraphicsDevice::PlatformOnEnd() { g_gameWindow.CloseWindow(); }

bool GraphicsDevice::CanRender() { return !g_gameWindow.IsCloseRequested(); }

// ---- frame ----------------------------------------------------------------------------------------

void GraphicsDevice::RenderStart()
{
    m_drawCallsLastFrame = m_drawCalls;
    m_primitivesLastFrame = m_primitives;
    m_drawCalls = 0;
    m_primitives = 0;
}

void GraphicsDevice::Present()
{
    ++m_presents;
    g_gameWindow.SwapBuffers();
}

void GraphicsDevice::RunRenderTask() { g_renderThread.ProcessOpQueue(); }

// ---- state ----------------------------------------------------------------------------------------

void GraphicsDevice::SetShaders(Shader* vertex, Shader* pixel)
{
    SetVertexShader(vertex);
    SetPixelShader(pixel);
}

void GraphicsDevice::SetVertexShader(Shader* shader)
{
    // Setting the same shader again must change nothing: going on would drop constant buffers that
    // are still in use.
    if (shader == m_vertexShader) return;
    // The pointer does not own the shader; OnShaderUnloaded resets it when the shader goes.
    m_vertexShader = shader;
    m_vertexConstantBuffers->Clear();
    m_vertexShaderDirty = true;
}

void GraphicsDevice::SetPixelShader(Shader* shader)
{
    if (shader == m_pixelShader) return;
    m_pixelShader = shader;
    m_pixelConstantBuffers->Clear();
    m_pixelShaderDirty = true;
}

void GraphicsDevice::OnShaderUnloaded(const Shader* shader)
{
    // Going through the setters, instead of just nulling the pointers, also empties the stage's
    // constant buffers and marks it changed.
    if (shader == m_vertexShader) SetVertexShader(nullptr);
    if (shader == m_pixelShader) SetPixelShader(nullptr);
}

void GraphicsDevice::OnProgramUnloaded(const ShaderProgram* program)
{
    if (program != m_currentProgram) return;
    m_currentProgram = nullptr;
    // The shader pointers have not changed, so the flag is raised by hand to make the pair count
    // as changed.
    m_vertexShaderDirty = true;
    // OpenGL only flags a program for deletion while it is current; unbinding it lets the deletion
    // take effect.
    glUseProgram(0);
}

void GraphicsDevice::SetScissorRect(const Rect<int, unsigned int>& rect)
{
    // An equal rectangle leaves the dirty flag as it is, so an earlier change that has not been
    // sent yet stays pending.
    if (rect == m_scissorRect) return;
    m_scissorRect = rect;
    m_scissorDirty = true;
}

unsigned int GraphicsDevice::GetShaderProgramHashCode()
{
    // XOR ignores which stage a hash came from: 0x0F and 0x3C give 0x33 either way round.
    if (m_vertexShader && m_pixelShader) return m_vertexShader->GetHashCode() ^ m_pixelShader->GetHashCode();
    if (m_vertexShader) return m_vertexShader->GetHashCode();
    if (m_pixelShader) return m_pixelShader->GetHashCode();
    ReportAndThrow(IString("No shader bound the graphics device"));
}

ShaderConfig GraphicsDevice::GetShaderConfig(const IString& name)
{
    // The name becomes part of a path, so it is checked before any path is built from it. A name
    // such as "Foo" leads to Shaders/Foo.json under Builtin.
    if (!Path::IsSafeRelativePath(name)) ReportAndThrow("Invalid shader config name: %s", name.c_str());
    const IString path = Path::Join("Builtin", IString("Shaders/") + name + ".json");
    const IString text = AssetManager::ReadAsString(path);
    // Emptiness is the only sign of failure looked at, so a file that exists but is empty is
    // reported as missing too.
    if (text.Empty()) ReportAndThrow("Cannot find shader config: %s", path.c_str());
    ShaderConfig config;
    config.FromJson(Json::Load(text));

    // The GLSL files named by the configuration; a name may not climb out of their folder.
    IString* const codes[2] = {&config.glsl.vertexShaderCode, &config.glsl.pixelShaderCode};
    // Runs parallel to codes: index 0 is the vertex stage and 1 the pixel stage, and the text of
    // files[i] lands in codes[i], inside the config that is returned.
    const IString* const files[2] = {&config.glsl.vertexShaderFileName, &config.glsl.pixelShaderFileName};
    for (int i = 0; i < 2; ++i) {
        if (!Path::IsSafeRelativePath(*files[i]))
            ReportAndThrow("Shader config %s names an invalid GLSL file: \"%s\"", name.c_str(), files[i]->c_str());
        const IString glslPath = Path::Join("Builtin", IString("Shaders/Glsl/") + *files[i]);
        *codes[i] = AssetManager::ReadAsString(glslPath);
        if (codes[i]->Empty()) ReportAndThrow("Cannot find shader source: %s", glslPath.c_str());
    }
    return config;
}

std::pair<std::shared_ptr<Shader>, std::shared_ptr<Shader>> GraphicsDevice::CreateShaders(const ShaderConfig& config)
{
    // Loaded outside the try block: if this throws, nothing has been registered and there is
    // nothing to undo.
    const unsigned int vertexID = m_shaderManager->_LoadShader(ShaderStage::Vertex, config.glsl.vertexShaderCode);
    // Stays 0 until the pixel shader is loaded, which tells the handler whether there is one to
    // unload.
    unsigned int pixelID = 0;
    try {
        pixelID = m_shaderManager->_LoadShader(ShaderStage::Pixel, config.glsl.pixelShaderCode);
        std::shared_ptr<Shader> vertex = m_shaderManager->Get(vertexID);
        std::shared_ptr<Shader> pixel = m_shaderManager->Get(pixelID);
        m_shaderProgramManager->Load(vertex.get(), pixel.get(), config);
        return {vertex, pixel};
    } catch (...) {
        // Nothing of a pair that failed stays registered.
        if (pixelID != 0) m_shaderManager->UnloadByID(pixelID);
        // The shared pointers made in the try block are already destroyed when the handler runs,
        // so they do not keep the shaders alive here.
        m_shaderManager->UnloadByID(vertexID);
        throw;
    }
}

void GraphicsDevice::ApplyNormalColorPass() { m_normalColorPass->Apply(); }

void GraphicsDevice::OnWindowResize(unsigned int width, unsigned int height)
{
    // Only the sprite pass learns the new size; the viewport and scissor rectangle keep their
    // values until they are set separately. Needs the sprite, so Start must have run.
    m_sprite->GetSpritePass().SetResolution(Size<unsigned int>(width, height));
}

bool GraphicsDevice::IsRenderTargetBound(unsigned int id) const
{
    // Searches the whole stack, so a target that is covered by a more deeply nested one still
    // counts as bound.
    for (const RenderTargetCache& entry : m_renderTargetStack)
        if (entry.renderTargetID == id) return true;
    return false;
}

// ---- textures -------------------------------------------------------------------------------------

TextureLocation GraphicsDevice::LoadTextureFromAsset(const IString& path, LoadingStyle style, int scale)
{
    // Only the cache key is the fixed path; the atlas and the texture manager are asked with the
    // path as it was given.
    const std::string key = Path::Fix(path).Str();
    const auto cached = m_textureLocationCache.find(key);
    if (cached != m_textureLocationCache.end()) return cached->second;
    TextureLocation location;
    if (m_atlasTextureManager->HasPath(path.c_str()))
        location = TextureLocation(m_atlasTextureManager->GetRegionIDByName(path.c_str()), true, scale);
    else
        location = TextureLocation(m_textureManager->LoadTextureFromAsset(path, style), false, scale);
    // Reached only when loading did not throw, so a path that failed is tried afresh on the next
    // call.
    m_textureLocationCache.emplace(key, location);
    return location;
}

namespace {
// The three lookups below call this first, before the id reaches a manager.
void CheckLocation(const TextureLocation& location)
{
    // Locations come from scripts and data: an empty one is refused, not asserted.
    if (location._id == 0) ReportAndThrow(IString("Texture location names no texture (id 0)"));
}
} // namespace

// The shared pointers used here end with the statement, so the caller gets a plain pointer that
// lasts only as long as something else keeps the texture.
Texture* GraphicsDevice::GetTexture(const TextureLocation& location)
{
    CheckLocation(location);
    if (location.isAtlasArea) return m_atlasTextureManager->GetRegion(location._id)->GetTexture();
    return m_textureManager->Get(location._id).get();
}

// Gives the scaled size with its corner at (0, 0), not the place on the atlas page: a 64 x 32
// region at scale 2 gives (0, 0, 128, 64). GetRealTextureLocationSourceOffset supplies the place.
Rect<int, unsigned int> GraphicsDevice::GetTextureLocationSourceRect(const TextureLocation& location)
{
    CheckLocation(location);
    unsigned int width;
    unsigned int height;
    if (location.isAtlasArea) {
        const std::shared_ptr<AtlasRegion> region = m_atlasTextureManager->GetRegion(location._id);
        width = region->GetWidth();
        height = region->GetHeight();
    } else {
        const std::shared_ptr<Texture> texture = m_textureManager->Get(location._id);
        width = texture->GetWidth();
        height = texture->GetHeight();
    }
    const unsigned int scale = static_cast<unsigned int>(location.scale);
    return Rect<int, unsigned int>(0, 0, width * scale, height * scale);
}

// The offset is in page pixels and is not multiplied by the scale: a region at (256, 128) gives
// (256, 128) at scale 2 as well. A texture of its own starts at its own corner.
Point<int> GraphicsDevice::GetRealTextureLocationSourceOffset(const TextureLocation& location)
{
    CheckLocation(location);
    if (!location.isAtlasArea) return Point<int>(0, 0);
    const std::shared_ptr<AtlasRegion> region = m_atlasTextureManager->GetRegion(location._id);
    return Point<int>(static_cast<int>(region->GetX()), static_cast<int>(region->GetY()));
}

// ---- deferred disposal ----------------------------------------------------------------------------

void GraphicsDevice::Dispose(int kind, unsigned int handle)
{
    // OpenGL never gives out 0 as an object's name, so a zero handle means there is nothing to
    // delete.
    if (handle == 0) return;
    std::lock_guard<std::mutex> lock(m_disposalMutex);
    m_incomingDisposals.push_back({kind, handle});
}

void GraphicsDevice::DisposeTexture(unsigned int handle, bool immediately)
{
    // This path calls OpenGL at once and skips both lists, so it belongs on the device thread; the
    // deferred path only appends under the mutex.
    if (immediately) {
        if (handle != 0) glDeleteTextures(1, &handle);
        return;
    }
    Dispose(DisposeTextureKind, handle);
}

void GraphicsDevice::DisposeShader(unsigned int handle) { Dispose(DisposeShaderKind, handle); }
void GraphicsDevice::DisposeShaderProgram(unsigned int handle) { Dispose(DisposeProgramKind, handle); }
void GraphicsDevice::DisposeBuffer(unsigned int handle) { Dispose(DisposeBufferKind, handle); }
void GraphicsDevice::DisposeFramebuffer(unsigned int handle) { Dispose(DisposeFramebufferKind, handle); }
void GraphicsDevice::DisposeRenderbuffer(unsigned int handle) { Dispose(DisposeRenderbufferKind, handle); }

size_t GraphicsDevice::PendingDisposalCount()
{
    std::lock_guard<std::mutex> lock(m_disposalMutex);
    return m_incomingDisposals.size() + m_readyDisposals.size();
}

// A handle disposed of during frame 1 moves from incoming to ready at the end of frame 1 and is
// deleted at the end of frame 2. The collector runs first, so whatever it disposes of joins the
// current frame's batch.
void GraphicsDevice::RenderEnd()
{
    m_textureManager->RunGC();
    for (const Disposal& d : m_readyDisposals) DeleteObject(d);
    // Waits for OpenGL to finish, but only after something was deleted, so that other frames are
    // not stalled.
    if (!m_readyDisposals.empty()) glFinish();
    // Must come before the swap, or the handles just deleted would return to the incoming list and
    // be deleted again.
    m_readyDisposals.clear();
    // Taken only for the swap, so threads calling Dispose do not wait while OpenGL deletes
    // objects.
    std::lock_guard<std::mutex> lock(m_disposalMutex);
    m_incomingDisposals.swap(m_readyDisposals);
}

void GraphicsDevice::DeleteObject(const Disposal& d)
{
    GLuint name = d.handle;
    switch (d.kind) {
    case DisposeTextureKind: glDeleteTextures(1, &name); break;
    case DisposeShaderKind:
        // glDeleteShader raises an error for a name OpenGL does not know, as glDeleteProgram does,
        // while the other delete calls ignore such names; hence the test for these two kinds only.
        if (glIsShader(name)) glDeleteShader(name);
        break;
    case DisposeBufferKind: glDeleteBuffers(1, &name); break;
    case DisposeProgramKind:
        if (glIsProgram(name)) glDeleteProgram(name);
        break;
    case DisposeFramebufferKind: glDeleteFramebuffers(1, &name); break;
    case DisposeRenderbufferKind: glDeleteRenderbuffers(1, &name); break;
    default: break;
    }
}

namespace {
std::mutex g_releaseListenersMutex;
// The list is a function-local static, built on first use, so a listener can be added even during
// the static initialisation of another source file.
std::vector<void (*)()>& ReleaseListeners()
{
    static std::vector<void (*)()> listeners;
    return listeners;
}
} // namespace

void GraphicsDevice::AddReleaseListener(void (*listener)())
{
    std::lock_guard<std::mutex> lock(g_releaseListenersMutex);
    std::vector<void (*)()>& listeners = ReleaseListeners();
    // A listener is a plain function kept for every later release, so adding it twice still runs
    // it once each time.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void GraphicsDevice::ReleaseResources()
{
    // Without a shader manager Start never got as far as making the managers, so there is nothing
    // to release.
    if (!m_shaderManager) return;
    std::vector<void (*)()> listeners;
    {
        std::lock_guard<std::mutex> lock(g_releaseListenersMutex);
        // The listeners run from a copy, with the mutex free, so one of them may call
        // AddReleaseListener without deadlock; a function added that way first runs at the next
        // release.
        listeners = ReleaseListeners();
    }
    for (void (*listener)() : listeners) listener();
    // The stack is emptied and the window's framebuffer bound before the targets are unloaded, so
    // none of them is still being drawn into when it goes.
    m_renderTargetStack.clear();
    m_clearWaiting = false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (m_sprite) m_sprite->Release();
    // These caches hold only buffer ids, so they are emptied before the buffers they name are
    // unloaded.
    m_indexedVertexBufferCache.Clear();
    m_vertexBufferCache.Clear();
    m_indexBufferCache.Clear();
    m_renderTargetManager->UnloadAll();
    m_modelManager->Clear();
    m_vertexBufferManager->UnloadAll();
    m_indexBufferManager->UnloadAll();
    // The atlas and the texture slots refer to textures of the texture manager, so both let go
    // before it unloads them.
    m_atlasTextureManager->Release();
    m_textureCollection->Clear();
    m_textureManager->UnloadAll();
    // Fonts outlive the device: their pages are uploaded again to the next one.
    for (const std::shared_ptr<Font>& font : g_fontManager.GetElements())
        if (font) font->ForgetTextures();
    // Programs are built from shaders and so go first.
    m_shaderProgramManager->UnloadAll();
    m_shaderManager->UnloadAll();
    glUseProgram(0);
    // An empty list switches off every attribute array. That setting lives in the vertex array
    // object, so this has to happen before the object is deleted below.
    SetVertexAttributeArray(ArrayList<int>());

    std::vector<Disposal> all;
    {
        std::lock_guard<std::mutex> lock(m_disposalMutex);
        // The unloading above may just have added handles, so both lists are emptied here, older
        // ones first, instead of waiting for a RenderEnd that may not come.
        all.swap(m_readyDisposals);
        all.insert(all.end(), m_incomingDisposals.begin(), m_incomingDisposals.end());
        m_incomingDisposals.clear();
    }
    for (const Disposal& d : all) DeleteObject(d);
    if (m_vertexArray != 0) {
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &m_vertexArray);
        // Back to 0, so that a second call does not delete the same name again.
        m_vertexArray = 0;
    }
    glFinish();
}

} // namespace Kelvane
