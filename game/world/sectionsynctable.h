#pragma once
// SectionSyncTable: the chunks one side knows the other has, each with the state of its 1024
// sections. The server keeps one per session (what was sent, what the client holds, the changes
// held back while a section travels); the client keeps one for the chunks the server announced.
// Lookups remember the last chunk found, so a run of lookups in one chunk walks the list once.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/unit.h"

namespace WorldNS {

// Changes of a section made while it was on its way, each unit listed once.
struct DeferredChanges {
    std::vector<MapPos> deferredUnits;
    std::vector<MapPos> deferredLiquids;
    // One word a local column; bit (31 - local y), as the chunk's own change bitmaps.
    std::array<uint32_t, SECTION_UNITS> unitBits{};
    std::array<uint32_t, SECTION_UNITS> liquidBits{};
};

struct SectionSyncState {
    enum Status : int32_t { NOT_SENT = 0, COMPRESSING = 1, SENT = 2, ACKNOWLEDGED = 4 };

    // Section-local (0..31) unit: held until the section is acknowledged.
    void DeferUnit(int dx, int dy);
    void DeferLiquid(int dx, int dy);
    void ClearDeferred() { deferred.reset(); }
    bool InFlight() const { return status == COMPRESSING || status == SENT; }

    int32_t status = NOT_SENT;
    // Null while nothing is held, so a known chunk costs little per section.
    std::unique_ptr<DeferredChanges> deferred;
};

struct SectionSyncNode {
    SectionSyncNode(int32_t x, int32_t y) : cx(x), cy(y) {}
    // Whether a section of the chunk is compressing or sent and not acknowledged.
    bool HasSectionInFlight() const;

    int32_t cx;
    int32_t cy;
    // Section (sx & 31) * 32 + (sy & 31).
    std::array<SectionSyncState, SECTION_COUNT> states;
    SectionSyncNode* prev = nullptr;
    SectionSyncNode* next = nullptr;
};

class SectionSyncTable {
public:
    SectionSyncTable() = default;
    SectionSyncTable(const SectionSyncTable&) = delete;
    SectionSyncTable& operator=(const SectionSyncTable&) = delete;
    ~SectionSyncTable() { Clear(); }

    // The node of the chunk, or null; a hit is remembered, a miss changes nothing.
    SectionSyncNode* FindChunk(int cx, int cy);
    bool HasChunk(int cx, int cy) { return FindChunk(cx, cy) != nullptr; }
    // The state of a section of a chunk in the table; throws std::out_of_range when the chunk is
    // not in it (callers test with HasChunk first).
    SectionSyncState& GetSectionState(int sx, int sy);
    // The same, null when the chunk is not in the table.
    SectionSyncState* FindSectionState(int sx, int sy);
    // Appends a node with every section NOT_SENT; a chunk already in the table keeps its node.
    SectionSyncNode* AddChunk(int cx, int cy);
    // Unlinks and frees the chunk's node; nothing when absent.
    void RemoveChunk(int cx, int cy);
    void Clear();

    int Count() const { return m_count; }
    SectionSyncNode* First() const { return m_head; }
    // Nodes visited by lookups that missed the remembered chunk (tests of the cache).
    uint64_t ListWalks() const { return m_listWalks; }

    static int StateIndex(int sx, int sy) { return (sx & SECTION_MASK) * SECTIONS_PER_SIDE + (sy & SECTION_MASK); }

private:
    int32_t m_cachedX = 0;
    int32_t m_cachedY = 0;
    SectionSyncNode* m_cached = nullptr;
    SectionSyncNode* m_head = nullptr;
    SectionSyncNode* m_tail = nullptr;
    int32_t m_count = 0;
    uint64_t m_listWalks = 0;
};

} // namespace WorldNS
