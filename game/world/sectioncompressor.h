#pragma once
// SectionCompressor: sections on their way between the server and a client. The server copies a
// section's cells into a node and a worker compresses them; the client puts a received zlib
// stream into a node and a worker inflates it. The main loop never waits for zlib; the workers run
// at normal priority, since at idle priority a busy machine starves them and a join's first view
// waits for its sections. A node belongs to its worker while `pending` is set; the owner's thread
// reads it again only once it is finished (pending clear, done set).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/kvbytestream.h"
#include "world/sectionmemo.h"
#include "world/sectionpackets.h"

namespace Kelvane {
class ThreadPool;
}

namespace WorldNS {

class ChunkManager;

struct SectionNode {
    bool IsFinished() const
    {
        return pending.load(std::memory_order_acquire) == 0 && done.load(std::memory_order_acquire) == 1;
    }

    // The session the section is for (server).
    int32_t sessionId = 0;
    int32_t sx = 0;
    int32_t sy = 0;
    // SECTION_BYTES: the section's cells, column by column.
    std::unique_ptr<uint8_t[]> cells;
    Kelvane::ByteStream compressed;
    std::atomic<uint8_t> pending{0};
    std::atomic<uint8_t> done{0};
    // Written by the task before it finishes: the task failed (failure says why).
    bool failed = false;
    std::string failure;
    SectionNode* prev = nullptr;
    SectionNode* next = nullptr;
};

// The nodes in the order they were added.
class SectionNodeList {
public:
    SectionNodeList() = default;
    SectionNodeList(const SectionNodeList&) = delete;
    SectionNodeList& operator=(const SectionNodeList&) = delete;
    ~SectionNodeList() { Clear(); }

    // A new node at the tail, every field zero.
    SectionNode* Add();
    // Unlinks and frees the node.
    void Remove(SectionNode* node);
    void Clear();
    SectionNode* First() const { return m_head; }
    // The first node in list order, if it is finished (sections are taken in the order they came).
    SectionNode* FirstFinished() const { return m_head && m_head->IsFinished() ? m_head : nullptr; }
    int Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }

private:
    SectionNode* m_head = nullptr;
    SectionNode* m_tail = nullptr;
    int m_count = 0;
};

class SectionCompressor {
public:
    // Workers of a pool: 1 to 4 as asked, anything else 1.
    static constexpr int MAX_WORKERS = 4;
    static int WorkerCountFor(int requested) { return requested >= 1 && requested <= MAX_WORKERS ? requested : 1; }
    // The pause a compression task takes first, which paces the server's section stream.
    static constexpr unsigned SERVER_PAUSE_MS = 64;

    // With onCallerThread every task runs at once on the thread that starts it, without workers or
    // pauses: for tools that must be deterministic (fuzzing, replays).
    SectionCompressor(ChunkManager& chunks, int workerCount, unsigned pauseMs = 0, bool onCallerThread = false);
    SectionCompressor(const SectionCompressor&) = delete;
    SectionCompressor& operator=(const SectionCompressor&) = delete;
    // Stops the workers (a task under way finishes) and frees every node.
    ~SectionCompressor();

    // Server: a node for the session with a copy of section (sx, sy)'s cells, queued for
    // compression. A cell of an unloaded chunk is logged and sent as zeros.
    SectionNode* StartCompression(int32_t sessionId, int32_t sx, int32_t sy);
    // Client: a node with the section's zlib stream, queued for inflation.
    SectionNode* StartInflation(int32_t sx, int32_t sy, const uint8_t* data, size_t size);
    // Stops the workers, drops the tasks not yet started and frees every node. The compressor can
    // be used again afterwards.
    void Stop();
    // Starts the workers ahead of the first task (nothing when they run, or when tasks run on the
    // caller's thread): the server does it while its first chunk job runs, when its own thread
    // only waits, rather than when the first section is sent.
    void StartWorkers();
    bool WorkersRunning() const;

    SectionNodeList& Nodes() { return m_nodes; }
    int WorkerCount() const { return m_workerCount; }
    // Whether every node is finished (tests and benchmarks wait on it).
    bool AllFinished() const;
    // The results the tasks reuse for inputs they met before.
    const SectionMemo& Memo() const { return m_memo; }

private:
    void Queue(SectionNode* node, bool compress);

    ChunkManager& m_chunks;
    int m_workerCount;
    unsigned m_pauseMs;
    bool m_onCallerThread;
    // Before the pool: the workers use it until the pool has joined them.
    SectionMemo m_memo;
    std::unique_ptr<Kelvane::ThreadPool> m_pool;
    SectionNodeList m_nodes;
};

// The work of the two tasks, also callable on their own.
// Compresses SECTION_BYTES of cells into out (replacing its content); false (failure set) when
// zlib fails.
bool CompressSection(const uint8_t* cells, Kelvane::ByteStream& out, std::string* failure = nullptr);
// Inflates a section's zlib stream into SECTION_BYTES of cells. A stream that is damaged or does
// not give exactly SECTION_BYTES is refused: false, failure set, cells zeroed.
bool InflateSection(const uint8_t* data, size_t size, uint8_t* cells, std::string* failure = nullptr);

} // namespace WorldNS
