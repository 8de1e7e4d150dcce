#pragma once
// ItemStack: the run-time value of n items of one kind -- the item, the count, the remaining
// durability, the enchantments, the contents of a carried chest and the per-stack state of the
// item's scripts -- always owned through shared pointers (slots, drops, recipe slots and Lua
// handles share them). This file also owns the two stored forms of a stack: the JSON form (player
// files, drops, block entities, Lua serialisation) and the byte-stream form (packets and slot
// synchronisation).
//
// Counts a stored form brings in are bounded: a count is kept within 1 (JSON) or 0 (stream) and
// the item's maximum stack size, and list lengths are checked against the bytes present before
// anything is allocated.
#include <cstdint>
#include <memory>

#include "items/item.h"
#include "utils/kvarraylist.h"
#include "utils/kvjson.h"

namespace Kelvane {
class ByteStream;
class FlatJson;
}
class ItemScriptState;
struct ChestContents;

class ItemStack : public std::enable_shared_from_this<ItemStack> {
public:
    // m_changedFlags bits: what changed since the container synchronisation last sent the stack.
    static constexpr int32_t CHANGED_STACK_SIZE = 1;
    static constexpr int32_t CHANGED_ENCHANTMENTS = 2;
    static constexpr int32_t CHANGED_DURABLE = 4;
    static constexpr int32_t CHANGED_ALL = 7;
    // The contents of a carried chest (items of type CHESTS). Written only for a stack that
    // carries contents; a whole-stack write adds it to CHANGED_ALL (FullMask).
    static constexpr int32_t CHANGED_CONTENTS = 8;
    // The most enchantments one stack carries in a stored form.
    static constexpr int MAX_ENCHANTMENTS = 256;

    // A new stack of count items (a count of 0 or less becomes 1) with the item's durability and
    // default enchantments, flags CHANGED_ALL, and its script state made for the calling side.
    // item must not be null. A script failure throws Kelvane::Exception.
    static std::shared_ptr<ItemStack> Create(const Item* item, int count);
    // A new stack with the same item, count, durability, enchantments and chest contents, flags
    // CHANGED_ALL, its own script state, random seed 0.
    std::shared_ptr<ItemStack> Clone() const;

    // ---- fields ---------------------------------------------------------------------------------
    const Item& GetItem() const { return *m_item; }
    const Item* GetItemPtr() const { return m_item; }
    int32_t ItemId() const { return m_item->id; }
    // The item's maximum stack size, at least 1.
    int32_t MaxStackSize() const { return m_item->maxStackSize > 1 ? m_item->maxStackSize : 1; }
    int32_t GetStackSize() const { return m_stackSize; }
    // Stores n as it is and sets CHANGED_STACK_SIZE when it differs (merges and splits, which
    // keep their own bounds).
    void SetStackSizeRaw(int32_t n);
    // The count becomes min(n, max stack size) compared unsigned (a negative n gives the maximum);
    // stored with CHANGED_STACK_SIZE only when it differs.
    void SetStackSize(int n);
    double GetDurable() const { return m_durable; }
    // Sets CHANGED_DURABLE when it differs.
    void SetDurable(double durable);
    const Kelvane::ArrayList<EnchantmentNS::Entity>& GetEnchantments() const { return m_enchantments; }
    // Replaces the list; sets CHANGED_ENCHANTMENTS.
    void SetEnchantments(const Kelvane::ArrayList<EnchantmentNS::Entity>& list);
    // The level of the stack's enchantment of that id (its first entry), 0 when it has none.
    int32_t EnchantmentLevel(int32_t id) const;
    int32_t GetChangedFlags() const { return m_changedFlags; }
    void SetChangedFlags(int32_t flags) { m_changedFlags = flags; }
    void AddChangedFlags(int32_t flags) { m_changedFlags |= flags; }
    // The mask that writes the whole stack: CHANGED_ALL, with CHANGED_CONTENTS when it carries
    // chest contents.
    int32_t FullMask() const;

    // Carried chest contents (30 legacy slots), null when the stack carries none. A chest's
    // contents never hold another chest.
    const std::shared_ptr<ChestContents>& GetContents() const { return m_contents; }
    // Takes a deep copy; an empty or null one leaves the stack without contents. Sets
    // CHANGED_CONTENTS.
    void SetContents(const ChestContents* contents);
    // Whether the stack carries contents with at least one item.
    bool HasContents() const;

    // The script state (see items/itemscripthost.h), null when the item has no script on the
    // side that made the stack.
    const std::shared_ptr<ItemScriptState>& GetScriptState() const { return m_scriptState; }
    // The generator state the stack's hooks draw from (never copied).
    uint32_t& RandomSeed() { return m_randomSeed; }

    // ---- comparisons and arithmetic ------------------------------------------------------------
    // Same item, the same count unless ignoreStackSize, the same enchantments as a multiset (order
    // aside) and the same carried chest contents. Durability is not compared. Symmetric.
    bool IsItemStackEqual(const ItemStack& other, bool ignoreStackSize) const;
    // How many items of other fit onto this stack: 0 for items that do not stack or stacks that
    // are not equal; else min(other's count, room left under the maximum), never below 0.
    int GetMergeCount(const ItemStack& other) const;
    // A new stack taken off this one: min(n, count) items (n compared unsigned, so a negative n
    // takes everything), never more than the maximum; this stack keeps the rest, possibly 0 (its
    // slot clears it). Changed counts set CHANGED_STACK_SIZE.
    std::shared_ptr<ItemStack> SplitStack(int n);

    // ---- byte-stream form -----------------------------------------------------------------------
    // varint mask; count (bit 1, varint); durability (bit 4, 8 bytes); enchantments (bit 2,
    // varint n then n x (varint id, 1 byte level)); chest contents (bit 8, the legacy slot-array
    // form of 30 slots). Writing changes no flag.
    void WriteToByteStream(Kelvane::ByteStream& stream, int mask) const;
    // Reads that layout into this stack and returns the mask read; touches no flag. A count above
    // the maximum is clamped to it, a negative one to 0; an enchantment count beyond the bytes
    // present or MAX_ENCHANTMENTS throws before anything is stored. A stream that ends early
    // throws std::overflow_error.
    int ReadFromByteStream(Kelvane::ByteStream& stream);
    // varint item id, then the layout; the read mask is ORed into the new stack's flags. An id
    // without an item throws Kelvane::Exception.
    static std::shared_ptr<ItemStack> CreateFromByteStream(Kelvane::ByteStream& stream);

    // ---- JSON form ------------------------------------------------------------------------------
    // {"id": name, "stackSize" (count 2 or more), "durable" (the item wears or durability > 0),
    //  "enchantments" (not empty, or the item has default ones), "contents" (carried chest contents), "tagData" (the script's
    //  saved data)}.
    Kelvane::Json ToJson() const;
    // The reverse: "id" an old numeric id or a registered name (an unknown name throws the
    // mapper's error, other values give 0 and fail in the item look-up); "stackSize" kept within
    // 1 and the maximum; "durable"; "enchantments" (entries naming no enchantment are skipped);
    // "contents"; "tagData" handed to the script.
    static std::shared_ptr<ItemStack> CreateFromJson(const Kelvane::Json& json);
    // The same for saved data: an item name that no loaded mod defines gives null (logged once
    // per name) instead of an error.
    static std::shared_ptr<ItemStack> CreateFromSavedJson(const Kelvane::Json& json);

    // ---- the JSON form in a flat document (itemstackflat.cpp) ------------------------------------
    // Writes the records FlatJson::Encode(ToJson()) writes, without building the tree.
    void EncodeFlat(Kelvane::FlatJson& codec) const;
    // CreateFromSavedJson of the value at the codec's read position, read from the flat document
    // as it stands; the codec reads past the value. depth is the value's nesting depth.
    static std::shared_ptr<ItemStack> CreateFromSavedFlat(Kelvane::FlatJson& codec, int depth);

    ItemStack(const ItemStack&) = delete;
    ItemStack& operator=(const ItemStack&) = delete;
    ~ItemStack();

private:
    struct Token {};

public:
    // Use Create: a stack must be owned by a shared pointer.
    ItemStack(Token, const Item* item, int count);

private:
    void CreateScript();
    static std::shared_ptr<ItemStack> FromJson(const Kelvane::Json& json, bool saved);

    const Item* m_item;
    int32_t m_stackSize;
    double m_durable;
    Kelvane::ArrayList<EnchantmentNS::Entity> m_enchantments;
    int32_t m_changedFlags = CHANGED_ALL;
    std::shared_ptr<ChestContents> m_contents;
    std::shared_ptr<ItemScriptState> m_scriptState;
    uint32_t m_randomSeed = 0;
};

// Reads past one stack's stream fields (the layout without the item id), storing nothing.
void SkipItemStackFields(Kelvane::ByteStream& stream);

// The Lua handle of a stack: one shared pointer, possibly empty. Operations on an empty handle
// throw Kelvane::Exception.
struct ItemStackPtr {
    std::shared_ptr<ItemStack> stack;

    ItemStackPtr() = default;
    ItemStackPtr(std::shared_ptr<ItemStack> s) : stack(std::move(s)) {}
    bool IsEmpty() const { return stack == nullptr; }
    // The stack, or a thrown "ItemStackPtr is empty".
    ItemStack& Get() const;
    int GetMergeCount(const ItemStackPtr& other) const { return Get().GetMergeCount(other.Get()); }
    void SetStackSize(int n) const { Get().SetStackSize(n); }
};

// The enchantment entry JSON shared by stacks and legacy slots.
namespace EnchantmentJson {
// {"id": name, "level": level}; an id without a registered name throws std::out_of_range.
Kelvane::Json EntryToJson(const EnchantmentNS::Entity& entry);
// "id" then "nid" (an integer through the old enchantment table, a string through the
// enchantment names), "level" required (a number within 0..255: beyond it a data file is refused, a
// save's value held at the nearest bound). A name no mod registers gives
// id 0 when saved is set, else throws the mapper's error.
EnchantmentNS::Entity ReadEntry(const Kelvane::Json& entry, bool saved = true);
// An entry's "id" or "nid" value: an integer through the old enchantment table, a string through
// the enchantment names (see ReadEntry); any other value leaves id as it is.
int ReadId(const Kelvane::Json& value, int id, bool saved = true);
// Whether the entry's id is above 0.
bool HasValidId(const Kelvane::Json& entry, bool saved = true);
// The list as an array of entry JSON, in order.
Kelvane::Json ListToJson(const Kelvane::ArrayList<EnchantmentNS::Entity>& list);
// The same array written into a flat document.
void EncodeListFlat(const Kelvane::ArrayList<EnchantmentNS::Entity>& list, Kelvane::FlatJson& codec);
// Whether an entry's id has a name, so that a written form of it reads back.
bool HasName(const EnchantmentNS::Entity& entry);
// HasName, and an entry without one is logged (it is left out of what is written).
bool IsWritable(const EnchantmentNS::Entity& entry);
} // namespace EnchantmentJson
