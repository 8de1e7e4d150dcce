#pragma once
// GraphicsDevice: the one object through which the engine drives OpenGL 3.3 core. It owns the
// resource managers, the blend, depth-stencil and rasterizer states with a shadow of what
// OpenGL holds (only changes are sent), the constant-buffer slots of both stages, the colour
// pass of the 2-D debug drawing, the sprite batcher, the viewport and scissor rectangle, the
// stack of bound render targets, the dynamic buffers for drawing from memory, the frame's draw
// statistics and the OpenGL objects waiting for deletion at the end of the following frame.
//
// Every call that touches OpenGL runs on the thread that owns the context (the main thread);
// other threads reach the device only through the Dispose calls (deferred deletion) and the
// render thread's queues. The device mutex is held by whoever renders a frame, from RenderStart
// to RenderEnd; nothing inside the device takes it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graphics/constantbuffer.h"
#include "graphics/drawprobe.h"
#include "graphics/renderstates.h"
#include "graphics/shaderconfig.h"
#include "graphics/texture.h"
#include "graphics/vertexbuffer.h"
#include "graphics/viewport.h"
#include "input/kvpoint.h"
#include "type/kvcolor.h"
#include "type/kvimageinfo.h"
#include "type/kvrect.h"
#include "type/kvvector.h"
#include "utils/kvarraylist.h"

namespace Kelvane {

class AtlasTextureManager;
class FontSprite;
class ModelManager;
class NormalColorPass;
class RenderTarget;
class RenderTargetManager;
class Shader;
class ShaderManager;
class ShaderProgram;
class ShaderProgramManager;
class Sprite;
class TextureCollection;
class TextureManager;
class VertexDeclaration;
struct VertexPositionColor;
struct VertexPositionColorTexture;

// An oriented box: centre, unsigned size and angle in radians.
template <class P, class S>
struct OBB {
    P x = 0;
    P y = 0;
    S width = 0;
    S height = 0;
    P angle = 0;

    OBB() = default;
    OBB(P x_, P y_, S width_, S height_, P angle_) : x(x_), y(y_), width(width_), height(height_), angle(angle_) {}
};

class GraphicsDevice {
public:
    // Element capacity each dynamic buffer the device keeps for drawing from memory starts with;
    // a draw larger than a buffer grows it to the next power of two that holds it. (Starting at a
    // million elements held 16 MiB or more of driver memory per vertex format from the first draw.)
    static constexpr unsigned int VERTEX_BATCH_COUNT = 4096;

    // What a deferred deletion deletes.
    enum DisposalKind : int {
        DisposeTextureKind = 0,
        DisposeShaderKind = 1,
        DisposeBufferKind = 2,
        DisposeProgramKind = 3,
        DisposeFramebufferKind = 4,
        DisposeRenderbufferKind = 5,
    };

    struct RenderTargetCache {
        unsigned int renderTargetID;
        Viewport viewport;
        Rect<int, unsigned int> scissorRect;
    };

    GraphicsDevice();
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;
    // Releases the members; makes no OpenGL call (the context is gone by then).
    ~GraphicsDevice();

    // ---- life cycle -----------------------------------------------------------------------------
    // Once, with the game window's context current.
    void Start();
    void PlatformStart();
    // Stops the render thread's worker, releases every OpenGL object the device made, then ends
    // the window system.
    void OnEnd();
    void PlatformOnEnd();
    // Unloads everything from every manager and deletes every OpenGL object still waiting, the
    // vertex array object included: afterwards the device holds no OpenGL object and must not
    // draw again. OnEnd does this first.
    void ReleaseResources();
    // Run by every device's ReleaseResources, first: layers above the device that keep ids of its
    // resources forget them there. Each function is added once; any thread.
    static void AddReleaseListener(void (*listener)());
    // Until the window is asked to close.
    bool CanRender();
    // Whether the calling thread is the one that started the device (the one OpenGL calls run on).
    bool IsDeviceThread() const { return std::this_thread::get_id() == m_deviceThread; }
    bool CanFix() { return false; }
    void OnResize() {}
    void PlatformRenderStart() {}
    void PlatformRenderEnd() {}

    // ---- frame ----------------------------------------------------------------------------------
    // The frame's counts become last frame's and the counters restart.
    void RenderStart();
    // The texture collector, then deletion of the objects disposed of during the previous frame.
    void RenderEnd();
    // Shows the window's back buffer.
    void Present();
    // Presents since the device was made.
    uint64_t GetPresentCount() const { return m_presents; }
    // Runs the render thread's queued operations.
    void RunRenderTask();
    // Colour and depth; not stencil. A clear still waiting (ClearLazily) is dropped: this one
    // covers the same pixels.
    void Clear(const Color& color);
    // Clear, carried out only when what is being drawn into is first used: before the next draw
    // or read, or before another render target is bound or this one unbound. A Clear made first
    // takes its place, so a clear that is at once cleared over costs nothing.
    void ClearLazily(const Color& color);
    bool IsClearWaiting() const { return m_clearWaiting; }
    // Forgets a clear still waiting: what it would clear is not going to be shown.
    void DropWaitingClear() { m_clearWaiting = false; }
    // The whole of source, unscaled and opaque, at the top-left of what is being drawn into (the
    // window's back buffer or the innermost bound target), inside the scissor rectangle when the
    // scissor test is on: the pixels of a sprite of its texture drawn at (0, 0) with blending One /
    // Zero, copied without drawing. False, with nothing done, when source does not fit the viewport.
    bool CopyRenderTarget(const RenderTarget& source);
    // The pixels of what is being drawn into (the window's back buffer or the innermost bound
    // target) inside box (from its top-left) kept in target at the same place, as they are: a
    // later RestoreFrom into the same kind (the window, or a target) puts exactly these pixels
    // back. Kept from the window the rows lie as a target drawn with the sprite pass holds them.
    // False, with nothing done, when target's size is not the viewport's or the viewport is not at
    // the corner.
    bool KeepFrameIn(const RenderTarget& target, const Rect<int, unsigned int>& box);
    // What KeepFrameIn kept in target, put back where it was, inside the scissor rectangle when
    // the scissor test is on. False, with nothing done, when the sizes differ as above.
    bool RestoreFrom(const RenderTarget& target);
    // The part inside box (from the top-left) of what KeepFrameIn kept in target, put back where it
    // was, whatever the scissor: a copy of memory where a scissored one would be drawn. False, with
    // nothing done, when the sizes differ as above.
    bool RestoreFrom(const RenderTarget& target, const Rect<int, unsigned int>& box);
    // Inside the innermost bound target, the pixels of box (from its top-left) copied to the box
    // of the same size at (toX, toY), whatever the scissor: a copy of memory. False, with nothing
    // done, when no target is bound, a box is empty or leaves the target, or the two overlap.
    bool CopyInsideTarget(const Rect<int, unsigned int>& box, int toX, int toY);
    // The RGBA pixels of a rectangle of what is being drawn into (the window's back buffer, or the
    // innermost bound render target), rows from the top; waits for the drawing to finish.
    ImageInfo ReadPixels(int x, int y, unsigned int width, unsigned int height);
    std::mutex& GetMutex() { return m_mutex; }

    // ---- state ----------------------------------------------------------------------------------
    BlendState* GetBlendState() { return m_blendState.get(); }
    DepthStencilState* GetDepthStencilState() { return m_depthStencilState.get(); }
    RasterizerState* GetRasterizerState() { return m_rasterizerState.get(); }
    // The copies of what OpenGL holds; the states compare against them.
    BlendState* GetAppliedBlendState() { return m_appliedBlendState.get(); }
    DepthStencilState* GetAppliedDepthStencilState() { return m_appliedDepthStencilState.get(); }
    RasterizerState* GetAppliedRasterizerState() { return m_appliedRasterizerState.get(); }

    // A stage whose shader changes loses every constant buffer of its collection.
    void SetShaders(Shader* vertex, Shader* pixel);
    void SetVertexShader(Shader* shader);
    void SetPixelShader(Shader* shader);
    Shader* GetVertexShader() const { return m_vertexShader; }
    Shader* GetPixelShader() const { return m_pixelShader; }
    // Sends pending states, the scissor rectangle and, with applyShaders, the program, its
    // constant buffers, "pos_fix" and the bound textures. A missing shader is reported and
    // thrown ("Vertex shader is missing." / "Pixel shader is missing.").
    void ApplyState(bool applyShaders);
    // The program made current last (null before the first draw).
    ShaderProgram* GetCurrentProgram() const { return m_currentProgram; }
    // Makes the device's current program current again after code that used another.
    void RestoreCurrentProgram();
    // Called by the managers: a bound shader or the current program that goes is forgotten.
    void OnShaderUnloaded(const Shader* shader);
    void OnProgramUnloaded(const ShaderProgram* program);

    void SetViewport(const Viewport& viewport);
    const Viewport& GetViewport() const { return m_viewport; }
    void PlatformSetViewport(const Viewport& viewport);
    Rect<int, unsigned int> GetScissorRect() const { return m_scissorRect; }
    void SetScissorRect(const Rect<int, unsigned int>& rect);
    // Whether a primitive inside the box [x0, x1] x [y0, y1] of what is being drawn into leaves
    // no pixel: the scissor test is on, the viewport lies at the target's corner (the box is then
    // in the scissor's pixels) and the box lies wholly outside the scissor's rectangle. Draws under
    // a small scissor (a part of the view drawn again) leave such primitives out before they reach
    // OpenGL. False for a box with a coordinate that is not a number.
    bool ScissorExcludes(float x0, float y0, float x1, float y1) const;

    // Switches on exactly the attribute arrays of these locations and off every other one that
    // is on.
    void SetVertexAttributeArray(const ArrayList<int>& locations);
    const ArrayList<unsigned int>& GetEnabledVertexAttributes() const { return m_enabledVertexAttributes; }
    // Vertex hash XOR pixel hash (the one hash when only one is set). Neither set is reported
    // and thrown ("No shader bound the graphics device").
    unsigned int GetShaderProgramHashCode();

    // Reads "Builtin/Shaders/<name>.json" and the GLSL files it names in "Builtin/Shaders/Glsl/".
    // A missing file, or a file name that leaves that folder, is reported and thrown.
    ShaderConfig GetShaderConfig(const IString& name);
    std::pair<std::shared_ptr<Shader>, std::shared_ptr<Shader>> CreateShaders(const ShaderConfig& config);
    void ApplyNormalColorPass();
    // Gives the sprite pass the new window size.
    void OnWindowResize(unsigned int width, unsigned int height);

    // ---- render targets -------------------------------------------------------------------------
    void PlatformBindRenderTarget(RenderTarget* target);
    void PlatformUnBindRenderTarget();
    void BindTopStackRenderTarget();
    bool HasRenderTargetBound() const { return !m_renderTargetStack.empty(); }
    // Targets bound now, innermost included.
    size_t GetRenderTargetDepth() const { return m_renderTargetStack.size(); }
    bool IsRenderTargetBound(unsigned int id) const;

    // ---- drawing (graphicsdevicedraw.cpp) -------------------------------------------------------
    void DrawIndexedPrimitives(PrimitiveType type, const VertexBuffer* vertexBuffer, const IndexBuffer* indexBuffer,
                               unsigned int primitiveCount)
    {
        DrawIndexedPrimitives(type, vertexBuffer, indexBuffer, 0, primitiveCount);
    }
    // The primitives from the index buffer's element firstIndex on.
    void DrawIndexedPrimitives(PrimitiveType type, const VertexBuffer* vertexBuffer, const IndexBuffer* indexBuffer,
                               unsigned int firstIndex, unsigned int primitiveCount);
    void DrawPrimitives(PrimitiveType type, const VertexBuffer* vertexBuffer, unsigned int primitiveCount);
    void _DrawIndexedPrimitives(PrimitiveType type, const unsigned char* vertexData, unsigned int vertexStart,
                                unsigned int vertexCount, const void* indexData,
                                IndexBuffer::IndexElementSizeEnum elementSize, unsigned int indexStart,
                                unsigned int primitiveCount, VertexDeclaration& declaration);
    void _DrawPrimitives(PrimitiveType type, const unsigned char* vertexData, unsigned int vertexStart,
                         unsigned int vertexCount, unsigned int primitiveCount, VertexDeclaration& declaration);

    void DrawLine2D(const Vector2T<float>& from, const Vector2T<float>& to, Color color, float z);
    // Draws with whatever pass was applied last.
    void DrawPoint2D(const Vector2T<float>& point, Color color, float z);
    void DrawPointList2D(const VertexPositionColor* vertices, unsigned int count);
    void DrawRect2D(const Rect<float, unsigned int>& rect, Color color, float z);
    // Colours of the top-left, bottom-left, top-right and bottom-right corners.
    void DrawRect2D(const Rect<float, unsigned int>& rect, const unsigned int* colors, float z);
    void DrawRectHollow2D(const Rect<float, unsigned int>& rect, Color color, float z);
    void DrawObbHollow2D(const OBB<float, unsigned int>& box, Color color, float z);
    void DrawObbHollow2D(const OBB<double, unsigned int>& box, Color color, float z);
    void DrawLines(const VertexPositionColor* vertices, unsigned int start, unsigned int count);
    void DrawLines(const ArrayList<VertexPositionColor>& vertices);

    // ---- probes (graphicsdeviceprobe.cpp) --------------------------------------------------------
    // While a probe is set, draws and clears are folded into it (drawprobe.h) and nothing reaches
    // OpenGL: the draws are only rehearsed. Null ends probing.
    void SetDrawProbe(DrawProbe* probe) { m_probe = probe; }
    DrawProbe* GetDrawProbe() const { return m_probe; }
    // Large draws a probe was told of from what the same draw reached before (for tests).
    uint64_t ProbeMemoHits() const { return m_probeMemoHits; }
    // For the sprite batcher, in place of drawing a run of quads (four corners each, in the
    // target's pixels when positionsArePixels) with texture while a probe is set.
    void ProbeQuads(const VertexPositionColorTexture* vertices, unsigned int vertexCount, const ITexture* texture,
                    bool positionsArePixels);
    // Draws, clears and copies into the frame asked of the device since it was made, probed or
    // carried out alike, never reset: what a span of calls asked to draw, a rehearsal included.
    uint64_t GetDrawRequestCount() const { return m_drawRequests; }
    // A hash of the states a draw's pixels follow that outlive the draw: blending, depth and
    // stencil, culling, the scissor, the viewport and the render target (not the shaders, their
    // constants and the textures, which each drawing path sets for its own draws).
    uint64_t StateHash() const;

    // ---- textures -------------------------------------------------------------------------------
    // A path the atlas knows gives its region; any other path a texture of the texture manager.
    // Repeated paths (spelled with either slash) come from a cache: the first scale wins.
    TextureLocation LoadTextureFromAsset(const IString& path, LoadingStyle style, int scale);
    // The page texture of an atlas region, or the texture. The location's id must not be 0;
    // a stale id is refused by the manager.
    Texture* GetTexture(const TextureLocation& location);
    Rect<int, unsigned int> GetTextureLocationSourceRect(const TextureLocation& location);
    Point<int> GetRealTextureLocationSourceOffset(const TextureLocation& location);

    // Deferred deletion: the object is deleted at the end of the frame after this one. Any
    // thread. DisposeTexture with immediately deletes now (main thread only).
    void DisposeTexture(unsigned int handle, bool immediately);
    void DisposeShader(unsigned int handle);
    void DisposeShaderProgram(unsigned int handle);
    void DisposeBuffer(unsigned int handle);
    void DisposeFramebuffer(unsigned int handle);
    void DisposeRenderbuffer(unsigned int handle);
    // Objects waiting for deletion (both frames).
    size_t PendingDisposalCount();

    // ---- accessors ------------------------------------------------------------------------------
    ShaderManager* GetShaderManager() { return m_shaderManager.get(); }
    ShaderProgramManager* GetShaderProgramManager() { return m_shaderProgramManager.get(); }
    TextureManager* GetTextureManager() { return m_textureManager.get(); }
    RenderTargetManager* GetRenderTargetManager() { return m_renderTargetManager.get(); }
    AtlasTextureManager* GetAtlasTextureManager() { return m_atlasTextureManager.get(); }
    VertexBufferManager* GetVertexBufferManager() { return m_vertexBufferManager.get(); }
    IndexBufferManager* GetIndexBufferManager() { return m_indexBufferManager.get(); }
    Sprite* GetSprite() { return m_sprite.get(); }
    ModelManager* GetModelManager() { return m_modelManager.get(); }
    FontSprite* GetFontSprite() { return m_fontSprite.get(); }
    NormalColorPass* GetNormalColorPass() { return m_normalColorPass.get(); }
    TextureCollection* GetTextureCollection() { return m_textureCollection.get(); }
    ConstantBufferCollection* GetVertexConstantBufferCollection() { return m_vertexConstantBuffers.get(); }
    ConstantBufferCollection* GetPixelConstantBufferCollection() { return m_pixelConstantBuffers.get(); }
    unsigned int GetMaxTextureSlots() const { return m_maxTextureSlots; }
    unsigned int GetMaxMultiSampleCount() const { return m_maxMultiSampleCount; }
    // The largest width and height of a render target.
    unsigned int GetMaxRenderTargetSize() const { return m_maxRenderTargetSize; }
    unsigned int GetDrawCalls() const { return m_drawCalls; }
    unsigned int GetPrimitiveCount() const { return m_primitives; }
    unsigned int GetDrawCallsLastFrame() const { return m_drawCallsLastFrame; }
    // Draw calls and clears since the device was made, never reset: when it has not moved over a
    // span, nothing was drawn into any framebuffer in that span.
    uint64_t GetWriteCount() const { return m_writes; }
    unsigned int GetPrimitiveCountLastFrame() const { return m_primitivesLastFrame; }
    const IString& GetVendorName() const { return m_vendorName; }
    const IString& GetRendererName() const { return m_rendererName; }

private:
    struct Disposal {
        int kind;
        unsigned int handle;
    };
    struct VertexBufferCache {
        VertexDeclaration* declaration;
        unsigned int id;
    };
    struct IndexBufferCache {
        IndexBuffer::IndexElementSizeEnum size;
        unsigned int id;
    };

    void Dispose(int kind, unsigned int handle);
    static void DeleteObject(const Disposal& disposal);
    VertexBuffer* DynamicVertexBuffer(ArrayList<VertexBufferCache>& cache, VertexDeclaration& declaration);
    IndexBuffer* DynamicIndexBuffer(IndexBuffer::IndexElementSizeEnum size);
    // Carries out a clear that ClearLazily left waiting.
    void FlushWaitingClear()
    {
        if (m_clearWaiting) ClearNow(m_waitingClearColor);
    }
    void ClearNow(const Color& color);
    // Whether target has the viewport's size and the viewport lies at the corner.
    bool FillsViewport(const RenderTarget& target) const;
    // The whole of source at the viewport's corner, rows turned or as they lie, unblended, inside
    // the scissor when its test is on.
    void BlitToFrame(const RenderTarget& source, bool turnRows);
    // The probe's part of a draw from memory (in place of drawing it).
    void ProbeMemoryDraw(PrimitiveType type, const unsigned char* vertexData, unsigned int vertexStart,
                         unsigned int vertexCount, const void* indexData, IndexBuffer::IndexElementSizeEnum elementSize,
                         unsigned int primitiveCount, VertexDeclaration& declaration);
    // Whether a draw's vertices of this form, under the current vertex shader, are the pixels of
    // what is being drawn into (the colour pass, or the sprite pass under its default transform).
    bool PositionsArePixels(const VertexDeclaration& declaration) const;
    // A draw's primitives from memory, as the probe reads them.
    struct Primitives {
        PrimitiveType type;
        const unsigned char* first;
        unsigned int stride, vertexCount;
        const void* indexData;
        size_t indexSize;
        unsigned int indexCount;
        uint64_t state;
        // All they are and the state they are drawn under.
        uint64_t Hash() const;
    };
    // Folds each primitive into the tiles it may reach.
    void ProbePrimitives(const Primitives& primitives);
    // A hash of every state a draw's pixels follow, the textures of the collection's slots and
    // their contents' versions included (a target's texture is unknown: it is drawn into).
    uint64_t ProbeStateHash();
    // The box clipped by the scissor when the test is on, then folded in.
    void ProbeBox(float x0, float y0, float x1, float y1, uint64_t hash);
    void CountDraw(unsigned int primitives)
    {
        ++m_drawCalls;
        ++m_writes;
        m_primitives += primitives;
    }

    std::mutex m_mutex;
    std::unique_ptr<ShaderManager> m_shaderManager;
    std::unique_ptr<ShaderProgramManager> m_shaderProgramManager;
    std::unique_ptr<TextureManager> m_textureManager;
    std::unique_ptr<RenderTargetManager> m_renderTargetManager;
    std::unique_ptr<AtlasTextureManager> m_atlasTextureManager;
    std::unique_ptr<VertexBufferManager> m_vertexBufferManager;
    std::unique_ptr<IndexBufferManager> m_indexBufferManager;
    std::unique_ptr<ModelManager> m_modelManager;
    std::unique_ptr<Sprite> m_sprite;
    std::unique_ptr<FontSprite> m_fontSprite;
    std::unique_ptr<DepthStencilState> m_depthStencilState;
    std::unique_ptr<DepthStencilState> m_appliedDepthStencilState;
    std::unique_ptr<RasterizerState> m_rasterizerState;
    std::unique_ptr<RasterizerState> m_appliedRasterizerState;
    std::unique_ptr<BlendState> m_blendState;
    std::unique_ptr<BlendState> m_appliedBlendState;
    unsigned int m_maxTextureSlots = 0;
    unsigned int m_maxMultiSampleCount = 0;
    unsigned int m_maxRenderTargetSize = 0;
    std::thread::id m_deviceThread;
    std::unique_ptr<TextureCollection> m_textureCollection;
    std::vector<Disposal> m_incomingDisposals;
    std::vector<Disposal> m_readyDisposals;
    std::mutex m_disposalMutex;
    Shader* m_vertexShader = nullptr;
    bool m_vertexShaderDirty = true;
    Shader* m_pixelShader = nullptr;
    bool m_pixelShaderDirty = true;
    Rect<int, unsigned int> m_scissorRect;
    bool m_scissorDirty = true;
    // Bound render targets, innermost last.
    std::vector<RenderTargetCache> m_renderTargetStack;
    std::unique_ptr<ConstantBufferCollection> m_vertexConstantBuffers;
    std::unique_ptr<ConstantBufferCollection> m_pixelConstantBuffers;
    ShaderProgram* m_currentProgram = nullptr;
    ArrayList<VertexBufferCache> m_indexedVertexBufferCache;
    ArrayList<VertexBufferCache> m_vertexBufferCache;
    ArrayList<IndexBufferCache> m_indexBufferCache;
    std::unique_ptr<NormalColorPass> m_normalColorPass;
    Viewport m_viewport{0, 0, 0, 0, 0.0f, 1.0f};
    ArrayList<unsigned int> m_enabledVertexAttributes;
    unsigned int m_drawCalls = 0;
    unsigned int m_primitives = 0;
    unsigned int m_drawCallsLastFrame = 0;
    unsigned int m_primitivesLastFrame = 0;
    uint64_t m_writes = 0;
    uint64_t m_drawRequests = 0;
    uint64_t m_presents = 0;
    bool m_clearWaiting = false;
    Color m_waitingClearColor;
    IString m_vendorName;
    IString m_rendererName;
    unsigned int m_vertexArray = 0;
    // LoadTextureFromAsset's answers by fixed path.
    std::unordered_map<std::string, TextureLocation> m_textureLocationCache;
    DrawProbe* m_probe = nullptr;
    // What the last large draws probed reached, by their hash (all they are, their state and the
    // probe's size), the least recently used replaced: a still view's meshes are told again from
    // here each rehearsal, not read primitive by primitive.
    struct ProbeMemo {
        uint64_t key;
        uint64_t used;
        DrawProbe::Group group;
    };
    static constexpr unsigned int PROBE_MEMO_PRIMITIVES = 256;
    static constexpr size_t PROBE_MEMOS = 8;
    std::vector<ProbeMemo> m_probeMemo;
    // The indices of a draw's triangles that reach the scissor rectangle.
    std::vector<uint32_t> m_scissoredIndices;
    uint64_t m_probeMemoClock = 0;
    uint64_t m_probeMemoHits = 0;
};

extern GraphicsDevice* g_pGraphicsDevice;

} // namespace Kelvane
