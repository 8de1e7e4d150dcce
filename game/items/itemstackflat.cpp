// A stack's JSON form written into a flat document and read back from it directly, without the
// tree in between: the form player files keep every stack in. Each function mirrors its tree
// counterpart in itemstack.cpp (ToJson, FromJson for saved data, the enchantment entries); the
// item tests hold the two to the same bytes and the same stacks.
#include <optional>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemscripthost.h"
#include "items/itemstack.h"
#include "items/itemstackparts.h"
#include "items/legacyslot.h"
#include "utils/kvflatjson.h"

using Kelvane::FlatJson;
using Kelvane::Json;
using Kelvane::JsonType;
using namespace ItemStackParts;

namespace {

// An enchantment entry of saved data, as EnchantmentJson::ReadEntry reads its tree.
EnchantmentNS::Entity ReadEntryFlat(FlatJson& codec, int depth)
{
    const FlatJson::Mark start = codec.Position();
    if (codec.PeekType() == JsonType::Object) {
        std::optional<FlatJson::Mark> at[3];
        const FlatJson::Mark end = codec.FindMembers(depth, {"id", "nid", "level"}, at);
        if (at[2]) {
            codec.Rewind(*at[2]);
            const Json level = codec.ReadValue(depth + 1);
            if (level.IsNumber()) {
                int id = 0;
                if (at[0]) {
                    codec.Rewind(*at[0]);
                    id = EnchantmentJson::ReadId(codec.ReadValue(depth + 1), 0, true);
                }
                if (at[1]) {
                    codec.Rewind(*at[1]);
                    id = EnchantmentJson::ReadId(codec.ReadValue(depth + 1), id, true);
                }
                codec.Rewind(end);
                EnchantmentNS::Entity e;
                e.id = id;
                e.level = static_cast<uint8_t>(static_cast<uint32_t>(level.ToInt()) & 0xFF);
                return e;
            }
        }
    }
    // Anything else is the error the tree reader gives, its text naming the entry.
    codec.Rewind(start);
    return EnchantmentJson::ReadEntry(codec.ReadValue(depth), true);
}

} // namespace

namespace EnchantmentJson {

void EncodeListFlat(const Kelvane::ArrayList<EnchantmentNS::Entity>& list, FlatJson& codec)
{
    const int names = RootRegistry(ModKind::ENCHANTMENT).Count();
    uint32_t count = 0;
    for (const EnchantmentNS::Entity& e : list)
        if (e.id >= 1 && e.id <= names) ++count;
    codec.EncodeArrayHead(count);
    for (const EnchantmentNS::Entity& e : list) {
        if (!IsWritable(e)) continue;
        codec.EncodeObjectHead(2);
        codec.EncodeKey("id");
        codec.EncodeString(RootRegistry(ModKind::ENCHANTMENT).GetName(e.id));
        codec.EncodeKey("level");
        codec.EncodeInt(e.level);
    }
}

} // namespace EnchantmentJson

void ItemStack::EncodeFlat(FlatJson& codec) const
{
    Json tag;
    ItemScriptHost* host = ScriptHost();
    if (host != nullptr && host->HasScript(*m_item)) tag = host->Save(const_cast<ItemStack&>(*this));
    const bool size = static_cast<uint32_t>(m_stackSize) >= 2;
    const bool durable = m_item->maxDurable >= 1 || m_durable > 0;
    const bool enchantments = m_enchantments.Count() != 0 || m_item->enchantments.Count() != 0;
    const bool contents = HasContents();
    codec.EncodeObjectHead(1u + size + durable + enchantments + contents + !tag.IsNull());
    codec.EncodeKey("id");
    codec.EncodeString(m_item->idName);
    if (size) {
        codec.EncodeKey("stackSize");
        codec.EncodeInt(m_stackSize);
    }
    if (durable) {
        codec.EncodeKey("durable");
        codec.EncodeDouble(m_durable);
    }
    if (enchantments) {
        codec.EncodeKey("enchantments");
        EnchantmentJson::EncodeListFlat(m_enchantments, codec);
    }
    if (contents) {
        codec.EncodeKey("contents");
        codec.Encode(SPIE::WriteSlotsToJson(m_contents->Data(), ItemNS::ItemChestEntity::SLOT_COUNT));
    }
    if (!tag.IsNull()) {
        codec.EncodeKey("tagData");
        codec.Encode(tag);
    }
}

std::shared_ptr<ItemStack> ItemStack::CreateFromSavedFlat(FlatJson& codec, int depth)
{
    return FromSavedFlat(codec, depth);
}

std::shared_ptr<ItemStack> ItemStack::FromSavedFlat(FlatJson& codec, int depth)
{
    // A value that is no object names no item.
    if (codec.PeekType() != JsonType::Object) {
        codec.SkipValue(depth);
        return nullptr;
    }
    // One pass takes the scalars (a repeated member counts as its last value) and notes where the
    // rest starts; those are read once the stack is made, in the tree reader's order.
    Json id, size, durable;
    bool hasDurable = false;
    std::optional<FlatJson::Mark> enchantments, contents, tag;
    const uint32_t members = codec.ReadObjectHead(depth);
    for (uint32_t m = 0; m < members; ++m) {
        const std::string_view key = codec.ReadKey();
        if (key == "id") {
            id = codec.ReadValue(depth + 1);
        } else if (key == "stackSize") {
            size = codec.ReadValue(depth + 1);
        } else if (key == "durable") {
            durable = codec.ReadValue(depth + 1);
            hasDurable = true;
        } else {
            if (key == "enchantments") enchantments = codec.Position();
            else if (key == "contents") contents = codec.Position();
            else if (key == "tagData") tag = codec.Position();
            codec.SkipValue(depth + 1);
        }
    }
    const FlatJson::Mark end = codec.Position();

    const int itemId = ItemIdOf(id, true);
    if (itemId < 1) return nullptr;
    const Item* item = ItemOf(itemId);
    const int32_t max = item->maxStackSize > 1 ? item->maxStackSize : 1;
    const int64_t count = size.IsNumber() ? size.ToInt() : 1;
    std::shared_ptr<ItemStack> stack = Create(item, BoundCount(count, 1, max));
    if (hasDurable) stack->m_durable = durable.IsNumber() ? durable.ToDouble() : 0.0;
    if (enchantments) {
        stack->m_enchantments.Clear();
        codec.Rewind(*enchantments);
        if (codec.PeekType() == JsonType::Array) {
            const uint32_t n = codec.ReadArrayHead(depth + 1);
            for (uint32_t i = 0; i < n && stack->m_enchantments.Count() < MAX_ENCHANTMENTS; ++i) {
                const EnchantmentNS::Entity e = ReadEntryFlat(codec, depth + 2);
                // An enchantment no loaded mod defines is left out.
                if (e.id > 0) stack->m_enchantments.Add(e);
            }
        }
    }
    if (contents) {
        codec.Rewind(*contents);
        const Json value = codec.ReadValue(depth + 1);
        auto slots = std::make_shared<ChestContents>();
        SPIE::ReadSlotsFromJson(value, slots->Data(), ItemNS::ItemChestEntity::SLOT_COUNT, 1);
        if (!slots->IsEmpty()) stack->m_contents = std::move(slots);
    }
    if (tag) {
        ItemScriptHost* host = ScriptHost();
        if (host != nullptr && host->HasScript(*item)) {
            codec.Rewind(*tag);
            host->Load(*stack, codec.ReadValue(depth + 1));
        }
    }
    stack->m_changedFlags = CHANGED_ALL;
    codec.Rewind(end);
    return stack;
}
