#pragma once
// SessionView: the part of a server session that the chunk loader and the section transfer read
// and write -- the session's number, whether its view is ready, the rectangles of units derived
// from its view centre and the client's view size, and which sections are on their way to it or
// held by it. The network layer's session holds one and moves it with the session's packets
// (view centre, view size, section acknowledgements).
//
// Everything a client sends is pulled into range here: the view size is at most what a screen
// can show, the centre keeps every derived rectangle inside 32-bit unit coordinates, and an
// acknowledgement counts only for a section that is on its way, once.
#include <cstdint>
#include <vector>

#include "world/linkedpool.h"
#include "world/sectionsynctable.h"
#include "world/unit.h"

namespace WorldNS {

// A rectangle of units: x, y the top-left unit, w x h units.
struct ViewRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const ViewRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// Section coordinates in the order they were added; removing one keeps the order of the others.
// Entries sit in a pool, so removal shifts nothing and freed entries are reused.
class SectionList {
public:
    void Add(const MapPos& section) { m_pool.Add(section); }
    // Removes the first entry equal to the section; false when there is none.
    bool Remove(const MapPos& section);
    bool Contains(const MapPos& section) const;
    int Count() const { return m_pool.LiveCount(); }
    void Clear() { m_pool.Clear(); }
    // f(const MapPos&), in order.
    template <class F>
    void ForEach(F f) const
    {
        for (int i = m_pool.Head(); i != -1; i = m_pool.Next(i)) f(m_pool[i]);
    }
    // Removes, in order, every entry for which pred(const MapPos&) holds; returns how many.
    template <class P>
    int RemoveIf(P pred)
    {
        int removed = 0;
        for (int i = m_pool.Head(); i != -1;) {
            const int next = m_pool.Next(i);
            if (pred(static_cast<const MapPos&>(m_pool[i]))) {
                m_pool.Remove(i);
                ++removed;
            }
            i = next;
        }
        return removed;
    }
    std::vector<MapPos> ToVector() const;

private:
    LinkedPool<MapPos> m_pool;
};

// The sections of a session's send area that may still wait to be sent, for the chunk loader's
// pick: collected once for the area, then kept up as it moves (only the sections it newly covers
// are looked at) and as sections wait again (a chunk announced, a section withdrawn or failed).
// The pick checks a candidate again and drops one that no longer waits, so the work of a pick
// grows with what waits, not with the area.
struct SendCandidates {
    std::vector<MapPos> sections;
    // The rectangle of sections [x0, x1) x [y0, y1) they were collected for; empty before.
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    bool Covers(int32_t sx, int32_t sy) const { return sx >= x0 && sx < x1 && sy >= y0 && sy < y1; }
};

class SessionView {
public:
    // The client's view size until it reports one, and the most a client can show.
    static constexpr int32_t DEFAULT_VIEW_SIZE = 64;
    static constexpr int32_t MAX_VIEW_SIZE = 512;
    // The inset a client may ask for on each side of its view.
    static constexpr int32_t MAX_CLIENT_VALUE = MAX_VIEW_SIZE / 2;
    // A view centre lies at most this far from zero: the widest rectangle reaches 384 units out,
    // and its chunk range one chunk further, so everything derived stays inside int32.
    static constexpr int32_t MAX_CENTER = INT32_MAX - 4096;

    // Sets the centre and derives every rectangle; a stored view size of 0 is taken as the default
    // and stored. The centre is pulled into +-MAX_CENTER.
    void SetViewCenter(int32_t cx, int32_t cy);
    // The client's view size (units) and its inset value: the client view keeps its centre and
    // takes the new size; the other rectangles follow at the next SetViewCenter. A size below 1
    // counts as not reported (the default), one above MAX_VIEW_SIZE is cut to it; the value is
    // held within 0..MAX_CLIENT_VALUE.
    void SetViewSize(int32_t width, int32_t height, int32_t clientValue);
    // Centres only the client view on the unit, keeping the stored size (the default when none).
    void SetClientViewCenter(int32_t cx, int32_t cy);
    int32_t ViewWidth() const { return viewWidth > 0 ? viewWidth : DEFAULT_VIEW_SIZE; }
    int32_t ViewHeight() const { return viewHeight > 0 ? viewHeight : DEFAULT_VIEW_SIZE; }

    // The client took the section in (server-bound 4). Counts only for a section that was sent and
    // not yet acknowledged: it leaves awaitedSections, becomes ACKNOWLEDGED and joins knownSections.
    // Anything else (unknown chunk, a section never sent, a repeat) changes nothing; false then.
    bool AcknowledgeSection(int32_t sx, int32_t sy);
    // Drops a withdrawn chunk: its table node and its sections from both lists.
    void ForgetChunk(int32_t cx, int32_t cy);
    // The section waits to be sent again (NOT_SENT): a candidate of the pick when in its area.
    void SectionWaits(int32_t sx, int32_t sy);
    // Every section of the announced chunk waits: those in the pick's area become candidates.
    void ChunkWaits(int32_t cx, int32_t cy);

    // The session number, by which section jobs find their session again.
    int32_t sessionId = 0;
    // 1 when every chunk the near square touches is loaded and announced.
    int32_t viewReady = 1;
    int32_t centerX = 0;
    int32_t centerY = 0;
    // The client's view size as reported; 0 until then.
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    // The inset of the client view that natural spawning keeps clear.
    int32_t clientViewValue = 0;

    // What the client sees.
    ViewRect clientView;
    // 257 x 257 around the centre: chunks touching it must be loaded for the view to be ready.
    ViewRect nearArea;
    // 513 x 513: chunks inside are announced when loaded.
    ViewRect loadArea;
    // 641 x 641: chunks wholly outside are withdrawn.
    ViewRect keepArea;
    // The client view widened by 64 on each side: sections sent.
    ViewRect sendArea;
    // The client view widened by 128 on each side: held sections wholly outside are withdrawn.
    ViewRect sectionKeepArea;

    SectionSyncTable sectionTable;
    // Sent or compressing, not yet acknowledged.
    SectionList awaitedSections;
    // Acknowledged: the client holds them, and their changes are sent as they happen.
    SectionList knownSections;
    SendCandidates sendCandidates;
};

} // namespace WorldNS
