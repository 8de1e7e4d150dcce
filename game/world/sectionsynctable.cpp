/*
 * Keeps the state of each section in nodes of a doubly linked list, one node per chunk, which the
 * table owns and frees. A section lookup shifts its coordinates down to the chunk, finds the node
 * through FindChunk and indexes its states. FindChunk shares one remembered node with RemoveChunk
 * and Clear, so whatever frees a node must also forget it there.
 */
#include "world/sectionsynctable.h"

#include <stdexcept>

namespace WorldNS {

namespace {

// Lists the unit once: the bitmap says whether it is already there.
void Defer(std::array<uint32_t, SECTION_UNITS>& bits, std::vector<MapPos>& list, int dx, int dy)
{
    uint32_t& word = bits[static_cast<size_t>(dx & SECTION_MASK)];
    // Local y 0 is the top bit and y 31 the lowest. The masks also fold world coordinates, so dy
    // 37 lands on local 5.
    const uint32_t bit = 0x80000000u >> (dy & SECTION_MASK);
    if (word & bit) return;
    word |= bit;
    list.emplace_back(dx & SECTION_MASK, dy & SECTION_MASK);
}

} // namespace

void SectionSyncState::DeferUnit(int dx, int dy)
{
    if (!deferred) deferred = std::make_unique<DeferredChanges>();
    Defer(deferred->unitBits, deferred->deferredUnits, dx, dy);
}

void SectionSyncState::DeferLiquid(int dx, int dy)
{
    if (!deferred) deferred = std::make_unique<DeferredChanges>();
    Defer(deferred->liquidBits, deferred->deferredLiquids, dx, dy);
}

bool SectionSyncNode::HasSectionInFlight() const
{
    for (const SectionSyncState& s : states)
        if (s.InFlight()) return true;
    return false;
}

SectionSyncNode* SectionSyncTable::FindChunk(int cx, int cy)
{
    // The pointer is tested first because a reset cache holds 0, 0, which is also a real chunk's
    // position.
    if (m_cached && m_cachedX == cx && m_cachedY == cy) return m_cached;
    for (SectionSyncNode* n = m_head; n; n = n->next) {
        ++m_listWalks;
        if (n->cx == cx && n->cy == cy) {
            m_cachedX = cx;
            m_cachedY = cy;
            m_cached = n;
            return n;
        }
    }
    return nullptr;
}

SectionSyncState* SectionSyncTable::FindSectionState(int sx, int sy)
{
    SectionSyncNode* n = FindChunk(ChunkOfSection(sx), ChunkOfSection(sy));
    return n ? &n->states[static_cast<size_t>(StateIndex(sx, sy))] : nullptr;
}

SectionSyncState& SectionSyncTable::GetSectionState(int sx, int sy)
{
    SectionSyncState* s = FindSectionState(sx, sy);
    if (!s) throw std::out_of_range("the section's chunk is not in the sync table");
    return *s;
}

SectionSyncNode* SectionSyncTable::AddChunk(int cx, int cy)
{
    if (SectionSyncNode* n = FindChunk(cx, cy)) return n;
    auto* n = new SectionSyncNode(cx, cy);
    n->prev = m_tail;
    if (m_tail) m_tail->next = n;
    else m_head = n;
    m_tail = n;
    ++m_count;
    return n;
}

void SectionSyncTable::RemoveChunk(int cx, int cy)
{
    // Walks the list itself, so a removal neither changes the remembered chunk nor counts in
    // m_listWalks.
    SectionSyncNode* n = m_head;
    while (n && (n->cx != cx || n->cy != cy)) n = n->next;
    if (!n) return;
    // Without this, the next FindChunk for these coordinates would return the freed node.
    if (m_cached == n) {
        m_cached = nullptr;
        m_cachedX = m_cachedY = 0;
    }
    if (n->prev) n->prev->next = n->next;
    else m_head = n->next;
    if (n->next) n->next->prev = n->prev;
    else m_tail = n->prev;
    --m_count;
    delete n;
}

void SectionSyncTable::Clear()
{
    while (m_head) {
        // The link must be read before the node holding it is deleted.
        SectionSyncNode* next = m_head->next;
        delete m_head;
        m_head = next;
    }
    m_tail = nullptr;
    m_cached = nullptr;
    m_cachedX = m_cachedY = 0;
    m_count = 0;
}

} // namespace WorldNS
