#pragma once
// The older item model that block entities (storage, smelting, brewing, shooters), NPC item slots
// and their packets and saves still use: an item in a slot is an ItemNS::Entity (a material, a
// tool with durability and enchantments, or a carried chest with 30 slots of its own), a slot is a
// SPIE. Here are the classes, their factory, their JSON and byte-stream forms (the older JSON form
// included) and the slot operations (counts, wear, moving, sorting).
//
// Readers never touch memory outside an array and keep a stream aligned; a chest inside a chest's
// contents is refused (streams) or skipped with a log line (JSON).
#include <array>
#include <cstdint>
#include <memory>

#include "items/item.h"
#include "utils/kvarraylist.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

namespace Kelvane {
class ByteStream;
}
class ItemScriptState;
class ItemStack;
struct SPIE;
struct ChestContents;

namespace ItemNS {

enum EntityKind : int32_t { KIND_MATERIAL = 1, KIND_TOOL = 2, KIND_CHEST = 3 };

class Entity {
public:
    virtual ~Entity() = default;
    // Copies kind, id and count (and, in the subclasses, their own data; the source must be of the
    // same class).
    virtual void CopyFrom(const Entity& other);
    virtual std::unique_ptr<Entity> Clone() const = 0;
    // depth: how deep this entity sits in chest contents (0 for a slot of its own).
    virtual Kelvane::Json ToJson() const;
    virtual void FromJson(const Kelvane::Json& json, int depth = 0);
    virtual void WriteToByteStream(Kelvane::ByteStream& stream) const;
    virtual void ReadFromByteStream(Kelvane::ByteStream& stream, int depth = 0);
    // The older form's data object ({"base": {"id", "nid", "count"}, ...}).
    virtual bool IsValidOldJson(const Kelvane::Json& data) const;
    virtual void ReadOldJson(const Kelvane::Json& data, int depth = 0);

    int32_t kind = 0;
    int32_t id = 0;
    int32_t count = 0;

protected:
    explicit Entity(int32_t k) : kind(k) {}
    Entity(const Entity&) = default;
    Entity& operator=(const Entity&) = default;
};

class ItemMaterialEntity : public Entity {
public:
    ItemMaterialEntity() : Entity(KIND_MATERIAL) {}
    std::unique_ptr<Entity> Clone() const override;
};

class ItemToolEntity : public Entity {
public:
    ItemToolEntity() : Entity(KIND_TOOL) {}
    void CopyFrom(const Entity& other) override;
    std::unique_ptr<Entity> Clone() const override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json, int depth = 0) override;
    void WriteToByteStream(Kelvane::ByteStream& stream) const override;
    void ReadFromByteStream(Kelvane::ByteStream& stream, int depth = 0) override;
    void ReadOldJson(const Kelvane::Json& data, int depth = 0) override;

    double durable = 0.0;
    Kelvane::ArrayList<EnchantmentNS::Entity> enchantments;
};

class ItemChestEntity : public Entity {
public:
    static constexpr int SLOT_COUNT = 30;

    ItemChestEntity();
    ItemChestEntity(const ItemChestEntity& other);
    ~ItemChestEntity() override;
    void CopyFrom(const Entity& other) override;
    std::unique_ptr<Entity> Clone() const override;
    Kelvane::Json ToJson() const override;
    void FromJson(const Kelvane::Json& json, int depth = 0) override;
    void WriteToByteStream(Kelvane::ByteStream& stream) const override;
    void ReadFromByteStream(Kelvane::ByteStream& stream, int depth = 0) override;
    void ReadOldJson(const Kelvane::Json& data, int depth = 0) override;

    // Never null.
    std::unique_ptr<ChestContents> contents;
};

// By the item's type: TOOLS a tool (count 1, the item's durability and default enchantments),
// CHESTS a chest (count 1, 30 empty slots), any other a material with the given count. An id
// without a row throws std::out_of_range.
std::unique_ptr<Entity> CreateEntity(int id, int count);
// The same, shared (one allocation with its count).
std::shared_ptr<Entity> CreateSharedEntity(int id, int count);
// The empty entity of an older form's kind (1, 2 or 3), null for another kind.
std::unique_ptr<Entity> CreateEmptyEntity(int kind);

} // namespace ItemNS

// What keeps a legacy slot that stands for a cell of a stack inventory (items/legacycellview.h)
// in step with that cell: Pull reads the cell into the slot before the slot is read, Push writes a
// changed slot back to the cell.
class LegacyCellLink {
public:
    virtual ~LegacyCellLink() = default;
    virtual void Pull(SPIE& slot) = 0;
    virtual void Push(SPIE& slot) = 0;
};

// A legacy slot.
struct SPIE {
    std::shared_ptr<ItemNS::Entity> item;
    bool changed = false;
    // The slot's item-script state (stays with the slot on a swap).
    std::shared_ptr<ItemScriptState> script;
    // Null for a slot that holds its own item; the cell's link for one that stands for a stack
    // cell. Never copied with the slot.
    LegacyCellLink* link = nullptr;

    SPIE() = default;
    // Clones the source entity (unless both already hold the same one), copies changed and shares
    // the script state.
    SPIE(const SPIE& other);
    SPIE& operator=(const SPIE& other);

    bool IsEmpty() const { return item == nullptr; }

    // ---- forms ----------------------------------------------------------------------------------
    static Kelvane::Json ToJson(const SPIE& slot);
    // null empties; an array is the older [kind, data] form; an object the current form (an item
    // no loaded mod defines loads an empty slot). Malformed values throw
    // "Cannot read json object: %s\n".
    static void FromJson(const Kelvane::Json& json, SPIE& slot, int depth = 0);
    // varint item id (0 empty), then the entity form.
    static void WriteToByteStream(Kelvane::ByteStream& stream, const SPIE& slot);
    static void ReadFromByteStream(Kelvane::ByteStream& stream, SPIE& slot, int depth = 0);
    // [[index, slot JSON], ...] of the non-empty slots.
    static Kelvane::Json WriteSlotsToJson(const SPIE* slots, int length);
    // Pairs whose index lies outside the array, and entries that fail to read, are skipped and
    // logged.
    static void ReadSlotsFromJson(const Kelvane::Json& json, SPIE* slots, int length, int depth = 0);
    // The same two in a value's stored binary form: WriteSlotsToFlat appends what
    // out.Encode(WriteSlotsToJson(...)) appends, without building the value; ReadSlotsFromFlat
    // reads the value at in's read position (at JSON nesting jsonDepth) as ReadSlotsFromJson reads
    // its decoded form, each item's value decoded alone. A malformed document throws as Decode does.
    static void WriteSlotsToFlat(Kelvane::FlatJson& out, const SPIE* slots, int length);
    static void ReadSlotsFromFlat(Kelvane::FlatJson& in, int jsonDepth, SPIE* slots, int length, int depth = 0);
    // int32 n, then n x (int32 index, varint id, entity form) of the non-empty slots.
    static void WriteSlotsToByteStream(Kelvane::ByteStream& stream, const SPIE* slots, int length);
    // n is checked against the array length and the bytes present; an entry whose index lies
    // outside the array is read past (kept aligned) and dropped with a log line.
    static void ReadSlotsFromByteStream(Kelvane::ByteStream& stream, SPIE* slots, int length, int depth = 0);

    // ---- operations (every one that alters a slot marks it changed) -----------------------------
    static void Clear(SPIE& slot);
    static void Create(SPIE& slot, int id, int count);
    static void Replace(SPIE& slot, const SPIE& other);
    static void Swap(SPIE& a, SPIE& b);
    // n below 0 does nothing.
    static void DecrCount(SPIE& slot, int n);
    // True when the slot became empty.
    static bool RemoveOne(SPIE& slot);
    // The new count: 0 for an empty slot or n below 1 (clears), else min(n, max).
    static int32_t SetCount(SPIE& slot, int n);
    static bool IsEnchanted(const SPIE& slot);
    static int32_t GetEnchantmentLevel(const SPIE& slot, int enchantmentId);
    // Tool wear; true when the tool broke. unbreakingId is the "unbreaking" enchantment's id.
    static bool LoseDurable(SPIE& slot, double amount, int unbreakingId = 0);
    static void SortAndMerge(SPIE* slots, int length);
    // Items moved from slot into the array (merging by id, then the first empty slot).
    static int32_t QuickMoveTo(SPIE& slot, SPIE* slots, int length);
    // Items moved from slot onto target.
    static int32_t MoveTo(SPIE& slot, SPIE& target);

    // The item's maximum per slot (the row's max, at least 1); 0 for an empty slot.
    static int32_t Max(const SPIE& slot);
    static int32_t ItemId(const SPIE& slot) { return slot.item ? slot.item->id : 0; }
    static int32_t Count(const SPIE& slot) { return slot.item ? slot.item->count : 0; }
};

// Both hold items alike enough to merge: the same id and the same data (durability,
// enchantments, contents), counts aside.
bool SPIEItemsAlike(const SPIE& a, const SPIE& b);

// Negative: a sorts before b.
int32_t SortSlotsCompare(const SPIE& a, const SPIE& b);

// The 30 slots a carried chest holds, in an item stack or a chest entity.
struct ChestContents {
    std::array<SPIE, ItemNS::ItemChestEntity::SLOT_COUNT> slots;
    SPIE* Data() { return slots.data(); }
    const SPIE* Data() const { return slots.data(); }
    bool IsEmpty() const;
};

// ---- conversion between the two models ------------------------------------------------------------
// The stack of a legacy slot's entity (count, durability, enchantments, chest contents), null for
// an empty slot. Script state is not carried over; the new stack makes its own.
std::shared_ptr<ItemStack> LegacyToStack(const SPIE& slot);
// The entity of a stack, null for a null stack.
std::unique_ptr<ItemNS::Entity> StackToLegacy(const ItemStack* stack);
// A stack in the single-slot stream form of a legacy slot (0 for null).
void WriteStackAsLegacySlot(Kelvane::ByteStream& stream, const ItemStack* stack);
// That form read back into a stack (null for an empty slot).
std::shared_ptr<ItemStack> ReadLegacySlotAsStack(Kelvane::ByteStream& stream);
