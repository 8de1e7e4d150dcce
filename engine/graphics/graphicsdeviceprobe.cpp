// The device's probes: each draw made while a probe is set folds what decides its pixels into the
// tiles it may reach (drawprobe.h) in place of reaching OpenGL.
#include <algorithm>
#include <cstring>

#include "graphics/drawprobe.h"
#include "graphics/graphicsdevice.h"
#include "graphics/normalcolorpass.h"
#include "graphics/openglhelp.h"
#include "graphics/sprite.h"
#include "graphics/spritepass.h"
#include "graphics/texture.h"
#include "graphics/texturecollection.h"
#include "graphics/vertextypes.h"

namespace Kelvane {

namespace {

// Folds in the address, not what lies there, so a caller that cares about the contents must hash
// those as well. Null is folded in like any other address.
uint64_t MixPointer(uint64_t hash, const void* pointer)
{
    return DrawProbe::Mix(hash, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

// A missing collection leaves the hash as it was, and an empty slot is passed over. For the rest
// the buffer's address goes in first and its bytes on top, so the result follows both which buffer
// is bound and what it holds now.
uint64_t MixBuffers(uint64_t hash, const ConstantBufferCollection* buffers)
{
    if (!buffers) return hash;
    for (int i = 0; i < buffers->GetSlotCount(); ++i) {
        const ConstantBuffer* buffer = buffers->GetConstantBuffer(static_cast<unsigned int>(i));
        if (!buffer) continue;
        const Bytes& bytes = buffer->GetBuffer();
        hash = DrawProbe::HashBytes(bytes.Data(), static_cast<size_t>(bytes.Count()), MixPointer(hash, buffer));
    }
    return hash;
}

// A texture's identity and what it holds: false for one whose pixels change without its version
// (a render target's, drawn into). A texture made where a freed one lay may get its address, its
// OpenGL name and its first version: the sort key, given once to each texture made, tells them
// apart.
bool MixTexture(uint64_t& hash, const ITexture* texture)
{
    // The address goes in before the null test, so drawing with no texture still takes part in the
    // hash and counts as known.
    hash = MixPointer(hash, texture);
    if (!texture) return true;
    const Texture* plain = dynamic_cast<const Texture*>(texture);
    // By this return only the address has been mixed in, which says nothing of the pixels. The
    // caller has to answer false with AddUnknown, or a changed picture could pass for the same
    // one.
    if (!plain || plain->GetSurfaceType() != Texture::Normal) return false;
    hash = DrawProbe::Mix(hash, plain->GetSortKey());
    hash = DrawProbe::Mix(hash, plain->GetHandle());
    hash = DrawProbe::Mix(hash, plain->GetContentVersion());
    // The shift keeps the two filters in separate bits of one value, so swapping the minifying and
    // magnifying filter gives another hash.
    hash = DrawProbe::Mix(hash, (static_cast<uint64_t>(plain->GetMinFilter()) << 8) |
                                    static_cast<uint64_t>(plain->GetMagFilter()));
    return true;
}

} // namespace

// Chains the fixed-function state into one value, each step seeded with the result so far, so the
// order of the calls is part of the hash. Shaders, constant buffers and textures are left to
// ProbeStateHash. The blend, depth and rasterizer states are dereferenced unchecked and must be
// set.
uint64_t GraphicsDevice::StateHash() const
{
    uint64_t h = 0x5EEDull;
    // Each state's value as the bytes it is held in.
    const auto put = [&h](const auto& value) { h = DrawProbe::HashBytes(&value, sizeof(value), h); };
    const BlendState& b = *m_blendState;
    put(b.GetColorSourceBlend()), put(b.GetColorDestinationBlend()), put(b.GetAlphaSourceBlend());
    put(b.GetAlphaDestinationBlend()), put(b.GetColorBlendFunction()), put(b.GetAlphaBlendFunction());
    h = DrawProbe::Mix(h, b.GetBlendColor().ToPacked());
    const DepthStencilState& d = *m_depthStencilState;
    put(d.GetDepthBufferEnabled()), put(d.GetDepthBufferWriteEnabled()), put(d.GetDepthBufferFunction());
    put(d.GetStencilEnabled()), put(d.GetStencilMask()), put(d.GetStencilWriteMask()), put(d.GetStencilReference());
    put(d.GetStencilFunction()), put(d.GetStencilPass()), put(d.GetStencilFail()), put(d.GetStencilDepthBufferFail());
    const RasterizerState& r = *m_rasterizerState;
    put(r.GetCullMode());
    put(r.GetScissorTestEnabled());
    // The rectangle counts only while the scissor test is on. Moving it with the test off changes
    // no pixel and must not change the hash.
    if (r.GetScissorTestEnabled()) {
        const int64_t scissor[4] = {m_scissorRect.x, m_scissorRect.y, m_scissorRect.width, m_scissorRect.height};
        h = DrawProbe::HashBytes(scissor, sizeof(scissor), h);
    }
    // Four values of one 64-bit type lie side by side without padding, so hashing the array's raw
    // bytes reads no undefined ones.
    const int64_t view[4] = {m_viewport.bound.x, m_viewport.bound.y, m_viewport.bound.width, m_viewport.bound.height};
    h = DrawProbe::HashBytes(view, sizeof(view), h);
    // The top of the stack is the target being drawn into; 0 stands for having none bound.
    return DrawProbe::Mix(h, HasRenderTargetBound() ? m_renderTargetStack.back().renderTargetID : 0u);
}

// Adds to StateHash what the programmable stages read: both shaders by address, their constant
// buffers by content, and the bound textures. It is not const because a texture that cannot be
// told marks the probe as unknown, so m_probe must be set whenever there is a texture collection.
uint64_t GraphicsDevice::ProbeStateHash()
{
    uint64_t h = StateHash();
    h = MixPointer(MixPointer(h, m_vertexShader), m_pixelShader);
    h = MixBuffers(h, m_vertexConstantBuffers.get());
    h = MixBuffers(h, m_pixelConstantBuffers.get());
    if (m_textureCollection) {
        for (int i = 0; i < m_textureCollection->GetSlotCount(); ++i)
            if (!MixTexture(h, m_textureCollection->GetTexture(static_cast<unsigned int>(i)))) m_probe->AddUnknown();
    }
    return h;
}

// Cuts the box to the scissor rectangle before handing it on, as pixels outside it cannot change.
// With a scissor from 10 to 30, a box from 5 to 50 becomes 10 to 30. A box from 40 to 50 becomes
// 40 to 30, its left edge beyond its right, and goes to AddBox in that form.
void GraphicsDevice::ProbeBox(float x0, float y0, float x1, float y1, uint64_t hash)
{
    if (m_rasterizerState->GetScissorTestEnabled()) {
        x0 = std::max(x0, static_cast<float>(m_scissorRect.x));
        y0 = std::max(y0, static_cast<float>(m_scissorRect.y));
        x1 = std::min(x1, static_cast<float>(m_scissorRect.x + static_cast<int>(m_scissorRect.width)));
        y1 = std::min(y1, static_cast<float>(m_scissorRect.y + static_cast<int>(m_scissorRect.height)));
    }
    m_probe->AddBox(x0, y0, x1, y1, hash);
}

// Does nothing without a probe. Otherwise the draw is counted and its four-vertex quads are told
// one by one. The texture comes as an argument and is mixed in on top of those in the collection.
void GraphicsDevice::ProbeQuads(const VertexPositionColorTexture* vertices, unsigned int vertexCount,
                                const ITexture* texture, bool positionsArePixels)
{
    if (!m_probe) return;
    ++m_drawRequests;
    uint64_t state = ProbeStateHash();
    if (!MixTexture(state, texture)) m_probe->AddUnknown();
    if (!positionsArePixels) {
        // Without pixel positions there is no box to work out, so the whole batch goes into one
        // hash that counts for the entire target.
        m_probe->AddEverywhere(DrawProbe::HashBytes(vertices, size_t(vertexCount) * sizeof(*vertices), state));
        return;
    }
    // Vertices left over after the last full four are ignored: with 10 of them, quads start at 0
    // and 4, and 8 + 4 exceeds 10.
    for (unsigned int q = 0; q + 4 <= vertexCount; q += 4) {
        const VertexPositionColorTexture* v = vertices + q;
        float x0 = v[0].position.x, x1 = x0, y0 = v[0].position.y, y1 = y0;
        // Taking the extremes of the four corners makes the box hold for rotated or mirrored
        // quads, whatever order the corners come in.
        for (int k = 1; k < 4; ++k) {
            x0 = std::min(x0, v[k].position.x), x1 = std::max(x1, v[k].position.x);
            y0 = std::min(y0, v[k].position.y), y1 = std::max(y1, v[k].position.y);
        }
        // The hash covers this quad's vertices and the shared state, so moving one sprite leaves
        // the hashes of its neighbours in the batch alone.
        ProbeBox(x0, y0, x1, y1, DrawProbe::HashBytes(v, 4 * sizeof(*v), state));
    }
}

// Declarations are compared by address, so an equal layout declared elsewhere counts as unknown.
// Answering false costs precision only: the callers then treat the draw as reaching everywhere.
bool GraphicsDevice::PositionsArePixels(const VertexDeclaration& declaration) const
{
    // Positions are the target's pixels for the colour pass (its projection follows the viewport)
    // and for the sprite pass under its default transform; both vertex forms start with them.
    const bool knownForm = &declaration == &VertexPositionColor::vertexDeclaration ||
                           &declaration == &VertexPositionColorTexture::vertexDeclaration;
    const SpritePass* spritePass = m_sprite ? &m_sprite->GetSpritePass() : nullptr;
    const bool knownShader =
        (m_normalColorPass && m_vertexShader == m_normalColorPass->GetVertexShader()) ||
        (spritePass && m_vertexShader == spritePass->GetVertexShader() &&
         spritePass->GetTransformMatrix() == SpritePass::DefaultTransform());
    return knownForm && knownShader;
}

// Expects m_probe to be set, unlike ProbeQuads. A draw goes one of three ways: everywhere if its
// positions are not pixels, straight to ProbePrimitives if it is small, or through the memo if it
// is large.
void GraphicsDevice::ProbeMemoryDraw(PrimitiveType type, const unsigned char* vertexData, unsigned int vertexStart,
                                     unsigned int vertexCount, const void* indexData,
                                     IndexBuffer::IndexElementSizeEnum elementSize, unsigned int primitiveCount,
                                     VertexDeclaration& declaration)
{
    // Read before ProbeStateHash, which can itself raise the flag. A draw is remembered only if
    // the flag was down here and is still down after it.
    const bool unknownBefore = m_probe->HasUnknown();
    const unsigned int stride = declaration.GetVertexStride();
    const unsigned char* first = vertexData + size_t(vertexStart) * stride;
    // The primitive type is mixed in because the same vertices drawn as a list or as a strip cover
    // different pixels.
    const uint64_t state = DrawProbe::Mix(ProbeStateHash(), static_cast<uint64_t>(type));
    const unsigned int indexCount = GraphicsHelp::GetVertexCount(type, primitiveCount);
    const size_t indexSize = elementSize == IndexBuffer::SixteenBits ? 2 : 4;
    // Holds pointers into the caller's vertex and index memory, so it must not outlive this call.
    const Primitives primitives{type, first, stride, vertexCount, indexData, indexSize, indexCount, state};
    if (!PositionsArePixels(declaration)) {
        m_probe->AddEverywhere(primitives.Hash());
        return;
    }
    if (primitiveCount < PROBE_MEMO_PRIMITIVES) {
        ProbePrimitives(primitives);
        return;
    }
    // A large draw (a mesh over the view) told as before is told from what it reached then.
    uint64_t key = primitives.Hash();
    // The hash sees a run of bytes, not how it is divided: 96 bytes may be 4 vertices of 24 or 6
    // of 16. The probe's size goes in because a group recorded at one size does not fit another.
    for (const uint64_t v : {uint64_t(stride), uint64_t(vertexCount), uint64_t(indexCount), uint64_t(indexSize),
                             uint64_t(m_probe->Width()), uint64_t(m_probe->Height())})
        key = DrawProbe::Mix(key, v);
    // Advances once per large draw, so the entry with the lowest stamp is the one unused for
    // longest.
    ++m_probeMemoClock;
    for (ProbeMemo& memo : m_probeMemo)
        if (memo.key == key) {
            memo.used = m_probeMemoClock;
            m_probe->AddGroup(memo.group);
            ++m_probeMemoHits;
            return;
        }
    // The group must be opened before the primitives are told and closed after them, so that it
    // holds what this draw reached and can be replayed by AddGroup.
    m_probe->BeginGroup();
    ProbePrimitives(primitives);
    DrawProbe::Group group;
    m_probe->EndGroup(&group);
    // A draw that could not be told is told again each time.
    if (unknownBefore || m_probe->HasUnknown()) return;
    if (m_probeMemo.size() < PROBE_MEMOS) {
        m_probeMemo.push_back(ProbeMemo{key, m_probeMemoClock, std::move(group)});
        return;
    }
    // Reached only when the memo is full. min_element needs at least one entry to point at, so
    // PROBE_MEMOS must stay above zero.
    ProbeMemo& oldest = *std::min_element(m_probeMemo.begin(), m_probeMemo.end(),
                                          [](const ProbeMemo& a, const ProbeMemo& b) { return a.used < b.used; });
    oldest = ProbeMemo{key, m_probeMemoClock, std::move(group)};
}

// Starts from the state, then adds the vertex bytes and, for an indexed draw, the index bytes. The
// counts are widened to size_t before multiplying so that a large draw does not wrap.
uint64_t GraphicsDevice::Primitives::Hash() const
{
    uint64_t h = DrawProbe::HashBytes(first, size_t(vertexCount) * stride, state);
    if (indexData) h = DrawProbe::HashBytes(indexData, size_t(indexCount) * indexSize, h);
    return h;
}

void GraphicsDevice::ProbePrimitives(const Primitives& p)
{
    const PrimitiveType type = p.type;
    const unsigned char* first = p.first;
    const unsigned int stride = p.stride, vertexCount = p.vertexCount, indexCount = p.indexCount;
    const void* indexData = p.indexData;
    const uint64_t state = p.state;
    const auto indexAt = [&](unsigned int i) -> unsigned int {
        return GraphicsHelp::IndexAt(indexData, p.indexSize, i);
    };
    // Takes x and y from the first two floats of a vertex, which PositionsArePixels has vouched
    // for. memcpy is used because the raw bytes need not be aligned for a float.
    const auto position = [&](unsigned int vertex, float& x, float& y) {
        std::memcpy(&x, first + size_t(vertex) * stride, sizeof(float));
        std::memcpy(&y, first + size_t(vertex) * stride + sizeof(float), sizeof(float));
    };
    if (type == PrimitiveType::TriangleList) {
        // Each triangle reaches its own box: a mesh over the view changes only where it changed.
        for (unsigned int t = 0; t + 3 <= indexCount; t += 3) {
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            uint64_t h = state;
            for (unsigned int k = 0; k < 3; ++k) {
                const unsigned int vertex = indexData ? indexAt(t + k) : t + k;
                // An index past the vertices draws what the driver makes of it: anything.
                if (vertex >= vertexCount) {
                    // Boxes already added for earlier triangles stay; the unknown mark covers the
                    // rest of the draw.
                    m_probe->AddUnknown();
                    return;
                }
                float x, y;
                position(vertex, x, y);
                // The first corner seeds the box. Starting from the zeros above would stretch it
                // to the target's origin.
                if (k == 0) x0 = x1 = x, y0 = y1 = y;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                // Hashes the vertices an index leads to, not the index, so a triangle keeps its
                // hash when its vertices merely move within the buffer.
                h = DrawProbe::HashBytes(first + size_t(vertex) * stride, stride, h);
            }
            ProbeBox(x0, y0, x1, y1, h);
        }
        return;
    }
    // Strips, lines and points: one box around all their vertices, a pixel wider for lines and
    // points drawn around them.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (unsigned int vertex = 0; vertex < vertexCount; ++vertex) {
        float x, y;
        position(vertex, x, y);
        if (vertex == 0) x0 = x1 = x, y0 = y1 = y;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (indexData)
        for (unsigned int i = 0; i < indexCount; ++i)
            if (indexAt(i) >= vertexCount) {
                m_probe->AddUnknown();
                return;
            }
    // The extra pixel also gives flat shapes an area: a line from (10, 20) to (50, 20) gets the
    // box (9, 19) to (51, 21). One hash covers the whole draw, so a change to one vertex changes
    // the entire box.
    ProbeBox(x0 - 1.0f, y0 - 1.0f, x1 + 1.0f, y1 + 1.0f, p.Hash());
}

} // namespace Kelvane
