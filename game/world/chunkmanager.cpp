/*
 * Owns the loaded chunks, as a linked list plus a table by coordinates, and finds, reads and edits
 * single units in them. A lookup that misses the inline test on the current chunk goes to
 * TakeRecent, then to TakeLoaded; a hit in either makes its chunk m_current. SyncHot then copies
 * that entry into the m_hot fields the inline test reads, so code that changes m_current must call
 * it before the next lookup. Edits fetch a cell with GetUnit and then mark it changed, while reads
 * go through ReadUnit or PeekUnit, which leave a section's form alone.
 */
#include "world/chunkmanager.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "utils/kvlog.h"
#include "world/unitcursor.h"

using Kelvane::Log;

namespace WorldNS {

ChunkManager::~ChunkManager()
{
    Reset();
    // Reset has emptied the cursors but left them registered; a cursor that outlives the manager
    // must not keep a pointer to it.
    for (UnitCursor* cursor : m_cursors) cursor->m_manager = nullptr;
}


Chunk* ChunkManager::AddChunk(std::unique_ptr<Chunk> chunk)
{
    // On each refusal the unique_ptr still owns the chunk, so returning destroys it; ownership
    // passes to the list only at the release below.
    if (!chunk || !HoldsUnits(chunk->cx, chunk->cy)) return nullptr;
    const uint64_t key = ChunkTable::Key(chunk->cx, chunk->cy);
    if (m_table.Find(key)) return nullptr;
    Chunk* c = chunk.release();
    m_table.Add(key, c);
    // The chunk's locator grids carry its coordinates too, set here because the chunk may have
    // been built before it had a place in the list.
    for (LocatorGrid& grid : c->locators) {
        grid.cx = c->cx;
        grid.cy = c->cy;
    }
    c->prev = m_tail;
    c->next = nullptr;
    if (m_tail) m_tail->next = c;
    else m_head = c;
    m_tail = c;
    ++m_count;
    // Chunk pointers remembered by a locator walk count only within one epoch, so each change of
    // the list has to move it.
    ++m_listEpoch;
    return c;
}

Chunk* ChunkManager::AddChunk(int cx, int cy)
{
    auto chunk = std::make_unique<Chunk>();
    chunk->cx = cx;
    chunk->cy = cy;
    return AddChunk(std::move(chunk));
}

bool ChunkManager::RemoveChunk(int cx, int cy)
{
    const uint64_t key = ChunkTable::Key(cx, cy);
    Chunk* c = m_table.Find(key);
    if (!c) return false;
    m_table.Remove(key);
    ++m_listEpoch;
    // No cache entry may outlive its chunk.
    if (m_current.chunk == c) m_current = CacheEntry();
    // The loop does not stop at a match, because TakeLoaded can put one chunk in several recent
    // slots.
    for (CacheEntry& e : m_recent)
        if (e.chunk == c) e = CacheEntry();
    // Must run before the delete: the hot fields point into the current chunk's cells and section
    // bits.
    SyncHot();
    if (c->prev) c->prev->next = c->next;
    else m_head = c->next;
    if (c->next) c->next->prev = c->prev;
    else m_tail = c->prev;
    --m_count;
    // Every cursor is emptied, not just those standing on this chunk, and before its memory goes.
    for (UnitCursor* cursor : m_cursors) cursor->Empty();
    delete c;
    return true;
}

void ChunkManager::Reset()
{
    // The epoch is raised and never set back to zero, so a walk from before the reset cannot match
    // a later count.
    ++m_listEpoch;
    while (m_head) {
        Chunk* next = m_head->next;
        delete m_head;
        m_head = next;
    }
    m_tail = nullptr;
    m_count = 0;
    for (UnitCursor* cursor : m_cursors) cursor->Empty();
    m_table.Clear();
    m_current = CacheEntry();
    m_recent.fill(CacheEntry());
    m_rotation = 0;
    SyncHot();
}

namespace {

// Reads the adjacent cx and cy as one 64-bit word, so that one comparison tests both. The result
// has to equal ChunkTable::Key for the same coordinates, which ties the field order of CacheEntry
// to that function.
inline uint64_t KeyOf(const ChunkManager::CacheEntry& e)
{
    uint64_t key;
    std::memcpy(&key, &e.cx, sizeof key);
    return key;
}

inline void SwapEntries(ChunkManager::CacheEntry& a, ChunkManager::CacheEntry& b)
{
    ChunkManager::CacheEntry t;
    std::memcpy(&t, &a, sizeof t);
    std::memcpy(&a, &b, sizeof t);
    std::memcpy(&b, &t, sizeof t);
}

} // namespace

// Looks for the key in the recent entries and swaps the hit with the current entry, so nothing is
// evicted and m_rotation stays put. With A current and B, C, D, E recent, asking for D leaves D
// current and B, C, A, E recent.
inline Chunk* ChunkManager::TakeRecent(uint64_t key)
{
    // In order, the first match: written out, as the four tests are the whole of a lookup that
    // moves among a few chunks.
    static_assert(sizeof(m_recent) / sizeof(m_recent[0]) == 4, "four recent entries");
    CacheEntry* e;
    // The chunk test is needed as well as the key: an empty entry has coordinates 0, 0 and so the
    // same key as chunk (0, 0).
    if (KeyOf(m_recent[0]) == key && m_recent[0].chunk) e = &m_recent[0];
    else if (KeyOf(m_recent[1]) == key && m_recent[1].chunk) e = &m_recent[1];
    else if (KeyOf(m_recent[2]) == key && m_recent[2].chunk) e = &m_recent[2];
    else if (KeyOf(m_recent[3]) == key && m_recent[3].chunk) e = &m_recent[3];
    else return nullptr;
    SwapEntries(*e, m_current);
    SyncHot();
    return m_current.chunk;
}

// Takes a chunk from the table and makes it current; called once TakeRecent has failed. A chunk
// that is not loaded leaves the cache and the miss count untouched.
Chunk* ChunkManager::TakeLoaded(int cx, int cy, uint64_t key)
{
    Chunk* hit = m_table.Find(key);
    if (!hit) return nullptr;
    ++m_cacheMisses;
    if (m_current.chunk) {
        bool placed = false;
        // Each empty slot receives the old current entry, not just the first. Only when no slot
        // was empty does the rotation choose one to overwrite, going 0, 1, 2, 3 and back to 0.
        for (CacheEntry& e : m_recent) {
            if (!e.chunk) {
                e = m_current;
                placed = true;
            }
        }
        if (!placed) {
            m_recent[m_rotation] = m_current;
            m_rotation = (m_rotation + 1) & 3;
        }
    }
    m_current = CacheEntry{cx, cy, hit};
    SyncHot();
    return hit;
}

Chunk* ChunkManager::GetChunkSlow(int cx, int cy)
{
    const uint64_t key = ChunkTable::Key(cx, cy);
    if (Chunk* c = TakeRecent(key)) return c;
    return TakeLoaded(cx, cy, key);
}

Unit* ChunkManager::GetUnitSlow(int x, int y)
{
    // The fast test is exact, so the current entry does not hold the chunk.
    if (Chunk* c = TakeRecent(ChunkTable::Key(ChunkOf(x), ChunkOf(y))))
        return c->UnitAt(static_cast<uint32_t>(LocalOf(x)), static_cast<uint32_t>(LocalOf(y)));
    return GetUnitLoaded(x, y, true);
}

Unit* ChunkManager::FindUnitSlow(int x, int y)
{
    if (Chunk* c = TakeRecent(ChunkTable::Key(ChunkOf(x), ChunkOf(y))))
        return c->UnitAt(static_cast<uint32_t>(LocalOf(x)), static_cast<uint32_t>(LocalOf(y)));
    return GetUnitLoaded(x, y, false);
}

Unit* ChunkManager::GetUnitLoaded(int x, int y, bool log)
{
    const int cx = ChunkOf(x), cy = ChunkOf(y);
    if (Chunk* c = TakeLoaded(cx, cy, ChunkTable::Key(cx, cy))) return c->UnitAt(static_cast<uint32_t>(LocalOf(x)), static_cast<uint32_t>(LocalOf(y)));
    return log ? MissingUnit(x, y) : nullptr;
}

const Unit* ChunkManager::ReadUnitSlow(int x, int y, bool log)
{
    if (Chunk* c = GetChunk(ChunkOf(x), ChunkOf(y))) return c->ReadAt(static_cast<uint32_t>(LocalOf(x)), static_cast<uint32_t>(LocalOf(y)));
    return log ? MissingUnit(x, y) : nullptr;
}

// Gives up to want cells down a column from (x, y). In an expanded section the pointer leads
// straight into the chunk; in a compact one the cells are decoded into m_runScratch. A caller that
// needs more than count cells asks again from y + count.
const Unit* ChunkManager::ReadRun(int x, int y, int want, int& count, bool log)
{
    Chunk* c = GetChunk(ChunkOf(x), ChunkOf(y));
    if (!c) {
        count = 0;
        return log ? MissingUnit(x, y) : nullptr;
    }
    const int lx = LocalOf(x), ly = LocalOf(y);
    if (c->IsSectionExpanded(SectionIndex(lx, ly))) {
        const int left = c->ColumnRunLeft(lx, ly);
        count = want < left ? want : left;
        return c->ReadAt(static_cast<uint32_t>(lx), static_cast<uint32_t>(ly));
    }
    // Rows left in this section, itself included: a unit in the section's last row gives 1. This
    // also keeps count within the scratch, which holds SECTION_UNITS cells.
    const int left = SECTION_UNITS - (ly & SECTION_MASK);
    count = want < left ? want : left;
    const SectionCells& cells = c->Cells(SectionIndex(lx, ly));
    for (int k = 0; k < count; ++k) m_runScratch[static_cast<size_t>(k)] = cells.Get(SectionCells::Index(lx, ly + k));
    return m_runScratch.data();
}

Unit* ChunkManager::MissingUnit(int x, int y)
{
    Log::Error("Unit(%d,%d) is not exist because chunk(%d,%d) is unloaded.", x, y, ChunkOf(x), ChunkOf(y));
    return nullptr;
}

bool ChunkManager::IsAreaLoaded(int x, int y, int w, int h)
{
    const int x0 = ChunkOf(x), y0 = ChunkOf(y);
    // 64-bit sums: an area near the end of the coordinate range must not wrap.
    const int x1 = static_cast<int>((static_cast<int64_t>(x) + w) >> CHUNK_SHIFT);
    // The far corner x + w is itself included: with 1024-unit chunks, x = 0 and w = 1024 give x1 =
    // 1, so chunk column 1 must be loaded too. A corner past the 32-bit range falls in a chunk
    // that AddChunk refuses, so the answer is false.
    const int y1 = static_cast<int>((static_cast<int64_t>(y) + h) >> CHUNK_SHIFT);
    for (int cx = x0; cx <= x1; ++cx)
        for (int cy = y0; cy <= y1; ++cy)
            if (!GetChunk(cx, cy)) return false;
    return true;
}

void ChunkManager::MarkUnitChanged(int x, int y)
{
    Chunk* c = GetChunk(ChunkOf(x), ChunkOf(y));
    if (!c) {
        Log::Error("Chunk (%d,%d) is not exist.", ChunkOf(x), ChunkOf(y));
        return;
    }
    c->MarkUnitChanged(LocalOf(x), LocalOf(y));
}

void ChunkManager::MarkLiquidChanged(int x, int y)
{
    Chunk* c = GetChunk(ChunkOf(x), ChunkOf(y));
    if (!c) {
        Log::Error("Chunk (%d,%d) is not exist.", ChunkOf(x), ChunkOf(y));
        return;
    }
    c->MarkLiquidChanged(LocalOf(x), LocalOf(y));
}

// When the chunk is missing, GetUnit and MarkUnitChanged each log a line; the other edits built on
// this pair do the same.
void ChunkManager::SetFrontTag(int x, int y, uint32_t tag)
{
    if (Unit* u = GetUnit(x, y)) u->frontTag = tag;
    MarkUnitChanged(x, y);
}

void ChunkManager::RemoveFrontAt(int x, int y)
{
    if (Unit* u = GetUnit(x, y)) u->ClearFront();
    MarkUnitChanged(x, y);
}

void ChunkManager::SwapFronts(int x1, int y1, int x2, int y2)
{
    Unit* a = GetUnit(x1, y1);
    Unit* b = GetUnit(x2, y2);
    // Both units must be loaded or neither changes; half an exchange would duplicate one front and
    // lose the other.
    if (a && b) {
        const uint32_t idA = a->FrontID(), idB = b->FrontID();
        const bool slopeA = a->FrontSlope(), slopeB = b->FrontSlope();
        a->SetFrontIDBits(idB);
        b->SetFrontIDBits(idA);
        a->SetFlag2(Unit::FRONT_SLOPE, slopeB);
        b->SetFlag2(Unit::FRONT_SLOPE, slopeA);
        std::swap(a->frontTag, b->frontTag);
    }
    MarkUnitChanged(x1, y1);
    MarkUnitChanged(x2, y2);
}

// Writes the block's id to each loaded cell; the origin gets the tag and the other cells a link to
// the origin. For w = 2, h = 2 at (10, 20), half is 1 and the cells are columns 9 to 10, rows 19
// to 20. Cells in chunks that are not loaded are skipped and the rest still written.
void ChunkManager::PlaceFurniture(int x, int y, uint32_t id, uint32_t tag, int w, int h)
{
    const int half = w / 2;
    for (int i = 0; i < w; ++i) {
        const int xx = x - half + i;
        for (int yy = y - h + 1; yy <= y; ++yy) {
            Unit* u = GetUnit(xx, yy);
            if (!u) continue;
            if (u->HasFront()) {
                Log::Error("Error when place a furniture over another tile.");
                Log::Error("Place pos: (%d,%d)-(%d,%d)", x, y, w, h);
                Log::Error("Place furniture info: [%d,%d]", static_cast<int>(id), static_cast<int>(tag));
                Log::Error("Conflict pos: (%d,%d)", xx, yy);
                Log::Error("Conflict tile info: [%d,%d]", static_cast<int>(u->FrontID()), static_cast<int>(u->frontTag));
            }
            u->SetFrontState(0);
            u->SetFrontIDBits(id);
            if (i == half && yy == y) {
                u->SetFlag2(Unit::SUB_UNIT, false);
                u->frontTag = tag;
            } else {
                u->SetFlag2(Unit::SUB_UNIT, true);
                // The link is the step from this cell to the origin: cell (9, 19) of the example
                // stores (1, 1), which GetOrigin adds to get back to (10, 20).
                u->frontTag = OriginLink(half - i, y - yy);
            }
            MarkUnitChanged(xx, yy);
        }
    }
}

void ChunkManager::SetLiquidAt(int x, int y, int id, int amount)
{
    // Tested while id is still signed, since the cast below would turn a negative id into a large
    // unsigned one.
    if (id < 0 || id > MAX_LIQUID_ID) {
        Log::Error("Liquid id %d does not fit a unit (0 to %d); unit (%d,%d) left as it was.", id, MAX_LIQUID_ID, x, y);
        return;
    }
    if (Unit* u = GetUnit(x, y)) u->SetLiquidBits(static_cast<uint32_t>(id), static_cast<uint32_t>(amount));
    MarkUnitChanged(x, y);
}

void ChunkManager::RemoveLiquidAt(int x, int y)
{
    Unit* u = GetUnit(x, y);
    if (u && u->HasLiquid()) u->ClearLiquidBits();
    MarkUnitChanged(x, y);
}

// Exchanges just the liquid bits of the two words; the masks keep the other bits of each unit in
// place.
void ChunkManager::SwapLiquids(int x1, int y1, int x2, int y2)
{
    Unit* a = GetUnit(x1, y1);
    Unit* b = GetUnit(x2, y2);
    if (a && b) {
        constexpr uint32_t w2 = Unit::NO_LIQUID | Unit::LIQUID_ID_MASK;
        constexpr uint32_t w3 = Unit::LIQUID_AMOUNT_MASK;
        const uint32_t a2 = a->word2 & w2, a3 = a->word3 & w3;
        a->word2 = (a->word2 & ~w2) | (b->word2 & w2);
        a->word3 = (a->word3 & ~w3) | (b->word3 & w3);
        b->word2 = (b->word2 & ~w2) | a2;
        b->word3 = (b->word3 & ~w3) | a3;
        // These two flags are cleared on both units instead of travelling with the liquid.
        for (Unit* u : {a, b}) u->word3 &= ~(Unit::LIQUID_QUEUED | Unit::TRACK_SKIP);
    }
    MarkUnitChanged(x1, y1);
    MarkUnitChanged(x2, y2);
}

void ChunkManager::SetWire(int x, int y, int colour)
{
    // A colour outside 1 to 4 returns before the mark, so nothing is written, marked or logged.
    if (colour < 1 || colour > 4) return;
    if (Unit* u = GetUnit(x, y)) u->SetWire(colour);
    MarkUnitChanged(x, y);
}

void ChunkManager::RemoveWireAt(int x, int y)
{
    if (Unit* u = GetUnit(x, y)) u->ClearWires();
    MarkUnitChanged(x, y);
}

// False for a unit whose chunk is not loaded, where IsAreaFrontEmpty below passes over such units
// and can still return true.
bool ChunkManager::IsFrontEmpty(int x, int y)
{
    const Unit* u = ReadUnit(x, y);
    return u && !u->HasFront();
}

bool ChunkManager::IsAreaFrontEmpty(int x, int y, int w, int h)
{
    for (int xx = x; xx < x + w; ++xx)
        for (int yy = y; yy < y + h; ++yy) {
            const Unit* u = ReadUnit(xx, yy);
            if (u && u->HasFront()) return false;
        }
    return true;
}

void ChunkManager::GetOrigin(int x, int y, int& ox, int& oy)
{
    ox = x;
    oy = y;
    const Unit* u = ReadUnit(x, y);
    if (u && u->IsSubUnit()) {
        ox = x + LinkDx(u->frontTag);
        oy = y + LinkDy(u->frontTag);
    }
}

// Replaces x and y with the origin's coordinates even when it returns false, as when a link leads
// into a chunk that is not loaded.
bool ChunkManager::ResolveOriginUnit(int& x, int& y)
{
    int ox, oy;
    GetOrigin(x, y, ox, oy);
    x = ox;
    y = oy;
    return IsUnitLoaded(x, y);
}

// A missing chunk yields 0 and 0 without a log line, so callers that must tell it from a stored 0
// need IsUnitLoaded.
void ChunkManager::GetLiquidIDAmount(int x, int y, int& id, int& amount)
{
    const Unit* u = PeekUnit(x, y);
    id = u ? static_cast<int>(u->LiquidID()) : 0;
    amount = u ? static_cast<int>(u->LiquidAmount()) : 0;
}

void ChunkManager::GetLiquidID(int x, int y, int& id)
{
    const Unit* u = PeekUnit(x, y);
    id = u ? static_cast<int>(u->LiquidID()) : 0;
}

// Works on a whole chunk's cell array laid out by CellIndex and touches no manager state. It also
// clears the cell's liquid and resets the front state.
void ChunkManager::SetFrontInUnits(Unit* cells, int lx, int ly, uint32_t id, uint32_t tag, bool slope)
{
    Unit& u = cells[CellIndex(lx, ly)];
    u.SetFrontIDBits(id);
    u.frontTag = tag;
    u.SetFlag2(Unit::FRONT_SLOPE, slope);
    u.ClearLiquidBits();
    u.SetFrontState(0);
}

void ChunkManager::ResetChangeLists()
{
    for (Chunk* c = m_head; c; c = c->next) c->ResetChangeLists();
}

Section* ChunkManager::GetSection(int sx, int sy)
{
    const int cx = ChunkOfSection(sx), cy = ChunkOfSection(sy);
    Chunk* c = GetChunk(cx, cy);
    if (!c) {
        Log::Error("Section(%d,%d) is not exist because chunk(%d,%d) is unloaded.", sx, sy, cx, cy);
        return nullptr;
    }
    // Masking takes a negative coordinate to the right place: sx = -1 is the last section column
    // of its chunk. SECTION_MASK can serve for sections within a chunk only while
    // SECTIONS_PER_SIDE equals SECTION_UNITS.
    return &c->GetSection((sx & SECTION_MASK) * SECTIONS_PER_SIDE + (sy & SECTION_MASK));
}

int ChunkManager::GetTicket(int x, int y)
{
    Chunk* c = GetChunk(ChunkOf(x), ChunkOf(y));
    if (!c) {
        Log::Error("Cannot get ticket in unit(%d,%d) because chunk(%d,%d) is unloaded.", x, y, ChunkOf(x), ChunkOf(y));
        return 0;
    }
    return c->GetSection(SectionIndex(LocalOf(x), LocalOf(y))).ticket;
}

} // namespace WorldNS
