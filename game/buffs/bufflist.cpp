/*
 * Keeps timed buffs in a linked table and derives two things from it, a bitset and a list of table
 * positions, both made anew by RebuildBits. AddBuff and Merge touch the table and set m_changed,
 * so HasBuff and ViewAt show a new buff after the next rebuild, while TimeOf, Entries, ToJson and
 * WriteToPacket read the table at once. Recorded changes also go to m_changes, where they wait
 * until the owner clears them.
 */
#include "buffs/bufflist.h"

#include <cmath>
#include <stdexcept>

#include "buffs/buffregistry.h"
#include "content/jsonids.h"
#include "content/modkind.h"
#include "content/oldidtable.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"

using Kelvane::Json;

namespace {

// A bit per id, the most significant first in each word.
constexpr uint32_t BuffMask(int32_t id) { return 1u << (31 - (static_cast<uint32_t>(id) & 31u)); }

// A saved id: an old number through the old-id table, a name through the registry (a name no
// loaded mod registers is 0, warned once); another type leaves `id`.
int32_t SavedBuffId(const Json& value, int32_t id)
{
    if (value.IsIntegral()) {
        // A conversion result below 1 becomes 0, which FromJson then skips.
        const int32_t converted = g_oldIdTable.Convert(OldIdTable::BUFFS, value.ToInt());
        return converted > 0 ? converted : 0;
    }
    if (value.IsString()) return IdOfSavedName(ModKind::BUFF, value.StringView());
    return id;
}

// A saved "time": an integer, or a real truncated toward zero, held within int32.
bool SavedBuffTime(const Json& value, int32_t& out)
{
    if (!value.IsNumber()) return false;
    const double d = value.IsIntegral() ? static_cast<double>(value.ToInt()) : std::trunc(value.ToDouble());
    // The negated comparison also catches NaN, which becomes INT32_MIN and is then skipped by
    // FromJson as a time that is not positive.
    if (!(d > -2147483648.0)) out = INT32_MIN;
    else if (d > 2147483647.0) out = INT32_MAX;
    else out = static_cast<int32_t>(d);
    return true;
}

} // namespace

BuffList::BuffList(const BuffList& other)
    : m_bits(other.m_bits), m_changed(other.m_changed), m_table(other.m_table), m_changes(other.m_changes)
{
    // The view is not copied but made from the copied table. The copy's bits therefore include
    // buffs the source added since its last rebuild.
    RebuildBits();
}

BuffList& BuffList::operator=(const BuffList& other)
{
    if (this == &other) return *this;
    m_bits = other.m_bits;
    m_changed = other.m_changed;
    m_table = other.m_table;
    m_changes = other.m_changes;
    RebuildBits();
    return *this;
}

void BuffList::Reset()
{
    m_table.Clear();
    // Swapping with a temporary releases the storage, which clear() would keep.
    std::vector<BuffChange>().swap(m_changes);
    m_changed = false;
    m_view.clear();
    for (uint32_t& w : m_bits) w = 0;
}

void BuffList::Free()
{
    m_table.Clear();
    std::vector<BuffChange>().swap(m_changes);
    std::vector<int32_t>().swap(m_view);
    // With no words left, HasBuff answers false until RebuildBits meets an entry and sizes the
    // bitset again.
    std::vector<uint32_t>().swap(m_bits);
    m_changed = false;
}

void BuffList::ClearChanges()
{
    if (m_changes.size() >= KEEP_QUEUE_BELOW) std::vector<BuffChange>().swap(m_changes);
    else m_changes.clear();
}

bool BuffList::HasBuff(int32_t id) const
{
    if (id <= 0) return false;
    // Id 40 is in word 1 at bit 40 & 31 = 8 from the top, so its mask is 1 << 23.
    const size_t word = static_cast<uint32_t>(id) / 32u;
    return word < m_bits.size() && (m_bits[word] & BuffMask(id)) != 0;
}

int BuffList::FindEntry(int32_t id) const
{
    for (int i = m_table.Head(); i != -1; i = m_table.Next(i))
        if (m_table[i].id == id) return i;
    return -1;
}

int32_t BuffList::TimeOf(int32_t id) const
{
    const int i = FindEntry(id);
    return i == -1 ? 0 : m_table[i].time;
}

void BuffList::AddBuff(bool recording, int32_t id, int32_t ticks, bool accumulate)
{
    if (id <= 0 || ticks <= 0 || !IsRegisteredBuff(id)) return;
    const int i = FindEntry(id);
    if (i != -1) {
        BuffNS::Entity& e = m_table[i];
        // Entries hold positive times, so the subtraction cannot overflow. With 5 ticks of room
        // below INT32_MAX, adding 10 gives INT32_MAX.
        if (accumulate) e.time = ticks > INT32_MAX - e.time ? INT32_MAX : e.time + ticks;
        else if (ticks > e.time) e.time = ticks;
    } else {
        // Lengthening an entry leaves this flag alone, since neither the bits nor the view depend
        // on the time.
        m_changed = true;
        m_table.Add(BuffNS::Entity{id, ticks});
    }
    // The request is queued, not the resulting time, and even when the present time was longer.
    // The receiver's AddBuff applies the same rule to its own entry.
    if (recording) Queue(id, ticks, false, accumulate);
    // The bitset catches up at the next Update or RemoveBuff.
}

void BuffList::RemoveBuff(bool recording, int32_t id)
{
    if (id > 0 || id == REMOVE_ALL_BUT_HEALTH_COLD) {
        bool removed = false;
        for (int i = m_table.Head(); i != -1;) {
            // The successor is read before Remove can take the entry out of the chain.
            const int next = m_table.Next(i);
            const int32_t key = m_table[i].id;
            // While healthCold is still 0 no entry matches it, so -2 then empties the table.
            if (id > 0 ? key == id : key != g_buffs.healthCold) {
                m_table.Remove(i);
                m_changed = removed = true;
            }
            i = next;
        }
        // Removing a buff the list lacks queues nothing, whereas REMOVE_ALL is queued even for an
        // empty table.
        if (!removed) return;
    } else if (id == REMOVE_ALL) {
        m_changed = true;
        m_table.Clear();
    } else {
        return;
    }
    if (recording) Queue(id, 0, true, false);
    RebuildBits();
}

void BuffList::ClearAll()
{
    m_changed = true;
    m_table.Clear();
    RebuildBits();
}

void BuffList::Update(bool recording)
{
    for (int i = m_table.Head(); i != -1;) {
        const int next = m_table.Next(i);
        BuffNS::Entity& e = m_table[i];
        // The decrement comes before the test, so a buff added for 1 tick goes at the next Update.
        if (--e.time <= 0) {
            m_changed = true;
            // Queued before Remove because e refers to the entry itself.
            if (recording) Queue(e.id, 0, true, false);
            m_table.Remove(i);
        }
        i = next;
    }
    // The flag may come from an expiry here or from an earlier AddBuff or Merge, whose bits appear
    // now.
    if (m_changed) {
        m_changed = false;
        RebuildBits();
    }
}

void BuffList::RebuildBits()
{
    for (uint32_t& w : m_bits) w = 0;
    m_view.clear();
    for (int i = m_table.Head(); i != -1; i = m_table.Next(i)) {
        const int32_t id = m_table[i].id;
        // Sized at the first entry, with room for bit 0, which no id uses: 31 buffs need (31 + 32)
        // / 32 = 1 word, 32 buffs need 2.
        if (m_bits.empty()) m_bits.assign((static_cast<size_t>(RegisteredBuffCount()) + 1 + 31) / 32, 0);
        // Only registered ids enter the table; one that a release of the content left behind has
        // no bit rather than one past the words.
        const size_t word = static_cast<uint32_t>(id) / 32u;
        if (id > 0 && word < m_bits.size()) m_bits[word] |= BuffMask(id);
        m_view.push_back(i);
    }
}

std::vector<BuffNS::Entity> BuffList::Entries() const
{
    std::vector<BuffNS::Entity> out;
    out.reserve(static_cast<size_t>(m_table.LiveCount()));
    for (int i = m_table.Head(); i != -1; i = m_table.Next(i)) out.push_back(m_table[i]);
    return out;
}

BuffNS::Entity BuffList::ViewAt(size_t index) const
{
    // A position may outlive its entry, because removals during Update reach the view at the
    // rebuild.
    if (index >= m_view.size() || !m_table.IsAlive(m_view[index])) return BuffNS::Entity{};
    return m_table[m_view[index]];
}

Json BuffList::ToJson() const
{
    Json out = Json::MakeArray();
    for (int i = m_table.Head(); i != -1; i = m_table.Next(i)) {
        const BuffNS::Entity& e = m_table[i];
        Json entry = Json::MakeObject();
        entry["id"] = BuffIdToJson(e.id);
        entry["time"] = Json(static_cast<int>(e.time));
        out.Append(std::move(entry));
    }
    return out;
}

void BuffList::Merge(int32_t id, int32_t ticks)
{
    // The caller must have checked id and ticks. Times are not summed: 100 merged with 60 stays
    // 100.
    const int i = FindEntry(id);
    if (i != -1) {
        if (ticks > m_table[i].time) m_table[i].time = ticks;
    } else {
        m_table.Add(BuffNS::Entity{id, ticks});
        m_changed = true;
    }
}

void BuffList::FromJson(const Json& value)
{
    if (!value.IsArray()) return;
    static const Json empty = Json::MakeObject();
    for (const Json& element : value.Elements()) {
        // An element that is no object is read as an empty one, so it fails the "time" check below
        // and throws.
        const Json& entry = element.IsObject() ? element : empty;
        int32_t id = 0;
        if (const Json* v = entry.TryGetMember("id")) id = SavedBuffId(*v, id);
        if (const Json* v = entry.TryGetMember("nid")) id = SavedBuffId(*v, id);
        int32_t time = 0;
        const Json* t = entry.TryGetMember("time");
        if (t == nullptr || !SavedBuffTime(*t, time)) ThrowCannotReadJson(element);
        // Tested after "time", so even an unknown buff throws when its time is missing.
        if (id <= 0 || time <= 0 || !IsRegisteredBuff(id)) continue;
        Merge(id, time);
        // Queued whatever the owner records: clients learn of loaded buffs.
        Queue(id, time, false, false);
    }
}

void BuffList::WriteToPacket(Kelvane::ByteStream& out) const
{
    out.WriteVarUInt(static_cast<uint32_t>(m_table.LiveCount()));
    for (int i = m_table.Head(); i != -1; i = m_table.Next(i)) {
        out.WriteVarUInt(static_cast<uint32_t>(m_table[i].id));
        out.WriteVarUInt(static_cast<uint32_t>(m_table[i].time));
    }
}

void BuffList::ReadFromPacket(Kelvane::ByteStream& in)
{
    // The count is widened to 64 bits before doubling, so a huge one cannot wrap past the check.
    const uint32_t n = in.ReadVarUInt();
    // Every pair takes two bytes at least.
    if (uint64_t(n) * 2 > in.ReadableCount())
        throw std::runtime_error("buff count " + std::to_string(n) + " exceeds the bytes left");
    for (uint32_t k = 0; k < n; ++k) {
        // Values above INT32_MAX turn negative in the cast and are skipped below.
        const int32_t id = static_cast<int32_t>(in.ReadVarUInt());
        const int32_t ticks = static_cast<int32_t>(in.ReadVarUInt());
        if (id <= 0 || ticks <= 0) continue;
        if (!IsRegisteredBuff(id)) {
            Kelvane::Log::ClientWarn("A buff list names buff %d, which this client does not know; it is dropped.", id);
            continue;
        }
        Merge(id, ticks);
    }
}
