#include "world/sectioncompressor.h"

#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "graphics/renderthread.h"
#include "platform/kvclock.h"
#include "utils/kvcompressor.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"

using Kelvane::ByteStream;
using Kelvane::Compressor;

namespace WorldNS {

// ---- the work of the tasks ----------------------------------------------------------------------

bool CompressSection(const uint8_t* cells, ByteStream& out, std::string* failure)
{
    // Room for the worst case: a section of cells that do not compress (the zlib bound) must still
    // travel.
    static const unsigned bound = static_cast<unsigned>(Compressor::CompressBound(SECTION_BYTES));
    std::vector<uint8_t> scratch(bound);
    unsigned length = bound;
    // Each worker keeps its own state: a section is compressed in a fraction of the time zlib
    // takes to make one.
    static thread_local Compressor::Deflater deflater;
    try {
        deflater.Compress(cells, 0, SECTION_BYTES, scratch.data(), length);
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
        return false;
    }
    out.Clear();
    out.AddBatch(scratch.data(), length);
    return true;
}

bool InflateSection(const uint8_t* data, size_t size, uint8_t* cells, std::string* failure)
{
    const auto refuse = [&](const std::string& why) {
        std::memset(cells, 0, SECTION_BYTES);
        if (failure) *failure = why;
        return false;
    };
    if (size == 0) return refuse("no data");
    if (size > Compressor::CompressBound(SECTION_BYTES)) return refuse("longer than any compressed section");
    // Exactly one section's bytes of room: a stream that holds more fails in zlib, one that holds
    // fewer is counted short below.
    unsigned length = SECTION_BYTES;
    try {
        Compressor::UnCompress(data, 0, static_cast<unsigned>(size), cells, length);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (length != SECTION_BYTES)
        return refuse("inflates to " + std::to_string(length) + " bytes, not " + std::to_string(SECTION_BYTES));
    return true;
}

// ---- the node list --------------------------------------------------------------------------------

SectionNode* SectionNodeList::Add()
{
    auto* n = new SectionNode();
    n->prev = m_tail;
    if (m_tail) m_tail->next = n;
    else m_head = n;
    m_tail = n;
    ++m_count;
    return n;
}

void SectionNodeList::Remove(SectionNode* node)
{
    if (!node) return;
    if (node->prev) node->prev->next = node->next;
    else m_head = node->next;
    if (node->next) node->next->prev = node->prev;
    else m_tail = node->prev;
    --m_count;
    delete node;
}

void SectionNodeList::Clear()
{
    while (m_head) {
        SectionNode* next = m_head->next;
        delete m_head;
        m_head = next;
    }
    m_tail = nullptr;
    m_count = 0;
}

// ---- the compressor -------------------------------------------------------------------------------

SectionCompressor::SectionCompressor(ChunkManager& chunks, int workerCount, unsigned pauseMs, bool onCallerThread)
    : m_chunks(chunks), m_workerCount(WorkerCountFor(workerCount)), m_pauseMs(pauseMs), m_onCallerThread(onCallerThread)
{
}

SectionCompressor::~SectionCompressor() { Stop(); }

void SectionCompressor::Stop()
{
    // Destroying the pool joins its workers (a task under way finishes) and drops the queued
    // tasks, which name nodes about to be freed; a new pool is made at the next task.
    m_pool.reset();
    m_nodes.Clear();
}

void SectionCompressor::StartWorkers()
{
    if (m_onCallerThread) return;
    // Normal priority: a section is a fraction of a millisecond of zlib, and a join waits for the
    // first view's sections to travel both ways. Idle workers starve whenever the machine is
    // busy, and the main loop never waits for them either way.
    if (!m_pool)
        m_pool = std::make_unique<Kelvane::ThreadPool>(static_cast<unsigned>(m_workerCount), 0,
                                                       Kelvane::ThreadPool::Priority::Normal);
    if (!m_pool->IsRunning()) m_pool->Start();
}

bool SectionCompressor::WorkersRunning() const { return m_pool && m_pool->IsRunning(); }

bool SectionCompressor::AllFinished() const
{
    for (const SectionNode* n = m_nodes.First(); n; n = n->next)
        if (!n->IsFinished()) return false;
    return true;
}

namespace {

void CompressNode(SectionNode* node, SectionMemo& memo)
{
    const uint8_t* cells = node->cells.get();
    const bool found = memo.Find(cells, SECTION_BYTES, [&](const uint8_t* stream, size_t size) {
        node->compressed.Clear();
        node->compressed.AddBatch(stream, static_cast<unsigned>(size));
    });
    if (found) return;
    node->failed = !CompressSection(cells, node->compressed, &node->failure);
    if (!node->failed) memo.Keep(cells, SECTION_BYTES, node->compressed.Data(), node->compressed.Count());
}

void InflateNode(SectionNode* node, SectionMemo& memo)
{
    const uint8_t* stream = node->compressed.Data();
    const size_t size = node->compressed.Count();
    uint8_t* cells = node->cells.get();
    // Only streams that inflated to a whole section are held, so a found one is a sound section.
    if (size != 0 && memo.Find(stream, size, [&](const uint8_t* held, size_t) { std::memcpy(cells, held, SECTION_BYTES); }))
        return;
    node->failed = !InflateSection(stream, size, cells, &node->failure);
    if (!node->failed) memo.Keep(stream, size, cells, SECTION_BYTES);
}

void RunTask(SectionNode* node, bool compress, unsigned pauseMs, SectionMemo& memo)
{
    if (compress) {
        if (pauseMs) Kelvane::Platform::SleepMs(pauseMs);
        CompressNode(node, memo);
    } else {
        InflateNode(node, memo);
    }
    node->pending.exchange(0, std::memory_order_acq_rel);
    node->done.exchange(1, std::memory_order_acq_rel);
}

} // namespace

void SectionCompressor::Queue(SectionNode* node, bool compress)
{
    node->pending.exchange(1, std::memory_order_acq_rel);
    node->done.exchange(0, std::memory_order_acq_rel);
    if (m_onCallerThread) {
        RunTask(node, compress, 0, m_memo);
        return;
    }
    StartWorkers();
    const unsigned pauseMs = m_pauseMs;
    SectionMemo* memo = &m_memo;
    // The task touches only its node's cells, stream and failure, which nobody else reads before
    // pending is clear and done set, and the memo, which locks.
    m_pool->AddTask([node, compress, pauseMs, memo] { RunTask(node, compress, pauseMs, *memo); });
}

SectionNode* SectionCompressor::StartCompression(int32_t sessionId, int32_t sx, int32_t sy)
{
    SectionNode* node = m_nodes.Add();
    node->sessionId = sessionId;
    node->sx = sx;
    node->sy = sy;
    node->compressed.Clear();
    node->cells.reset(new uint8_t[SECTION_BYTES]());
    uint8_t* out = node->cells.get();
    // Column by column: all 32 cells of a column lie together in the chunk too.
    const int cx = ChunkOfSection(sx), cy = ChunkOfSection(sy);
    const Chunk* chunk = m_chunks.GetChunk(cx, cy);
    if (chunk) {
        // Read without a write's expansion: a section sent costs the server nothing more.
        std::array<Unit, SectionCells::CELLS> cells;
        chunk->ReadSection(SectionIndex(LocalOf(sx * SECTION_UNITS), LocalOf(sy * SECTION_UNITS)), cells.data());
        std::memcpy(out, cells.data(), SECTION_BYTES);
    } else {
        for (int dx = 0; dx < SECTION_UNITS; ++dx)
            for (int dy = 0; dy < SECTION_UNITS; ++dy)
                Kelvane::Log::Error("Unit(%d,%d) is not exist because chunk(%d,%d) is unloaded.", sx * SECTION_UNITS + dx,
                                    sy * SECTION_UNITS + dy, cx, cy);
    }
    Queue(node, true);
    return node;
}

SectionNode* SectionCompressor::StartInflation(int32_t sx, int32_t sy, const uint8_t* data, size_t size)
{
    SectionNode* node = m_nodes.Add();
    node->sx = sx;
    node->sy = sy;
    node->cells.reset(new uint8_t[SECTION_BYTES]());
    node->compressed.Clear();
    // A block longer than any section compresses to is not kept; the task then refuses the node.
    if (size && size <= Compressor::CompressBound(SECTION_BYTES)) node->compressed.AddBatch(data, static_cast<unsigned>(size));
    Queue(node, false);
    return node;
}

} // namespace WorldNS
