/*
 * Implements the older item model, where a slot shares ownership of an entity whose class
 * (material, tool or chest) follows from the item's registry row, and converts it to and from
 * ItemStack. In the current JSON and stream forms the id is resolved first, the factory makes the
 * entity with its type's defaults, and the entity then reads its own fields over them. Counts are
 * bounded by the row and an entity left with none is dropped, so a slot that was read holds
 * nothing or at least one item. Chests call back into the slot-array functions one depth further
 * down, which is how a chest within a chest is noticed. Rows and names come from global
 * registries, which must be set up before items are read or compared.
 */
#include "items/legacyslot.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "content/gamerandom.h"
#include "content/jsonids.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "utils/kvbytestream.h"
#include "utils/kvlog.h"

using Kelvane::ByteStream;
using Kelvane::Json;

namespace {

// A missing registry raises the exception type of an index out of range, so the per-slot catch of
// the JSON array readers covers it too.
const ItemTypeData& RowOf(int id)
{
    if (g_itemRegistry == nullptr) throw std::out_of_range("invalid vector<T> subscript");
    return g_itemRegistry->Row(id);
}

// A row maximum below 1 is read as 1, so bounding a positive count can never turn it into 0, which
// the slot readers would take for no item.
int32_t RowMax(int id)
{
    const int32_t max = RowOf(id).max;
    return max > 1 ? max : 1;
}

// A count read from a stream or file, kept within 0 and the item's maximum.
int32_t BoundCount(int64_t count, int id)
{
    // With a maximum of 64, a stored 1000 becomes 64 and a stored -5 becomes 0, which the slot
    // readers then drop as empty.
    if (count < 0) return 0;
    const int32_t max = RowMax(id);
    return count > max ? max : static_cast<int32_t>(count);
}

// The error is raised on the value when its type is wrong and on the owning object when the member
// is missing, as there is no value to show then.
int RequiredInt(const Json& owner, const Json* value)
{
    if (value == nullptr || !value->IsNumber()) ThrowCannotReadJson(value ? *value : owner);
    return value->ToInt();
}

// "id" of the current form: an integer through the old-id table, a name that must exist.
int RequiredItemId(const Json& value)
{
    if (value.IsIntegral()) return g_oldIdTable.Convert(OldIdTable::ITEMS, value.ToInt());
    if (!value.IsString()) ThrowCannotReadJson(value);
    int id = 0;
    ReadIdFromJson(id, value, ModKind::ITEM, RootRegistry(ModKind::ITEM), IdReadMode::REQUIRED);
    return id;
}

// An id of the older form's "id"/"nid": an integer through the old table, a name (0 when no
// loaded mod defines it); another type leaves the id.
int OldFormId(const Json* value, int id)
{
    if (value == nullptr) return id;
    if (value->IsIntegral()) return g_oldIdTable.Convert(OldIdTable::ITEMS, value->ToInt());
    if (value->IsString()) return IdOfSavedValue(ModKind::ITEM, *value);
    return id;
}

// A missing or non-array list leaves out empty, so default enchantments already in it do not
// survive.
void ReadEnchantments(const Json* list, Kelvane::ArrayList<EnchantmentNS::Entity>& out)
{
    out.Clear();
    if (list == nullptr || !list->IsArray()) return;
    for (const Json& entry : list->Elements()) {
        // The limit counts the entries kept, so skipped ones do not use it up.
        if (out.Count() >= ItemStack::MAX_ENCHANTMENTS) break;
        // Asked first because ReadEntry insists on a level: an entry that names no known
        // enchantment is passed over before its level matters.
        if (!EnchantmentJson::HasValidId(entry)) continue;
        out.Add(EnchantmentJson::ReadEntry(entry));
    }
}

// The stream form of an entity carries no length, so a nested chest cannot be stepped over unread;
// the stream readers throw where the JSON readers warn and leave the slot empty.
[[noreturn]] void RefuseNestedChest()
{
    throw std::runtime_error("A carried chest inside a chest's contents is refused.");
}

bool IsChestItem(int id) { return RowOf(id).type == CHESTS; }

std::shared_ptr<ItemNS::Entity> CloneEntity(const ItemNS::Entity& e) { return std::shared_ptr<ItemNS::Entity>(e.Clone()); }

} // namespace

namespace ItemNS {

// ---- the entity base ------------------------------------------------------------------------------

void Entity::CopyFrom(const Entity& other)
{
    // The kind comes along with the id, so the source should be of this object's own class.
    // Replace arranges that by making the target from the source's id.
    kind = other.kind;
    id = other.id;
    count = other.count;
}

Json Entity::ToJson() const
{
    Json json = Json::MakeObject(2);
    json["id"] = Json(RootRegistry(ModKind::ITEM).GetName(id));
    json["count"] = Json(count);
    return json;
}

void Entity::FromJson(const Json& json, int)
{
    const Json* idValue = json.TryGetMember("id");
    if (idValue == nullptr) ThrowCannotReadJson(json);
    // Both members are read and checked before the count is stored, so refused data leaves these
    // fields as they were. The id is only compared, because the entity's class was already chosen
    // by it.
    const int readId = RequiredItemId(*idValue);
    const int readCount = RequiredInt(json, json.TryGetMember("count"));
    if (readId != id) throw std::runtime_error("An item's data names another item than its slot.");
    count = BoundCount(readCount, id);
}

// The slot writes the id before calling this, so a filled slot starts with its id twice: 3 items
// of id 5 give the varints 5, 5, 3.
void Entity::WriteToByteStream(ByteStream& stream) const
{
    stream.WriteVarUInt(static_cast<uint32_t>(id));
    stream.WriteVarUInt(static_cast<uint32_t>(count));
}

void Entity::ReadFromByteStream(ByteStream& stream, int)
{
    // The form repeats the slot's item id; the slot's own id decides the entity's class and stays.
    stream.ReadVarUInt();
    // Through the signed cast a varint of 0xFFFFFFFF becomes -1 and is bounded to 0, so the slot
    // reads as empty.
    count = BoundCount(static_cast<int32_t>(stream.ReadVarUInt()), id);
}

bool Entity::IsValidOldJson(const Json& data) const
{
    const Json* base = data.IsObject() ? data.TryGetMember("base") : nullptr;
    if (base == nullptr || !base->IsObject()) return false;
    int oldId = OldFormId(base->TryGetMember("id"), 0);
    // "nid" overrules "id" when it is an integer or a string, even when it resolves to 0;
    // otherwise OldFormId hands back the id found before.
    oldId = OldFormId(base->TryGetMember("nid"), oldId);
    return oldId > 0;
}

// Relies on IsValidOldJson having accepted the data, which proves that "base" is an object with a
// usable id. The id is taken from the data here, since the entity was made from a kind and not
// from an id.
void Entity::ReadOldJson(const Json& data, int)
{
    const Json& base = data["base"];
    int oldId = OldFormId(base.TryGetMember("id"), 0);
    oldId = OldFormId(base.TryGetMember("nid"), oldId);
    const int readCount = RequiredInt(base, base.TryGetMember("count"));
    RowOf(oldId); // an id without a row throws
    id = oldId;
    count = BoundCount(readCount, id);
}

// ---- material ---------------------------------------------------------------------------------------

std::unique_ptr<Entity> ItemMaterialEntity::Clone() const { return std::make_unique<ItemMaterialEntity>(*this); }

// ---- tool -------------------------------------------------------------------------------------------

void ItemToolEntity::CopyFrom(const Entity& other)
{
    Entity::CopyFrom(other);
    // A source of another class gives only the base fields; this tool's durability and
    // enchantments then stay.
    if (const auto* tool = dynamic_cast<const ItemToolEntity*>(&other)) {
        durable = tool->durable;
        enchantments = tool->enchantments;
    }
}

std::unique_ptr<Entity> ItemToolEntity::Clone() const { return std::make_unique<ItemToolEntity>(*this); }

Json ItemToolEntity::ToJson() const
{
    Json json = Entity::ToJson();
    // Written even for a tool without enchantments: if the tag were missing, the tool would load
    // with its type's default ones.
    Json tag = Json::MakeObject();
    tag["durable"] = Json(durable);
    tag["enchantments"] = EnchantmentJson::ListToJson(enchantments);
    json["tag"] = std::move(tag);
    return json;
}

void ItemToolEntity::FromJson(const Json& json, int depth)
{
    Entity::FromJson(json, depth);
    const Json* tag = json.TryGetMember("tag");
    // Without a tag the tool keeps the durability and enchantments the factory gave it. With one,
    // a missing durability is still left at its default, but a missing enchantment list empties
    // the defaults.
    if (tag == nullptr) return;
    if (const Json* d = tag->TryGetMember("durable"))
        if (d->IsNumber()) durable = d->ToDouble();
    ReadEnchantments(tag->TryGetMember("enchantments"), enchantments);
}

void ItemToolEntity::WriteToByteStream(ByteStream& stream) const
{
    Entity::WriteToByteStream(stream);
    stream.WriteDouble(durable);
    // Cut to the limit the reader enforces, as a longer list would make ReadFromByteStream throw.
    const int n = std::min(enchantments.Count(), ItemStack::MAX_ENCHANTMENTS);
    stream.WriteVarUInt(static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) {
        stream.WriteVarUInt(static_cast<uint32_t>(enchantments[i].id));
        stream.Write<uint8_t>(enchantments[i].level);
    }
}

void ItemToolEntity::ReadFromByteStream(ByteStream& stream, int depth)
{
    Entity::ReadFromByteStream(stream, depth);
    durable = stream.ReadDouble();
    const uint32_t n = stream.ReadVarUInt();
    if (n > static_cast<uint32_t>(ItemStack::MAX_ENCHANTMENTS))
        throw std::runtime_error("A tool carries " + std::to_string(n) + " enchantments, more than " +
                                 std::to_string(ItemStack::MAX_ENCHANTMENTS) + ".");
    // An enchantment takes at least two bytes, a varint id and the level, so a claimed 200 needs
    // 400 bytes left before memory is reserved for them.
    stream.EnsureReadable(uint64_t(n) * 2);
    // Collected apart, so a stream that ends early leaves the tool's own list alone; count and
    // durability have been overwritten by then.
    Kelvane::ArrayList<EnchantmentNS::Entity> list;
    list.Vector().reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        EnchantmentNS::Entity e;
        e.id = static_cast<int32_t>(stream.ReadVarUInt());
        e.level = stream.Read<uint8_t>();
        list.Add(e);
    }
    enchantments = std::move(list);
}

void ItemToolEntity::ReadOldJson(const Json& data, int depth)
{
    Entity::ReadOldJson(data, depth);
    const Json* d = data.TryGetMember("durable");
    // Required here, unlike in the current form: an entity made from its kind alone has no
    // durability from its row to fall back on.
    if (d == nullptr || !d->IsNumber()) ThrowCannotReadJson(d ? *d : data);
    durable = d->ToDouble();
    ReadEnchantments(data.TryGetMember("enchantments"), enchantments);
}

// ---- chest ------------------------------------------------------------------------------------------

ItemChestEntity::ItemChestEntity() : Entity(KIND_CHEST), contents(std::make_unique<ChestContents>()) {}

// The contents sit behind a unique pointer and are copied by value, so a change to one chest does
// not reach its clone. Both constructors make the contents, which is why the other methods use the
// pointer without a null check.
ItemChestEntity::ItemChestEntity(const ItemChestEntity& other)
    : Entity(other), contents(std::make_unique<ChestContents>(*other.contents))
{
}

ItemChestEntity::~ItemChestEntity() = default;

void ItemChestEntity::CopyFrom(const Entity& other)
{
    Entity::CopyFrom(other);
    if (const auto* chest = dynamic_cast<const ItemChestEntity*>(&other)) *contents = *chest->contents;
}

std::unique_ptr<Entity> ItemChestEntity::Clone() const { return std::make_unique<ItemChestEntity>(*this); }

Json ItemChestEntity::ToJson() const
{
    Json json = Entity::ToJson();
    Json tag = Json::MakeObject();
    tag["contents"] = SPIE::WriteSlotsToJson(contents->Data(), SLOT_COUNT);
    json["tag"] = std::move(tag);
    return json;
}

void ItemChestEntity::FromJson(const Json& json, int depth)
{
    Entity::FromJson(json, depth);
    // A tag that is no object is passed on as null, which empties the slots. The raised depth
    // marks the items as lying inside a chest: a chest read at depth 0 reads its contents at depth
    // 1, where a further chest is skipped.
    if (const Json* tag = json.TryGetMember("tag"))
        SPIE::ReadSlotsFromJson(tag->IsObject() ? (*tag)["contents"] : Json(), contents->Data(), SLOT_COUNT, depth + 1);
}

void ItemChestEntity::WriteToByteStream(ByteStream& stream) const
{
    Entity::WriteToByteStream(stream);
    SPIE::WriteSlotsToByteStream(stream, contents->Data(), SLOT_COUNT);
}

void ItemChestEntity::ReadFromByteStream(ByteStream& stream, int depth)
{
    Entity::ReadFromByteStream(stream, depth);
    SPIE::ReadSlotsFromByteStream(stream, contents->Data(), SLOT_COUNT, depth + 1);
}

void ItemChestEntity::ReadOldJson(const Json& data, int depth)
{
    Entity::ReadOldJson(data, depth);
    const Json* list = data.TryGetMember("contents");
    SPIE::ReadSlotsFromJson(list ? *list : Json(), contents->Data(), SLOT_COUNT, depth + 1);
}

// ---- factory ----------------------------------------------------------------------------------------

namespace {

// An empty tag that carries a class as a value, so that the generic lambdas below can name it
// through decltype and pick make_unique or make_shared.
template <class T>
struct EntityType {
    using type = T;
};

// The entity of an item type; make(EntityType<T>()) makes an empty T (unique or shared).
template <class Pointer, class Make>
Pointer MakeEntity(int id, int count, Make make)
{
    const ItemTypeData& row = RowOf(id);
    if (row.type == TOOLS) {
        auto tool = make(EntityType<ItemToolEntity>());
        tool->id = id;
        // Tools and chests start at 1 whatever count was asked for. A material takes the count as
        // given, so bounding it is the caller's part.
        tool->count = 1;
        tool->durable = row.durable;
        for (const ItemEnchantment& e : row.enchantments) tool->enchantments.Add({e.id, e.level});
        return tool;
    }
    if (row.type == CHESTS) {
        auto chest = make(EntityType<ItemChestEntity>());
        chest->id = id;
        chest->count = 1;
        return chest;
    }
    auto material = make(EntityType<ItemMaterialEntity>());
    material->id = id;
    material->count = count;
    return material;
}

} // namespace

std::unique_ptr<Entity> CreateEntity(int id, int count)
{
    return MakeEntity<std::unique_ptr<Entity>>(id, count, [](auto type) { return std::make_unique<typename decltype(type)::type>(); });
}

// make_shared normally places the entity and its reference count in one allocation, where turning
// a unique pointer into a shared one needs a second.
std::shared_ptr<Entity> CreateSharedEntity(int id, int count)
{
    return MakeEntity<std::shared_ptr<Entity>>(id, count, [](auto type) { return std::make_shared<typename decltype(type)::type>(); });
}

// Serves the older array form, which names a kind before the id is known. The entity gets nothing
// from a registry row, and an unknown kind gives null, which SPIE::FromJson takes as an empty
// slot.
std::unique_ptr<Entity> CreateEmptyEntity(int kind)
{
    switch (kind) {
    case KIND_MATERIAL: return std::make_unique<ItemMaterialEntity>();
    case KIND_TOOL: return std::make_unique<ItemToolEntity>();
    case KIND_CHEST: return std::make_unique<ItemChestEntity>();
    default: return nullptr;
    }
}

} // namespace ItemNS

// ---- SPIE -------------------------------------------------------------------------------------------

SPIE::SPIE(const SPIE& other)
    : item(other.item ? CloneEntity(*other.item) : nullptr), changed(other.changed), script(other.script)
{
}

SPIE& SPIE::operator=(const SPIE& other)
{
    if (this == &other) return *this;
    // Slots that already share one entity go on sharing it; otherwise the item is cloned so that
    // the two can change apart. The changed mark is taken from the other slot, not set, and the
    // link is not copied, so a slot standing for a stack cell keeps its own.
    if (item != other.item) item = other.item ? CloneEntity(*other.item) : nullptr;
    changed = other.changed;
    script = other.script;
    return *this;
}

bool ChestContents::IsEmpty() const
{
    for (const SPIE& s : slots)
        if (!s.IsEmpty()) return false;
    return true;
}

Json SPIE::ToJson(const SPIE& slot) { return slot.item ? slot.item->ToJson() : Json(); }

void SPIE::FromJson(const Json& json, SPIE& slot, int depth)
{
    // Emptied and marked before any parsing, so each early return below means an empty slot that
    // counts as changed. Errors are thrown on; the slot-array readers catch them slot by slot.
    slot.item.reset();
    slot.changed = true;
    if (json.IsNull()) return;
    // An array is the older form, [kind, data], with id and count under the data's "base"; the
    // current form is an object led by its id.
    if (json.IsArray()) {
        const Json& kindValue = json[0];
        const int kind = kindValue.IsNumber() ? kindValue.ToInt() : 0;
        std::unique_ptr<ItemNS::Entity> entity = ItemNS::CreateEmptyEntity(kind);
        if (entity == nullptr) return;
        const Json& data = json[1];
        if (!entity->IsValidOldJson(data)) return;
        if (depth > 0 && kind == ItemNS::KIND_CHEST) {
            Kelvane::Log::Warn("A carried chest inside a chest's contents is skipped.");
            return;
        }
        entity->ReadOldJson(data, depth);
        if (entity->count < 1) return; // nothing of it
        // The older form names its class; an item of another type keeps its own class.
        if (ItemNS::CreateEntity(entity->id, 1)->kind != entity->kind) {
            Kelvane::Log::Warn("An item saved as another kind than its type is skipped.");
            return;
        }
        slot.item = std::move(entity);
        return;
    }
    const Json* idValue = json.IsObject() ? json.TryGetMember("id") : nullptr;
    if (idValue == nullptr) ThrowCannotReadJson(json);
    int id = 0;
    // Resolved here first because the entity's own FromJson treats an unknown name as an error,
    // while a slot should merely end up empty.
    if (idValue->IsIntegral()) id = g_oldIdTable.Convert(OldIdTable::ITEMS, idValue->ToInt());
    else if (idValue->IsString()) id = IdOfSavedValue(ModKind::ITEM, *idValue);
    else ThrowCannotReadJson(*idValue);
    if (id < 1) return; // an item no loaded mod defines loads as nothing
    if (depth > 0 && IsChestItem(id)) {
        Kelvane::Log::Warn("A carried chest inside a chest's contents is skipped.");
        return;
    }
    // Shared from the start: a slot holds its item shared, and a chunk reads tens of thousands.
    std::shared_ptr<ItemNS::Entity> entity = ItemNS::CreateSharedEntity(id, 1);
    entity->FromJson(json, depth);
    if (entity->count < 1) return;
    slot.item = std::move(entity);
}

void SPIE::WriteToByteStream(ByteStream& stream, const SPIE& slot)
{
    if (slot.item == nullptr) {
        // ReadEntity takes an id below 1 for an empty slot, so a lone 0 is its whole form.
        stream.WriteVarUInt(0);
        return;
    }
    stream.WriteVarUInt(static_cast<uint32_t>(slot.item->id));
    slot.item->WriteToByteStream(stream);
}

namespace {

// One entity form after its varint id; null for an id below 1 or a count of 0.
std::shared_ptr<ItemNS::Entity> ReadEntity(ByteStream& stream, int depth)
{
    const int id = static_cast<int>(stream.ReadVarUInt());
    if (id < 1) return nullptr;
    if (depth > 0 && IsChestItem(id)) RefuseNestedChest();
    std::shared_ptr<ItemNS::Entity> entity = ItemNS::CreateSharedEntity(id, 1);
    entity->ReadFromByteStream(stream, depth);
    // Tested only after the whole form has been read, so the stream stands at the next entry even
    // when a count of 0 makes this one empty.
    if (entity->count < 1) return nullptr;
    return entity;
}

} // namespace

void SPIE::ReadFromByteStream(ByteStream& stream, SPIE& slot, int depth)
{
    // Read whole first: a malformed form leaves the slot as it was.
    std::shared_ptr<ItemNS::Entity> entity = ReadEntity(stream, depth);
    // Reading nothing into an empty slot is no change, whereas FromJson marks the slot in either
    // case.
    if (slot.item || entity) slot.changed = true;
    slot.item = std::move(entity);
}

Json SPIE::WriteSlotsToJson(const SPIE* slots, int length)
{
    // Sized once: a chunk of full chests writes tens of thousands of these.
    size_t filled = 0;
    for (int i = 0; i < length; ++i) filled += !slots[i].IsEmpty();
    Json array = Json::MakeArray(filled);
    for (int i = 0; i < length; ++i) {
        // Empty slots are left out, which is why each entry carries its index: items in slots 0
        // and 4 give [[0, item], [4, item]].
        if (slots[i].IsEmpty()) continue;
        Json pair = Json::MakeArray(2);
        pair.Append(Json(i));
        pair.Append(ToJson(slots[i]));
        array.Append(std::move(pair));
    }
    return array;
}

void SPIE::ReadSlotsFromJson(const Json& json, SPIE* slots, int length, int depth)
{
    // Done before the type check, so missing or malformed data gives empty slots and not the
    // former items.
    for (int i = 0; i < length; ++i) {
        if (slots[i].item) slots[i].changed = true;
        slots[i].item.reset();
    }
    if (!json.IsArray()) return;
    for (const Json& pair : json.Elements()) {
        if (!pair.IsArray()) {
            Kelvane::Log::Warn("A slot entry that is not an [index, item] pair is skipped.");
            continue;
        }
        const Json& indexValue = pair[0];
        const int index = indexValue.IsNumber() ? indexValue.ToInt() : 0;
        if (index < 0 || index >= length) {
            Kelvane::Log::Warn("Slot %d lies outside the %d slots it is read into; it is skipped.", index, length);
            continue;
        }
        try {
            // FromJson empties the slot first, so of two entries for one index the later wins,
            // even when it yields nothing. An error costs this slot only and the loop goes on.
            FromJson(pair[1], slots[index], depth);
        } catch (const std::exception& e) {
            slots[index].item.reset();
            Kelvane::Log::Warn("Slot %d cannot be read and is left empty: %s", index, e.what());
        }
    }
}

void SPIE::WriteSlotsToFlat(Kelvane::FlatJson& out, const SPIE* slots, int length)
{
    // The array head holds the number of entries, so the filled slots are counted before anything
    // is written.
    uint32_t filled = 0;
    for (int i = 0; i < length; ++i) filled += !slots[i].IsEmpty();
    out.EncodeArrayHead(filled);
    for (int i = 0; i < length; ++i) {
        if (slots[i].IsEmpty()) continue;
        out.EncodeArrayHead(2);
        out.EncodeInt(i);
        const ItemNS::Entity& item = *slots[i].item;
        // A plain material is by far the most common item: its two members go straight in.
        if (typeid(item) == typeid(ItemNS::ItemMaterialEntity)) {
            // Has to give the same members in the same order as Entity::ToJson;
            // ReadMaterialFromFlat takes its short way only for exactly these two, id first.
            out.EncodeObjectHead(2);
            out.EncodeKey("id");
            out.EncodeString(RootRegistry(ModKind::ITEM).GetName(item.id));
            out.EncodeKey("count");
            out.EncodeInt(item.count);
        } else {
            out.Encode(item.ToJson());
        }
    }
}

namespace {

// The common stored item, {"id": name, "count": integer} of a plain material, read into slot
// without decoding the object into a value: true when read so (the slot then holds what FromJson
// gives it for the decoded object), false with in rewound for anything else, which FromJson reads.
bool ReadMaterialFromFlat(Kelvane::FlatJson& in, int jsonDepth, SPIE& slot, int depth)
{
    if (in.PeekType() != Kelvane::JsonType::Object) return false;
    const Kelvane::FlatJson::Mark start = in.Position();
    // Reading the head moves the position, so each refusal after it goes through here and the
    // caller can decode the same value from its start.
    const auto giveUp = [&] {
        in.Rewind(start);
        return false;
    };
    // The order of the tests keeps the reader in step: a key is read only once the head has given
    // two members, and a value's type is looked at only after its key.
    if (in.ReadObjectHead(jsonDepth) != 2 || in.ReadKey() != "id" || in.PeekType() != Kelvane::JsonType::String)
        return giveUp();
    const Json idValue = in.ReadValue(jsonDepth + 1);
    if (in.ReadKey() != "count" || in.PeekType() != Kelvane::JsonType::Integral) return giveUp();
    const Json countValue = in.ReadValue(jsonDepth + 1);
    // While a mod loads, names resolve in its own registry: FromJson reads them so.
    const int id = g_loadingMod == nullptr ? IdOfSavedValue(ModKind::ITEM, idValue) : 0;
    // Nothing, a carried chest and every other kind than a plain material read as FromJson does.
    if (id < 1 || (depth > 0 && IsChestItem(id))) return giveUp();
    std::shared_ptr<ItemNS::Entity> entity = ItemNS::CreateSharedEntity(id, 1);
    if (entity == nullptr) return giveUp();
    const ItemNS::Entity& made = *entity;
    if (typeid(made) != typeid(ItemNS::ItemMaterialEntity)) return giveUp();
    entity->count = BoundCount(countValue.ToInt(), id);
    // The caller has emptied the slot, so a count below 1 leaves it empty but marked, as FromJson
    // does.
    slot.changed = true;
    if (entity->count >= 1) slot.item = std::move(entity);
    return true;
}

} // namespace

void SPIE::ReadSlotsFromFlat(Kelvane::FlatJson& in, int jsonDepth, SPIE* slots, int length, int depth)
{
    for (int i = 0; i < length; ++i) {
        if (slots[i].item) slots[i].changed = true;
        slots[i].item.reset();
    }
    if (in.PeekType() != Kelvane::JsonType::Array) {
        // The value has to be passed over even though nothing is taken from it, since reading goes
        // on from the position left here.
        in.SkipValue(jsonDepth);
        return;
    }
    const uint32_t count = in.ReadArrayHead(jsonDepth);
    for (uint32_t k = 0; k < count; ++k) {
        if (in.PeekType() != Kelvane::JsonType::Array) {
            in.SkipValue(jsonDepth + 1);
            Kelvane::Log::Warn("A slot entry that is not an [index, item] pair is skipped.");
            continue;
        }
        // A pair short of its members reads them as null, as the decoded pair's [0] and [1] do.
        const uint32_t members = in.ReadArrayHead(jsonDepth + 1);
        // jsonDepth is the level of the slot array, so a pair lies one below it and the pair's
        // members two. It follows the document's nesting, while depth tells whether the slots
        // belong to a chest.
        const Json indexValue = members > 0 ? in.ReadValue(jsonDepth + 2) : Json();
        if (members == 2 && indexValue.IsIntegral() && indexValue.ToInt() >= 0 && indexValue.ToInt() < length) {
            SPIE& slot = slots[indexValue.ToInt()];
            // Matters for a repeated index: the short read stores nothing for a count below 1, and
            // the earlier entry's item would otherwise stay.
            slot.item.reset();
            if (ReadMaterialFromFlat(in, jsonDepth + 2, slot, depth)) continue;
        }
        // All members are consumed before the index is judged, so the next entry starts at the
        // right place even when this one is skipped.
        const Json itemValue = members > 1 ? in.ReadValue(jsonDepth + 2) : Json();
        for (uint32_t m = 2; m < members; ++m) in.SkipValue(jsonDepth + 2);
        const int index = indexValue.IsNumber() ? indexValue.ToInt() : 0;
        if (index < 0 || index >= length) {
            Kelvane::Log::Warn("Slot %d lies outside the %d slots it is read into; it is skipped.", index, length);
            continue;
        }
        try {
            FromJson(itemValue, slots[index], depth);
        } catch (const std::exception& e) {
            slots[index].item.reset();
            Kelvane::Log::Warn("Slot %d cannot be read and is left empty: %s", index, e.what());
        }
    }
}

void SPIE::WriteSlotsToByteStream(ByteStream& stream, const SPIE* slots, int length)
{
    int32_t n = 0;
    for (int i = 0; i < length; ++i)
        if (!slots[i].IsEmpty()) ++n;
    // The count leads, so the reader can hold it against its slots and the bytes left before it
    // allocates.
    stream.WriteInt32(n);
    for (int i = 0; i < length; ++i) {
        if (slots[i].IsEmpty()) continue;
        stream.WriteInt32(i);
        WriteToByteStream(stream, slots[i]);
    }
}

void SPIE::ReadSlotsFromByteStream(ByteStream& stream, SPIE* slots, int length, int depth)
{
    const int32_t n = stream.ReadInt32();
    if (n < 0 || n > length)
        throw std::runtime_error("A slot array of " + std::to_string(length) + " slots lists " + std::to_string(n) +
                                 " items.");
    // An entry takes at least five bytes (index and id).
    stream.EnsureReadable(uint64_t(n) * 5);
    // Read whole before anything changes, so a short or malformed array leaves the slots as they were.
    std::vector<std::pair<int32_t, std::shared_ptr<ItemNS::Entity>>> entries;
    entries.reserve(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        const int32_t index = stream.ReadInt32();
        std::shared_ptr<ItemNS::Entity> entity = ReadEntity(stream, depth);
        // Judged only after the entity has been read, because its bytes must be consumed even when
        // the entry is dropped.
        if (index < 0 || index >= length) {
            Kelvane::Log::Warn("Slot %d lies outside the %d slots it is read into; it is dropped.", index, length);
            continue;
        }
        entries.emplace_back(index, std::move(entity));
    }
    for (int i = 0; i < length; ++i) {
        if (slots[i].item) slots[i].changed = true;
        slots[i].item.reset();
    }
    for (auto& e : entries) {
        SPIE& slot = slots[e.first];
        // The loop above has marked the slots that held something; this adds those that receive an
        // item.
        if (slot.item || e.second) slot.changed = true;
        slot.item = std::move(e.second);
    }
}

// ---- operations -------------------------------------------------------------------------------------

int32_t SPIE::Max(const SPIE& slot) { return slot.item ? RowMax(slot.item->id) : 0; }

void SPIE::Clear(SPIE& slot)
{
    slot.item.reset();
    slot.changed = true;
}

void SPIE::Create(SPIE& slot, int id, int count)
{
    Clear(slot);
    if (id < 1 || count < 1) return;
    // 100 of an item that stacks to 64 makes 64. Since the slot was cleared first, an id or count
    // below 1 simply leaves it empty.
    slot.item = ItemNS::CreateEntity(id, std::min(count, RowMax(id)));
}

void SPIE::Replace(SPIE& slot, const SPIE& other)
{
    if (&slot == &other) return;
    std::shared_ptr<ItemNS::Entity> copy;
    if (other.item) {
        // Finished before the slot is touched, so a throwing factory leaves the target as it was.
        // CopyFrom then overwrites what the factory chose itself, such as a tool's full
        // durability.
        copy = ItemNS::CreateEntity(other.item->id, other.item->count);
        copy->CopyFrom(*other.item);
    }
    slot.item = std::move(copy);
    slot.changed = true;
}

void SPIE::Swap(SPIE& a, SPIE& b)
{
    // Only the items change places; each slot keeps its own script member.
    std::swap(a.item, b.item);
    a.changed = true;
    b.changed = true;
}

void SPIE::DecrCount(SPIE& slot, int n)
{
    // A negative n is ignored, so it cannot add items. Taking 10 from 3 stops at 0 and empties the
    // slot, and taking 0 still marks it as changed.
    if (n < 0 || slot.item == nullptr) return;
    slot.item->count = static_cast<int32_t>(std::max<int64_t>(int64_t(slot.item->count) - n, 0));
    if (slot.item->count <= 0) slot.item.reset();
    slot.changed = true;
}

// Returns whether the slot is empty afterwards, so one that was empty already gives true as well.
bool SPIE::RemoveOne(SPIE& slot)
{
    if (slot.item == nullptr) return true;
    slot.changed = true;
    if (slot.item->count > 1) {
        --slot.item->count;
        return false;
    }
    slot.item.reset();
    return true;
}

// Returns the count in force afterwards. Asking for the count already held sets no mark; with a
// maximum of 64, asking for 100 stores and returns 64.
int32_t SPIE::SetCount(SPIE& slot, int n)
{
    if (slot.item == nullptr) return 0;
    if (n == slot.item->count) return n;
    slot.changed = true;
    if (n <= 0) {
        slot.item.reset();
        return 0;
    }
    slot.item->count = std::min(n, RowMax(slot.item->id));
    return slot.item->count;
}

bool SPIE::IsEnchanted(const SPIE& slot)
{
    const auto* tool = dynamic_cast<const ItemNS::ItemToolEntity*>(slot.item.get());
    return tool != nullptr && tool->enchantments.Count() > 0;
}

int32_t SPIE::GetEnchantmentLevel(const SPIE& slot, int enchantmentId)
{
    if (slot.item == nullptr || RowOf(slot.item->id).type != TOOLS) return 0;
    const auto* tool = dynamic_cast<const ItemNS::ItemToolEntity*>(slot.item.get());
    if (tool == nullptr) return 0;
    // The first entry of the id decides the level, whereas LoseDurable adds up the levels of all
    // entries of its id.
    for (const EnchantmentNS::Entity& e : tool->enchantments)
        if (e.id == enchantmentId) return e.level;
    return 0;
}

bool SPIE::LoseDurable(SPIE& slot, double amount, int unbreakingId)
{
    if (slot.item == nullptr) return false;
    const ItemTypeData& row = RowOf(slot.item->id);
    auto* tool = dynamic_cast<ItemNS::ItemToolEntity*>(slot.item.get());
    if (row.type != TOOLS || tool == nullptr || row.isNoLoss) return false;
    uint32_t sum = 0;
    if (unbreakingId > 0)
        for (const EnchantmentNS::Entity& e : tool->enchantments)
            if (e.id == unbreakingId) sum += e.level;
    // The loss happens for one remainder out of sum + 1: at a total level of 3 that is one in
    // four, and at 0 any number modulo 1 is 0, so the loss is certain.
    if (GameRandomDraw() % (sum + 1) == 0) tool->durable -= amount;
    // Held at exactly 0, which the equality test below depends on. An item whose row forbids
    // breaking stays in the slot at 0.
    if (tool->durable < 0) tool->durable = 0;
    slot.changed = true;
    if (tool->durable == 0 && !row.isNoBreaking) {
        slot.item.reset();
        return true;
    }
    return false;
}

// Sorts by group, then id, then count, each from high to low, with empty slots last; a negative
// result puts a first.
int32_t SortSlotsCompare(const SPIE& a, const SPIE& b)
{
    if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() == b.IsEmpty() ? 0 : (a.IsEmpty() ? 1 : -1);
    const int32_t ga = RowOf(a.item->id).group, gb = RowOf(b.item->id).group;
    if (ga != gb) return ga > gb ? -1 : 1;
    if (a.item->id != b.item->id) return a.item->id > b.item->id ? -1 : 1;
    if (a.item->count != b.item->count) return a.item->count > b.item->count ? -1 : 1;
    return 0;
}

namespace {

// Two legacy items alike enough to merge: the same id and, for tools and chests, the same data.
bool EntitiesAlike(const ItemNS::Entity& a, const ItemNS::Entity& b)
{
    if (a.id != b.id || a.kind != b.kind) return false;
    ByteStream x, y;
    ItemNS::Entity* ea = const_cast<ItemNS::Entity*>(&a);
    ItemNS::Entity* eb = const_cast<ItemNS::Entity*>(&b);
    // Compared by their forms with the counts aside.
    const int32_t ca = ea->count, cb = eb->count;
    // Both counts were saved beforehand, so this also works when a and b are one entity. The
    // entities really are altered while they are written, so nothing else may use them meanwhile.
    ea->count = 0;
    eb->count = 0;
    a.WriteToByteStream(x);
    b.WriteToByteStream(y);
    ea->count = ca;
    eb->count = cb;
    // The match is byte for byte: the same enchantments in another order, or the same chest items
    // in other slots, do not count as alike.
    return x.Count() == y.Count() && std::equal(x.Data(), x.Data() + x.Count(), y.Data());
}

void SortSlots(SPIE* slots, int length)
{
    std::vector<SPIE*> order;
    order.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) order.push_back(&slots[i]);
    std::stable_sort(order.begin(), order.end(), [](const SPIE* a, const SPIE* b) { return SortSlotsCompare(*a, *b) < 0; });
    std::vector<std::shared_ptr<ItemNS::Entity>> items;
    items.reserve(order.size());
    // All items are gathered before a slot is written, because order points into the same array
    // and writing at once would overwrite items still to be moved.
    for (SPIE* s : order) items.push_back(s->item);
    for (int i = 0; i < length; ++i) slots[i].item = std::move(items[static_cast<size_t>(i)]);
}

} // namespace

bool SPIEItemsAlike(const SPIE& a, const SPIE& b) { return a.item && b.item && EntitiesAlike(*a.item, *b.item); }

void SPIE::SortAndMerge(SPIE* slots, int length)
{
    if (slots == nullptr || length <= 0) return;
    // Brings equal ids together with the larger counts first, so the stack being filled, head,
    // stands before those it takes from.
    SortSlots(slots, length);
    SPIE* head = nullptr;
    for (int i = 0; i < length; ++i) {
        SPIE& s = slots[i];
        if (s.IsEmpty()) continue;
        const int32_t max = RowMax(s.item->id);
        if (max <= 1) continue;
        // Only alike items merge (a tool's or chest's data must match, too).
        if (head == nullptr || !SPIEItemsAlike(*head, s)) {
            head = &s;
            continue;
        }
        if (head->item->count >= max) continue;
        if (int64_t(head->item->count) + s.item->count <= max) {
            head->item->count += s.item->count;
            Clear(s);
        } else {
            // With a maximum of 64, a head of 40 meeting 30 takes 24, which leaves 6 in this slot.
            const int32_t moved = max - head->item->count;
            DecrCount(s, moved);
            head->item->count = max;
        }
    }
    // Merging can leave emptied slots between filled ones; sorting again moves them to the end.
    SortSlots(slots, length);
    // SortSlots moves items without marking anything, so every slot is marked here.
    for (int i = 0; i < length; ++i) slots[i].changed = true;
}

int32_t SPIE::QuickMoveTo(SPIE& slot, SPIE* slots, int length)
{
    if (slot.IsEmpty()) return 0;
    // Alike stacks are topped up before an empty slot is used. With a maximum of 64, 50 items
    // meeting stacks of 60 and 30 give away 4 and 34; the last 12 go to an empty slot for a result
    // of 50, or stay behind for a result of 38.
    int32_t moved = 0;
    const int32_t max = RowMax(slot.item->id);
    for (int i = 0; i < length; ++i) {
        SPIE& t = slots[i];
        if (&t == &slot || !SPIEItemsAlike(t, slot) || t.item->count >= max) continue;
        if (int64_t(t.item->count) + slot.item->count <= max) {
            t.item->count += slot.item->count;
            t.changed = true;
            moved += slot.item->count;
            Clear(slot);
            return moved;
        }
        const int32_t part = max - t.item->count;
        t.item->count = max;
        t.changed = true;
        // The sum exceeded the maximum, so part is less than the slot's count: the slot is not
        // emptied and its item can still be used further on.
        DecrCount(slot, part);
        moved += part;
    }
    for (int i = 0; i < length; ++i) {
        SPIE& t = slots[i];
        if (&t == &slot || !t.IsEmpty()) continue;
        // Saved because Clear drops the item before the total is returned.
        const int32_t count = slot.item->count;
        Replace(t, slot);
        Clear(slot);
        return moved + count;
    }
    return moved;
}

int32_t SPIE::MoveTo(SPIE& slot, SPIE& target)
{
    if (slot.IsEmpty() || &slot == &target) return 0;
    if (target.IsEmpty()) {
        const int32_t count = slot.item->count;
        Replace(target, slot);
        Clear(slot);
        return count;
    }
    const int32_t max = RowMax(target.item->id);
    // A full target or one with a different item refuses the move with 0; nothing is swapped.
    if (!SPIEItemsAlike(target, slot) || target.item->count >= max) return 0;
    if (int64_t(target.item->count) + slot.item->count <= max) {
        const int32_t count = slot.item->count;
        target.item->count += count;
        target.changed = true;
        Clear(slot);
        return count;
    }
    const int32_t part = max - target.item->count;
    target.item->count = max;
    target.changed = true;
    DecrCount(slot, part);
    return part;
}

// ---- conversion ---------------------------------------------------------------------------------------

std::shared_ptr<ItemStack> LegacyToStack(const SPIE& slot)
{
    if (slot.item == nullptr) return nullptr;
    const ItemNS::Entity& e = *slot.item;
    std::shared_ptr<ItemStack> stack = ItemStack::Create(g_itemRegistry->GetItemByID(e.id), 1);
    // Set raw to carry the entity's count over exactly; Create would turn a 0 into 1.
    stack->SetStackSizeRaw(e.count);
    if (const auto* tool = dynamic_cast<const ItemNS::ItemToolEntity*>(&e)) {
        stack->SetDurable(tool->durable);
        stack->SetEnchantments(tool->enchantments);
    } else if (const auto* chest = dynamic_cast<const ItemNS::ItemChestEntity*>(&e)) {
        stack->SetContents(chest->contents.get());
    }
    // Comes last to replace the bits the setters added. The contents bit is not among these flags;
    // FullMask adds it for a whole-stack write.
    stack->SetChangedFlags(ItemStack::CHANGED_ALL);
    return stack;
}

std::unique_ptr<ItemNS::Entity> StackToLegacy(const ItemStack* stack)
{
    if (stack == nullptr) return nullptr;
    std::unique_ptr<ItemNS::Entity> e = ItemNS::CreateEntity(stack->ItemId(), 1);
    // Assigned after creation because the factory fixes tools and chests at 1. The script state is
    // not carried over, so a stack converted to legacy and back starts with a new one.
    e->count = stack->GetStackSize();
    if (auto* tool = dynamic_cast<ItemNS::ItemToolEntity*>(e.get())) {
        tool->durable = stack->GetDurable();
        tool->enchantments = stack->GetEnchantments();
    } else if (auto* chest = dynamic_cast<ItemNS::ItemChestEntity*>(e.get())) {
        // A stack without contents leaves the chest with the empty ones its constructor made.
        if (stack->GetContents()) *chest->contents = *stack->GetContents();
    }
    return e;
}

void WriteStackAsLegacySlot(ByteStream& stream, const ItemStack* stack)
{
    SPIE slot;
    // A stack used up to a count of 0 is written as an empty slot.
    if (stack != nullptr && stack->GetStackSize() > 0) slot.item = StackToLegacy(stack);
    SPIE::WriteToByteStream(stream, slot);
}

std::shared_ptr<ItemStack> ReadLegacySlotAsStack(ByteStream& stream)
{
    SPIE slot;
    SPIE::ReadFromByteStream(stream, slot);
    // An empty slot, whether from an id of 0 or a count of 0, comes out as null.
    return LegacyToStack(slot);
}
