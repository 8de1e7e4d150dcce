/*
 * Implements one pile of an item: its size, durability, enchantments, chest contents and script
 * state, with a byte-stream form and a JSON form. New stacks are built on a shared pointer first
 * and given their script state afterwards, and both readers go through Create before filling in
 * the fields. Setters record what changed as bits in m_changedFlags, and the same bits form the
 * mask that says which fields a stream carries. Items and the script host are reached through the
 * global item registry, so making a stack by id needs that registry to exist. JSON reading has two
 * modes: a strict one for data files and a lenient one for saves, which drops what no longer
 * resolves.
 */
#include "items/itemstack.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "content/jsonids.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "core/kvscriptnotify.h"
#include "items/itemregistry.h"
#include "items/itemscripthost.h"
#include "items/itemstackparts.h"
#include "items/legacyslot.h"
#include "utils/kvbytestream.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"

using Kelvane::ByteStream;
using Kelvane::Json;

namespace ItemStackParts {

// Null both when there is no registry and when no host is installed, so callers test this one
// result.
ItemScriptHost* ScriptHost() { return g_itemRegistry ? g_itemRegistry->ScriptHost() : nullptr; }

// Throws instead of returning null, so callers use the result unchecked; a missing registry is
// reported with the same message as a missing item.
const Item* ItemOf(int id)
{
    if (g_itemRegistry == nullptr) Kelvane::ReportAndThrow("Cannot get item from ItemRegistry: %d", id);
    return g_itemRegistry->GetItemByID(id);
}

// Takes 64 bits so that a huge count is bounded before it is narrowed. With bounds 1 and 64, a
// count of -3 gives 1 and 5000000000 gives 64.
int32_t BoundCount(int64_t count, int32_t low, int32_t max)
{
    if (count < low) return low;
    return count > max ? max : static_cast<int32_t>(count);
}

// Integers pass through the old-id table and strings are looked up by name; a value of another
// kind gives 0, which callers treat as no item.
int ItemIdOf(const Json& value, bool saved)
{
    if (value.IsIntegral()) return g_oldIdTable.Convert(OldIdTable::ITEMS, value.ToInt());
    if (!value.IsString()) return 0;
    if (saved) return IdOfSavedValue(ModKind::ITEM, value);
    int id = 0;
    ReadIdFromJson(id, value, ModKind::ITEM, RootRegistry(ModKind::ITEM), IdReadMode::REQUIRED);
    return id;
}

} // namespace ItemStackParts

using namespace ItemStackParts;

namespace {

// The fields of the stream layout, read whole before anything is stored.
struct StreamFields {
    // The mask decides which of the other members mean something; a member whose bit is clear
    // keeps its default and must not be stored.
    int mask = 0;
    uint32_t count = 0;
    double durable = 0.0;
    Kelvane::ArrayList<EnchantmentNS::Entity> enchantments;
    // Null also when the contents bit is set but every slot was empty, so storing it then clears
    // the stack's contents.
    std::shared_ptr<ChestContents> contents;
};

// The order of the fields is the format: it must match WriteToByteStream step for step, since
// nothing in the stream marks where a field begins.
void ReadStreamFields(ByteStream& stream, StreamFields& f)
{
    f.mask = static_cast<int>(stream.ReadVarUInt());
    if (f.mask & ItemStack::CHANGED_STACK_SIZE) f.count = stream.ReadVarUInt();
    if (f.mask & ItemStack::CHANGED_DURABLE) f.durable = stream.ReadDouble();
    if (f.mask & ItemStack::CHANGED_ENCHANTMENTS) {
        const uint32_t n = stream.ReadVarUInt();
        // Each entry takes at least two bytes.
        if (n > static_cast<uint32_t>(ItemStack::MAX_ENCHANTMENTS))
            throw std::runtime_error("An item stack carries " + std::to_string(n) + " enchantments, more than " +
                                     std::to_string(ItemStack::MAX_ENCHANTMENTS) + ".");
        // Asks for the least that n entries can occupy, one byte of id and one of level, so 10
        // entries need 20 bytes. It comes before the reserve, and the 64-bit product cannot
        // overflow.
        stream.EnsureReadable(uint64_t(n) * 2);
        f.enchantments.Vector().reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            EnchantmentNS::Entity e;
            e.id = static_cast<int32_t>(stream.ReadVarUInt());
            e.level = stream.Read<uint8_t>();
            f.enchantments.Add(e);
        }
    }
    if (f.mask & ItemStack::CHANGED_CONTENTS) {
        auto contents = std::make_shared<ChestContents>();
        SPIE::ReadSlotsFromByteStream(stream, contents->Data(), ItemNS::ItemChestEntity::SLOT_COUNT, 1);
        if (!contents->IsEmpty()) f.contents = std::move(contents);
    }
}

// Order does not matter but repeats do: (3,1),(5,2) equals (5,2),(3,1), while (3,1),(3,1),(5,2)
// differs from (3,1),(5,2),(5,2). The pairs are sorted in copies, leaving the stacks' own lists in
// their order.
bool SameEnchantments(const Kelvane::ArrayList<EnchantmentNS::Entity>& a, const Kelvane::ArrayList<EnchantmentNS::Entity>& b)
{
    if (a.Count() != b.Count()) return false;
    // As multisets: every pair occurs as often in both lists.
    auto key = [](const EnchantmentNS::Entity& e) { return std::make_pair(e.id, e.level); };
    std::vector<std::pair<int32_t, uint8_t>> x, y;
    x.reserve(static_cast<size_t>(a.Count()));
    y.reserve(static_cast<size_t>(b.Count()));
    for (const auto& e : a) x.push_back(key(e));
    for (const auto& e : b) y.push_back(key(e));
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

// Missing and empty contents count as the same. Otherwise both sides are written in their stream
// form and the bytes compared, so a difference that form does not carry goes unnoticed.
bool SameContents(const ChestContents* a, const ChestContents* b)
{
    const bool emptyA = a == nullptr || a->IsEmpty();
    const bool emptyB = b == nullptr || b->IsEmpty();
    if (emptyA || emptyB) return emptyA == emptyB;
    ByteStream x, y;
    SPIE::WriteSlotsToByteStream(x, a->Data(), ItemNS::ItemChestEntity::SLOT_COUNT);
    SPIE::WriteSlotsToByteStream(y, b->Data(), ItemNS::ItemChestEntity::SLOT_COUNT);
    return x.Count() == y.Count() && std::equal(x.Data(), x.Data() + x.Count(), y.Data());
}

} // namespace

// ---- making ---------------------------------------------------------------------------------------

ItemStack::ItemStack(Token, const Item* item, int count)
    : m_item(item), m_stackSize(count <= 0 ? 1 : count), m_durable(static_cast<double>(item->maxDurable)),
      m_enchantments(item->enchantments)
{
}

ItemStack::~ItemStack() = default;

void ItemStack::CreateScript()
{
    ItemScriptHost* host = ScriptHost();
    if (host != nullptr) m_scriptState = host->CreateScript(*this);
}

// The script state is made only once the shared pointer owns the stack, as the host requires, so
// this cannot move into the constructor. A count below 1 becomes 1, but no upper limit is applied
// here; a caller with an outside count bounds it first.
std::shared_ptr<ItemStack> ItemStack::Create(const Item* item, int count)
{
    if (item == nullptr) throw std::invalid_argument("An item stack needs an item.");
    auto stack = std::make_shared<ItemStack>(Token{}, item, count);
    stack->CreateScript();
    return stack;
}

// The size is set after construction because the constructor would turn 0 into 1. The script state
// is made anew, not copied, and comes last so that the scripts start on a stack that already has
// the copied fields.
std::shared_ptr<ItemStack> ItemStack::Clone() const
{
    auto stack = std::make_shared<ItemStack>(Token{}, m_item, 1);
    stack->m_stackSize = m_stackSize;
    stack->m_durable = m_durable;
    stack->m_enchantments = m_enchantments;
    if (HasContents()) stack->m_contents = std::make_shared<ChestContents>(*m_contents);
    stack->CreateScript();
    return stack;
}

// ---- fields ---------------------------------------------------------------------------------------

void ItemStack::SetStackSizeRaw(int32_t n)
{
    // Setting the size it already has marks nothing as changed.
    if (n == m_stackSize) return;
    m_stackSize = n;
    m_changedFlags |= CHANGED_STACK_SIZE;
}

// The comparison is unsigned, so a negative n counts as a very large one: with a maximum of 64,
// both 100 and -1 give 64.
void ItemStack::SetStackSize(int n)
{
    const uint32_t max = static_cast<uint32_t>(MaxStackSize());
    SetStackSizeRaw(static_cast<int32_t>(std::min(static_cast<uint32_t>(n), max)));
}

void ItemStack::SetDurable(double durable)
{
    if (durable == m_durable) return;
    m_durable = durable;
    m_changedFlags |= CHANGED_DURABLE;
}

// The lists are not compared, so the change is flagged even when the new list equals the old one.
void ItemStack::SetEnchantments(const Kelvane::ArrayList<EnchantmentNS::Entity>& list)
{
    m_enchantments = list;
    m_changedFlags |= CHANGED_ENCHANTMENTS;
}

// The first entry with the id wins: with (7,2) and (7,5) in the list, id 7 gives 2. Ids below 1
// give 0 without a search.
int32_t ItemStack::EnchantmentLevel(int32_t id) const
{
    if (id < 1) return 0;
    for (const EnchantmentNS::Entity& e : m_enchantments)
        if (e.id == id) return e.level;
    return 0;
}

int32_t ItemStack::FullMask() const { return HasContents() ? CHANGED_ALL | CHANGED_CONTENTS : CHANGED_ALL; }

// Stores its own copy, so later changes to the caller's contents do not reach the stack. Null and
// empty are both kept as null, and the flag is set in either case.
void ItemStack::SetContents(const ChestContents* contents)
{
    if (contents == nullptr || contents->IsEmpty()) m_contents.reset();
    else m_contents = std::make_shared<ChestContents>(*contents);
    m_changedFlags |= CHANGED_CONTENTS;
}

// Contents may be present and yet empty, so testing the pointer alone is not enough.
bool ItemStack::HasContents() const { return m_contents != nullptr && !m_contents->IsEmpty(); }

// ---- comparisons and arithmetic -----------------------------------------------------------------

bool ItemStack::IsItemStackEqual(const ItemStack& other, bool ignoreStackSize) const
{
    // Different item pointers still match when their ids do. Durability and script state take no
    // part in the comparison.
    if (m_item != other.m_item && ItemId() != other.ItemId()) return false;
    if (!ignoreStackSize && m_stackSize != other.m_stackSize) return false;
    if (!SameEnchantments(m_enchantments, other.m_enchantments)) return false;
    return SameContents(m_contents.get(), other.m_contents.get());
}

// Tells how many items of the other stack fit here and moves nothing. With a maximum of 64, 50
// here and 30 there, the room is 14 and so is the answer.
int ItemStack::GetMergeCount(const ItemStack& other) const
{
    const int64_t max = MaxStackSize();
    if (max == 1) return 0;
    if (!IsItemStackEqual(other, true)) return 0;
    const int64_t mine = m_stackSize, theirs = other.m_stackSize;
    if (theirs <= 0) return 0;
    const int64_t room = max - mine;
    if (room <= 0) return 0;
    return static_cast<int>(std::min(room, theirs));
}

// The part starts as a clone, so it has the same enchantments and contents and a fresh script
// state. With a maximum of 64, taking 80 from a stack of 100 moves 64 and leaves 36; taking
// everything from a small stack leaves this one at size 0, for the caller to deal with.
std::shared_ptr<ItemStack> ItemStack::SplitStack(int n)
{
    std::shared_ptr<ItemStack> part = Clone();
    const uint32_t count = static_cast<uint32_t>(m_stackSize < 0 ? 0 : m_stackSize);
    const uint32_t take = std::min(static_cast<uint32_t>(n), count);
    const uint32_t max = static_cast<uint32_t>(MaxStackSize());
    // A part never holds more than one full stack; what is above stays on this stack.
    const uint32_t moved = std::min(take, max);
    part->m_stackSize = static_cast<int32_t>(moved);
    SetStackSizeRaw(static_cast<int32_t>(count - moved));
    return part;
}

// ---- byte-stream form ---------------------------------------------------------------------------

void ItemStack::WriteToByteStream(ByteStream& stream, int mask) const
{
    // Without contents the bit must go before the mask is written: the reader would otherwise
    // expect slots, and the last step would go through a null pointer.
    if (!HasContents()) mask &= ~CHANGED_CONTENTS;
    stream.WriteVarUInt(static_cast<uint32_t>(mask));
    if (mask & CHANGED_STACK_SIZE) stream.WriteVarUInt(static_cast<uint32_t>(m_stackSize));
    if (mask & CHANGED_DURABLE) stream.WriteDouble(m_durable);
    if (mask & CHANGED_ENCHANTMENTS) {
        // Held to the limit that ReadStreamFields enforces, since a longer list would be refused
        // on reading.
        const int n = std::min(m_enchantments.Count(), MAX_ENCHANTMENTS);
        stream.WriteVarUInt(static_cast<uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            stream.WriteVarUInt(static_cast<uint32_t>(m_enchantments[i].id));
            stream.Write<uint8_t>(m_enchantments[i].level);
        }
    }
    if (mask & CHANGED_CONTENTS)
        SPIE::WriteSlotsToByteStream(stream, m_contents->Data(), ItemNS::ItemChestEntity::SLOT_COUNT);
}

int ItemStack::ReadFromByteStream(ByteStream& stream)
{
    // Everything is read into f first, so a stream that fails halfway leaves the stack as it was.
    // The mask is returned and m_changedFlags is left to the caller.
    StreamFields f;
    ReadStreamFields(stream, f);
    if (f.mask & CHANGED_STACK_SIZE)
        m_stackSize = BoundCount(static_cast<int32_t>(f.count), 0, MaxStackSize());
    if (f.mask & CHANGED_DURABLE) m_durable = f.durable;
    if (f.mask & CHANGED_ENCHANTMENTS) m_enchantments = std::move(f.enchantments);
    if (f.mask & CHANGED_CONTENTS) m_contents = std::move(f.contents);
    return f.mask;
}

// The item id stands ahead of the mask and is read here, not by ReadFromByteStream; a partial
// update therefore carries no id.
std::shared_ptr<ItemStack> ItemStack::CreateFromByteStream(ByteStream& stream)
{
    const int id = static_cast<int>(stream.ReadVarUInt());
    std::shared_ptr<ItemStack> stack = Create(ItemOf(id), 1);
    stack->m_changedFlags |= stack->ReadFromByteStream(stream);
    return stack;
}

// Reads past one stack's fields (a partial update that has no stack to go into).
void SkipItemStackFields(ByteStream& stream)
{
    // Uses the same reader as a real update, so the stream ends up exactly where the next data
    // begins.
    StreamFields f;
    ReadStreamFields(stream, f);
}

// ---- JSON form ------------------------------------------------------------------------------------

Json ItemStack::ToJson() const
{
    Json json = Json::MakeObject();
    json["id"] = Json(m_item->idName);
    // Sizes 0 and 1 are left out, and FromJson takes a missing size as 1.
    if (static_cast<uint32_t>(m_stackSize) >= 2) json["stackSize"] = Json(m_stackSize);
    // A durability of 0 must be written for an item that has a maximum: left out, the new stack
    // would keep the full value its constructor gave it.
    if (m_item->maxDurable >= 1 || m_durable > 0) json["durable"] = Json(m_durable);
    // An item with default enchantments writes an empty list too: left out, the defaults would
    // come back on reading.
    if (m_enchantments.Count() != 0 || m_item->enchantments.Count() != 0)
        json["enchantments"] = EnchantmentJson::ListToJson(m_enchantments);
    if (HasContents())
        json["contents"] = SPIE::WriteSlotsToJson(m_contents->Data(), ItemNS::ItemChestEntity::SLOT_COUNT);
    ItemScriptHost* host = ScriptHost();
    if (host != nullptr && host->HasScript(*m_item)) {
        Json tag = host->Save(const_cast<ItemStack&>(*this));
        if (!tag.IsNull()) json["tagData"] = std::move(tag);
    }
    return json;
}

// The fields are stored directly, without the setters, over the defaults that Create put in. An id
// that gives no item returns null in a save, but goes on to ItemOf and its exception in a data
// file.
std::shared_ptr<ItemStack> ItemStack::FromJson(const Json& json, bool saved)
{
    const Json* idValue = json.IsObject() ? json.TryGetMember("id") : nullptr;
    const int id = idValue != nullptr ? ItemIdOf(*idValue, saved) : 0;
    if (saved && id < 1) return nullptr;
    const Item* item = ItemOf(id);
    // At least 1, so the lower bound given to BoundCount never exceeds the upper one.
    const int32_t max = item->maxStackSize > 1 ? item->maxStackSize : 1;
    int64_t count = 1;
    if (const Json* size = json.TryGetMember("stackSize")) {
        if (size->IsNumber()) count = size->ToInt();
    }
    std::shared_ptr<ItemStack> stack = Create(item, BoundCount(count, 1, max));
    if (const Json* durable = json.TryGetMember("durable")) stack->m_durable = durable->IsNumber() ? durable->ToDouble() : 0.0;
    // A list in the JSON replaces the item's default enchantments, even when it is empty or not an
    // array; only a missing key keeps them.
    if (const Json* list = json.TryGetMember("enchantments")) {
        stack->m_enchantments.Clear();
        if (list->IsArray()) {
            for (const Json& entry : list->Elements()) {
                if (stack->m_enchantments.Count() >= MAX_ENCHANTMENTS) break;
                const EnchantmentNS::Entity e = EnchantmentJson::ReadEntry(entry, saved);
                // An enchantment no loaded mod defines is left out.
                if (e.id > 0) stack->m_enchantments.Add(e);
            }
        }
    }
    if (const Json* contents = json.TryGetMember("contents")) {
        auto slots = std::make_shared<ChestContents>();
        SPIE::ReadSlotsFromJson(*contents, slots->Data(), ItemNS::ItemChestEntity::SLOT_COUNT, 1);
        if (!slots->IsEmpty()) stack->m_contents = std::move(slots);
    }
    // Comes after the other fields, so the script's Load hook sees the restored size, durability,
    // enchantments and contents.
    if (const Json* tag = json.TryGetMember("tagData")) {
        ItemScriptHost* host = ScriptHost();
        if (host != nullptr && host->HasScript(*item)) host->Load(*stack, *tag);
    }
    stack->m_changedFlags = CHANGED_ALL;
    return stack;
}

std::shared_ptr<ItemStack> ItemStack::CreateFromJson(const Json& json) { return FromJson(json, false); }

std::shared_ptr<ItemStack> ItemStack::CreateFromSavedJson(const Json& json) { return FromJson(json, true); }

// ---- the Lua handle -------------------------------------------------------------------------------

ItemStack& ItemStackPtr::Get() const
{
    if (stack == nullptr) Kelvane::ReportAndThrow("ItemStackPtr is empty");
    return *stack;
}

// ---- enchantment entries --------------------------------------------------------------------------

namespace EnchantmentJson {

// The id passed in is the fallback for a value that is neither an integer nor a string.
int ReadId(const Json& value, int id, bool saved)
{
    if (value.IsIntegral()) {
        const int converted = g_oldIdTable.Convert(OldIdTable::ENCHANTMENTS, value.ToInt());
        return converted > 0 ? converted : 0;
    }
    if (value.IsString()) {
        if (saved) return IdOfSavedValue(ModKind::ENCHANTMENT, value);
        int out = 0;
        ReadIdFromJson(out, value, ModKind::ENCHANTMENT, RootRegistry(ModKind::ENCHANTMENT), IdReadMode::REQUIRED);
        return out;
    }
    return id;
}

namespace {

int EntryId(const Json& entry, bool saved)
{
    int id = 0;
    if (const Json* v = entry.TryGetMember("id")) id = ReadId(*v, 0, saved);
    // "nid" overrides "id" when it is an integer or a string, even if it resolves to 0; with
    // another kind of value the result of "id" stands.
    if (const Json* v = entry.TryGetMember("nid")) id = ReadId(*v, id, saved);
    return id;
}

} // namespace

// The entry's id must have a name in the root registry; ListToJson makes sure of it through
// IsWritable.
Json EntryToJson(const EnchantmentNS::Entity& entry)
{
    Json json = Json::MakeObject();
    json["id"] = Json(RootRegistry(ModKind::ENCHANTMENT).GetName(entry.id));
    json["level"] = Json(static_cast<int>(entry.level));
    return json;
}

EnchantmentNS::Entity ReadEntry(const Json& entry, bool saved)
{
    if (!entry.IsObject()) ThrowCannotReadJson(entry);
    EnchantmentNS::Entity e;
    e.id = EntryId(entry, saved);
    const Json* level = entry.TryGetMember("level");
    if (level == nullptr || !level->IsNumber()) ThrowCannotReadJson(entry);
    // A stack holds the level in 8 bits. A level beyond them is refused in data files; in a save
    // (which this game never writes so) it is held at the nearest bound, so the stack still loads.
    const double wanted = level->IsIntegral() ? level->ToInt() : std::trunc(level->ToDouble());
    // Written as a negation so that NaN, which fails both comparisons, is caught too. Fractions
    // are already cut off, so 255.7 passes as 255; in a save, 300 becomes 255 and -2 becomes 0.
    if (!(wanted >= 0 && wanted <= 255)) {
        if (!saved)
            throw std::runtime_error(Kelvane::IString("\"level\" is %.0f, outside 0..255, in the enchantment entry %s\n",
                                                      wanted, entry.Dump().c_str())
                                         .Str());
        e.level = wanted > 255 ? 255 : 0;
        return e;
    }
    e.level = static_cast<uint8_t>(wanted);
    return e;
}

// Looks at the id alone, so an entry accepted here can still be refused by ReadEntry for its
// level.
bool HasValidId(const Json& entry, bool saved) { return entry.IsObject() && EntryId(entry, saved) > 0; }

bool HasName(const EnchantmentNS::Entity& entry)
{
    return entry.id >= 1 && entry.id <= RootRegistry(ModKind::ENCHANTMENT).Count();
}

bool IsWritable(const EnchantmentNS::Entity& entry)
{
    // An id that no name stands for cannot be written in a form that reads back; it is left out
    // with a log line.
    if (HasName(entry)) return true;
    Kelvane::Log::Warn("An enchantment of id %d has no name and is not written.", entry.id);
    return false;
}

Json ListToJson(const Kelvane::ArrayList<EnchantmentNS::Entity>& list)
{
    Json array = Json::MakeArray();
    for (const EnchantmentNS::Entity& e : list)
        if (IsWritable(e)) array.Append(EntryToJson(e));
    return array;
}

} // namespace EnchantmentJson
