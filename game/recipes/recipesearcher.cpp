#include "recipes/recipesearcher.h"

#include <algorithm>

#include "items/itemregistry.h"
#include "items/legacyslot.h"
#include "recipes/recipestore.h"

using namespace RecipeNS;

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

RecipeSearcher::RecipeSearcher(const RecipeItemKeys* keys) : m_keys(keys ? keys : &g_registryKeys) {}

int32_t RecipeSearcher::SearchFromSlots(const RecipeStore& store, int32_t configId, const SPIE* slots, int32_t count)
{
    input.clear();
    for (int32_t i = 0; i < count; ++i) input.push_back({SPIE::ItemId(slots[i]), SPIE::Count(slots[i])});
    return Search(store, configId);
}

int32_t RecipeSearcher::Search(const RecipeStore& store, int32_t configId)
{
    const RecipeConfig* config = store.FindConfig(configId);
    if (!config || input.empty() || config->sourceGroups.empty()) return 0;
    // Missing slots count as empty.
    if (input.size() < static_cast<size_t>(config->sourceSlotTotalCount))
        input.resize(static_cast<size_t>(config->sourceSlotTotalCount));
    m_result.Clear();
    bool started = false;
    for (const SourceGroup& group : config->sourceGroups)
        if (!MatchGroup(store, group, started)) return 0;
    return m_result.Head();
}

void RecipeSearcher::Arrange(const SourceGroup& group)
{
    m_work.assign(static_cast<size_t>(group.slotCount), Work());
    m_keyPool.clear();
    const RecipeSlotItem* slots = input.data() + group.firstSlot;
    int32_t minRow = 0, minCol = 0;
    const int32_t w = group.alignWidth;
    if (group.align) {
        minRow = group.alignHeight - 1;
        minCol = w - 1;
        for (int32_t i = 0; i < group.slotCount; ++i)
            if (slots[i].id != 0) {
                minRow = std::min(minRow, i / w);
                minCol = std::min(minCol, i % w);
            }
    }
    for (int32_t i = 0; i < group.slotCount; ++i) {
        if (slots[i].id == 0) continue;
        const int32_t to = group.align ? (i / w - minRow) * w + (i % w - minCol) : i;
        Work& work = m_work[static_cast<size_t>(to)];
        work = {slots[i].id, slots[i].count, group.firstSlot + i, static_cast<int32_t>(m_keyPool.size()), 0};
        m_keys->KeysOf(slots[i].id, m_keyPool);
        work.keyEnd = static_cast<int32_t>(m_keyPool.size());
    }
}

void RecipeSearcher::SortWork()
{
    std::stable_sort(m_work.begin(), m_work.end(), [](const Work& a, const Work& b) { return a.id > b.id; });
}

void RecipeSearcher::MergeWork(std::vector<std::vector<int32_t>>* runOf)
{
    size_t out = 0;
    for (size_t i = 0; i < m_work.size() && m_work[i].id != 0;) {
        Work merged = m_work[i];
        std::vector<int32_t> run{m_work[i].origin};
        int64_t sum = m_work[i].count;
        size_t j = i + 1;
        for (; j < m_work.size() && m_work[j].id == merged.id; ++j) {
            sum += m_work[j].count;
            run.push_back(m_work[j].origin);
        }
        // Counts of a slot are far below this; a sum held wide never wraps.
        merged.count = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
        m_work[out] = merged;
        if (runOf) (*runOf)[out] = std::move(run);
        ++out;
        i = j;
    }
    for (size_t i = out; i < m_work.size(); ++i) m_work[i] = Work();
}

bool RecipeSearcher::MatchGroup(const RecipeStore& store, const SourceGroup& group, bool& started)
{
    Arrange(group);
    bool modeStarted[MODE_COUNT] = {false, false, false};
    for (RecipeIdSet& s : m_modeResult) s.Clear();
    bool any = false;
    for (const Work& w : m_work) any = any || w.id != 0;
    if (!any) return false;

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
    for (int m = 0; m < MODE_COUNT; ++m)
        if (modeStarted[m]) m_groupResult.UnionWith(m_modeResult[m]);
    if (started) {
        m_result.IntersectWith(m_groupResult);
    } else {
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
        int64_t length = 0;
        for (int32_t k = w.keyBegin; k < w.keyEnd; ++k)
            if (const int32_t e = table.Find(m_keyPool[static_cast<size_t>(k)]); e >= 0) length += table.ChainLength(e);
        if (length == 0) {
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
                const int32_t next = result.Next(n);
                const RecipeStore::InputKey& want = store.InputOf(result.Value(n), slot);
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
                if (have.id != 0) return false;
                continue;
            }
            if (have.id == 0 || have.count < want.stackSize) return false;
            if (!merged) {
                plan[static_cast<size_t>(have.origin)] += want.stackSize;
                continue;
            }
            // A merged run gives its count from its slots in slot order.
            int32_t left = want.stackSize;
            for (int32_t origin : runOf[static_cast<size_t>(i)]) {
                const int32_t t = std::min(left, input[static_cast<size_t>(origin)].count);
                plan[static_cast<size_t>(origin)] += t;
                left -= t;
                if (left == 0) break;
            }
            if (left > 0) return false;
        }
    }
    for (size_t i = 0; i < plan.size(); ++i)
        if (plan[i] > input[i].count) return false;
    take = std::move(plan);
    return true;
}
