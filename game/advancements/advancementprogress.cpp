/*
 * Keeps one finished bit per advancement id and, from those bits and the registry, lists per
 * trigger the ids still waiting. Finish and Clear change a bit and patch the lists in place, while
 * Reset, ClearAll and FromJson change bits in bulk and then call Rebuild. Each id list runs
 * parallel to a list of condition ids, so both must change at the same index. Saving goes by name,
 * and names that match no usable id are carried along unchanged.
 */
#include "advancements/advancementprogress.h"

#include <algorithm>

#include "advancements/advancementregistry.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "utils/kvjson.h"

namespace AdvanceNS {

namespace {

// Bits count from the top of the word: id 0 is 0x80000000, and id 33 is 0x40000000 in word 1.
constexpr uint32_t BitMask(int32_t id) { return 0x80000000u >> (static_cast<uint32_t>(id) % 32u); }

const std::vector<int32_t>& NoneWaiting()
{
    static const std::vector<int32_t> none;
    return none;
}

} // namespace

AdvancementProgress::AdvancementProgress() { Reset(); }

size_t AdvancementProgress::WordCount(int32_t advancementCount)
{
    // Bit 0 is counted too, so 31 advancements fit one word (63 / 32) and 32 need two (64 / 32).
    return advancementCount < 0 ? 0 : (static_cast<size_t>(advancementCount) + 1 + 31) / 32;
}

void AdvancementProgress::Reset()
{
    // Without a registry the count is -1 and no words exist, so Finish refuses every id.
    m_words.assign(WordCount(g_advancementRegistry ? g_advancementRegistry->Count() : -1), 0u);
    m_kept.clear();
    Rebuild();
}

void AdvancementProgress::Rebuild()
{
    m_perTrigger.resize(static_cast<size_t>(TRIGGER_COUNT) + 1);
    m_conditions.resize(m_perTrigger.size());
    for (std::vector<int32_t>& list : m_perTrigger) list.clear();
    for (std::vector<int32_t>& list : m_conditions) list.clear();
    if (!g_advancementRegistry) return;
    // Ascending ids leave each list sorted, which the binary searches in Finish and Clear depend
    // on.
    for (int32_t id = 1; id <= g_advancementRegistry->Count(); ++id) {
        if (IsFinished(id)) continue;
        const AdvanceNS::Data& data = *g_advancementRegistry->Find(id);
        if (data.triggerId < 0 || data.triggerId > TRIGGER_COUNT) continue;
        m_perTrigger[static_cast<size_t>(data.triggerId)].push_back(id);
        m_conditions[static_cast<size_t>(data.triggerId)].push_back(data.conditionId);
    }
}

bool AdvancementProgress::IsFinished(int32_t id) const
{
    if (id < 0 || static_cast<size_t>(id) / 32 >= m_words.size()) return false;
    return (m_words[static_cast<size_t>(id) / 32] & BitMask(id)) != 0;
}

// True only when the bit was newly set; an id out of range or already finished changes nothing.
bool AdvancementProgress::Finish(int32_t id)
{
    if (id < 0 || static_cast<size_t>(id) / 32 >= m_words.size() || IsFinished(id)) return false;
    m_words[static_cast<size_t>(id) / 32] |= BitMask(id);
    const AdvanceNS::Data* data = g_advancementRegistry ? g_advancementRegistry->Find(id) : nullptr;
    if (data && data->triggerId >= 0 && data->triggerId <= TRIGGER_COUNT) {
        std::vector<int32_t>& list = m_perTrigger[static_cast<size_t>(data->triggerId)];
        const auto at = std::lower_bound(list.begin(), list.end(), id);
        if (at != list.end() && *at == id) {
            std::vector<int32_t>& conditions = m_conditions[static_cast<size_t>(data->triggerId)];
            // The condition goes first, because erasing from the id list invalidates the iterator
            // that gives the index.
            conditions.erase(conditions.begin() + (at - list.begin()));
            list.erase(at);
        }
    }
    return true;
}

bool AdvancementProgress::Clear(int32_t id)
{
    if (!IsFinished(id)) return false;
    m_words[static_cast<size_t>(id) / 32] &= ~BitMask(id);
    const AdvanceNS::Data* data = g_advancementRegistry ? g_advancementRegistry->Find(id) : nullptr;
    // Rebuild starts at id 1, so id 0 must not enter a list here either.
    if (id > 0 && data && data->triggerId >= 0 && data->triggerId <= TRIGGER_COUNT) {
        std::vector<int32_t>& list = m_perTrigger[static_cast<size_t>(data->triggerId)];
        const auto at = std::lower_bound(list.begin(), list.end(), id);
        if (at == list.end() || *at != id) {
            std::vector<int32_t>& conditions = m_conditions[static_cast<size_t>(data->triggerId)];
            conditions.insert(conditions.begin() + (at - list.begin()), data->conditionId);
            list.insert(at, id);
        }
    }
    return true;
}

// Kept names stay, so the next save still writes them.
void AdvancementProgress::ClearAll()
{
    std::fill(m_words.begin(), m_words.end(), 0u);
    Rebuild();
}

void AdvancementProgress::ReplaceWords(const std::vector<uint32_t>& words)
{
    // The size stays fixed: missing words become zero and surplus ones are ignored. The pending
    // lists are not touched.
    for (size_t i = 0; i < m_words.size(); ++i) m_words[i] = i < words.size() ? words[i] : 0u;
    ++m_setsReceived;
}

void AdvancementProgress::NoteMade(int32_t id)
{
    // When full, the oldest note is dropped.
    if (m_made.size() >= MAX_NOTED) m_made.erase(m_made.begin());
    m_made.push_back(id);
}

std::vector<int32_t> AdvancementProgress::TakeMade()
{
    std::vector<int32_t> made;
    made.swap(m_made);
    return made;
}

// The reference is to the live list, which Finish and Clear alter, so copy it before calling them
// in a loop.
const std::vector<int32_t>& AdvancementProgress::Pending(int32_t trigger) const
{
    if (trigger < 0 || static_cast<size_t>(trigger) >= m_perTrigger.size()) return NoneWaiting();
    return m_perTrigger[static_cast<size_t>(trigger)];
}

const std::vector<int32_t>& AdvancementProgress::PendingConditions(int32_t trigger) const
{
    if (trigger < 0 || static_cast<size_t>(trigger) >= m_conditions.size()) return NoneWaiting();
    return m_conditions[static_cast<size_t>(trigger)];
}

Kelvane::Json AdvancementProgress::ToJson() const
{
    Kelvane::Json out = Kelvane::Json::MakeArray();
    const NameIdMapper& names = RootRegistry(ModKind::ADVANCEMENT);
    // With two words and 40 names this is min(64, 41), so ids 1 to 40 are visited.
    const int32_t bits = static_cast<int32_t>(std::min<size_t>(m_words.size() * 32, static_cast<size_t>(names.Count()) + 1));
    for (int32_t id = 1; id < bits; ++id)
        if (IsFinished(id)) out.Append(Kelvane::Json(names.GetName(id)));
    for (const std::string& name : m_kept) out.Append(Kelvane::Json(name));
    return out;
}

void AdvancementProgress::FromJson(const Kelvane::Json& value)
{
    Reset();
    if (!value.IsArray()) return;
    const NameIdMapper& names = RootRegistry(ModKind::ADVANCEMENT);
    for (const Kelvane::Json& element : value.Elements()) {
        if (!element.IsString()) continue;
        const int32_t id = names.FindID(element.StringView());
        if (id > 0 && static_cast<size_t>(id) / 32 < m_words.size()) {
            // Bits are set directly, leaving the lists stale until the single Rebuild at the end.
            m_words[static_cast<size_t>(id) / 32] |= BitMask(id);
        } else {
            std::string name = element.ToString();
            if (!name.empty() && std::find(m_kept.begin(), m_kept.end(), name) == m_kept.end())
                m_kept.push_back(std::move(name));
        }
    }
    Rebuild();
}

} // namespace AdvanceNS
