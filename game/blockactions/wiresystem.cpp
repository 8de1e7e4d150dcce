/*
 * Switches coloured wires on and off through connected units and tells the blocks standing on
 * them. A signal raised while a flood runs is held in a queue, because the floods share one pair
 * of lists; RunHeld works the queue off in order under a budget that Tick refills. Delayed signals
 * sit in a pool of entries linked by index, with a map from origin unit to entry, and Tick hands
 * the due ones to TriggerSignal. SavePending and LoadPending carry both kinds of waiting signal
 * through text, and RemoveWireAndDrop turns a unit's wires into items.
 */
#include "blockactions/wiresystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "blockactions/actionserver.h"
#include "blocks/blockdata.h"
#include "content/gamerandom.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace BlockNS {

namespace {

// Raises the flood depth for one operation, and lowers it however the operation ends.
class WireDepthGuard {
public:
    explicit WireDepthGuard(int32_t& depth) : m_depth(depth) { ++m_depth; }
    ~WireDepthGuard() { --m_depth; }
    WireDepthGuard(const WireDepthGuard&) = delete;
    WireDepthGuard& operator=(const WireDepthGuard&) = delete;

private:
    int32_t& m_depth;
};

// Both halves pass through uint32_t so that a negative y does not spread its sign over x: (1, -1)
// becomes 0x00000001FFFFFFFF.
uint64_t OriginKey(int x, int y)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
}

// One whole decimal integer of the token in [lo, hi].
bool ParseWireInt(const std::string& token, long long lo, long long hi, long long& out)
{
    if (token.empty() || token.size() > 20) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(token.c_str(), &end, 10);
    if (errno != 0 || end != token.c_str() + token.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

} // namespace

// Takes the walk marks off the units in the list when it goes out of scope. A flood that gives up
// midway would otherwise leave marks that make later floods pass those units by.
class WireSystem::MarkGuard {
public:
    explicit MarkGuard(std::vector<Reached>& reached) : m_reached(reached) {}
    ~MarkGuard() { Clear(); }
    MarkGuard(const MarkGuard&) = delete;
    MarkGuard& operator=(const MarkGuard&) = delete;
    void Clear()
    {
        for (Reached& r : m_reached) r.cell->SetFlag2(WorldNS::Unit::WIRE_WALK_MARK, false);
    }

private:
    std::vector<Reached>& m_reached;
};

WireSystem::WireSystem(ActionServer& actions) : m_actions(actions), m_chunks(actions.Map().Chunks()) {}

// ---- entries -------------------------------------------------------------------------------------

void WireSystem::SetWireActivate(int x, int y, bool active)
{
    // A running flood owns m_queue and m_reached, so a nested one would overwrite them; the signal
    // waits instead.
    if (m_depth > 0) {
        Hold(HeldKind::ACTIVATE, x, y, active, false);
        return;
    }
    {
        // The inner scope lowers the depth again before RunHeld, which does nothing while it is
        // above 0.
        WireDepthGuard depth(m_depth);
        ActivateNow(x, y, active);
    }
    RunHeld();
}

void WireSystem::TriggerSignal(int x, int y, bool state, bool setTriggerState)
{
    if (m_depth > 0) {
        Hold(HeldKind::SIGNAL, x, y, state, setTriggerState);
        return;
    }
    {
        WireDepthGuard depth(m_depth);
        SignalNow(x, y, state, setTriggerState);
    }
    RunHeld();
}

bool WireSystem::Hold(HeldKind kind, int x, int y, bool state, bool setTrigger)
{
    // A full queue drops the signal. m_refused is shared with DelayTriggerSignal, so just the
    // first refusal of either kind is logged.
    if (m_held.size() >= MAX_HELD) {
        if (m_refused++ == 0)
            Kelvane::Log::Error("Too many signals wait behind running floods; the signal at (%d,%d) is dropped.", x, y);
        return false;
    }
    m_held.push_back(Held{kind, x, y, state, setTrigger});
    return true;
}

void WireSystem::RunHeld()
{
    // Signals raised by the one being run join the back of the queue and are taken in the same
    // loop while the budget lasts. A circuit that keeps triggering itself therefore stops for this
    // tick and goes on after the next refill.
    while (m_depth == 0 && m_budget > 0 && !m_held.empty()) {
        const Held h = m_held.front();
        m_held.pop_front();
        --m_budget;
        WireDepthGuard depth(m_depth);
        if (h.kind == HeldKind::ACTIVATE)
            ActivateNow(h.x, h.y, h.state);
        else
            SignalNow(h.x, h.y, h.state, h.setTrigger);
    }
}

// ---- floods --------------------------------------------------------------------------------------

void WireSystem::ActivateNow(int x, int y, bool active)
{
    for (int c = 0; c < COLOURS; ++c) {
        // Looked up per colour: the previous colour's blocks may have changed the unit.
        const WorldNS::Unit* u = m_chunks.FindUnit(x, y);
        if (!u) return;
        const uint32_t bit = 1u << c;
        if (!(u->Wires() & bit) || ((u->WiresActive() & bit) != 0) == active) continue;
        MarkGuard marks(m_reached);
        if (!Flood(x, y, c, active)) continue; // a trigger holds the network on; the guard unmarks
        // Every mark goes and every bit changes before the first block is told.
        for (Reached& r : m_reached) {
            r.cell->SetFlag2(WorldNS::Unit::WIRE_WALK_MARK, false);
            const uint32_t activeBit = bit << WorldNS::Unit::WIRES_ACTIVE_SHIFT;
            r.cell->word1 = active ? (r.cell->word1 | activeBit) : (r.cell->word1 & ~activeBit);
            m_chunks.MarkUnitChanged(r.x, r.y);
        }
        // Told in the order reached. Signals the blocks raise are held, so the list stays ours.
        const size_t n = m_reached.size();
        for (size_t i = 0; i < n; ++i) NotifyBlock(m_reached[i].x, m_reached[i].y, active);
        // Emptied so that the guard has no cells left to touch after the blocks have acted on the
        // world.
        m_reached.clear();
    }
}

// Walks the network breadth first and leaves its units in m_reached, marked but not yet switched.
// Returns false when the start is not loaded or, while switching off, when a trigger that is still
// on is met.
bool WireSystem::Flood(int x, int y, int colour, bool active)
{
    m_queue.clear();
    m_reached.clear();
    const uint32_t bit = 1u << colour;
    auto fits = [&](const WorldNS::Unit& u) {
        return (u.Wires() & bit) != 0 && ((u.WiresActive() & bit) != 0) != active && !u.WireWalkMark();
    };
    WorldNS::Unit* start = m_chunks.FindUnit(x, y);
    if (!start) return false;
    m_queue.push_back(Reached{start, x, y});
    for (size_t head = 0; head < m_queue.size(); ++head) {
        const Reached r = m_queue[head];
        // Two neighbours can queue the same unit before it is marked: in a 2 by 2 square of wire
        // the corner opposite the start arrives twice, and the second arrival is skipped.
        if (r.cell->WireWalkMark()) continue;
        if (!active && HeldOnByTrigger(r.x, r.y, *r.cell)) {
            m_queue.clear();
            return false;
        }
        r.cell->SetFlag2(WorldNS::Unit::WIRE_WALK_MARK, true);
        m_reached.push_back(r);
        // Left, up, down, right; the world's edge has no neighbour beyond it.
        const int nx[4] = {r.x - 1, r.x, r.x, r.x + 1};
        const int ny[4] = {r.y, r.y - 1, r.y + 1, r.y};
        const bool inside[4] = {r.x != INT_MIN, r.y != INT_MIN, r.y != INT_MAX, r.x != INT_MAX};
        for (int k = 0; k < 4; ++k) {
            if (!inside[k]) continue;
            WorldNS::Unit* n = m_chunks.FindUnit(nx[k], ny[k]);
            if (n && fits(*n)) m_queue.push_back(Reached{n, nx[k], ny[k]});
        }
    }
    m_queue.clear();
    return true;
}

// The tag is read from the block's origin unit, where SignalNow writes it: 1 means the trigger is
// on.
bool WireSystem::HeldOnByTrigger(int x, int y, const WorldNS::Unit& u)
{
    if (!u.HasFront()) return false;
    const BlockData* b = m_actions.BlockOf(static_cast<int>(u.FrontID()));
    if (!b || !b->isTrigger) return false;
    int ox = x, oy = y;
    if (!m_chunks.ResolveOriginUnit(ox, oy)) return false;
    const WorldNS::Unit* origin = m_chunks.FindUnit(ox, oy);
    return origin && origin->frontTag == 1;
}

void WireSystem::NotifyBlock(int x, int y, bool state) { m_actions.SignalFront(x, y, state); }

void WireSystem::SignalNow(int x, int y, bool state, bool setTrigger)
{
    if (!m_chunks.FindUnit(x, y)) return;
    int ox = x, oy = y;
    if (!m_chunks.ResolveOriginUnit(ox, oy)) return;
    const WorldNS::Unit* origin = m_chunks.FindUnit(ox, oy);
    if (!origin || !origin->HasFront()) return;
    const BlockData* b = m_actions.BlockOf(static_cast<int>(origin->FrontID()));
    if (!b) return;
    // Written before the flood: when switching off, a tag still at 1 would make HeldOnByTrigger
    // stop the flood at this very block.
    if (b->isTrigger && setTrigger) m_chunks.SetFrontTag(ox, oy, state ? 1u : 0u);
    if (!b->IsFurniture()) {
        ActivateNow(ox, oy, state);
        return;
    }
    const int w = b->width > 0 ? b->width : 1;
    const int h = b->height > 0 ? b->height : 1;
    const int left = WorldNS::FurnitureLeft(ox, w);
    const int top = WorldNS::FurnitureTop(oy, h);
    if (!m_chunks.IsAreaLoaded(left, top, w - 1, h - 1)) return;
    for (int i = left; i < left + w; ++i)
        for (int j = top; j < top + h; ++j) ActivateNow(i, j, state);
}

// ---- delayed signals -----------------------------------------------------------------------------

bool WireSystem::DelayTriggerSignal(int x, int y, int32_t delay, bool state, bool setTriggerState)
{
    if (delay < 0 || delay > MAX_DELAY) return false;
    int ox = x, oy = y;
    if (!m_chunks.FindUnit(x, y) || !m_chunks.ResolveOriginUnit(ox, oy)) return false;
    const int32_t found = FindActive(ox, oy);
    if (found >= 0) {
        // A repeated request for the same block restarts the wait and keeps the delay, state and
        // trigger flag of the first.
        m_pool[static_cast<size_t>(found)].start = m_counter;
        return true;
    }
    if (m_activeCount >= MAX_DELAYED) {
        if (m_refused++ == 0) Kelvane::Log::Error("Too many delayed signals; the one at (%d,%d) is dropped.", ox, oy);
        return false;
    }
    const int32_t index = TakeEntry();
    Delayed& d = m_pool[static_cast<size_t>(index)];
    d.x = ox;
    d.y = oy;
    d.start = m_counter;
    d.delay = delay;
    d.state = state;
    d.setTrigger = setTriggerState;
    d.inUse = true;
    Append(index);
    return true;
}

void WireSystem::Tick()
{
    // Refilled before the delayed signals fire, as what they set off already draws on it.
    m_budget = NESTED_PER_TICK;
    // Delays are looked at on every eighth tick and must be exceeded, not just reached: a delay of
    // 8 started at counter 0 is passed over at 8 and fires at 16.
    if (m_counter % 8 == 0) {
        for (int32_t i = m_head; i >= 0;) {
            // A copy, with next read ahead, because Unlink reuses the links and the fired signal
            // may add entries to the pool.
            Delayed d = m_pool[static_cast<size_t>(i)];
            const int32_t next = d.next;
            // A block in a chunk not loaded yet (a reload loads them after the first ticks) waits.
            if (m_counter - d.start > static_cast<uint32_t>(d.delay) && m_chunks.IsUnitLoaded(d.x, d.y)) {
                Unlink(i);
                TriggerSignal(d.x, d.y, d.state, d.setTrigger);
            }
            i = next;
        }
    }
    ++m_counter;
    RunHeld();
}

// Reuses the entry freed last, or grows the pool. The fields may hold an old signal's values, so
// the caller sets them and then calls Append.
int32_t WireSystem::TakeEntry()
{
    if (m_free >= 0) {
        const int32_t index = m_free;
        m_free = m_pool[static_cast<size_t>(index)].next;
        return index;
    }
    m_pool.emplace_back();
    return static_cast<int32_t>(m_pool.size() - 1);
}

void WireSystem::Append(int32_t index)
{
    Delayed& d = m_pool[static_cast<size_t>(index)];
    d.previous = m_tail;
    d.next = -1;
    if (m_tail >= 0)
        m_pool[static_cast<size_t>(m_tail)].next = index;
    else
        m_head = index;
    m_tail = index;
    ++m_activeCount;
    m_byOrigin[OriginKey(d.x, d.y)] = index;
}

// Joins the neighbours first, since next then becomes the link of the free list. A previous or
// next of -1 marks an end, where m_head or m_tail moves instead.
void WireSystem::Unlink(int32_t index)
{
    Delayed& d = m_pool[static_cast<size_t>(index)];
    if (d.previous >= 0)
        m_pool[static_cast<size_t>(d.previous)].next = d.next;
    else
        m_head = d.next;
    if (d.next >= 0)
        m_pool[static_cast<size_t>(d.next)].previous = d.previous;
    else
        m_tail = d.previous;
    m_byOrigin.erase(OriginKey(d.x, d.y));
    d.inUse = false;
    d.previous = -1;
    d.next = m_free;
    m_free = index;
    --m_activeCount;
}

int32_t WireSystem::FindActive(int x, int y) const
{
    const auto it = m_byOrigin.find(OriginKey(x, y));
    return it == m_byOrigin.end() ? -1 : it->second;
}

// ---- wire removal --------------------------------------------------------------------------------

int32_t WireSystem::WireItem(int colour)
{
    if (colour < 0 || colour >= COLOURS) return 0;
    // Built once, on the first request that finds a registry; without one the search is tried
    // again next time.
    if (!m_wireItemsFound && g_itemRegistry) {
        m_wireItems.fill(0);
        for (const auto& entry : g_itemRegistry->items) {
            if (!entry.second) continue;
            const int32_t wire = entry.second->wireID;
            if (wire < 1 || wire > COLOURS) continue;
            // wireID 1 belongs to colour 0. The lowest item id wins, so the result does not depend
            // on the order of the registry's items.
            int32_t& best = m_wireItems[static_cast<size_t>(wire - 1)];
            if (best == 0 || entry.first < best) best = entry.first;
        }
        m_wireItemsFound = true;
    }
    return m_wireItems[static_cast<size_t>(colour)];
}

bool WireSystem::RemoveWireAndDrop(int x, int y, bool playSound)
{
    const WorldNS::Unit* u = m_chunks.FindUnit(x, y);
    if (!u) return false;
    const uint32_t wires = u->Wires();
    for (int c = 0; c < COLOURS; ++c) {
        if (!(wires & (1u << c))) continue;
        const int32_t item = WireItem(c);
        if (item <= 0) continue;
        // Drawn in separate statements to fix their order, which arguments of one call would not
        // have. The last two arguments run from -1 to 1 and from -3 to -1: two draws of 0.5 give 0
        // and -2.
        const double r1 = GameRandomDraw() / 65536.0;
        const double r2 = GameRandomDraw() / 65536.0;
        m_actions.CreateDrop(16.0 * x + 8, 16.0 * y + 8, item, 1, 2 * r2 - 1, 2 * r1 - 3);
    }
    if (wires == 0) return false;
    m_chunks.RemoveWireAt(x, y);
    if (playSound) {
        if (SoundSender* sounds = m_actions.GetServices().sounds) sounds->AddFromGroup(g_soundGroups.farm, x, y);
    }
    return true;
}

// ---- persistence ---------------------------------------------------------------------------------

std::string WireSystem::SavePending() const
{
    std::ostringstream out;
    out << "signals 1\n";
    for (int32_t i = m_head; i >= 0; i = m_pool[static_cast<size_t>(i)].next) {
        const Delayed& d = m_pool[static_cast<size_t>(i)];
        const uint32_t elapsed = m_counter - d.start;
        // The ticks left are saved rather than the start, which means nothing against another
        // counter: 60 with 45 elapsed gives 15, and an overdue signal gives 0.
        const int64_t left = static_cast<int64_t>(d.delay) - static_cast<int64_t>(elapsed);
        out << "D " << d.x << ' ' << d.y << ' ' << (left > 0 ? left : 0) << ' ' << int(d.state) << ' '
            << int(d.setTrigger) << '\n';
    }
    for (const Held& h : m_held)
        out << (h.kind == HeldKind::ACTIVATE ? "A " : "S ") << h.x << ' ' << h.y << ' ' << int(h.state) << ' '
            << int(h.setTrigger) << '\n';
    return out.str();
}

// Replaces whatever was waiting, even when the header is refused: both lists are emptied before
// the first line is read. The signals are only stored here and run later.
WireSystem::LoadResult WireSystem::LoadPending(const std::string& text)
{
    LoadResult result;
    m_pool.clear();
    m_byOrigin.clear();
    m_head = m_tail = m_free = -1;
    m_activeCount = 0;
    m_held.clear();
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first) {
            first = false;
            if (line != "signals 1") {
                ++result.rejected;
                return result;
            }
            continue;
        }
        std::istringstream fields(line);
        // Seven tokens are enough to tell that a line is too long, as the longest valid one has
        // six.
        std::vector<std::string> t;
        std::string token;
        while (t.size() < 7 && fields >> token) t.push_back(token);
        long long x = 0, y = 0, a = 0, b = 0, c = 0;
        const bool coords = t.size() >= 3 && ParseWireInt(t[1], INT_MIN, INT_MAX, x) && ParseWireInt(t[2], INT_MIN, INT_MAX, y);
        // A second line for the same origin is rejected, which keeps one entry per key in
        // m_byOrigin.
        if (coords && t.size() == 6 && t[0] == "D" && ParseWireInt(t[3], 0, MAX_DELAY, a) && ParseWireInt(t[4], 0, 1, b) &&
            ParseWireInt(t[5], 0, 1, c) && m_activeCount < MAX_DELAYED && FindActive(int(x), int(y)) < 0) {
            const int32_t index = TakeEntry();
            Delayed& d = m_pool[static_cast<size_t>(index)];
            d.x = static_cast<int32_t>(x);
            d.y = static_cast<int32_t>(y);
            d.start = m_counter;
            d.delay = static_cast<int32_t>(a);
            d.state = b != 0;
            d.setTrigger = c != 0;
            d.inUse = true;
            Append(index);
            ++result.taken;
        } else if (coords && t.size() == 5 && (t[0] == "A" || t[0] == "S") && ParseWireInt(t[3], 0, 1, b) &&
                   ParseWireInt(t[4], 0, 1, c) && m_held.size() < MAX_HELD) {
            m_held.push_back(Held{t[0] == "A" ? HeldKind::ACTIVATE : HeldKind::SIGNAL, static_cast<int32_t>(x),
                                  static_cast<int32_t>(y), b != 0, c != 0});
            ++result.taken;
        } else if (!line.empty()) {
            // Empty lines count neither as taken nor as rejected.
            ++result.rejected;
        }
    }
    return result;
}

} // namespace BlockNS
