/*
 * Turns the server's chunk packets into changes of the client's chunks and tells the renderer
 * which units to draw again. ReadPacket decodes a body and calls the matching effect method. Most
 * effects write at once, but section data takes two steps: SectionData only queues the compressed
 * bytes, and the cells change when ApplyReceivedSections later takes the finished nodes from the
 * compressor. Two records are kept beside the chunks: the table of announced chunks, which bounds
 * how many are held, and the list of received sections with its index by section key, which are
 * changed together.
 */
#include "world/clientchunksync.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "utils/kvcompressor.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"

using Kelvane::ByteStream;
using Kelvane::Log;

namespace WorldNS {

namespace {

// A section is in range exactly when the chunk that holds it is.
bool IsSectionInRange(int32_t sx, int32_t sy) { return IsChunkInRange(ChunkOfSection(sx), ChunkOfSection(sy)); }

} // namespace

ClientChunkSync::ClientChunkSync(ChunkManager& chunks, Acknowledge acknowledge, bool inflateOnCallerThread)
    : m_chunks(chunks), m_acknowledge(std::move(acknowledge)), m_compressor(chunks, 1, 0, inflateOnCallerThread)
{
}

ClientChunkSync::~ClientChunkSync() { m_compressor.Stop(); }

// A cell hook left empty is skipped, as it is tested before each call.
void ClientChunkSync::SetRedraw(std::function<void()> rebuildAll, std::function<void(int32_t, int32_t)> cellDirty,
                                std::function<void(int32_t, int32_t, int32_t, int32_t)> areaDirty)
{
    m_rebuildAll = std::move(rebuildAll);
    m_cellDirty = std::move(cellDirty);
    m_areaDirty = std::move(areaDirty);
}

// Walks the pool's links rather than its slots, since the links hold the order of arrival; -1 ends
// the walk, so an empty pool gives an empty list.
std::vector<MapPos> ClientChunkSync::ReceivedSections() const
{
    std::vector<MapPos> out;
    out.reserve(static_cast<size_t>(m_received.LiveCount()));
    for (int i = m_received.Head(); i != -1; i = m_received.Next(i)) out.push_back(m_received[i]);
    return out;
}

// Each case reads its whole body into locals before it calls the effect. That order is what keeps
// a body that ends too early from leaving a half-applied change.
bool ClientChunkSync::ReadPacket(int32_t packetId, ByteStream& body)
{
    switch (packetId) {
    case ClientBound::CHUNK_LOAD: {
        const CellPos c = ReadPosition(body);
        ChunkLoaded(c.x, c.y);
        return true;
    }
    case ClientBound::CHUNK_UNLOAD: {
        const CellPos c = ReadPosition(body);
        ChunkUnloaded(c.x, c.y);
        return true;
    }
    case ClientBound::SECTION_DATA: {
        int32_t sx = 0, sy = 0;
        std::vector<uint8_t> data;
        ReadSectionData(body, sx, sy, data);
        SectionData(sx, sy, data.data(), data.size());
        return true;
    }
    case ClientBound::SECTION_CLEAR: {
        const CellPos s = ReadPosition(body);
        UnloadSection(s.x, s.y);
        return true;
    }
    case ClientBound::UNIT: {
        int32_t x = 0, y = 0;
        Unit cell;
        ReadUnit(body, x, y, cell);
        UnitChanged(x, y, cell);
        return true;
    }
    case ClientBound::UNIT_LIQUIDS: {
        int32_t sx = 0, sy = 0;
        std::vector<LiquidRecord> records;
        ReadUnitLiquids(body, sx, sy, records);
        LiquidsChanged(sx, sy, records);
        return true;
    }
    default: return false;
    }
}

// The checks run from cheapest claim to limit: a repeated announcement returns before the count is
// looked at, so with 32 chunks held it is ignored quietly, while a 33rd chunk is refused and
// logged.
void ClientChunkSync::ChunkLoaded(int32_t cx, int32_t cy)
{
    if (!IsChunkInRange(cx, cy)) {
        Log::ClientError("Chunk(%d,%d) lies outside the world; its announcement is ignored.", cx, cy);
        return;
    }
    if (m_table.HasChunk(cx, cy)) return;
    if (m_table.Count() >= MAX_CHUNKS) {
        Log::ClientError("Chunk(%d,%d) is refused: %d chunks are held already.", cx, cy, m_table.Count());
        return;
    }
    m_table.AddChunk(cx, cy);
    // A chunk the client still holds (announced again after a withdrawal it missed) is kept.
    if (!m_chunks.GetChunk(cx, cy)) m_chunks.AddChunk(cx, cy);
    Log::ClientInfo("Chunk(%d,%d) loaded. %d chunks exist.", cx, cy, m_chunks.ChunkCount());
    AreaDirty(cx * CHUNK_UNITS, cy * CHUNK_UNITS, CHUNK_UNITS, CHUNK_UNITS);
}

// Only chunks entered in the table can be withdrawn, so a second withdrawal, or one for a refused
// chunk, does nothing.
void ClientChunkSync::ChunkUnloaded(int32_t cx, int32_t cy)
{
    if (!m_table.HasChunk(cx, cy)) return;
    m_chunks.RemoveChunk(cx, cy);
    Log::ClientInfo("Chunk(%d,%d) unloaded. %d chunks left.", cx, cy, m_chunks.ChunkCount());
    m_table.RemoveChunk(cx, cy);
}

void ClientChunkSync::SectionData(int32_t sx, int32_t sy, const uint8_t* data, size_t size)
{
    if (!IsSectionInRange(sx, sy)) {
        Log::ClientError("Section(%d,%d) lies outside the world; it is skipped.", sx, sy);
        return;
    }
    // Checked before the bytes are handed on, so an oversized block never reaches the compressor's
    // queue.
    if (size > Kelvane::Compressor::CompressBound(SECTION_BYTES)) {
        Log::ClientError("Section(%d,%d) came with %zu bytes, more than a section compresses to; it is skipped.", sx, sy,
                         size);
        return;
    }
    m_compressor.StartInflation(sx, sy, data, size);
}

// Empties the compressor's finished nodes one by one. Each path through the loop must remove its
// node, or FirstFinished would hand out the same one again.
void ClientChunkSync::ApplyReceivedSections()
{
    while (SectionNode* node = m_compressor.Nodes().FirstFinished()) {
        // Copied out because the node is removed before the coordinates are last used, for the
        // redraw.
        const int32_t sx = node->sx, sy = node->sy;
        if (node->failed) {
            // Nothing usable arrived: the section stays as it was and is not acknowledged.
            Log::ClientError("Section(%d,%d) is damaged (%s); it is skipped.", sx, sy, node->failure.c_str());
            m_compressor.Nodes().Remove(node);
            continue;
        }
        // If the chunk has been withdrawn while the section was being inflated, no cells are
        // written, but the section is still recorded and acknowledged below.
        if (Chunk* c = m_chunks.GetChunk(ChunkOfSection(sx), ChunkOfSection(sy))) {
            Section& s = c->GetSection(SectionSyncTable::StateIndex(sx, sy));
            // The whole section is replaced, so changes noted against its earlier cells no longer
            // matter; the redraw of the full area below covers them.
            s.ResetChanges();
            s.received = 1;
            const uint8_t* in = node->cells.get();
            if (c->SectionHasEntities(SectionSyncTable::StateIndex(sx, sy))) {
                // Cell by cell, so that the entities mirrored here keep their links or go with
                // their blocks.
                for (int dx = 0; dx < SECTION_UNITS; ++dx)
                    for (int dy = 0; dy < SECTION_UNITS; ++dy) {
                        Unit cell;
                        // Cells lie column by column: the one at dx 2, dy 3 is number 2 *
                        // SECTION_UNITS + 3, and its byte offset is that times the size of a unit.
                        std::memcpy(static_cast<void*>(&cell), in + (dx * SECTION_UNITS + dy) * sizeof(Unit), sizeof(Unit));
                        c->ReceiveUnit(LocalOf(sx * SECTION_UNITS + dx), LocalOf(sy * SECTION_UNITS + dy), cell);
                    }
            } else {
                // The wire's order is the section's own: written in place where the section is
                // expanded (cell pointers into it stay good), else kept as compact as it fits.
                std::array<Unit, SectionCells::CELLS> cells;
                std::memcpy(static_cast<void*>(cells.data()), in, sizeof(Unit) * SectionCells::CELLS);
                c->AssignSection(SectionSyncTable::StateIndex(sx, sy), cells.data());
            }
        }
        // A section sent again keeps its first place in the order; adding it twice would leave the
        // earlier pool entry with no index pointing to it.
        if (m_receivedAt.find(Key(sx, sy)) == m_receivedAt.end()) m_receivedAt[Key(sx, sy)] = m_received.Add(MapPos(sx, sy));
        if (m_acknowledge) m_acknowledge(sx, sy);
        m_compressor.Nodes().Remove(node);
        AreaDirty(sx * SECTION_UNITS, sy * SECTION_UNITS, SECTION_UNITS, SECTION_UNITS);
    }
}

// Does nothing for a section whose chunk is not held. Otherwise the entities go first, then the
// cells are overwritten, and last the section leaves the received list.
void ClientChunkSync::UnloadSection(int32_t sx, int32_t sy)
{
    if (!IsSectionInRange(sx, sy)) return;
    Chunk* c = m_chunks.GetChunk(ChunkOfSection(sx), ChunkOfSection(sy));
    if (!c) return;
    const int index = SectionSyncTable::StateIndex(sx, sy);
    // The section's blocks go, and the entities mirrored for them with them: left behind, no tag
    // would name them again and they would fill the section's slots.
    c->ReleaseSectionEntities(index);
    Section& s = c->GetSection(index);
    // The old changes are reset before the loop below marks every cell afresh.
    s.ResetChanges();
    s.received = 0;
    // Built once and shared by all calls, as it is only read.
    static const std::array<Unit, SectionCells::CELLS> empty{};
    c->AssignSection(index, empty.data());
    for (int dx = 0; dx < SECTION_UNITS; ++dx)
        for (int dy = 0; dy < SECTION_UNITS; ++dy) {
            const int lx = LocalOf(sx * SECTION_UNITS + dx), ly = LocalOf(sy * SECTION_UNITS + dy);
            // Marked so that the renderer draws the emptied cells.
            c->MarkUnitChanged(lx, ly);
        }
    AreaDirty(sx * SECTION_UNITS, sy * SECTION_UNITS, SECTION_UNITS, SECTION_UNITS);
    const auto it = m_receivedAt.find(Key(sx, sy));
    // A section that was withdrawn without ever being applied has no entry. The pool slot is freed
    // first because the iterator that names it is gone after the erase.
    if (it != m_receivedAt.end()) {
        m_received.Remove(it->second);
        m_receivedAt.erase(it);
    }
}

// Takes world unit coordinates and splits them into the chunk and the place within it; a change
// for a chunk not held is dropped.
void ClientChunkSync::UnitChanged(int32_t x, int32_t y, const Unit& cell)
{
    Chunk* c = m_chunks.GetChunk(ChunkOf(x), ChunkOf(y));
    if (!c) return;
    // The entity mirrored at the unit keeps its link while its block stands, and goes with it.
    c->ReceiveUnit(LocalOf(x), LocalOf(y), cell);
    c->MarkUnitChanged(LocalOf(x), LocalOf(y));
    if (m_cellDirty) m_cellDirty(x, y);
}

void ClientChunkSync::LiquidsChanged(int32_t sx, int32_t sy, const std::vector<LiquidRecord>& records)
{
    if (!IsSectionInRange(sx, sy)) return;
    for (const LiquidRecord& r : records) {
        // A record outside its section would reach another section, or another chunk.
        if (r.dx >= SECTION_UNITS || r.dy >= SECTION_UNITS) continue;
        const int32_t x = sx * SECTION_UNITS + r.dx, y = sy * SECTION_UNITS + r.dy;
        Chunk* c = m_chunks.GetChunk(ChunkOf(x), ChunkOf(y));
        if (!c) continue;
        Unit& u = c->At(LocalOf(x), LocalOf(y));
        // Replaces only the amount bits of the word. Masking the incoming amount as well keeps a
        // value that is too large from spilling into the bits beside it.
        u.word3 = (u.word3 & ~Unit::LIQUID_AMOUNT_MASK) | (r.amount & Unit::LIQUID_AMOUNT_MASK);
        c->MarkLiquidChanged(LocalOf(x), LocalOf(y));
        if (m_cellDirty) m_cellDirty(x, y);
    }
}

// An error while stopping the compressor is logged rather than passed on, so the table is still
// cleared.
void ClientChunkSync::Stop()
{
    try {
        m_compressor.Stop();
    } catch (const std::exception& e) {
        Log::Error("Error when stop the client section thread pool: %s", e.what());
    }
    m_table.Clear();
}

} // namespace WorldNS
