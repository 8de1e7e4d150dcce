/*
 * Collects textured quads and turns them into as few indexed draws as their order allows. Begin
 * opens a batch, the Draw methods resolve a texture location through a small cache and append four
 * vertices, a texture and a sort key to a queue, and End or Flush sorts the queue if the mode asks
 * for it. The flush then cuts it into runs of one texture, which FlushVertexs uploads and
 * DrawQuads draws. The queue holds plain texture pointers, so the cache and a list of held
 * textures keep them alive until the flush. While a snapshot is being recorded, each flushed run
 * is also copied into vertex buffers of its own, which DrawBySnapShot draws again without the
 * queue.
 */
#include "graphics/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "graphics/atlastexturemanager.h"
#include "graphics/exactrects.h"
#include "graphics/graphicsdevice.h"
#include "graphics/texturecollection.h"
#include "graphics/texturemanager.h"
#include "graphics/vertexbuffer.h"
#include "core/kvscriptnotify.h"
#include "utils/kvassert.h"

namespace Kelvane {

namespace {
// Corners are stored top left, top right, bottom left, bottom right. The index pattern, the corner
// arrays in Draw and the texture coordinates in QueueQuad all rely on this order.
constexpr unsigned int kVerticesPerQuad = 4;
constexpr unsigned int kIndicesPerQuad = 6;
constexpr unsigned int kVertexSize = sizeof(VertexPositionColorTexture);
// Quads per draw call. A software renderer (Mesa's llvmpipe, in a target without depth or stencil
// buffer) cuts an indexed draw into runs of 1,023 indices and fills two triangles that make an
// upright rectangle as one rectangle, without edge tests, only in a run whose length is a whole
// number of quads: 170 quads are 1,020 indices. Quads that might fill otherwise as rectangles are
// drawn in two calls, their first triangle, then the rest (an odd number of triangles), which no
// such run pairs up. A hardware renderer pays a call or two per 170 quads.
constexpr unsigned int kQuadsPerDraw = 170;

// Whether every vertex's colour is opaque white: multiplying by it changes no texel.
bool AllOpaqueWhite(const VertexPositionColorTexture* vertices, unsigned int vertexCount)
{
    // ANDs all colours together: the result keeps all its bits only if no vertex lacks one, so a
    // single colour of 0xFFFFFFFE among white ones makes it false. An empty range gives true.
    uint32_t all = 0xFFFFFFFFu;
    for (unsigned int i = 0; i < vertexCount; ++i) {
        uint32_t packed;
        std::memcpy(&packed, &vertices[i].color, sizeof packed);
        all &= packed;
    }
    return all == 0xFFFFFFFFu;
}

// Float keys as unsigned integers in the same order, for the radix sort.
uint32_t SortableBits(float key)
{
    // Positive floats already order like integers and need just the top bit set to land above the
    // negatives; negative floats order backwards, so all their bits are inverted. For example -2
    // becomes 0x3FFFFFFF, -1 becomes 0x407FFFFF and 1 becomes 0xBF800000, which is ascending.
    uint32_t u;
    std::memcpy(&u, &key, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}
} // namespace

Sprite::Sprite(GraphicsDevice* device)
    : GraphicsResource(device), m_pSpritePass(std::make_unique<SpritePass>(device)),
      m_textureManager(device->GetTextureManager())
{
    // The cache keeps this size for good; Resolve takes slots modulo kCacheSize and never checks
    // whether a slot exists.
    m_textureCache.resize(kCacheSize);
    m_infoCapacity = INIT_BATCH;
    m_infoVertices.resize(size_t(m_infoCapacity) * kVerticesPerQuad);
    m_infoTextures.resize(m_infoCapacity);
    m_infoKeys.resize(m_infoCapacity);
    // Creates the vertex and index buffers up front, so a queue that stays within its first
    // capacity never needs to allocate while drawing.
    EnsureCapacity(INIT_BATCH);
}

Sprite::~Sprite() = default;

// Gives back what the sprite holds on the device. An ID of 0 means no buffer, and IDs are zeroed
// once unloaded, so a second call unloads nothing twice.
void Sprite::Release()
{
    VertexBufferManager* vertexBuffers = m_pDevice->GetVertexBufferManager();
    IndexBufferManager* indexBuffers = m_pDevice->GetIndexBufferManager();
    if (m_vertexBufferID != 0) vertexBuffers->UnloadByID(m_vertexBufferID);
    if (m_indexBufferID != 0) indexBuffers->UnloadByID(m_indexBufferID);
    m_vertexBufferID = m_indexBufferID = 0;
    // These are plain pointers to buffers the managers own, so they must not outlive the unloading
    // above.
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
    m_indices.clear();
    // ReleaseSnapShot empties a slot without removing it, so the count stays the same during this
    // loop.
    for (unsigned int id = 1; id <= GetSnapShotCount(); ++id) ReleaseSnapShot(id);
    // Drops the shared ownership of the cached textures. The queue is emptied below as well, since
    // its plain pointers may lose their targets here.
    for (ResolvedTexture& entry : m_textureCache) entry = ResolvedTexture();
    m_heldTextures.clear();
    m_infoCount = 0;
    m_recordFrom = 0;
}

// ---- batches --------------------------------------------------------------------------------------

void Sprite::Begin(SortMode mode, BlendState*, SamplerState*, DepthStencilState*, RasterizerState*, MatrixT<float>*)
{
    // Batches do not nest: the queue has one sort mode, and a second Begin would change it under
    // quads whose keys were already written for the first.
    if (m_isRunning) ReportAndThrow(IString("Sprite.Begin: a batch is already open"));
    if (m_recording) RecordStep(Recording::Op::BEGIN, mode);
    m_isRunning = true;
    m_sortMode = mode;
    // In this mode the pass is applied once, here, and the flush leaves the bound shaders alone,
    // so that shaders bound between Begin and End stay in force. The other modes apply it at each
    // flush.
    if (mode == ApplyAtBegin) m_pSpritePass->Apply();
}

void Sprite::End()
{
    if (!m_isRunning) ReportAndThrow(IString("Sprite.End: no batch is open"));
    if (m_recording) RecordStep(Recording::Op::END, m_sortMode);
    // The batch is closed before anything is drawn, so an exception from the flush does not leave
    // it open. FlushQueue is called rather than Flush, which would record a FLUSH step beside the
    // END step.
    m_isRunning = false;
    FlushQueue();
}

// ---- textures -------------------------------------------------------------------------------------

inline const Sprite::ResolvedTexture& Sprite::Resolve(const TextureLocation& location)
{
    // An entry made under another unload generation no longer matches and is looked up again at
    // its next use, so a texture ID is not answered from before an unload.
    const unsigned int generation = m_textureManager->GetUnloadGeneration();
    // One slot per key, with no search. Textures and atlas regions have separate ID spaces, so the
    // flag is part of the key: texture 5 gives 10 and region 5 gives 11, before the modulo. Two
    // locations that fall on the same slot evict each other, which costs a lookup but not
    // correctness, because the ID and the flag are compared as well.
    ResolvedTexture& entry = m_textureCache[(location._id * 2u + (location.isAtlasArea ? 1u : 0u)) % kCacheSize];
    // A texture resized in place (a render target's colour texture) keeps its id: its size is
    // checked too, or its coordinates would still be those of the old size.
    if (entry.texture && entry.id == location._id && entry.isAtlasArea == location.isAtlasArea &&
        entry.generation == generation &&
        (location.isAtlasArea || (entry.texture->GetWidth() == entry.width && entry.texture->GetHeight() == entry.height)))
        return entry;
    // The returned reference points into the cache. A later Resolve may overwrite that slot, so
    // callers read what they need before resolving another location.
    return ResolveAnew(location, entry, generation);
}

const Sprite::ResolvedTexture& Sprite::ResolveAnew(const TextureLocation& location, ResolvedTexture& entry,
                                                   unsigned int generation)
{
    // Built aside and moved into the slot at the end: if a lookup throws, the old entry is still
    // whole.
    ResolvedTexture resolved;
    resolved.id = location._id;
    resolved.isAtlasArea = location.isAtlasArea;
    resolved.generation = generation;
    if (location.isAtlasArea) {
        const std::shared_ptr<AtlasRegion> region = m_pDevice->GetAtlasTextureManager()->GetRegion(location._id);
        // For a region the texture is the whole atlas page, while width and height are the
        // region's own. That is why Resolve does not compare the size of an atlas entry with its
        // texture.
        resolved.texture = region->GetTexturePtr();
        resolved.offsetX = static_cast<int>(region->GetX());
        resolved.offsetY = static_cast<int>(region->GetY());
        resolved.width = region->GetWidth();
        resolved.height = region->GetHeight();
    } else {
        resolved.texture = m_pDevice->GetTextureManager()->Get(location._id);
        resolved.width = resolved.texture->GetWidth();
        resolved.height = resolved.texture->GetHeight();
    }
    if (!resolved.texture) ReportAndThrow("Texture location %u names no texture", location._id);
    resolved.texelWidth = resolved.texture->GetTexelWidth();
    resolved.texelHeight = resolved.texture->GetTexelHeight();
    // Quads already queued may point at the texture the entry held.
    if (entry.texture && m_infoCount > 0) m_heldTextures.push_back(std::move(entry.texture));
    entry = std::move(resolved);
    return entry;
}

// Turns the caller's source rectangle, in place, into texels of the texture that will be bound,
// and hands back the cache entry for its texel size. Returns null when the texture is not loaded
// yet: it is woken and the caller drops the quad for now.
inline Texture* Sprite::_GetSpriteTexture(const TextureLocation& location, Rect<int, unsigned int>& source,
                                   const ResolvedTexture*& resolved)
{
    // Locations come from scripts and data: refused with a reason, never divided by.
    if (location._id == 0) ReportAndThrow(IString("Sprite.Draw: the texture location names no texture"));
    if (location.scale < 1) ReportAndThrow("Sprite.Draw: invalid texture location scale %d", location.scale);
    const ResolvedTexture& r = Resolve(location);
    resolved = &r;
    if (source.x == 0 && source.y == 0 && source.width == 0 && source.height == 0) {
        // The whole image: the texture, or the atlas region (not its whole page).
        source = Rect<int, unsigned int>(0, 0, r.width, r.height);
    } else if (location.scale != 1) {
        // Callers give the rectangle in scaled units. With scale 2, (10, 20, 64, 32) becomes (5,
        // 10, 32, 16), and Draw multiplies the size by the scale again, so it still covers 64 by
        // 32. The division truncates: a width of 33 becomes 16 and is drawn 32 wide. The
        // whole-image branch skips this because its size is already in texels.
        const int s = location.scale;
        if (source.x != 0) source.x /= s;
        if (source.y != 0) source.y /= s;
        source.width /= static_cast<unsigned int>(s);
        source.height /= static_cast<unsigned int>(s);
    }
    // The offset into the page is added after the division, since it is in texels and must not be
    // scaled.
    if (location.isAtlasArea) {
        source.x += r.offsetX;
        source.y += r.offsetY;
    }
    Texture* texture = r.texture.get();
    if (texture->GetLoadingState() == LoadingState::Loaded) return texture;
    texture->Awake(false);
    return nullptr;
}

inline void Sprite::TextureCoordinates(const Rect<int, unsigned int>& r, const ResolvedTexture& t, float& uLeft, float& vTop,
                                float& uRight, float& vBottom)
{
    // Texel edges map exactly: no half-texel offset.
    uLeft = static_cast<float>(r.x) * t.texelWidth;
    // With a texel height of 1/256, a rectangle with y 32 and height 64 runs from 0.125 to 0.375.
    vTop = static_cast<float>(r.y) * t.texelHeight;
    // In 64 bits: a source rectangle at the edge of int must not overflow its right or bottom edge.
    uRight = static_cast<float>(static_cast<int64_t>(r.x) + static_cast<int64_t>(r.width)) * t.texelWidth;
    vBottom = static_cast<float>(static_cast<int64_t>(r.y) + static_cast<int64_t>(r.height)) * t.texelHeight;
}

// ---- queue ----------------------------------------------------------------------------------------

unsigned int Sprite::CreateInfo()
{
    // Growing may move the queue's arrays, so pointers into them must be taken after this call, as
    // QueueQuad does.
    if (m_infoCount == m_infoCapacity) GrowQueue();
    return m_infoCount++;
}

void Sprite::GrowQueue()
{
    {
        const unsigned int oldSize = m_infoCapacity;
        // Grows by half and rounds up to a multiple of 64: 64 becomes 128 (96 rounded up) and 128
        // becomes 192. The assertion below catches a size that wrapped around.
        const unsigned int newSize = (oldSize + oldSize / 2 + 63) & ~63u;
        KV_ASSERT(oldSize <= newSize, "graphics/sprite");
        m_infoVertices.resize(size_t(newSize) * kVerticesPerQuad);
        m_infoTextures.resize(newSize);
        m_infoKeys.resize(newSize);
        m_infoCapacity = newSize;
        // The device buffers stop growing at MAX_BATCH quads, because FlushQueue never hands over
        // more at once. The queue itself may grow past that.
        EnsureCapacity(std::min(newSize, MAX_BATCH));
    }
}

void Sprite::EnsureCapacity(unsigned int quads)
{
    // Buffers never shrink here: a request they already cover returns at once.
    if (m_indices.size() >= size_t(quads) * kIndicesPerQuad && m_vertexBuffer != nullptr) return;
    // The indices of a quad do not depend on how many quads there are, so those already written
    // stay and the loop fills in the new ones alone.
    const size_t filled = m_indices.size() / kIndicesPerQuad;
    m_indices.resize(size_t(quads) * kIndicesPerQuad);
    for (size_t q = filled; q < quads; ++q) {
        // Quad 2 starts at vertex 8 and gets the indices 8, 9, 10 and 9, 11, 10: two triangles
        // sharing the diagonal from top right to bottom left. Indices are 16 bits wide, so the
        // last quad that can be addressed is number 16383, whose final vertex is 65535; MAX_BATCH
        // must not exceed 16384.
        const uint16_t b = static_cast<uint16_t>(q * kVerticesPerQuad);
        uint16_t* p = &m_indices[q * kIndicesPerQuad];
        p[0] = b;
        p[1] = static_cast<uint16_t>(b + 1);
        p[2] = static_cast<uint16_t>(b + 2);
        p[3] = static_cast<uint16_t>(b + 1);
        p[4] = static_cast<uint16_t>(b + 3);
        p[5] = static_cast<uint16_t>(b + 2);
    }
    // This is scratch space for sorted runs, so its old contents may be lost. Quads already queued
    // lie in m_infoVertices and are untouched when the buffers grow in the middle of a batch.
    m_vertices.assign(size_t(quads) * kVerticesPerQuad, VertexPositionColorTexture());

    const unsigned int vertexCount = quads * kVerticesPerQuad;
    if (m_vertexBufferID == 0)
        m_vertexBufferID = m_pDevice->GetVertexBufferManager()->LoadVertexBuffer(
            &VertexPositionColorTexture::vertexDeclaration, vertexCount, true);
    m_vertexBuffer = m_pDevice->GetVertexBufferManager()->Get(m_vertexBufferID).get();
    m_vertexBuffer->Resize(vertexCount);
    if (m_indexBufferID == 0)
        m_indexBufferID = m_pDevice->GetIndexBufferManager()->LoadIndexBuffer(IndexBuffer::SixteenBits,
                                                                              quads * kIndicesPerQuad, true);
    // The pointer is fetched again after each change for use in DrawQuads; the manager keeps
    // ownership under the ID.
    m_indexBuffer = m_pDevice->GetIndexBufferManager()->Get(m_indexBufferID).get();
    m_indexBuffer->PlatformSetDataInBytes(0, reinterpret_cast<const unsigned char*>(m_indices.data()), 0,
                                          static_cast<unsigned int>(m_indices.size()), 2, SetDataOption::None);
}

// ---- drawing --------------------------------------------------------------------------------------

void Sprite::Draw(const TextureLocation& location, const Vector2T<float>& position,
                  const Rect<int, unsigned int>& sourceRectangle, const Color& color, float depth)
{
    static const Vector2T<float> kNoOrigin(0.0f, 0.0f);
    static const Vector2T<float> kUnitScale(1.0f, 1.0f);
    Draw(location, position, sourceRectangle, color, 0.0f, kNoOrigin, kUnitScale, false, false, depth);
}

void Sprite::Draw(const TextureLocation& location, const Vector2T<float>& position,
                  const Rect<int, unsigned int>& sourceRectangle, const Color& color, const SpriteExData& ex,
                  float depth)
{
    Draw(location, position, sourceRectangle, color, ex.angle, ex.origin, ex.scaleRate, ex.flipHorizontal,
         ex.flipVertical, depth);
}

void Sprite::Draw(const TextureLocation& location, const Vector2T<float>& position,
                  const Rect<int, unsigned int>& sourceRectangle, const Color& color, float angle,
                  const Vector2T<float>& origin, const Vector2T<float>& scaleRate, bool flipHorizontal,
                  bool flipVertical, float depth)
{
    if (!m_isRunning) ReportAndThrow(IString("Sprite.Draw: no batch is open"));
    Rect<int, unsigned int> r = sourceRectangle;
    const ResolvedTexture* resolved = nullptr;
    Texture* texture = _GetSpriteTexture(location, r, resolved);
    // Lets the caller find out that the quad was skipped because its texture was not loaded, since
    // Draw itself returns nothing.
    m_lastTextureAvaliable = texture != nullptr;
    if (texture == nullptr) return;

    const float s = static_cast<float>(location.scale);
    float uLeft, vTop, uRight, vBottom;
    TextureCoordinates(r, *resolved, uLeft, vTop, uRight, vBottom);
    const float width = static_cast<float>(r.width) * scaleRate.x * s;
    const float height = static_cast<float>(r.height) * scaleRate.y * s;
    // A flip exchanges texture coordinates and leaves the corners where they are, so the origin
    // and the rotation act the same on a flipped quad.
    if (flipHorizontal) std::swap(uLeft, uRight);
    if (flipVertical) std::swap(vTop, vBottom);

    // The origin is given in the same scaled units as the source rectangle, so it is multiplied by
    // scaleRate but not by the location's scale. For 32 texels at scale 2 and scaleRate 1.5 the
    // quad is 96 wide, and an origin of 32 gives 48, its middle.
    const float a = origin.x * scaleRate.x;
    const float b = origin.y * scaleRate.y;
    float x[4] = {-a, width - a, -a, width - a};
    float y[4] = {-b, -b, height - b, height - b};
    // Most of the trigonometry is avoidable: without an angle the corners are only moved, which
    // also keeps upright quads exactly upright for the rectangle test at the flush.
    if (angle == 0.0f) {
        for (int i = 0; i < 4; ++i) {
            x[i] += position.x;
            y[i] += position.y;
        }
    } else {
        const float c = std::cos(angle);
        const float n = std::sin(angle);
        for (int i = 0; i < 4; ++i) {
            // Both old coordinates are copied first because x[i] is overwritten before y[i] is
            // computed from it. A quarter turn takes the offset (10, 0) to (0, 10).
            const float ox = x[i];
            const float oy = y[i];
            x[i] = position.x + (ox * c - oy * n);
            y[i] = position.y + (ox * n + oy * c);
        }
    }

    QueueQuad(texture, x, y, uLeft, vTop, uRight, vBottom, color, depth);
}

void Sprite::Draw(const TextureLocation& location, const VertexInfo& topLeft, const VertexInfo& topRight,
                  const VertexInfo& bottomLeft, const VertexInfo& bottomRight, const Color& color, float depth)
{
    // The source rectangle comes from the texture points of the top left and bottom right corners
    // alone; those of the other two are not read. The positions of all four are used as given, so
    // the quad may have any shape.
    const int w = bottomRight.texturePoint.x - topLeft.texturePoint.x;
    const int h = bottomRight.texturePoint.y - topLeft.texturePoint.y;
    Rect<int, unsigned int> r(topLeft.texturePoint.x, topLeft.texturePoint.y, static_cast<unsigned int>(w),
                              static_cast<unsigned int>(h));
    const ResolvedTexture* resolved = nullptr;
    Texture* texture = _GetSpriteTexture(location, r, resolved);
    m_lastTextureAvaliable = texture != nullptr;
    if (texture == nullptr) return;

    float uLeft, vTop, uRight, vBottom;
    TextureCoordinates(r, *resolved, uLeft, vTop, uRight, vBottom);
    const float x[4] = {topLeft.position.x, topRight.position.x, bottomLeft.position.x, bottomRight.position.x};
    const float y[4] = {topLeft.position.y, topRight.position.y, bottomLeft.position.y, bottomRight.position.y};
    QueueQuad(texture, x, y, uLeft, vTop, uRight, vBottom, color, depth);
}

// Does the part of Draw that is the same for each use of a whole picture, so that DrawWhole has
// just a position to add. Returns false, without drawing, where the shortcut does not apply. True
// does not mean ready to draw: the sizes are filled in, but picture.texture is null while the
// texture is not loaded, and DrawWhole asserts that it is not.
bool Sprite::ResolveWhole(const TextureLocation& location, WholePicture& picture)
{
    if (!m_isRunning || location._id == 0 || location.scale < 1) return false;
    const ResolvedTexture& r = Resolve(location);
    const uint64_t scale = static_cast<uint64_t>(location.scale);
    // Multiplied in 64 bits so the product cannot wrap before it is compared; a scaled size must
    // fit a signed 32-bit integer.
    if (uint64_t(r.width) * scale > INT32_MAX || uint64_t(r.height) * scale > INT32_MAX) return false;
    picture.width = static_cast<unsigned int>(r.width * scale);
    picture.height = static_cast<unsigned int>(r.height * scale);
    // As Draw computes them for the source rectangle (0, 0, width, height).
    const float s = static_cast<float>(location.scale);
    picture.quadWidth = static_cast<float>(r.width) * s;
    picture.quadHeight = static_cast<float>(r.height) * s;
    // The source is built here instead of by _GetSpriteTexture, so the region's offset into its
    // page has to be added by hand.
    const Rect<int, unsigned int> source(location.isAtlasArea ? r.offsetX : 0, location.isAtlasArea ? r.offsetY : 0,
                                         r.width, r.height);
    TextureCoordinates(source, r, picture.uLeft, picture.vTop, picture.uRight, picture.vBottom);
    Texture* texture = r.texture.get();
    if (texture->GetLoadingState() == LoadingState::Loaded) {
        // A plain pointer: the picture does not keep its texture alive.
        picture.texture = texture;
    } else {
        texture->Awake(false);
        picture.texture = nullptr;
    }
    m_lastTextureAvaliable = picture.texture != nullptr;
    return true;
}

void Sprite::DrawWhole(const WholePicture& picture, float x, float y, const Color& color, float depth)
{
    if (!m_isRunning) ReportAndThrow(IString("Sprite.Draw: no batch is open"));
    KV_ASSERT(picture.texture != nullptr, "graphics/sprite");
    const float right = picture.quadWidth + x;
    const float bottom = picture.quadHeight + y;
    const float xs[4] = {x, right, x, right};
    const float ys[4] = {y, y, bottom, bottom};
    m_lastTextureAvaliable = true;
    QueueQuad(picture.texture, xs, ys, picture.uLeft, picture.vTop, picture.uRight, picture.vBottom, color, depth);
}

inline void Sprite::QueueQuad(Texture* texture, const float* x, const float* y, float uLeft, float vTop, float uRight,
                       float vBottom, const Color& color, float depth)
{
    const unsigned int q = CreateInfo();
    VertexPositionColorTexture* v = &m_infoVertices[size_t(q) * kVerticesPerQuad];
    v[0].Set(x[0], y[0], depth, color, uLeft, vTop);
    v[1].Set(x[1], y[1], depth, color, uRight, vTop);
    v[2].Set(x[2], y[2], depth, color, uLeft, vBottom);
    v[3].Set(x[3], y[3], depth, color, uRight, vBottom);
    m_infoTextures[q] = texture;
    // SortQueue sorts ascending, so descending depth stores the negated value: depths 5 and 2
    // become -5 and -2, and 5 is drawn first. The other modes leave the key unwritten, and the
    // flush does not read it for them.
    switch (m_sortMode) {
    case ByTexture: m_infoKeys[q] = static_cast<float>(texture->GetSortKey()); break;
    case ByDepthDescending: m_infoKeys[q] = -depth; break;
    case ByDepthAscending: m_infoKeys[q] = depth; break;
    default: break;
    }
}

// ---- flushing -------------------------------------------------------------------------------------

void Sprite::SortQueue()
{
    // Sorts an order of quad numbers by key, leaving the much larger vertices in place. The queue
    // must not be empty, because the first key is read below; FlushQueue returns early in that
    // case.
    const uint32_t n = m_infoCount;
    m_sortKeys.resize(n);
    m_sortOrder.resize(n);
    m_sortScratchKeys.resize(n);
    m_sortScratchOrder.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        m_sortKeys[i] = SortableBits(m_infoKeys[i]);
        m_sortOrder[i] = i;
    }
    // Least significant byte first; a byte all keys share is skipped.
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t counts[256] = {};
        for (uint32_t i = 0; i < n; ++i) ++counts[(m_sortKeys[i] >> shift) & 0xFF];
        // If the first key's byte accounts for all n keys, this pass would move nothing.
        if (counts[(m_sortKeys[0] >> shift) & 0xFF] == n) continue;
        // Turns counts into start positions: counts of 3, 0 and 2 become 0, 3 and 3.
        uint32_t offset = 0;
        for (uint32_t& c : counts) {
            const uint32_t count = c;
            c = offset;
            offset += count;
        }
        // Walking forwards and handing out rising positions keeps keys with equal bytes in their
        // previous order. The later passes depend on that, and so quads with equal keys are drawn
        // in call order.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t to = counts[(m_sortKeys[i] >> shift) & 0xFF]++;
            m_sortScratchKeys[to] = m_sortKeys[i];
            m_sortScratchOrder[to] = m_sortOrder[i];
        }
        m_sortKeys.swap(m_sortScratchKeys);
        m_sortOrder.swap(m_sortScratchOrder);
    }
}

void Sprite::Flush()
{
    if (m_recording) RecordStep(Recording::Op::FLUSH, m_sortMode);
    FlushQueue();
}

void Sprite::FlushQueue()
{
    if (m_infoCount == 0) return;
    const uint64_t requestsBefore = m_pDevice->GetDrawRequestCount();
    if (m_sortMode != ApplyAtBegin) m_pSpritePass->Apply();
    // Applying the pass binds its own shaders, so tracking starts again from the tinted state.
    m_untintedBound = false;
    const bool sorted = m_sortMode == ByTexture || m_sortMode == ByDepthDescending || m_sortMode == ByDepthAscending;
    if (sorted) SortQueue();

    VertexPositionColorTexture* queue = m_infoVertices.data();
    // Each step covers no more quads than the vertex and index buffers hold. A run of one texture
    // that crosses the boundary is drawn in two parts.
    for (unsigned int batchStart = 0; batchStart < m_infoCount; batchStart += MAX_BATCH) {
        const unsigned int batchEnd = std::min(m_infoCount, batchStart + MAX_BATCH);
        Texture* current = nullptr;
        unsigned int runStart = batchStart;
        // Runs one past the end, where texture is null, so that the last run is flushed by the
        // same code. For textures A, A, B the change at 2 flushes two quads and the step at 3
        // flushes the last one.
        for (unsigned int i = batchStart; i <= batchEnd; ++i) {
            Texture* texture = nullptr;
            if (i < batchEnd) texture = m_infoTextures[sorted ? m_sortOrder[i] : i];
            if (i < batchEnd && texture == current) continue;
            if (i > runStart && current != nullptr) {
                const unsigned int quads = i - runStart;
                if (sorted) {
                    // The sorted order reads the queue at random: fetch a few quads ahead.
                    VertexPositionColorTexture* staging = m_vertices.data();
                    const uint32_t* order = m_sortOrder.data() + runStart;
                    constexpr unsigned int kAhead = 8;
                    for (unsigned int k = 0; k < quads; ++k) {
                        if (k + kAhead < quads) {
                            const char* next = reinterpret_cast<const char*>(queue + size_t(order[k + kAhead]) * kVerticesPerQuad);
                            __builtin_prefetch(next);
                            __builtin_prefetch(next + 64);
                        }
                        std::memcpy(staging + size_t(k) * kVerticesPerQuad, queue + size_t(order[k]) * kVerticesPerQuad,
                                    kVerticesPerQuad * kVertexSize);
                    }
                    FlushVertexs(staging, quads * kVerticesPerQuad, current);
                } else {
                    // Call order: the run lies in the queue as it is.
                    FlushVertexs(queue + size_t(runStart) * kVerticesPerQuad, quads * kVerticesPerQuad, current);
                }
            }
            current = texture;
            runStart = i;
        }
    }
    // The pass's own shaders stay bound after the batch, as before it.
    if (m_untintedBound) m_pSpritePass->UseUntinted(false);
    m_untintedBound = false;
    // Emptied before the held textures are let go, since the queue's entries may point at them.
    m_infoCount = 0;
    m_recordFrom = 0;
    m_heldTextures.clear();
    // Adds the requests this flush made, as the difference between two readings of the device's
    // counter.
    m_ownRequests += m_pDevice->GetDrawRequestCount() - requestsBefore;
}

void Sprite::FlushVertexs(VertexPositionColorTexture* vertices, unsigned int vertexCount, Texture* texture)
{
    if (vertexCount == 0) return;
    // The device's vertex buffer is sized together with m_vertices, so this also bounds the
    // upload.
    KV_ASSERT(vertexCount <= m_vertices.size(), "graphics/vertexbuffer");
    const unsigned int primitives = (vertexCount / kVerticesPerQuad) * 2;
    m_pDevice->GetTextureCollection()->SetTexture(0, texture);
    // A probe takes the quads by their corners, the target's pixels under the default transform;
    // nothing is drawn (a snapshot still records).
    if (m_pDevice->GetDrawProbe()) {
        m_pDevice->ProbeQuads(vertices, vertexCount, texture,
                              m_pSpritePass->GetTransformMatrix() == SpritePass::DefaultTransform());
        if (m_isCurrentShapShoting) RecordSnapShot(vertices, vertexCount, texture, primitives);
        return;
    }
    // Under the scissor, quads it leaves no pixel of are left out, the rest kept in their order
    // (a part of the view drawn again costs that part). A recorded batch keeps its quads: it may
    // be drawn again under another scissor.
    if (!m_isCurrentShapShoting && m_sortMode != ApplyAtBegin &&
        m_pDevice->GetRasterizerState()->GetScissorTestEnabled() &&
        m_pSpritePass->GetTransformMatrix() == SpritePass::DefaultTransform()) {
        // Packs the kept quads towards the front of the run. kept never passes v, so no quad is
        // overwritten before it has been looked at. This may change the queue itself, which is
        // dropped after the flush.
        unsigned int kept = 0;
        for (unsigned int v = 0; v + kVerticesPerQuad <= vertexCount; v += kVerticesPerQuad) {
            const VertexPositionColorTexture* corners = vertices + v;
            // The test uses the box around the corners. For a rotated quad the box is larger than
            // the quad, so the error is on the side of keeping it.
            float x0 = corners[0].position.x, x1 = x0, y0 = corners[0].position.y, y1 = y0;
            for (unsigned int k = 1; k < kVerticesPerQuad; ++k) {
                x0 = std::min(x0, corners[k].position.x), x1 = std::max(x1, corners[k].position.x);
                y0 = std::min(y0, corners[k].position.y), y1 = std::max(y1, corners[k].position.y);
            }
            if (m_pDevice->ScissorExcludes(x0, y0, x1, y1)) continue;
            if (kept != v) std::memmove(vertices + kept, corners, kVerticesPerQuad * kVertexSize);
            kept += kVerticesPerQuad;
        }
        if (kept == 0) return;
        vertexCount = kept;
    }
    const unsigned int drawnPrimitives = (vertexCount / kVerticesPerQuad) * 2;
    // Quads whose colour is opaque white everywhere are drawn without the colour multiply: the
    // same pixels, which a software renderer fills faster. Only where the batcher applied its
    // pass at this flush: a batch that applies it at Begin may draw with shaders bound since.
    const bool untinted = m_sortMode != ApplyAtBegin && AllOpaqueWhite(vertices, vertexCount);
    // Consecutive runs with the same answer do not switch shaders again.
    if (untinted != m_untintedBound) {
        m_pSpritePass->UseUntinted(untinted);
        m_untintedBound = untinted;
    }
    const unsigned int quads = drawnPrimitives / 2;
    if (!RectsMayFillAlike(texture)) {
        UploadQuads(vertices, vertexCount);
        DrawQuads(m_vertexBuffer, 0, quads, false);
    } else {
        // Which quads fill alike as rectangles. Those are narrowed to the texture's visible texels
        // where what they leave out blends to nothing (a recorded batch keeps its quads whole:
        // it may be drawn again under another blend).
        const unsigned int width = texture->GetWidth(), height = texture->GetHeight();
        const Texture::TexelBox& visible = texture->GetVisibleTexels();
        // Trimming is needed only if the visible box is smaller than the texture; otherwise there
        // is no border to leave out.
        const bool trim = !m_isCurrentShapShoting && BlendsTransparentToNothing() &&
                          (visible.x0 > 0 || visible.y0 > 0 || visible.x1 < width || visible.y1 < height);
        m_quadsAsRects.resize(quads);
        for (unsigned int q = 0; q < quads; ++q) {
            VertexPositionColorTexture* corners = vertices + size_t(q) * kVerticesPerQuad;
            const bool asRect = QuadFillsAlikeAsRect(corners, width, height);
            if (asRect && trim) TrimRectQuad(corners, width, height, visible.x0, visible.y0, visible.x1, visible.y1);
            m_quadsAsRects[q] = asRect;
        }
        // The upload has to follow the loop, because trimming moves corners and texture
        // coordinates in the array being uploaded.
        UploadQuads(vertices, vertexCount);
        // Runs of quads that fill alike as rectangles, and runs of others, in call order.
        unsigned int runStart = 0;
        // Goes one past the end to close the last run; the bound is tested before the flag is
        // read. Flags of yes, yes, no give one draw of quads 0 and 1 as rectangles and one of quad
        // 2 as triangles.
        for (unsigned int q = 1; q <= quads; ++q) {
            if (q < quads && m_quadsAsRects[q] == m_quadsAsRects[runStart]) continue;
            DrawQuads(m_vertexBuffer, runStart, q - runStart, m_quadsAsRects[runStart]);
            runStart = q;
        }
    }
    if (m_isCurrentShapShoting) RecordSnapShot(vertices, vertexCount, texture, primitives);
}

void Sprite::UploadQuads(const VertexPositionColorTexture* vertices, unsigned int vertexCount)
{
    m_vertexBuffer->PlatformSetDataInBytes(0, reinterpret_cast<const unsigned char*>(vertices), 0, vertexCount,
                                           kVertexSize, kVertexSize, SetDataOption::None);
}

bool Sprite::BlendsTransparentToNothing() const
{
    // Source times its alpha plus destination times one minus it, for colour and alpha alike: a
    // texel of alpha 0 leaves the destination as it is.
    const BlendState& blend = *m_pDevice->GetBlendState();
    // The source factor matters: with a factor of One, the colour of a texel with alpha 0 would
    // still be added, and trimming it away could change pixels. Other equations just mean that
    // quads are not trimmed.
    return blend.GetColorBlendFunction() == BlendFunction::Add && blend.GetAlphaBlendFunction() == BlendFunction::Add &&
           blend.GetColorSourceBlend() == Blend::SourceAlpha && blend.GetAlphaSourceBlend() == Blend::SourceAlpha &&
           blend.GetColorDestinationBlend() == Blend::InverseSourceAlpha &&
           blend.GetAlphaDestinationBlend() == Blend::InverseSourceAlpha;
}

void Sprite::DrawQuads(const VertexBuffer* vertices, unsigned int first, unsigned int count, bool asRects)
{
    // 400 quads starting at quad 10 are drawn as 170, 170 and 60, from indices 60, 1080 and 2100.
    // When not drawn as rectangles, a full piece is one triangle followed by 339.
    for (unsigned int done = 0; done < count; done += kQuadsPerDraw) {
        const unsigned int quad = first + done;
        const unsigned int quads = std::min(kQuadsPerDraw, count - done);
        const unsigned int firstIndex = quad * kIndicesPerQuad;
        if (asRects) {
            m_pDevice->DrawIndexedPrimitives(PrimitiveType::TriangleList, vertices, m_indexBuffer, firstIndex,
                                             quads * 2);
        } else {
            m_pDevice->DrawIndexedPrimitives(PrimitiveType::TriangleList, vertices, m_indexBuffer, firstIndex, 1);
            if (quads * 2 > 1)
                m_pDevice->DrawIndexedPrimitives(PrimitiveType::TriangleList, vertices, m_indexBuffer, firstIndex + 3,
                                                 quads * 2 - 1);
        }
    }
}

bool Sprite::RectsMayFillAlike(const Texture* texture) const
{
    // These are the conditions a whole run shares: nearest filtering, the default transform and a
    // resolution equal to the viewport's size. QuadFillsAlikeAsRect then decides for each quad.
    const Rect<int, unsigned int>& view = m_pDevice->GetViewport().bound;
    const Size<unsigned int> resolution = m_pSpritePass->GetCurrentResolution();
    return texture->GetMinFilter() == TextureMinFilter::Nearest &&
           texture->GetMagFilter() == TextureMagFilter::Nearest &&
           m_pSpritePass->GetTransformMatrix() == SpritePass::DefaultTransform() && resolution.width == view.width &&
           resolution.height == view.height;
}

// ---- snapshots ------------------------------------------------------------------------------------

Sprite::SnapShot& Sprite::GetSnapShotData(unsigned int snID)
{
    // Snapshot IDs start at 1, with 0 meaning none. Values that would not fit a signed index are
    // mapped to -1 instead of wrapping onto some other element.
    return m_snapShots[snID == 0 || snID > 0x7FFFFFFFu ? -1 : static_cast<int>(snID - 1)];
}

unsigned int Sprite::SnapShotBegin(unsigned int snID)
{
    // There is one current snapshot ID, so recordings cannot nest. An ID of 0 asks for a new
    // snapshot; another ID records over an existing one.
    if (m_isCurrentShapShoting) ReportAndThrow(IString("Sprite.SnapShotBegin: a snapshot is already being recorded"));
    if (snID == 0) {
        m_snapShots.Add(SnapShot());
        snID = static_cast<unsigned int>(m_snapShots.Count());
    }
    SnapShot& snapShot = GetSnapShotData(snID);
    // Starts over without discarding the old draws, so RecordSnapShot can fill their vertex
    // buffers again.
    snapShot.inUse = 0;
    m_isCurrentShapShoting = true;
    m_currentSnapShotID = snID;
    return snID;
}

void Sprite::SnapShotEnd()
{
    // Nothing is flushed here. Quads are recorded when they are flushed, so the batch must be
    // ended or flushed before this call for them to be part of the snapshot.
    m_isCurrentShapShoting = false;
    m_currentSnapShotID = 0;
}

void Sprite::RecordSnapShot(const VertexPositionColorTexture* vertices, unsigned int vertexCount, Texture* texture,
                            unsigned int primitiveCount)
{
    SnapShot& snapShot = GetSnapShotData(m_currentSnapShotID);
    VertexBufferManager* buffers = m_pDevice->GetVertexBufferManager();
    // All the draws made earlier are in use, so another one with its own buffer is added. Until
    // then a new recording goes through the existing ones in order.
    if (snapShot.inUse == static_cast<unsigned int>(snapShot.draws.Count())) {
        SnapShot::OneDraw draw;
        draw.vertexBufferID = buffers->LoadVertexBuffer(&VertexPositionColorTexture::vertexDeclaration, vertexCount, true);
        snapShot.draws.Add(std::move(draw));
    }
    SnapShot::OneDraw& draw = snapShot.draws[static_cast<int>(snapShot.inUse)];
    buffers->Get(draw.vertexBufferID)
        ->PlatformSetDataInBytes(0, reinterpret_cast<const unsigned char*>(vertices), 0, vertexCount, kVertexSize,
                                 kVertexSize, SetDataOption::None);
    // Shared ownership keeps the texture alive as long as the snapshot may draw it, beyond the
    // flush that releases the queue's hold.
    draw.texture = std::static_pointer_cast<Texture>(texture->shared_from_this());
    draw.primitiveCount = primitiveCount;
    ++snapShot.inUse;
}

void Sprite::DrawBySnapShot(unsigned int snID)
{
    if (snID == 0) return;
    SnapShot& snapShot = GetSnapShotData(snID);
    // Draws beyond inUse are left over from a longer earlier recording and are not drawn.
    if (snapShot.inUse == 0) return;
    m_pSpritePass->Apply();
    VertexBufferManager* buffers = m_pDevice->GetVertexBufferManager();
    for (unsigned int i = 0; i < snapShot.inUse; ++i) {
        const SnapShot::OneDraw& draw = snapShot.draws[static_cast<int>(i)];
        m_pDevice->GetTextureCollection()->SetTexture(0, draw.texture.get());
        // What was recorded is not looked at again: no quad is taken for a rectangle.
        DrawQuads(buffers->Get(draw.vertexBufferID).get(), 0, draw.primitiveCount / 2, false);
    }
}

void Sprite::ReleaseSnapShot(unsigned int snID)
{
    // Empties the snapshot but keeps its slot, so the IDs of the others still match their
    // positions and this ID can be recorded again.
    SnapShot& snapShot = GetSnapShotData(snID);
    VertexBufferManager* buffers = m_pDevice->GetVertexBufferManager();
    for (const SnapShot::OneDraw& draw : snapShot.draws)
        if (draw.vertexBufferID != 0) buffers->UnloadByID(draw.vertexBufferID);
    snapShot.draws.Clear();
    snapShot.inUse = 0;
}

} // namespace Kelvane
