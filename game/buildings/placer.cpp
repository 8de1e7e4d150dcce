/*
 * Grows a building as a tree of boxes and backtracks wherever a link finds no partner.
 * PlaceBuilding resets the request state, puts the start part into m_nodes and feeds m_queue to
 * ExpandNode, which has ConnectLink fit one child to each open link. AddNode draws a link's
 * candidate order once and the link's cursors remember how far it got, so a reopened link goes on
 * with its next candidate. Nodes refer to each other by slot index, and slots are reused, so
 * RemoveSubtree has to purge the queue along with the nodes. placedParts changes only when the
 * whole tree has closed, and its contents are obstacles for later requests.
 */
#include "buildings/placer.h"

#include <algorithm>
#include <cmath>

namespace BuildingNS {

double HashFraction(int32_t key, int32_t seed)
{
    // 32-bit wrap-around arithmetic, as the noise object's integer hash.
    uint32_t h = static_cast<uint32_t>(key) ^ static_cast<uint32_t>(seed);
    h ^= h << 3;
    const uint32_t n = (h * (h * h * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    // n lies in 0..2^31-1 and the factor is 2^-30, so the difference runs from 1 down to just
    // above -1. The result is exactly 1 when n is 0, which the weighted draws have to allow for.
    return std::fabs(1.0 - static_cast<double>(n) * 9.313225746154785e-10);
}

void WeightedPickList::Add(int32_t value, int32_t weight)
{
    // Entries past MAX are dropped silently; m_total is left alone with them, so it stays the sum
    // of the kept weights.
    if (weight <= 0 || static_cast<int>(m_entries.size()) >= MAX) return;
    m_entries.emplace_back(value, weight);
    m_total += weight;
}

int32_t WeightedPickList::Pick(int32_t key, int32_t seed) const
{
    if (m_entries.empty() || m_total <= 0) return -1;
    // Weights 2, 3 and 5 with a fraction of 0.45 give t = 4; the running sums are 2, then 5, so
    // the second entry is drawn.
    const int64_t t = static_cast<int64_t>(static_cast<double>(m_total) * HashFraction(key, seed));
    int64_t sum = 0;
    for (const auto& e : m_entries) {
        sum += e.second;
        if (sum > t) return e.first;
    }
    // Reached when the fraction is exactly 1: t then equals m_total and no running sum exceeds it.
    return m_entries.back().first;
}

void WeightedBag::Add(const LinkTarget& target, int32_t weight)
{
    // An entry of weight 0 is never drawn while others are left; it is not kept at all.
    if (weight <= 0) return;
    m_entries.emplace_back(target, weight);
    m_total += weight;
}

void WeightedBag::DrawAll(int32_t key, int32_t seed, std::vector<LinkTarget>& out)
{
    out.clear();
    const double f = HashFraction(key, seed);
    while (!m_entries.empty() && m_total > 0) {
        // The fraction stays fixed while the total shrinks. Weights 1 and 3 with a fraction of 0.5
        // give t = 2 and draw the second entry; the total falls to 1, t becomes 0 and the first
        // entry follows.
        const int64_t t = static_cast<int64_t>(static_cast<double>(m_total) * f);
        int64_t sum = 0;
        // The last entry is the default for a fraction of exactly 1, as in Pick.
        size_t drawn = m_entries.size() - 1;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            sum += m_entries[i].second;
            if (sum > t) {
                drawn = i;
                break;
            }
        }
        out.push_back(m_entries[drawn].first);
        m_total -= m_entries[drawn].second;
        // The erase keeps the remaining entries in order; moving the last one into the gap would
        // change later draws, and with them the buildings of a seed.
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(drawn));
    }
    Clear();
}

// Bounds are inclusive and centres use integer division: x = 10 with w = 5 has its centre at 12.
bool Builder::CheckPasses(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h, int32_t v)
{
    switch (kind) {
    case IS_X_GREATER_OR_EQUAL_TO: return x >= v;
    case IS_CENTER_X_GREATER_OR_EQUAL_TO: return x + w / 2 >= v;
    case IS_X_LESS_OR_EQUAL_TO: return x <= v;
    case IS_CENTER_X_LESS_OR_EQUAL_TO: return x + w / 2 <= v;
    case IS_Y_GREATER_OR_EQUAL_TO: return y >= v;
    case IS_CENTER_Y_GREATER_OR_EQUAL_TO: return y + h / 2 >= v;
    case IS_Y_LESS_OR_EQUAL_TO: return y <= v;
    case IS_CENTER_Y_LESS_OR_EQUAL_TO: return y + h / 2 <= v;
    default: return false;
    }
}

namespace {

bool BoxesOverlap(int32_t ax, int32_t ay, int32_t aw, int32_t ah, int32_t bx, int32_t by, int32_t bw, int32_t bh)
{
    // Strict comparisons make the boxes half-open, so parts that merely share an edge, as linked
    // parts may, do not overlap.
    return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

// A wrapping sum of hash-key terms (the keys are 32-bit values that may wrap).
int32_t KeyOf(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e)
{
    // The sum is formed in 64 bits and cut to its low 32, so large coordinates wrap without signed
    // overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(a + b + c + d + e));
}

} // namespace

// Tests a box that is not yet a node against the chunk, the earlier buildings and the live nodes
// of this request. It changes nothing, so ConnectLink can try one candidate after another.
bool Builder::Fits(const Box& box) const
{
    if (box.x < 0 || box.x + box.w > CHUNK_SIDE || box.y < 0 || box.y + box.h > CHUNK_SIDE) return false;
    for (const PlacedPart& p : placedParts)
        if (BoxesOverlap(box.x, box.y, box.w, box.h, p.x, p.y, p.width, p.height)) return false;
    // Starts as the candidate's own edges and widens over the live nodes, giving the extent the
    // building would have with this part added.
    int32_t left = box.x, top = box.y, right = box.x + box.w, bottom = box.y + box.h;
    for (int32_t i = m_nodes.Head(); i >= 0; i = m_nodes.Next(i)) {
        const Box& b = m_nodes[i].box;
        if (BoxesOverlap(box.x, box.y, box.w, box.h, b.x, b.y, b.w, b.h)) return false;
        left = std::min(left, b.x);
        top = std::min(top, b.y);
        right = std::max(right, b.x + b.w);
        bottom = std::max(bottom, b.y + b.h);
    }
    if (right - left > m_building->limitSize || bottom - top > m_building->limitSize) return false;
    // An area without a positive width and height sets no limit.
    if (m_area.width > 0 && m_area.height > 0) {
        if (left < m_area.x || top < m_area.y || right > int64_t(m_area.x) + m_area.width ||
            bottom > int64_t(m_area.y) + m_area.height)
            return false;
    }
    return true;
}

// Creates a node with one NodeLink for each link of the part. The link that joins it to the parent
// is stored closed, with open false, which is how ParentLinkOf finds it; the others get their
// candidate lists here. With parentNode -1 every link stays open.
int32_t Builder::AddNode(int32_t depth, int32_t partIndex, const Box& box, int32_t side0, int32_t link0,
                         int32_t parentNode, int32_t parentLink, int32_t& parentLinkOut)
{
    ++m_created;
    const Part& part = m_building->parts[static_cast<size_t>(partIndex)];
    Node node;
    node.partIndex = partIndex;
    node.box = box;
    node.depth = depth;
    parentLinkOut = -1;
    for (int32_t s = 0; s < SIDE_COUNT; ++s) {
        for (size_t j = 0; j < part.links[s].size(); ++j) {
            NodeLink l;
            l.side = s;
            l.link = static_cast<int32_t>(j);
            if (parentNode >= 0 && s == side0 && static_cast<int32_t>(j) == link0) {
                l.otherNode = parentNode;
                l.otherLink = parentLink;
                l.open = false;
                parentLinkOut = static_cast<int32_t>(node.links.size());
                node.links.push_back(std::move(l));
                continue;
            }
            l.open = true;
            const int32_t group = part.links[s][j].group;
            // A link without a valid group keeps both lists empty, so ConnectLink fails on it at
            // once and the part is given up.
            if (group >= 0 && static_cast<size_t>(group) < m_building->linkGroups.size()) {
                for (const LinkTarget& t : m_building->linkGroups[static_cast<size_t>(group)].targets) {
                    if (std::find(part.unlinkParts.begin(), part.unlinkParts.end(), t.part) != part.unlinkParts.end())
                        continue;
                    const Part& target = m_building->parts[static_cast<size_t>(t.part)];
                    (target.type == PT_END ? m_endBag : m_normalBag).Add(t, target.weight);
                }
            }
            // The key holds the part's position but not its side or link, so links of one part
            // that share a group get the same order. DrawAll also empties the bag for the next
            // link.
            m_normalBag.DrawAll(KeyOf(int64_t(m_chunkX) * 11, int64_t(box.x) * 3, int64_t(m_chunkY) * 13,
                                      int64_t(box.y) * 7, m_retryOffset),
                                m_seed, l.normals);
            m_endBag.DrawAll(KeyOf(int64_t(m_chunkX) * 13, int64_t(box.x) * 5, int64_t(m_chunkY) * 17,
                                   int64_t(box.y) * 11, m_retryOffset),
                             m_seed, l.ends);
            node.links.push_back(std::move(l));
        }
    }
    const int32_t index = m_nodes.Add(std::move(node));
    m_maxAlive = std::max(m_maxAlive, m_nodes.Count());
    return index;
}

// Tries the remaining candidates, normal parts before end parts, until one fits. False means the
// link ran out of candidates or the request ran out of nodes; m_overBudget tells the two apart.
bool Builder::ConnectLink(int32_t nodeIndex, int32_t linkIndex)
{
    while (!m_nodes[nodeIndex].links[static_cast<size_t>(linkIndex)].done) {
        if (m_created >= MAX_NODES_PER_REQUEST) {
            m_overBudget = true;
            return false;
        }
        NodeLink& l = m_nodes[nodeIndex].links[static_cast<size_t>(linkIndex)];
        LinkTarget candidate;
        if (l.nextNormal == static_cast<int32_t>(l.normals.size())) l.normalsExhausted = true;
        if (!l.normalsExhausted) {
            // The cursor advances before the candidate is tested, so one that is rejected, or
            // placed and later removed, is not offered again by this link.
            candidate = l.normals[static_cast<size_t>(l.nextNormal++)];
            if (l.nextNormal == static_cast<int32_t>(l.normals.size())) l.normalsExhausted = true;
        } else {
            if (l.nextEnd == static_cast<int32_t>(l.ends.size())) break;
            candidate = l.ends[static_cast<size_t>(l.nextEnd++)];
        }
        const Node& n = m_nodes[nodeIndex];
        const Part& part = m_building->parts[static_cast<size_t>(n.partIndex)];
        const Link& own = part.links[l.side][static_cast<size_t>(l.link)];
        const Part& other = m_building->parts[static_cast<size_t>(candidate.part)];
        const Link& theirs = other.links[candidate.side][static_cast<size_t>(candidate.link)];
        // Puts the two link points on top of each other: a parent at x = 100 with its link at 16
        // and a child link at 4 give a child at x = 112.
        const Box box{n.box.x + own.x - theirs.x, n.box.y + own.y - theirs.y, other.width, other.height};
        if (other.restraint >= 0) {
            bool pass = true;
            for (const Check& c : m_building->restraints[static_cast<size_t>(other.restraint)].checks) {
                // Restraint bounds are relative to the request position, on y for the Y kinds and
                // on x for the rest. The building's mainChecks in PlaceBuilding use their values
                // unshifted.
                const int32_t base = c.kind >= IS_Y_GREATER_OR_EQUAL_TO ? m_y : m_x;
                if (!CheckPasses(c.kind, box.x, box.y, box.w, box.h, static_cast<int32_t>(int64_t(c.values[0]) + base))) {
                    pass = false;
                    break;
                }
            }
            if (!pass) continue;
        }
        if (!Fits(box)) continue;
        int32_t childParentLink = -1;
        const int32_t depth = n.depth + 1;
        const int32_t child =
            AddNode(depth, candidate.part, box, candidate.side, candidate.link, nodeIndex, linkIndex, childParentLink);
        // AddNode may have grown the slot array, which invalidates l and n, so the link is looked
        // up again.
        NodeLink& again = m_nodes[nodeIndex].links[static_cast<size_t>(linkIndex)];
        again.otherNode = child;
        again.otherLink = childParentLink;
        again.done = true;
        m_queue.Add(child);
    }
    return m_nodes[nodeIndex].links[static_cast<size_t>(linkIndex)].done;
}

int32_t Builder::ParentLinkOf(int32_t node) const
{
    const std::vector<NodeLink>& links = m_nodes[node].links;
    for (size_t i = 0; i < links.size(); ++i)
        if (!links[i].open) return static_cast<int32_t>(i);
    return -1;
}

// Closes the node's open links in order. On the first failure it removes this node or an ancestor,
// reopens the link that led there and queues that parent again.
void Builder::ExpandNode(int32_t nodeIndex)
{
    const int32_t linkCount = static_cast<int32_t>(m_nodes[nodeIndex].links.size());
    for (int32_t i = 0; i < linkCount; ++i) {
        const NodeLink& l = m_nodes[nodeIndex].links[static_cast<size_t>(i)];
        if (!l.open || l.done) continue;
        if (ConnectLink(nodeIndex, i)) continue;
        if (m_overBudget) return;
        int32_t climb = 1;
        // Too many failures since the last look: a new record of live parts restores the full
        // budget, otherwise the next climb goes one level higher and the budget shrinks, 50
        // becoming 42, but not below 4.
        if (m_failCount > m_budget) {
            m_failCount = 0;
            if (m_maxAlive > m_bestAlive) {
                m_bestAlive = m_maxAlive;
                m_level = 1;
                m_budget = static_cast<int32_t>(std::min<int64_t>(int64_t(m_building->maxGenPartCount) * 4, INT32_MAX));
                climb = 1;
            } else {
                ++m_level;
                m_budget = std::max(static_cast<int32_t>(m_budget * 0.85), 4);
                climb = m_level;
            }
        }
        ++m_failCount;
        int32_t n = nodeIndex;
        // A climb of 3 from depth 5 takes two steps and removes the ancestor at depth 3. The depth
        // limit stops the climb at depth 2, however high the level.
        const int32_t times = std::min(climb, m_nodes[nodeIndex].depth - 1) - 1;
        for (int32_t k = 0; k < times; ++k) {
            const int32_t pl = ParentLinkOf(n);
            if (pl < 0) break;
            n = m_nodes[n].links[static_cast<size_t>(pl)].otherNode;
        }
        const int32_t pl = ParentLinkOf(n);
        // This must come before RemoveSubtree, which clears the links read here. The start part
        // has no parent link, so its failure empties the tree and ends the request.
        if (pl >= 0) {
            const NodeLink& up = m_nodes[n].links[static_cast<size_t>(pl)];
            m_nodes[up.otherNode].links[static_cast<size_t>(up.otherLink)].done = false;
            m_queue.Add(up.otherNode);
        }
        RemoveSubtree(n);
        return;
    }
}

void Builder::RemoveSubtree(int32_t root)
{
    // Without recursion: a long chain of parts would otherwise run as deep as the chain.
    m_stack.clear();
    m_stack.push_back(root);
    while (!m_stack.empty()) {
        const int32_t n = m_stack.back();
        m_stack.pop_back();
        // Only open, connected links lead to children; the closed parent link is skipped, so the
        // walk cannot leave the subtree.
        for (const NodeLink& l : m_nodes[n].links)
            if (l.open && l.done && m_nodes.IsLive(l.otherNode)) m_stack.push_back(l.otherNode);
        // A queued index left behind could later name an unrelated node in the reused slot.
        for (int32_t q = m_queue.Head(); q >= 0;) {
            const int32_t next = m_queue.Next(q);
            if (m_queue[q] == n) m_queue.Unlink(q);
            q = next;
        }
        m_nodes[n].links.clear();
        m_nodes.Unlink(n);
    }
}

bool Builder::PlaceBuilding(const Building& building, int32_t buildingId, int32_t chunkX, int32_t chunkY, int32_t x,
                            int32_t y, const Area& area, int32_t retryOffset, int32_t seed)
{
    m_building = &building;
    m_buildingId = buildingId;
    m_seed = seed;
    m_chunkX = chunkX;
    m_chunkY = chunkY;
    m_x = x;
    m_y = y;
    m_area = area;
    m_retryOffset = retryOffset;
    m_level = 1;
    // In 64 bits and capped, as four times the part count may exceed an int32_t.
    m_budget = static_cast<int32_t>(std::min<int64_t>(int64_t(building.maxGenPartCount) * 4, INT32_MAX));
    m_failCount = 0;
    m_bestAlive = 0;
    m_maxAlive = 0;
    m_created = 0;
    m_overBudget = false;
    m_nodes.Clear();
    m_queue.Clear();

    if (building.startParts.empty()) return false;
    m_pick.Clear();
    for (int32_t p : building.startParts) m_pick.Add(p, building.parts[static_cast<size_t>(p)].weight);
    const int32_t p = m_pick.Pick(KeyOf(x, int64_t(y) * 2, retryOffset, 0, 0), seed);
    if (p < 0) return false;
    const Part& start = building.parts[static_cast<size_t>(p)];
    const Box box{x - start.hotX, y - start.hotY, start.width, start.height};
    for (const Check& c : building.mainChecks)
        if (!CheckPasses(c.kind, box.x, box.y, box.w, box.h, c.values[0])) return false;
    if (!Fits(box)) return false;
    int32_t unused = -1;
    m_queue.Add(AddNode(0, p, box, -1, -1, -1, -1, unused));
    // Taking the head while new nodes join at the tail gives breadth-first growth. An empty queue
    // means that each open link is connected or that the tree is gone.
    while (m_queue.Count() > 0 && !m_overBudget) {
        const int32_t head = m_queue.Head();
        const int32_t node = m_queue[head];
        m_queue.Unlink(head);
        if (m_nodes.IsLive(node)) ExpandNode(node);
    }
    // A failed request leaves placedParts as it was.
    if (m_overBudget || m_nodes.Count() == 0) {
        m_nodes.Clear();
        m_queue.Clear();
        return false;
    }
    for (int32_t i = m_nodes.Head(); i >= 0; i = m_nodes.Next(i)) {
        const Node& n = m_nodes[i];
        placedParts.push_back(PlacedPart{buildingId, n.partIndex, n.box.x, n.box.y, n.box.w, n.box.h});
    }
    m_nodes.Clear();
    m_queue.Clear();
    return true;
}

} // namespace BuildingNS
