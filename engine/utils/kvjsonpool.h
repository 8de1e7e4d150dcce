#pragma once
// JsonPool: the blocks that one parse makes (container headers with their elements, long
// strings) carved out of larger chunks, so that reading a document costs a few allocations
// instead of one per container. Used only inside the JSON module.
//
// Each block still belongs to its value alone. A chunk counts the blocks it has handed out
// and not yet got back, and is freed with the last of them; while the pool still fills a
// chunk, it holds a large bias on that count so that early releases never reach zero. The
// owner of a block keeps the block's offset in its chunk, which leads back to the chunk
// without reading the block (blocks carry no header of their own). So a
// parsed value may be copied, moved out of its document, outlive it or be freed on another
// thread like any other value; the price is that a small value kept from a large document
// keeps its chunk (at most MaxChunk bytes) alive.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace Kelvane {

class JsonPool {
public:
    // textLength: the length of the text to read, which sets the size of the first chunk (the
    // blocks take a few bytes for each byte of text), so that a small document does not keep a
    // large chunk alive.
    explicit JsonPool(size_t textLength)
    {
        while (m_nextSize < MaxChunk && m_nextSize < textLength) m_nextSize *= 2;
    }
    JsonPool(const JsonPool&) = delete;
    JsonPool& operator=(const JsonPool&) = delete;
    ~JsonPool() { Retire(); }

    // Room for bytes (8-aligned), or nullptr when the block is too large to pool: the caller
    // then allocates it on its own. offset receives the block's place in its chunk, never 0,
    // which JsonPoolReturns needs to give the block back.
    void* Allocate(size_t bytes, uint32_t& offset)
    {
        const size_t need = RoundUp(bytes);
        if (static_cast<size_t>(m_end - m_next) < need && !Refill(need)) return nullptr;
        char* block = m_next;
        offset = static_cast<uint32_t>(block - reinterpret_cast<char*>(m_chunk));
        m_next += need;
        ++m_handed;
        return block;
    }

private:
    friend class JsonPoolReturns;

    // The head of a chunk; its blocks follow it.
    struct alignas(8) Chunk {
        std::atomic<uint64_t> live;
    };
    static Chunk* ChunkOf(void* block, uint32_t offset)
    {
        return reinterpret_cast<Chunk*>(static_cast<char*>(block) - offset);
    }
    // Takes count blocks off the chunk's count; frees it with its last block.
    static void Release(Chunk* chunk, uint64_t count) noexcept
    {
        if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count) FreeChunk(chunk);
    }

    // The pool's own hold on the chunk it is filling: more than it can ever hand out.
    static constexpr uint64_t Held = uint64_t(1) << 62;
    static constexpr size_t MinChunk = 256;
    static constexpr size_t MaxChunk = 64 * 1024;
    // Larger blocks are allocated alone, which keeps the unused tails of chunks small. Every
    // offset in a chunk fits 32 bits.
    static constexpr size_t MaxBlock = MaxChunk / 8;

    static size_t RoundUp(size_t n) { return (n + 7) & ~size_t(7); }
    static void FreeChunk(Chunk* chunk) noexcept
    {
        chunk->~Chunk();
        ::operator delete(static_cast<void*>(chunk));
    }

    bool Refill(size_t need)
    {
        if (need > MaxBlock) return false;
        const size_t size = m_nextSize > need + sizeof(Chunk) ? m_nextSize : need + sizeof(Chunk);
        void* memory = ::operator new(size);
        Retire();
        m_chunk = new (memory) Chunk{{Held}};
        m_next = reinterpret_cast<char*>(m_chunk + 1);
        m_end = static_cast<char*>(memory) + size;
        m_handed = 0;
        if (m_nextSize < MaxChunk) m_nextSize *= 2;
        return true;
    }

    // Drops the pool's hold on the chunk being filled, leaving the count of blocks out.
    void Retire() noexcept
    {
        if (!m_chunk) return;
        const uint64_t drop = Held - m_handed;
        if (m_chunk->live.fetch_sub(drop, std::memory_order_acq_rel) == drop) FreeChunk(m_chunk);
        m_chunk = nullptr;
        m_next = m_end = nullptr;
        m_handed = 0;
    }

    Chunk* m_chunk = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    uint64_t m_handed = 0;
    size_t m_nextSize = MinChunk;
};

// Blocks given back to their chunks while a value is freed. The blocks of a parsed document
// lie mostly in runs of one chunk, so counting them per run costs one atomic operation per
// run rather than one per block. A block is added only when nothing reads it any more.
class JsonPoolReturns {
public:
    JsonPoolReturns() = default;
    JsonPoolReturns(const JsonPoolReturns&) = delete;
    JsonPoolReturns& operator=(const JsonPoolReturns&) = delete;
    ~JsonPoolReturns() { Flush(); }

    // A block that JsonPool::Allocate returned with that offset.
    void Add(void* block, uint32_t offset) noexcept
    {
        JsonPool::Chunk* chunk = JsonPool::ChunkOf(block, offset);
        if (chunk != m_chunk) {
            Flush();
            m_chunk = chunk;
        }
        ++m_count;
    }

    void Flush() noexcept
    {
        if (m_chunk) JsonPool::Release(m_chunk, m_count);
        m_chunk = nullptr;
        m_count = 0;
    }

private:
    JsonPool::Chunk* m_chunk = nullptr;
    uint64_t m_count = 0;
};

} // namespace Kelvane
