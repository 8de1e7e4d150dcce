// The server's half of the section transfer: which chunks and sections each session gets, in
// which order, when they are withdrawn, and how cell changes follow them. A section travels whole
// once; from its acknowledgement on only its changed cells and liquid amounts do, and changes made
// while it travels are held back until then, so a client never applies a change before the
// section it belongs to.
#include <algorithm>
#include <cmath>

#include "utils/kvlog.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/sectionpackets.h"
#include "world/sessionview.h"
#include "world/worlddata.h"

using Kelvane::ByteStream;
using Kelvane::Log;

namespace WorldNS {

namespace {

// Whether the square of units [left, left + size) x [top, top + size) overlaps the rectangle.
bool SquareOverlaps(int64_t left, int64_t top, int64_t size, const ViewRect& r)
{
    return top < int64_t(r.y) + r.h && int64_t(r.y) < top + size && left < int64_t(r.x) + r.w && int64_t(r.x) < left + size;
}

bool InSending(int32_t state) { return state == SESSION_PLACED || state == SESSION_IN_GAME; }

uint32_t ColumnBit(int y) { return 0x80000000u >> (y & SECTION_MASK); }

void WriteCell(ChunkLoaderHost& host, const ServerSession& s, int32_t x, int32_t y, const Unit& cell)
{
    WriteUnit(host.BeginPacket(s, ClientBound::UNIT), x, y, cell);
    host.EndPacket(s);
}

// As many packets as the records need, each of at most MAX_LIQUID_RECORDS.
void WriteLiquids(ChunkLoaderHost& host, const ServerSession& s, int32_t sx, int32_t sy, const std::vector<LiquidRecord>& records)
{
    for (size_t at = 0; at < records.size(); at += MAX_LIQUID_RECORDS) {
        const int n = static_cast<int>(std::min<size_t>(MAX_LIQUID_RECORDS, records.size() - at));
        WriteUnitLiquids(host.BeginPacket(s, ClientBound::UNIT_LIQUIDS), sx, sy, records.data() + at, n);
        host.EndPacket(s);
    }
}

} // namespace

void SendWorldClock(ChunkLoaderHost& host, const ServerSession& session)
{
    const Data& world = host.GetWorldData();
    WriteWorldClock(host.BeginPacket(session, ClientBound::WORLD_CLOCK), world.realDayTime, world.daySpeed);
    host.EndPacket(session);
    host.WriteWeather(session);
}

const ServerSession* ChunkLoader::FindSession(int32_t sessionId) const
{
    for (const ServerSession& s : m_sessions)
        if (s.view->sessionId == sessionId) return &s;
    return nullptr;
}

void ChunkLoader::SendSections()
{
    // Compressed sections go out in the order they were started.
    while (SectionNode* node = m_compressor.Nodes().FirstFinished()) {
        const ServerSession* s = FindSession(node->sessionId);
        SectionSyncState* state = s ? s->view->sectionTable.FindSectionState(node->sx, node->sy) : nullptr;
        if (state && state->status == SectionSyncState::COMPRESSING) {
            if (node->failed) {
                // Offered again later rather than left on its way for ever.
                Log::ServerError("Section(%d,%d) could not be compressed: %s", node->sx, node->sy, node->failure.c_str());
                state->status = SectionSyncState::NOT_SENT;
                state->ClearDeferred();
                s->view->awaitedSections.Remove(MapPos(node->sx, node->sy));
                s->view->SectionWaits(node->sx, node->sy);
            } else {
                state->status = SectionSyncState::SENT;
                WriteSectionData(m_host.BeginPacket(*s, ClientBound::SECTION_DATA), node->sx, node->sy,
                                 node->compressed.Data(), node->compressed.Count());
                m_host.EndPacket(*s);
            }
        }
        m_compressor.Nodes().Remove(node);
    }

    for (const ServerSession& s : m_sessions) {
        if (!InSending(s.state)) continue;
        SessionView& v = *s.view;
        v.viewReady = 1;
        const int32_t x0 = ChunkOf(v.loadArea.x), y0 = ChunkOf(v.loadArea.y);
        const int32_t x1 = static_cast<int32_t>((int64_t(v.loadArea.x) + v.loadArea.w) >> CHUNK_SHIFT);
        const int32_t y1 = static_cast<int32_t>((int64_t(v.loadArea.y) + v.loadArea.h) >> CHUNK_SHIFT);
        for (int32_t cx = x0; cx <= x1; ++cx)
            for (int32_t cy = y0; cy <= y1; ++cy) {
                const bool loaded = m_chunks.GetChunk(cx, cy) != nullptr;
                if (loaded && !v.sectionTable.HasChunk(cx, cy)) {
                    v.viewReady = 0;
                    v.sectionTable.AddChunk(cx, cy);
                    v.ChunkWaits(cx, cy);
                    WritePosition(m_host.BeginPacket(s, ClientBound::CHUNK_LOAD), cx, cy);
                    m_host.EndPacket(s);
                } else if (!loaded && SquareOverlaps(int64_t(cx) * CHUNK_UNITS, int64_t(cy) * CHUNK_UNITS, CHUNK_UNITS, v.nearArea)) {
                    v.viewReady = 0;
                }
            }

        if (s.state == SESSION_IN_GAME) NotifyUnloadChunks(s);

        if (m_tickCount % 16 == 0) {
            v.knownSections.RemoveIf([&](const MapPos& p) {
                if (SquareOverlaps(int64_t(p.x) * SECTION_UNITS, int64_t(p.y) * SECTION_UNITS, SECTION_UNITS, v.sectionKeepArea))
                    return false;
                if (SectionSyncState* state = v.sectionTable.FindSectionState(p.x, p.y)) {
                    state->status = SectionSyncState::NOT_SENT;
                    state->ClearDeferred();
                    v.SectionWaits(p.x, p.y);
                }
                WritePosition(m_host.BeginPacket(s, ClientBound::SECTION_CLEAR), p.x, p.y);
                m_host.EndPacket(s);
                return true;
            });
        }
    }
    PickSections();
}

void ChunkLoader::PickSections()
{
    // As many sections on their way as there are workers. The pick starts after the session served
    // last, so that no session, however busy, keeps the others waiting.
    const size_t n = m_sessions.size();
    if (n == 0) return;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
        if (m_sessions[i].view->sessionId == m_lastServedSession) {
            start = i + 1;
            break;
        }
    bool picked = true;
    while (picked && m_compressor.Nodes().Count() < m_sectionsInFlight) {
        picked = false;
        for (size_t k = 0; k < n && m_compressor.Nodes().Count() < m_sectionsInFlight; ++k) {
            const ServerSession& s = m_sessions[(start + k) % n];
            if (!InSending(s.state) || !PickSectionFor(s)) continue;
            m_lastServedSession = s.view->sessionId;
            picked = true;
        }
    }
}

bool ChunkLoader::PickSectionFor(const ServerSession& s)
{
    SessionView& v = *s.view;
    const ViewRect& a = v.sendArea;
    const int32_t x0 = SectionOf(a.x), x1 = static_cast<int32_t>((int64_t(a.x) + a.w) >> SECTION_SHIFT);
    const int32_t y0 = SectionOf(a.y), y1 = static_cast<int32_t>((int64_t(a.y) + a.h) >> SECTION_SHIFT);
    const int64_t centreX = int64_t(a.x) + a.w / 2, centreY = int64_t(a.y) + a.h / 2;
    const auto waits = [&](int32_t sx, int32_t sy) {
        const SectionSyncState* state = v.sectionTable.FindSectionState(sx, sy);
        return state && state->status == SectionSyncState::NOT_SENT;
    };
    SendCandidates& c = v.sendCandidates;
    if (x0 != c.x0 || x1 != c.x1 || y0 != c.y0 || y1 != c.y1) {
        // The area's sections moved: candidates it left go, those of the sections it newly covers come.
        const SendCandidates old = SendCandidates{{}, c.x0, c.y0, c.x1, c.y1};
        c.x0 = x0;
        c.y0 = y0;
        c.x1 = x1;
        c.y1 = y1;
        c.sections.erase(std::remove_if(c.sections.begin(), c.sections.end(),
                                        [&](const MapPos& p) { return !c.Covers(p.x, p.y); }),
                         c.sections.end());
        for (int32_t sx = x0; sx < x1; ++sx)
            for (int32_t sy = y0; sy < y1; ++sy)
                if (!old.Covers(sx, sy) && waits(sx, sy)) c.sections.emplace_back(sx, sy);
    }
    int64_t best = 99999999;
    SectionSyncState* bestState = nullptr;
    int32_t bestX = 0, bestY = 0;
    // Nearest first; of two at the same distance the one of the lower column, then row (the order
    // of a walk over the area).
    for (size_t k = 0; k < c.sections.size();) {
        const MapPos p = c.sections[k];
        SectionSyncState* state = v.sectionTable.FindSectionState(p.x, p.y);
        if (!state || state->status != SectionSyncState::NOT_SENT) {
            c.sections[k] = c.sections.back();
            c.sections.pop_back();
            continue;
        }
        ++k;
        // A section of a chunk the server does not hold now stays a candidate for when it does.
        if (!m_chunks.GetChunk(ChunkOfSection(p.x), ChunkOfSection(p.y))) continue;
        const double dx = double(int64_t(p.x) * SECTION_UNITS + SECTION_UNITS / 2 - centreX);
        const double dy = double(int64_t(p.y) * SECTION_UNITS + SECTION_UNITS / 2 - centreY);
        const int64_t d = static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
        if (d < best || (d == best && bestState && (p.x < bestX || (p.x == bestX && p.y < bestY)))) {
            best = d;
            bestState = state;
            bestX = p.x;
            bestY = p.y;
        }
    }
    if (!bestState) return false;
    bestState->status = SectionSyncState::COMPRESSING;
    v.awaitedSections.Add(MapPos(bestX, bestY));
    m_compressor.StartCompression(v.sessionId, bestX, bestY);
    return true;
}

void ChunkLoader::NotifyUnloadChunks(const ServerSession& session)
{
    if (m_tickCount % 64 != 0) return;
    SessionView& v = *session.view;
    SectionSyncNode* node = v.sectionTable.First();
    while (node) {
        // Kept while near, and while one of its sections travels (the client must be able to
        // take it in).
        if (SquareOverlaps(int64_t(node->cx) * CHUNK_UNITS, int64_t(node->cy) * CHUNK_UNITS, CHUNK_UNITS, v.keepArea) ||
            node->HasSectionInFlight()) {
            node = node->next;
            continue;
        }
        const int32_t cx = node->cx, cy = node->cy;
        WritePosition(m_host.BeginPacket(session, ClientBound::CHUNK_UNLOAD), cx, cy);
        m_host.EndPacket(session);
        Log::ServerInfo("Notify unload chunk(%d,%d)", cx, cy);
        v.ForgetChunk(cx, cy);
        node = v.sectionTable.First();
    }
}

void ChunkLoader::SendChanges()
{
    std::vector<LiquidRecord> records;
    for (const ServerSession& s : m_sessions) {
        if (!InSending(s.state)) continue;
        SessionView& v = *s.view;

        // Changes of sections on their way are held until the client has the section.
        v.awaitedSections.ForEach([&](const MapPos& p) {
            Chunk* c = m_chunks.GetChunk(ChunkOfSection(p.x), ChunkOfSection(p.y));
            SectionSyncState* state = c ? v.sectionTable.FindSectionState(p.x, p.y) : nullptr;
            if (!state) return;
            const Section& sec = c->GetSection(SectionSyncTable::StateIndex(p.x, p.y));
            for (const MapPos& u : sec.changedUnits) state->DeferUnit(u.x, u.y);
            for (const MapPos& u : sec.changedLiquids) state->DeferLiquid(u.x, u.y);
        });

        v.knownSections.ForEach([&](const MapPos& p) {
            Chunk* c = m_chunks.GetChunk(ChunkOfSection(p.x), ChunkOfSection(p.y));
            if (!c) return;
            const Section& sec = c->GetSection(SectionSyncTable::StateIndex(p.x, p.y));
            const int32_t baseX = p.x * SECTION_UNITS, baseY = p.y * SECTION_UNITS;
            const auto cell = [&](const MapPos& u) -> const Unit& {
                return static_cast<const Chunk*>(c)->At(LocalOf(baseX + u.x), LocalOf(baseY + u.y));
            };
            for (const MapPos& u : sec.changedUnits) WriteCell(m_host, s, baseX + u.x, baseY + u.y, cell(u));
            records.clear();
            for (const MapPos& u : sec.changedLiquids)
                records.push_back(LiquidRecord{uint8_t(u.x), uint8_t(u.y), uint8_t(cell(u).RawLiquidAmount())});
            WriteLiquids(m_host, s, p.x, p.y, records);

            SectionSyncState* state = v.sectionTable.FindSectionState(p.x, p.y);
            if (!state || !state->deferred) return;
            // Held changes go with the cells' contents now; a unit already sent this tick is not
            // sent twice.
            const DeferredChanges& held = *state->deferred;
            for (const MapPos& u : held.deferredUnits)
                if (!(sec.changedUnitBits[size_t(u.x)] & ColumnBit(u.y))) WriteCell(m_host, s, baseX + u.x, baseY + u.y, cell(u));
            records.clear();
            for (const MapPos& u : held.deferredLiquids)
                if (!(sec.changedLiquidBits[size_t(u.x)] & ColumnBit(u.y)))
                    records.push_back(LiquidRecord{uint8_t(u.x), uint8_t(u.y), uint8_t(cell(u).RawLiquidAmount())});
            WriteLiquids(m_host, s, p.x, p.y, records);
            state->ClearDeferred();
        });
    }
    m_chunks.ResetChangeLists();
}

} // namespace WorldNS
