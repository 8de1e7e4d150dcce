// The batcher's recordings: what a span of calls queued and flushed, done again without the calls.
#include <cstring>

#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "core/kvscriptnotify.h"

namespace Kelvane {

namespace {
// Quad q's corners are the four vertices from index 4q on, in the queue and in a recording alike.
constexpr unsigned int kRecordedCorners = 4;
} // namespace

void Sprite::Recording::Clear()
{
    steps.clear();
    vertices.clear();
    textures.clear();
    keys.clear();
    complete = false;
    generation = 0;
}

// Quads already queued are left out, since taking starts at the present queue count. The recording
// is held by pointer, so it must outlive the matching EndRecording.
void Sprite::BeginRecording(Recording& into)
{
    if (m_recording) ReportAndThrow(IString("Sprite.BeginRecording: a recording is already open"));
    into.Clear();
    // Starts true and is only ever lowered by RecordQueued, so one failed check spoils the whole
    // span.
    into.complete = true;
    into.generation = m_textureManager->GetUnloadGeneration();
    m_recording = &into;
    m_recordFrom = m_infoCount;
    m_recordRequests = m_pDevice->GetDrawRequestCount();
    m_recordOwnRequests = m_ownRequests;
    m_recordState = m_pDevice->StateHash();
    m_recordTransform = m_pSpritePass->GetTransformMatrix();
}

void Sprite::RecordQueued()
{
    Recording& r = *m_recording;
    // A state changed under the batcher would draw the recorded quads otherwise; a draw made
    // past it is not in the recording at all.
    if (m_pDevice->StateHash() != m_recordState || m_pSpritePass->GetTransformMatrix() != m_recordTransform)
        r.complete = false;
    // Compares growth since the start: 5 device requests against 3 of the batcher's own means 2
    // draws went past it.
    if (m_pDevice->GetDrawRequestCount() - m_recordRequests != m_ownRequests - m_recordOwnRequests) r.complete = false;
    if (m_infoCount <= m_recordFrom) return;
    Recording::Step step;
    step.op = Recording::Op::QUADS;
    // An index into the recording, not the queue, so it is read before the inserts: with 10 quads
    // held and queue quads 7 to 11 new, first is 10 and count 5.
    step.first = static_cast<unsigned int>(r.textures.size());
    step.count = m_infoCount - m_recordFrom;
    const VertexPositionColorTexture* first = m_infoVertices.data() + size_t(m_recordFrom) * kRecordedCorners;
    r.vertices.insert(r.vertices.end(), first, first + size_t(step.count) * kRecordedCorners);
    r.textures.insert(r.textures.end(), m_infoTextures.begin() + m_recordFrom, m_infoTextures.begin() + m_infoCount);
    r.keys.insert(r.keys.end(), m_infoKeys.begin() + m_recordFrom, m_infoKeys.begin() + m_infoCount);
    r.steps.push_back(step);
    // Keeps the next call from taking the same quads twice.
    m_recordFrom = m_infoCount;
}

void Sprite::RecordStep(Recording::Op op, SortMode mode)
{
    // Pending quads go in first, so their step precedes the operation that followed them.
    RecordQueued();
    Recording::Step step;
    step.op = op;
    step.mode = mode;
    m_recording->steps.push_back(step);
}

bool Sprite::EndRecording()
{
    if (!m_recording) return false;
    // Takes quads still queued and checks the state a last time.
    RecordQueued();
    const bool complete = m_recording->complete;
    m_recording = nullptr;
    return complete;
}

bool Sprite::Replay(const Recording& recording)
{
    // The textures are raw pointers, so an unload since recording makes them unusable.
    if (!recording.complete || recording.generation != m_textureManager->GetUnloadGeneration()) return false;
    for (const Recording::Step& step : recording.steps) {
        switch (step.op) {
        case Recording::Op::BEGIN: Begin(step.mode); break;
        case Recording::Op::END: End(); break;
        case Recording::Op::FLUSH: Flush(); break;
        case Recording::Op::QUADS:
            for (unsigned int i = 0; i < step.count; ++i) {
                const unsigned int from = step.first + i;
                // This may grow the queue and move its storage, so element addresses are taken
                // only afterwards.
                const unsigned int q = CreateInfo();
                std::memcpy(&m_infoVertices[size_t(q) * kRecordedCorners], &recording.vertices[size_t(from) * kRecordedCorners],
                            kRecordedCorners * sizeof(VertexPositionColorTexture));
                m_infoTextures[q] = recording.textures[from];
                m_infoKeys[q] = recording.keys[from];
            }
            break;
        }
    }
    return true;
}

} // namespace Kelvane
