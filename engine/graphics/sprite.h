#pragma once
// Sprite: the engine's batched 2-D renderer. Between Begin and End callers queue textured quads
// (a texture location, a position, a source rectangle in logical units, a colour, a depth and
// optional rotation, origin, scale and flips); End (or Flush) sorts the queue when the mode asks
// and draws it with one indexed draw per run of equal textures, in batches of at most MAX_BATCH
// quads, through the sprite pass. A batch may also be recorded into a snapshot and drawn again
// later without sending its vertices again. Main thread only, inside the device's frame.
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/graphicsresource.h"
#include "graphics/renderstates.h"
#include "graphics/spritepass.h"
#include "graphics/texture.h"
#include "graphics/vertextypes.h"
#include "input/kvpoint.h"
#include "type/kvcolor.h"
#include "type/kvmatrix.h"
#include "type/kvrect.h"
#include "type/kvvector.h"
#include "utils/kvarraylist.h"

namespace Kelvane {

class VertexBuffer;
class IndexBuffer;
class TextureManager;

// Draw options.
struct SpriteExData {
    Vector2T<float> scaleRate{1.0f, 1.0f};
    Vector2T<float> origin{0.0f, 0.0f};
    float angle = 0.0f;
    bool flipHorizontal = false;
    bool flipVertical = false;

    const Vector2T<float>& GetScaleRate() const { return scaleRate; }
    void SetScaleRate(const Vector2T<float>& v) { scaleRate = v; }
    const Vector2T<float>& GetOrigin() const { return origin; }
    void SetOrigin(const Vector2T<float>& v) { origin = v; }
};

class Sprite : public GraphicsResource {
public:
    enum SortMode : int {
        Unsorted = 0,          // call order; the pass is applied at each flush
        ApplyAtBegin = 1,      // call order; the pass is applied once, at Begin
        ByTexture = 2,         // ascending texture serial number
        ByDepthDescending = 3, // far first
        ByDepthAscending = 4,
    };

    // One corner of a four-corner draw: a position and a texture point in texels.
    struct VertexInfo {
        Vector2T<float> position;
        Point<int> texturePoint;
    };

    struct SnapShot {
        struct OneDraw {
            unsigned int vertexBufferID = 0;
            std::shared_ptr<Texture> texture;
            unsigned int primitiveCount = 0;
        };
        ArrayList<OneDraw> draws;
        unsigned int inUse = 0;
    };

    static constexpr unsigned int INIT_BATCH = 1024;
    static constexpr unsigned int MAX_BATCH = 1024;

    explicit Sprite(GraphicsDevice* device);
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;
    ~Sprite() override;

    // Opens a batch (one must not be open: reported and thrown). The state arguments are
    // accepted and ignored; the device's states are in force.
    void Begin(SortMode mode, BlendState* blend, SamplerState* sampler, DepthStencilState* depthStencil,
               RasterizerState* rasterizer, MatrixT<float>* transform);
    void Begin(int mode = Unsorted) { Begin(static_cast<SortMode>(mode), nullptr, nullptr, nullptr, nullptr, nullptr); }
    // Closes the open batch and flushes.
    void End();
    // Draws and empties the queue; inside or outside a batch.
    void Flush();

    // The quad's top-left corner at position.
    void Draw(const TextureLocation& location, const Vector2T<float>& position,
              const Rect<int, unsigned int>& sourceRectangle, const Color& color, float depth);
    void Draw(const TextureLocation& location, const Vector2T<float>& position,
              const Rect<int, unsigned int>& sourceRectangle, const Color& color, float angle,
              const Vector2T<float>& origin, const Vector2T<float>& scaleRate, bool flipHorizontal, bool flipVertical,
              float depth);
    void Draw(const TextureLocation& location, const Vector2T<float>& position,
              const Rect<int, unsigned int>& sourceRectangle, const Color& color, const SpriteExData& ex, float depth);
    // Any quad, corners top-left, top-right, bottom-left, bottom-right.
    void Draw(const TextureLocation& location, const VertexInfo& topLeft, const VertexInfo& topRight,
              const VertexInfo& bottomLeft, const VertexInfo& bottomRight, const Color& color, float depth);

    // A location's whole picture at its natural size, resolved once: what DrawWhole queues.
    struct WholePicture {
        Texture* texture = nullptr; // null while the texture is loading
        unsigned int width = 0;     // logical units: texels times the location's scale
        unsigned int height = 0;
        float quadWidth = 0;
        float quadHeight = 0;
        float uLeft = 0;
        float vTop = 0;
        float uRight = 0;
        float vBottom = 0;
    };
    // Resolves the location as Draw does (a texture still loading is woken and gives a null
    // texture, which IsLastTextureAvaliable reports). False, resolving nothing, for what only
    // Draw handles: no open batch, no texture, a scale below 1 or a logical size beyond int.
    bool ResolveWhole(const TextureLocation& location, WholePicture& picture);
    // Queues the loaded picture's quad with its top-left corner at (x, y): the quad Draw queues
    // for the same location, position and source rectangle (0, 0, width, height), written
    // straight into the queue.
    void DrawWhole(const WholePicture& picture, float x, float y, const Color& color, float depth);

    bool IsRunning() const { return m_isRunning; }
    // The open (or last) batch's order, and whether it is being recorded into a snapshot: a
    // caller that closes and reopens the batch keeps its draws in order only in call order.
    SortMode GetSortMode() const { return m_sortMode; }
    bool IsRecording() const { return m_isCurrentShapShoting; }
    // Whether the last Draw found its texture loaded (a loading texture's quad is skipped and
    // its loading requested).
    bool IsLastTextureAvaliable() const { return m_lastTextureAvaliable; }
    SpritePass& GetSpritePass() { return *m_pSpritePass; }
    unsigned int GetQueuedCount() const { return m_infoCount; }

    // 0 starts a new snapshot; another id records that snapshot again. Returns the id.
    unsigned int SnapShotBegin(unsigned int snID);
    void SnapShotEnd();
    void DrawBySnapShot(unsigned int snID);
    // Gives back a snapshot's vertex buffers; the id stays valid and draws nothing until
    // recorded again.
    void ReleaseSnapShot(unsigned int snID);
    unsigned int GetSnapShotCount() const { return static_cast<unsigned int>(m_snapShots.Count()); }

    // What a span of calls did to the batcher, to be done again later in the same frame without
    // making the calls: the quads it queued, and the batches it opened, flushed and closed, in
    // order. Complete only when the span drew nothing but through the batcher and left the
    // device's states (and the sprite pass's transform) as they were at each of its steps: else
    // doing it again would not show what the calls showed.
    struct Recording {
        enum class Op : uint8_t { QUADS, BEGIN, FLUSH, END };
        struct Step {
            Op op = Op::QUADS;
            SortMode mode = Unsorted;
            // QUADS: the run of quads below.
            unsigned int first = 0;
            unsigned int count = 0;
        };
        std::vector<Step> steps;
        std::vector<VertexPositionColorTexture> vertices;
        std::vector<Texture*> textures;
        std::vector<float> keys;
        bool complete = false;
        // The texture manager's unload generation when recorded: the textures are those it had.
        unsigned int generation = 0;
        void Clear();
    };
    // Records what the calls until EndRecording do (they are carried out as ever). One recording
    // at a time: another Begin throws.
    void BeginRecording(Recording& into);
    // Ends it; returns whether it is complete.
    bool EndRecording();
    bool IsRecordingCalls() const { return m_recording != nullptr; }
    // Does again what a complete recording did. False, doing nothing, for an incomplete one or
    // when a texture it names may have been unloaded since.
    bool Replay(const Recording& recording);

    // Gives back every buffer the sprite holds; it cannot draw afterwards.
    void Release();

private:
    // A resolved location, kept in a small cache keyed by id and kind; entries are stale once
    // the texture manager has unloaded anything since they were made.
    struct ResolvedTexture {
        std::shared_ptr<Texture> texture;
        unsigned int id = 0;
        bool isAtlasArea = false;
        unsigned int generation = 0;
        int offsetX = 0;
        int offsetY = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        float texelWidth = 0;
        float texelHeight = 0;
    };

    const ResolvedTexture& Resolve(const TextureLocation& location);
    const ResolvedTexture& ResolveAnew(const TextureLocation& location, ResolvedTexture& entry, unsigned int generation);
    // Resolves the location, turns the source rectangle into texels of the page, and returns the
    // texture when it is loaded (else wakes it and returns null).
    Texture* _GetSpriteTexture(const TextureLocation& location, Rect<int, unsigned int>& source,
                               const ResolvedTexture*& resolved);
    static void TextureCoordinates(const Rect<int, unsigned int>& source, const ResolvedTexture& texture, float& uLeft,
                                   float& vTop, float& uRight, float& vBottom);
    // Queues a quad: corners top-left, top-right, bottom-left, bottom-right.
    void QueueQuad(Texture* texture, const float* x, const float* y, float uLeft, float vTop, float uRight,
                   float vBottom, const Color& color, float depth);
    // The next free quad; grows the queue.
    unsigned int CreateInfo();
    void GrowQueue();
    void EnsureCapacity(unsigned int quads);
    // Draws the quads; those drawn as rectangles may be narrowed in place first.
    void FlushVertexs(VertexPositionColorTexture* vertices, unsigned int vertexCount, Texture* texture);
    void UploadQuads(const VertexPositionColorTexture* vertices, unsigned int vertexCount);
    // Whether the device's blend leaves the destination as it is under a texel of alpha 0.
    bool BlendsTransparentToNothing() const;
    // Draws count quads of the buffer from quad first on, in calls of at most kQuadsPerDraw quads
    // (see sprite.cpp). Quads that fill alike as rectangles may be filled so; others are drawn so
    // that no renderer takes them for rectangles.
    void DrawQuads(const VertexBuffer* vertices, unsigned int first, unsigned int count, bool asRects);
    // Whether quads drawn now with the texture may be filled as rectangles (QuadFillsAlikeAsRect
    // then decides each): nearest sampling, positions in the target's pixels.
    bool RectsMayFillAlike(const Texture* texture) const;
    void RecordSnapShot(const VertexPositionColorTexture* vertices, unsigned int vertexCount, Texture* texture,
                        unsigned int primitiveCount);
    void SortQueue();
    SnapShot& GetSnapShotData(unsigned int snID);
    // Flush without recording it (End's own).
    void FlushQueue();
    // The quads queued since the recording last looked, into it, and the state check.
    void RecordQueued();
    void RecordStep(Recording::Op op, SortMode mode);

    SortMode m_sortMode = Unsorted;
    bool m_isRunning = false;
    std::vector<VertexPositionColorTexture> m_vertices;
    std::vector<uint16_t> m_indices;
    // The queue: four vertices, a texture and a sort key per quad.
    std::vector<VertexPositionColorTexture> m_infoVertices;
    std::vector<Texture*> m_infoTextures;
    std::vector<float> m_infoKeys;
    unsigned int m_infoCount = 0;
    unsigned int m_infoCapacity = 0;
    std::unique_ptr<SpritePass> m_pSpritePass;
    TextureManager* m_textureManager;
    unsigned int m_vertexBufferID = 0;
    unsigned int m_indexBufferID = 0;
    VertexBuffer* m_vertexBuffer = nullptr;
    IndexBuffer* m_indexBuffer = nullptr;
    // Whether the flush in progress has the pass's untinted shaders bound.
    bool m_untintedBound = false;
    // Per quad of the draw being flushed: whether it is drawn as a rectangle.
    std::vector<char> m_quadsAsRects;
    static constexpr unsigned int kCacheSize = 256;
    std::vector<ResolvedTexture> m_textureCache;
    // Textures quads in the queue refer to, kept alive until the queue is drawn.
    std::vector<std::shared_ptr<Texture>> m_heldTextures;
    ArrayList<SnapShot> m_snapShots;
    bool m_isCurrentShapShoting = false;
    unsigned int m_currentSnapShotID = 0;
    bool m_lastTextureAvaliable = false;
    Recording* m_recording = nullptr;
    // The first queued quad the recording has not taken yet; the device's draw requests, and
    // those the batcher's own flushes made, when it began; and the state it began under.
    unsigned int m_recordFrom = 0;
    uint64_t m_recordRequests = 0;
    uint64_t m_recordOwnRequests = 0;
    uint64_t m_recordState = 0;
    MatrixT<float> m_recordTransform;
    // The device's draw requests made by the batcher's flushes (drawn or probed), never reset.
    uint64_t m_ownRequests = 0;
    // Sort scratch.
    std::vector<uint32_t> m_sortKeys;
    std::vector<uint32_t> m_sortOrder;
    std::vector<uint32_t> m_sortScratchKeys;
    std::vector<uint32_t> m_sortScratchOrder;
};

extern Sprite* g_pSprite;

} // namespace Kelvane
