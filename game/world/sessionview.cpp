/*
 * Derives a session's rectangles from its view centre and size, and keeps its section lists in
 * step with the sync table. SetViewCenter rebuilds every rectangle, while SetViewSize and
 * SetClientViewCenter change only the client view. An acknowledgement moves a section from the
 * awaited list to the known one together with its status, and ForgetChunk clears a chunk from both
 * lists and the table. SectionWaits and ChunkWaits add candidates only inside the bounds stored in
 * sendCandidates, which they read but do not set.
 */
#include "world/sessionview.h"

#include <algorithm>

namespace WorldNS {

namespace {

int32_t ClampCenter(int32_t v) { return std::max(-SessionView::MAX_CENTER, std::min(v, SessionView::MAX_CENTER)); }

int32_t ClampSize(int32_t v)
{
    if (v < 1) return SessionView::DEFAULT_VIEW_SIZE;
    return std::min(v, SessionView::MAX_VIEW_SIZE);
}

ViewRect Around(int32_t cx, int32_t cy, int32_t half, int32_t size) { return ViewRect{cx - half, cy - half, size, size}; }

} // namespace

bool SectionList::Remove(const MapPos& section)
{
    // Returns straight after removing, so the walk never asks a removed entry for its successor.
    for (int i = m_pool.Head(); i != -1; i = m_pool.Next(i))
        if (m_pool[i] == section) return m_pool.Remove(i);
    return false;
}

bool SectionList::Contains(const MapPos& section) const
{
    for (int i = m_pool.Head(); i != -1; i = m_pool.Next(i))
        if (m_pool[i] == section) return true;
    return false;
}

std::vector<MapPos> SectionList::ToVector() const
{
    std::vector<MapPos> out;
    out.reserve(static_cast<size_t>(Count()));
    ForEach([&](const MapPos& p) { out.push_back(p); });
    return out;
}

void SessionView::SetViewCenter(int32_t cx, int32_t cy)
{
    cx = ClampCenter(cx);
    cy = ClampCenter(cy);
    if (viewWidth <= 0) viewWidth = DEFAULT_VIEW_SIZE;
    if (viewHeight <= 0) viewHeight = DEFAULT_VIEW_SIZE;
    const int32_t w = viewWidth, h = viewHeight;
    centerX = cx;
    centerY = cy;
    clientView = ViewRect{cx - w / 2, cy - h / 2, w, h};
    // Odd sizes put the centre unit exactly in the middle: 128 units on either side plus itself
    // make 257.
    nearArea = Around(cx, cy, 128, 257);
    loadArea = Around(cx, cy, 256, 513);
    keepArea = Around(cx, cy, 320, 641);
    // With a width of 64 this starts at cx - 96 and spans 192 units, 64 beyond the client view on
    // both sides.
    sendArea = ViewRect{cx - (w + 128) / 2, cy - (h + 128) / 2, w + 128, h + 128};
    sectionKeepArea = ViewRect{cx - (w + 256) / 2, cy - (h + 256) / 2, w + 256, h + 256};
}

void SessionView::SetViewSize(int32_t width, int32_t height, int32_t clientValue)
{
    const int32_t w2 = ClampSize(width), h2 = ClampSize(height);
    // The old size is read before the fields are overwritten, since the shift needs both. Going
    // from width 64 to 100 moves x by 32 - 50 = -18, which keeps the centre.
    const int32_t w = ViewWidth(), h = ViewHeight();
    // The client view was derived from a clamped centre with a size of at most MAX_VIEW_SIZE, so
    // moving it by half a size stays in range.
    clientView.x = clientView.x + w / 2 - w2 / 2;
    clientView.y = clientView.y + h / 2 - h2 / 2;
    clientView.w = w2;
    clientView.h = h2;
    viewWidth = w2;
    viewHeight = h2;
    clientViewValue = std::max(0, std::min(clientValue, MAX_CLIENT_VALUE));
}

void SessionView::SetClientViewCenter(int32_t cx, int32_t cy)
{
    cx = ClampCenter(cx);
    cy = ClampCenter(cy);
    const int32_t w = ViewWidth(), h = ViewHeight();
    clientView = ViewRect{cx - w / 2, cy - h / 2, w, h};
}

bool SessionView::AcknowledgeSection(int32_t sx, int32_t sy)
{
    SectionSyncState* state = sectionTable.FindSectionState(sx, sy);
    // A section still COMPRESSING is refused too. The status change below makes a repeated
    // acknowledgement fail here, so knownSections gains no second entry from it.
    if (!state || state->status != SectionSyncState::SENT) return false;
    awaitedSections.Remove(MapPos(sx, sy));
    state->status = SectionSyncState::ACKNOWLEDGED;
    knownSections.Add(MapPos(sx, sy));
    return true;
}

void SessionView::ForgetChunk(int32_t cx, int32_t cy)
{
    const auto inChunk = [cx, cy](const MapPos& s) { return ChunkOfSection(s.x) == cx && ChunkOfSection(s.y) == cy; };
    knownSections.RemoveIf(inChunk);
    awaitedSections.RemoveIf(inChunk);
    sectionTable.RemoveChunk(cx, cy);
}

void SessionView::SectionWaits(int32_t sx, int32_t sy)
{
    // Nothing checks whether the section is already listed, so repeated calls append it again.
    if (sendCandidates.Covers(sx, sy)) sendCandidates.sections.emplace_back(sx, sy);
}

void SessionView::ChunkWaits(int32_t cx, int32_t cy)
{
    const SendCandidates& c = sendCandidates;
    // Widened to 64 bits so that multiplying a large chunk coordinate cannot overflow. Chunk 1
    // covers sections 32 to 63; an area of [40, 50) leaves 40 to 49, and one ending at 20 gives x0
    // = 32, x1 = 20 and no loop pass.
    const int64_t first = int64_t(cx) * SECTIONS_PER_SIDE, top = int64_t(cy) * SECTIONS_PER_SIDE;
    const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(c.x0, first));
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(c.x1, first + SECTIONS_PER_SIDE));
    const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(c.y0, top));
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(c.y1, top + SECTIONS_PER_SIDE));
    for (int32_t sx = x0; sx < x1; ++sx)
        for (int32_t sy = y0; sy < y1; ++sy) sendCandidates.sections.emplace_back(sx, sy);
}

} // namespace WorldNS
