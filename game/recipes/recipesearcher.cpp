/*
 * Finds the highest recipe id that the items in input satisfy, and plans what to take from each
 * slot for a recipe. Search goes through the whole-grid hash tables while they are current:
 * QuickSearch gathers candidates by hash and Holds checks each against the real inputs. Otherwise
 * MatchGroup works out every group from its per-slot tables, uniting the results of the match
 * modes and intersecting those of the groups. Work arrays, key pool and id sets are members reused
 * from search to search, so one searcher cannot run two searches at once. Both paths compare
 * arranged slots whose origin leads back to the input slot.
 */
#include "recipes/recipesearcher.h"

#include <algorithm>

#include "items/itemregistry.h"
#include "items/legacyslot.h"
#include "recipes/recipestore.h"

using namespace RecipeNS;

// Appends to keys without clearing it, the item's own id first. An item 12 in group 3 with ore
// entry 7 gives 12, 1000003 and 2000007. Without a registry, or with an id outside its rows, the
// item can match only by its own id.
void RecipeItemKeys::KeysOf(int32_t itemId, std::vector<int32_t>& keys) const
{
    keys.push_back(itemId);
    if (!g_itemRegistry || itemId < 1 || itemId > g_itemRegistry->ItemCount()) return;
    const ItemTypeData& row = g_itemRegistry->Row(itemId);
    if (row.group > 0) keys.push_back(row.group + GROUP_KEY_BASE);
    for (int ore : row.oreDictionaryIds) keys.push_back(ore + ORE_KEY_BASE);
}

namespace {
const RecipeItemKeys g_registryKeys;
// A slot with at most this many candidate recipes starts a mode without looking further.
constexpr int64_t SHORT_ENOUGH = 8;
}

// Only the pointer is kept, so an object passed in must outlive the searcher.
RecipeSearcher::RecipeSearcher(const RecipeItemKeys* keys) : m_keys(keys ? keys : &g_registryKeys) {}

int32_t RecipeSearcher::SearchFromSlots(const RecipeStore& store, int32_t configId, const SPIE* slots, int32_t count)
{
    // Whatever an earlier search left in input is dropped first, as a longer old grid would
    // otherwise leave items behind.
    input.clear();
    for (int32_t i = 0; i < count; ++i) input.push_back({SPIE::ItemId(slots[i]), SPIE::Count(slots[i])});
    return Search(store, configId);
}

int32_t RecipeSearcher::Search(const RecipeStore& store, int32_t configId) { return SearchWith(store, configId, true); }

// Leaves the whole-grid tables aside even when they are current, so the answer comes from the
// slots' tables.
int32_t RecipeSearcher::SearchBySlots(const RecipeStore& store, int32_t configId) { return SearchWith(store, configId, false); }

int32_t RecipeSearcher::SearchWith(const RecipeStore& store, int32_t configId, bool quick)
{
    const RecipeConfig* config = store.FindConfig(configId);
    // The answer 0 stands for no recipe: for an unknown config, for no input, and for a config
    // without groups.
    if (!config || input.empty() || config->sourceGroups.empty()) return 0;
    // Missing slots count as empty.
    if (input.size() < static_cast<size_t>(config->sourceSlotTotalCount))
        input.resize(static_cast<size_t>(config->sourceSlotTotalCount));
    // Once a recipe has been read after the tables were built, they are no longer current and the
    // slower path below takes over.
    if (quick && config->quick.current) return QuickSearch(store, *config);
    m_result.Clear();
    bool started = false;
    // Each group narrows m_result, so the first group that leaves nothing settles the answer.
    for (const SourceGroup& group : config->sourceGroups)
        if (!MatchGroup(store, group, started)) return 0;
    return m_result.Head();
}

void RecipeSearcher::ArrangeInto(const SourceGroup& group, Work* out) const
{
    // out must have room for slotCount entries. Clearing it first matters because the shift leaves
    // gaps that nothing below writes.
    std::fill(out, out + group.slotCount, Work());
    const RecipeSlotItem* slots = input.data() + group.firstSlot;
    const int32_t shift = AlignShift(group);
    for (int32_t i = 0; i < group.slotCount; ++i) {
        if (slots[i].id == 0) continue;
        // The index cannot fall below 0: an occupied slot lies at or after the smallest occupied
        // row and column, which make up the shift. The origin keeps the unshifted slot number,
        // which the key lookup and PlanTake need later.
        out[i - shift] = {slots[i].id, slots[i].count, group.firstSlot + i, 0, 0};
    }
}

int32_t RecipeSearcher::AlignShift(const SourceGroup& group) const
{
    if (!group.align) return 0;
    // The occupied rows and columns move to the corner: slot i to i - shift (rows and columns
    // counted along, so that no slot costs a division).
    const RecipeSlotItem* slots = input.data() + group.firstSlot;
    // Starting from the last row and column means that the occupied slots can only lower them. In
    // a 3 by 3 grid with items in slots 4 and 5, the smallest row and column are both 1, the shift
    // is 1 * 3 + 1 = 4, and the items land in slots 0 and 1.
    int32_t minRow = group.alignHeight - 1, minCol = group.alignWidth - 1;
    for (int32_t i = 0, row = 0, col = 0; i < group.slotCount; ++i) {
        if (slots[i].id != 0) {
            minRow = std::min(minRow, row);
            minCol = std::min(minCol, col);
        }
        if (++col == group.alignWidth) col = 0, ++row;
    }
    return minRow * group.alignWidth + minCol;
}

void RecipeSearcher::Arrange(const SourceGroup& group)
{
    m_work.resize(static_cast<size_t>(group.slotCount));
    ArrangeInto(group, m_work.data());
    // The pool holds the keys of one group at a time, so the ranges written below are good only
    // until the next Arrange. They are indexes and not pointers because the pool may move while it
    // grows; sorting later carries them along with their slot.
    m_keyPool.clear();
    for (Work& work : m_work) {
        if (work.id == 0) continue;
        work.keyBegin = static_cast<int32_t>(m_keyPool.size());
        m_keys->KeysOf(work.id, m_keyPool);
        work.keyEnd = static_cast<int32_t>(m_keyPool.size());
    }
}

void RecipeSearcher::SortSpan(Work* work, size_t n)
{
    // Larger ids come first, which sends the empty slots, with id 0, behind the items. Equal ids
    // keep their slot order, and MergeSpan relies on both: equal items must be neighbours, and a
    // run must list its origins in slot order.
    const auto larger = [](const Work& a, const Work& b) { return a.id > b.id; };
    if (n > 32) {
        std::stable_sort(work, work + n, larger);
        return;
    }
    // Insertion: stable, and a grid's few slots need no buffer.
    for (size_t i = 1; i < n; ++i) {
        const Work moving = work[i];
        size_t j = i;
        for (; j > 0 && larger(moving, work[j - 1]); --j) work[j] = work[j - 1];
        work[j] = moving;
    }
}

void RecipeSearcher::MergeSpan(Work* work, size_t n, std::vector<std::vector<int32_t>>* runOf)
{
    // Expects a sorted span and packs it in place; out never passes i, so nothing unread is
    // overwritten. Item 5 with counts 2 and 3 followed by item 3 with count 1 becomes item 5 with
    // count 5, item 3 with count 1, and an empty entry. When runOf is given it needs an entry for
    // each slot of the span.
    size_t out = 0;
    for (size_t i = 0; i < n && work[i].id != 0;) {
        // The merged entry keeps the origin and key range of the run's first slot, which serve for
        // the whole run because its items share one id.
        Work merged = work[i];
        if (runOf) (*runOf)[out] = {work[i].origin};
        int64_t sum = work[i].count;
        size_t j = i + 1;
        for (; j < n && work[j].id == merged.id; ++j) {
            sum += work[j].count;
            if (runOf) (*runOf)[out].push_back(work[j].origin);
        }
        // Counts of a slot are far below this; a sum held wide never wraps.
        merged.count = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
        work[out] = merged;
        ++out;
        i = j;
    }
    // The entries left behind by the packing would otherwise count as further items.
    for (size_t i = out; i < n; ++i) work[i] = Work();
}

void RecipeSearcher::SortWork() { SortSpan(m_work.data(), m_work.size()); }

void RecipeSearcher::MergeWork(std::vector<std::vector<int32_t>>* runOf) { MergeSpan(m_work.data(), m_work.size(), runOf); }

const RecipeSearcher::Work* RecipeSearcher::ModeWork(const RecipeConfig& config, int mode)
{
    // Each mode is arranged once per search and then reused by every recipe checked in it;
    // QuickSearch resets the ready marks. All groups share one array, each at its firstSlot. The
    // key ranges stay unset here, so keys are looked up through the origin.
    std::vector<Work>& work = m_modeWork[mode];
    if (m_modeReady[mode]) return work.data();
    work.resize(static_cast<size_t>(config.sourceSlotTotalCount));
    if (mode == POSITIONAL) {
        for (const SourceGroup& group : config.sourceGroups) ArrangeInto(group, work.data() + group.firstSlot);
    } else {
        // Sorted from the arranged slots, merged from the sorted ones, as the slots' tables see them.
        const Work* from = ModeWork(config, mode == SORTED ? POSITIONAL : SORTED);
        std::copy(from, from + work.size(), work.begin());
        for (const SourceGroup& group : config.sourceGroups) {
            Work* span = work.data() + group.firstSlot;
            if (mode == SORTED) SortSpan(span, static_cast<size_t>(group.slotCount));
            else MergeSpan(span, static_cast<size_t>(group.slotCount), nullptr);
        }
    }
    m_modeReady[mode] = true;
    return work.data();
}

void RecipeSearcher::SumGroup(const SourceGroup& group, int32_t shift, std::array<uint64_t, MODE_COUNT>& sums) const
{
    const RecipeSlotItem* slots = input.data() + group.firstSlot;
    const int32_t n = group.slotCount;
    // Addition does not depend on order, so the sorted and merged sums need no sorting. For items
    // 5, 5, 3 the multiset sum takes the cell of 5 twice and that of 3 once, while the set sum
    // takes each once. The counts stay out of the sums and are compared in Holds. Unsigned sums
    // may wrap without harm.
    uint64_t placed = 0, multiset = 0, set = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = slots[i].id;
        if (id == 0) continue;
        placed += RecipeShapeTable::Cell(i - shift, id);
        const uint64_t unplaced = RecipeShapeTable::Cell(RecipeShapeTable::UNPLACED, id);
        multiset += unplaced;
        // An id enters the set sum only at its first slot, found by looking for it among the slots
        // before.
        if (std::none_of(slots, slots + i, [id](const RecipeSlotItem& s) { return s.id == id; })) set += unplaced;
    }
    sums[POSITIONAL] = placed;
    sums[SORTED] = multiset;
    sums[MERGED] = set;
}

bool RecipeSearcher::HoldsInPlace(const SourceGroup& group, const RecipeStore::InputKey* want, int32_t shift)
{
    // Arranged slot i holds input slot i + shift (ArrangeInto's move read backwards).
    const RecipeSlotItem* slots = input.data() + group.firstSlot;
    for (int32_t i = 0; i < group.slotCount; ++i) {
        const int32_t from = i + shift;
        // After the shift the last arranged slots point past the group's end; they count as empty
        // instead of reading the next group's input.
        const RecipeSlotItem have = from < group.slotCount ? slots[from] : RecipeSlotItem();
        if (have.id == 0) {
            if (want[i].key != 0) return false;
            continue;
        }
        // An item where the recipe wants nothing is refused just like too small a count, so no
        // extra item goes unnoticed.
        if (want[i].key == 0 || want[i].count > have.count) return false;
        // The item's own id is tried first because it needs no key lookup; group and
        // ore-dictionary keys are searched only when it differs.
        if (want[i].key == have.id) continue;
        const int32_t *begin, *end;
        KeysOfSlot(group.firstSlot + from, begin, end);
        if (std::find(begin, end, want[i].key) == end) return false;
    }
    return true;
}

void RecipeSearcher::KeysOfSlot(int32_t slot, const int32_t*& begin, const int32_t*& end)
{
    // The stamp tells whether this slot's keys were collected in the current search, so a slot met
    // by many recipes asks for its keys once. The returned pointers go stale when a later call for
    // another slot makes the pool grow.
    SlotKeys& keys = m_slotKeys[static_cast<size_t>(slot)];
    if (keys.stamp != m_keyStamp) {
        keys.stamp = m_keyStamp;
        keys.begin = static_cast<int32_t>(m_keyPool.size());
        m_keys->KeysOf(input[static_cast<size_t>(slot)].id, m_keyPool);
        keys.end = static_cast<int32_t>(m_keyPool.size());
    }
    begin = m_keyPool.data() + keys.begin;
    end = m_keyPool.data() + keys.end;
}

bool RecipeSearcher::Holds(const RecipeStore& store, const RecipeConfig& config, const std::vector<int32_t>& modes,
                           int32_t recipe)
{
    // The recipe's inputs are read as one run from slot 0, in the arranged order of each group's
    // mode. An equal hash only proposes a recipe; this comparison decides, so a collision cannot
    // yield a wrong match.
    const RecipeStore::InputKey* wants = &store.InputOf(recipe, 0);
    for (size_t g = 0; g < config.sourceGroups.size(); ++g) {
        const SourceGroup& group = config.sourceGroups[g];
        if (modes[g] == POSITIONAL) {
            if (!HoldsInPlace(group, wants + group.firstSlot, m_groupShifts[g])) return false;
            continue;
        }
        const Work* have = ModeWork(config, modes[g]) + group.firstSlot;
        const RecipeStore::InputKey* want = wants + group.firstSlot;
        for (int32_t i = 0; i < group.slotCount; ++i) {
            if (have[i].id == 0) {
                if (want[i].key != 0) return false;
                continue;
            }
            if (want[i].key == 0 || want[i].count > have[i].count) return false;
            if (want[i].key == have[i].id) continue;
            const int32_t *begin, *end;
            // The arranged slot may have been sorted or merged, so its keys are fetched under the
            // input slot it came from.
            KeysOfSlot(have[i].origin, begin, end);
            if (std::find(begin, end, want[i].key) == end) return false;
        }
    }
    return true;
}

int32_t RecipeSearcher::QuickSearch(const RecipeStore& store, const RecipeConfig& config)
{
    // A group without any item makes nothing.
    for (const SourceGroup& group : config.sourceGroups) {
        const RecipeSlotItem* slots = input.data() + group.firstSlot;
        if (std::none_of(slots, slots + group.slotCount, [](const RecipeSlotItem& s) { return s.id != 0; })) return 0;
    }
    // Arrangements and keys belong to the input of the previous search and must be forgotten
    // before anything below asks for them.
    for (bool& ready : m_modeReady) ready = false;
    m_keyPool.clear();
    // A new stamp forgets every slot's keys without touching them (once in four billion searches, all).
    if (++m_keyStamp == 0 || m_slotKeys.size() < input.size()) {
        // After the stamp wraps to 0, a slot untouched for long could carry a number about to be
        // used again and pass for filled, hence the full reset.
        m_slotKeys.assign(input.size(), SlotKeys());
        m_keyStamp = 1;
    }
    m_probes.clear();
    const QuickTables& q = config.quick;
    // Every hash first, their buckets read at once; then each run checked.
    const auto probe = [&](const RecipeShapeTable& table, uint64_t h, const std::vector<int32_t>& modes) {
        // A hash the table rules out leaves no probe behind. A probe keeps pointers to the table
        // and the mode list, so the config must not change during the search.
        if (!table.MayHold(h)) return;
        table.Prefetch(h);
        m_probes.push_back({&table, h, &modes});
    };
    m_groupShifts.resize(config.sourceGroups.size());
    for (size_t g = 0; g < config.sourceGroups.size(); ++g) m_groupShifts[g] = AlignShift(config.sourceGroups[g]);
    // The sums serve the exact tables alone and are skipped when no recipe uses those.
    if (!q.exactModes.empty()) {
        m_groupSums.resize(config.sourceGroups.size());
        for (size_t g = 0; g < config.sourceGroups.size(); ++g) SumGroup(config.sourceGroups[g], m_groupShifts[g], m_groupSums[g]);
    }
    for (const std::vector<int32_t>& modes : q.exactModes) {
        // One hash per mode list, taking each group's mode and then that mode's sum. The order of
        // mixing must agree with the one used when the table was filled, or lookups miss.
        uint64_t h = RecipeShapeTable::Start();
        for (size_t g = 0; g < config.sourceGroups.size(); ++g)
            h = RecipeShapeTable::Mix(RecipeShapeTable::Mix(h, modes[g]), static_cast<int64_t>(m_groupSums[g][modes[g]]));
        probe(q.exact, h, modes);
    }
    for (const std::vector<int32_t>& modes : q.looseModes) {
        // Recipes with group or ore-dictionary inputs cannot be hashed by item id, so this hash
        // takes all modes first, then which slots are occupied in each group, and last the two
        // keys of group 0.
        uint64_t h = RecipeShapeTable::Start();
        for (int32_t m : modes) h = RecipeShapeTable::Mix(h, m);
        for (size_t g = 0; g < config.sourceGroups.size(); ++g) {
            const SourceGroup& group = config.sourceGroups[g];
            if (modes[g] == POSITIONAL) {
                // In place: arranged slot i holds input slot i + shift.
                const RecipeSlotItem* slots = input.data() + group.firstSlot;
                const int32_t shift = m_groupShifts[g], n = group.slotCount;
                h = RecipeShapeTable::MixOccupied(h, n, [=](int32_t i) { return i + shift < n && slots[i + shift].id != 0; });
                continue;
            }
            const Work* work = ModeWork(config, modes[g]) + group.firstSlot;
            h = RecipeShapeTable::MixOccupied(h, group.slotCount, [work](int32_t i) { return work[i].id != 0; });
        }
        // Every key of group 0's first and last occupied slots may be the one a recipe names there
        // (in place, the first and last occupied input slots).
        const SourceGroup& group0 = config.sourceGroups[0];
        // Both are numbers of input slots, as KeysOfSlot expects, and not arranged positions.
        // Group 0 is known to hold an item by now, so both get set.
        int32_t first = -1, last = -1;
        if (modes[0] == POSITIONAL) {
            const RecipeSlotItem* slots = input.data() + group0.firstSlot;
            for (int32_t i = 0; i < group0.slotCount; ++i)
                if (slots[i].id != 0) {
                    if (first < 0) first = group0.firstSlot + i;
                    last = group0.firstSlot + i;
                }
        } else {
            const Work* work = ModeWork(config, modes[0]) + group0.firstSlot;
            for (int32_t i = 0; i < group0.slotCount; ++i)
                if (work[i].id != 0) {
                    if (first < 0) first = work[i].origin;
                    last = work[i].origin;
                }
        }
        // Both looked up before either is read: a lookup may move the pool.
        const int32_t *firstKeys, *firstEnd, *lastKeys, *lastEnd;
        KeysOfSlot(last, lastKeys, lastEnd);
        KeysOfSlot(first, firstKeys, firstEnd);
        // The repeated call only refreshes the pointers, which the lookup of first may have made
        // stale. The keys of last are already in the pool, so it does not grow again and firstKeys
        // stays good.
        KeysOfSlot(last, lastKeys, lastEnd);
        // Every pair of keys gets its own lookup: three keys on the first slot and two on the last
        // make six hashes for this mode list.
        for (const int32_t* a = firstKeys; a != firstEnd; ++a) {
            const uint64_t ha = RecipeShapeTable::Mix(h, *a);
            // One occupied slot is both: its key is named once.
            if (first == last) probe(q.loose, RecipeShapeTable::Mix(ha, *a), modes);
            else
                for (const int32_t* b = lastKeys; b != lastEnd; ++b) probe(q.loose, RecipeShapeTable::Mix(ha, *b), modes);
        }
    }
    // Each run lists the recipes of one hash highest first: the first that holds is the run's best,
    // and nothing at or below the best so far need be checked.
    int32_t best = 0;
    for (const Probe& p : m_probes) {
        int32_t more = -1;
        // With a best of 40, a run of 55 and 38 has 55 checked; if that fails, 38 ends the loop
        // unread. A best of 0 also makes an id of 0 stop the loop at once.
        for (int32_t recipe = p.table->Find(p.hash, more); recipe > best; recipe = p.table->Next(more))
            if (Holds(store, config, *p.modes, recipe)) {
                best = recipe;
                break;
            }
    }
    return best;
}

bool RecipeSearcher::MatchGroup(const RecipeStore& store, const SourceGroup& group, bool& started)
{
    Arrange(group);
    bool modeStarted[MODE_COUNT] = {false, false, false};
    for (RecipeIdSet& s : m_modeResult) s.Clear();
    bool any = false;
    for (const Work& w : m_work) any = any || w.id != 0;
    // A group without items fails the whole search, even if other groups have matched.
    if (!any) return false;

    // The order of the modes is fixed by the shared work array: in place reads it as arranged,
    // sorting then reorders it, and merging needs it sorted and drops the separate slots.
    if (group.entered[POSITIONAL] > 0) MatchInMode(store, group, POSITIONAL, modeStarted[POSITIONAL]);
    if (group.entered[SORTED] > 0 || group.entered[MERGED] > 0) {
        SortWork();
        if (group.entered[SORTED] > 0) MatchInMode(store, group, SORTED, modeStarted[SORTED]);
        if (group.entered[MERGED] > 0) {
            MergeWork(nullptr);
            MatchInMode(store, group, MERGED, modeStarted[MERGED]);
        }
    }

    m_groupResult.Clear();
    // A recipe counts for the group when any of the modes finds it.
    for (int m = 0; m < MODE_COUNT; ++m)
        if (modeStarted[m]) m_groupResult.UnionWith(m_modeResult[m]);
    if (started) {
        m_result.IntersectWith(m_groupResult);
    } else {
        // The first group's result is taken over whole; intersecting it with the still empty
        // m_result would leave nothing.
        started = true;
        m_result.MoveFrom(m_groupResult);
    }
    return !m_result.IsEmpty();
}

void RecipeSearcher::CollectForKey(const RecipeStore&, const RecipeIndex& table, int32_t key, int32_t, int32_t count)
{
    const int32_t entry = table.Find(key);
    if (entry < 0) return;
    // The first key's recipes go straight into the slot's set; later keys' are merged in.
    RecipeIdSet& into = m_slotCandidates.IsEmpty() ? m_slotCandidates : m_keyCandidates;
    into.Clear();
    // The chain runs from the highest id down, which is the order Append requires. Recipes that
    // need more than the slot holds are left out here.
    for (int32_t n = table.ChainHead(entry); n >= 0; n = table.ChainNext(n))
        if (table.ChainCount(n) <= count) into.Append(table.ChainRecipe(n));
    if (&into != &m_slotCandidates) m_slotCandidates.UnionWith(m_keyCandidates);
}

void RecipeSearcher::MatchInMode(const RecipeStore& store, const SourceGroup& group, int mode, bool& modeStarted)
{
    RecipeIdSet& result = m_modeResult[mode];
    const std::vector<RecipeIndex>& tables = group.indexes[static_cast<size_t>(mode)];
    // The slot whose keys' chains are shortest (or the first short enough) is collected first; a
    // slot without any ends the mode at once. The recipes it leaves are then checked against every other slot directly,
    // which gives the intersection of the slots' chains without walking the longer ones.
    int32_t first = -1;
    int64_t shortest = 0;
    for (int32_t i = 0; i < group.slotCount; ++i) {
        const Work& w = m_work[static_cast<size_t>(i)];
        if (w.id == 0) continue;
        const RecipeIndex& table = tables[static_cast<size_t>(i)];
        // Adds up the chains of all keys of the slot, without regard to counts, so it is an upper
        // bound on the candidates the slot can give.
        int64_t length = 0;
        for (int32_t k = w.keyBegin; k < w.keyEnd; ++k)
            if (const int32_t e = table.Find(m_keyPool[static_cast<size_t>(k)]); e >= 0) length += table.ChainLength(e);
        if (length == 0) {
            // An item that no recipe accepts in this position rules out the mode; it counts as
            // started, with an empty result.
            modeStarted = true;
            result.Clear();
            return;
        }
        if (first < 0 || length < shortest) {
            first = i;
            shortest = length;
        }
        // Few enough to check directly: the other slots' tables need not be read at all.
        if (shortest <= SHORT_ENOUGH) break;
    }
    if (first < 0) return;
    // Step -1 handles the chosen slot and the later steps the others. With first = 2 in a group of
    // four, the slots are visited as 2, 0, 1, 3.
    for (int32_t step = -1; step < group.slotCount; ++step) {
        const int32_t i = step < 0 ? first : step;
        if (step == first) continue;
        const Work& w = m_work[static_cast<size_t>(i)];
        if (w.id == 0) continue;
        const int32_t* keysBegin = m_keyPool.data() + w.keyBegin;
        const int32_t* keysEnd = m_keyPool.data() + w.keyEnd;
        if (modeStarted) {
            const int32_t slot = group.firstSlot + i;
            for (int32_t n = result.First(); n >= 0;) {
                // Read before a possible RemoveAt, which reuses the node's link for the free list.
                const int32_t next = result.Next(n);
                const RecipeStore::InputKey& want = store.InputOf(result.Value(n), slot);
                // The slot tables are not consulted for the remaining slots; the recipe's own
                // input decides by key and count.
                bool accepts = want.key != 0 && want.count <= w.count;
                if (accepts) accepts = std::find(keysBegin, keysEnd, want.key) != keysEnd;
                if (!accepts) result.RemoveAt(n);
                n = next;
            }
            if (result.IsEmpty()) return;
            continue;
        }
        m_slotCandidates.Clear();
        for (const int32_t* key = keysBegin; key != keysEnd; ++key)
            CollectForKey(store, tables[static_cast<size_t>(i)], *key, group.firstSlot + i, w.count);
        modeStarted = true;
        result.MoveFrom(m_slotCandidates);
        if (result.IsEmpty()) return;
    }
    if (!modeStarted) return;
    // A recipe that needs something where the arranged input is empty does not match.
    for (int32_t i = 0; i < group.slotCount && !result.IsEmpty(); ++i) {
        // The loops above looked only at occupied slots. With an item in slot 0 alone, a recipe
        // that needs slots 0 and 3 is still in the result and is removed here.
        if (m_work[static_cast<size_t>(i)].id != 0) continue;
        const size_t slot = static_cast<size_t>(group.firstSlot + i);
        for (int32_t n = result.First(); n >= 0;) {
            const int32_t next = result.Next(n);
            if (store.InputOf(result.Value(n), static_cast<int32_t>(slot)).key != 0) result.RemoveAt(n);
            n = next;
        }
    }
}

bool RecipeSearcher::PlanTake(const RecipeStore& store, int32_t recipeId, std::vector<int32_t>& take)
{
    // take stays empty on every false return; it is filled only after all groups have passed.
    // Counts and empty slots are checked here but not item ids, so the recipe should be one found
    // for this same input.
    take.clear();
    const RecipeData* recipe = store.FindRecipe(recipeId);
    const RecipeConfig* config = recipe ? store.FindConfig(recipe->configID) : nullptr;
    if (!config) return false;
    if (input.size() < static_cast<size_t>(config->sourceSlotTotalCount))
        input.resize(static_cast<size_t>(config->sourceSlotTotalCount));
    std::vector<int32_t> plan(input.size(), 0);
    std::vector<std::vector<int32_t>> runOf;
    for (size_t g = 0; g < config->sourceGroups.size(); ++g) {
        const SourceGroup& group = config->sourceGroups[g];
        const RecipeItem* wants = recipe->inputs.data() + group.firstSlot;
        Arrange(group);
        // The group is arranged by the recipe's own rule so that its slots line up with the
        // recipe's inputs. An order-free recipe with a count above one is compared against merged
        // items, otherwise against sorted ones.
        const bool unordered = recipe->searchActions[g] == SA_UNORDER;
        bool merged = false;
        if (unordered) {
            SortWork();
            merged = std::any_of(wants, wants + group.slotCount, [](const RecipeItem& r) { return r.stackSize > 1; });
        }
        if (merged) {
            runOf.assign(m_work.size(), {});
            MergeWork(&runOf);
        }
        for (int32_t i = 0; i < group.slotCount; ++i) {
            const RecipeItem& want = wants[i];
            const Work& have = m_work[static_cast<size_t>(i)];
            if (want.id == 0) {
                // An item the recipe does not ask for spoils the plan, as it does in the search.
                if (have.id != 0) return false;
                continue;
            }
            if (have.id == 0 || have.count < want.stackSize) return false;
            if (!merged) {
                // Shift and sorting have moved the slots, so the amount is booked on the origin.
                // In the 3 by 3 example above, an input matched at arranged slot 0 is taken from
                // slot 4.
                plan[static_cast<size_t>(have.origin)] += want.stackSize;
                continue;
            }
            // A merged run gives its count from its slots in slot order.
            int32_t left = want.stackSize;
            // For a want of 5 and a run of slots holding 3 and 4, the first gives 3 and the second
            // the remaining 2.
            for (int32_t origin : runOf[static_cast<size_t>(i)]) {
                const int32_t t = std::min(left, input[static_cast<size_t>(origin)].count);
                plan[static_cast<size_t>(origin)] += t;
                left -= t;
                if (left == 0) break;
            }
            if (left > 0) return false;
        }
    }
    // Checks the amounts booked from all groups against the real slots before the plan is handed
    // out.
    for (size_t i = 0; i < plan.size(); ++i)
        if (plan[i] > input[i].count) return false;
    take = std::move(plan);
    return true;
}
