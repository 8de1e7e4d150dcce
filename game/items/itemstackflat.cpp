// A stack's JSON form written into a flat document and read back from it directly, without the
// tree in between: the form player files keep every stack in. Each function mirrors its tree
// counterpart in itemstack.cpp (ToJson, FromJson for saved data, the enchantment entries); the
// item tests hold the two to the same bytes and the same stacks.
#include <exception>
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
    uint32_t count = 0;
    for (const EnchantmentNS::Entity& e : list)
        if (HasName(e)) ++count;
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
    const bool size = static_cast<uint32_t>(m_stackSize) >= 2;
    const bool durable = m_item->maxDurable >= 1 || m_durable > 0;
    const bool enchantments = m_enchantments.Count() != 0 || m_item->enchantments.Count() != 0;
    const bool contents = HasContents();
    const FlatJson::Written head = codec.WrittenSoFar();
    codec.EncodeObjectHead(1u + size + durable + enchantments + contents);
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
    // The script data comes last, as the tree has it; the head counts it once it is there.
    ItemScriptHost* host = ScriptHost();
    if (host != nullptr && host->HasScript(*m_item)) {
        const FlatJson::Written before = codec.WrittenSoFar();
        codec.EncodeKey("tagData");
        if (host->SaveFlat(const_cast<ItemStack&>(*this), codec))
            codec.CountOneMore(head);
        else
            codec.DropAfter(before);
    }
}

namespace {

// A saved stack's members as one pass over them finds them; a repeated member counts as its last
// value. Nothing is done with them yet: the tree reader's order of checks decides that.
struct SavedStackMembers {
    Json id, size, durable, contents;
    bool hasDurable = false, hasEnchantments = false, hasContents = false;
    // Where the script data's value starts: it is handed on from there, never decoded here.
    std::optional<FlatJson::Mark> tag;
    // The reader stands at its start still.
    bool tagUnread = false;
    Kelvane::ArrayList<EnchantmentNS::Entity> enchantments;
    // What reading the enchantments threw, raised only where the tree reader would read them.
    std::exception_ptr enchantmentError;
};

void ReadEnchantments(FlatJson& codec, int depth, SavedStackMembers& out)
{
    out.hasEnchantments = true;
    out.enchantments.Clear();
    out.enchantmentError = nullptr;
    if (codec.PeekType() != JsonType::Array) {
        codec.SkipValue(depth);
        return;
    }
    const FlatJson::Mark start = codec.Position();
    try {
        const uint32_t n = codec.ReadArrayHead(depth);
        uint32_t i = 0;
        for (; i < n && out.enchantments.Count() < ItemStack::MAX_ENCHANTMENTS; ++i) {
            const EnchantmentNS::Entity e = ReadEntryFlat(codec, depth + 1);
            // An enchantment no loaded mod defines is left out.
            if (e.id > 0) out.enchantments.Add(e);
        }
        // Entries past the most a stack carries are not looked at.
        for (; i < n; ++i) codec.SkipValue(depth + 1);
    } catch (const std::exception&) {
        out.enchantmentError = std::current_exception();
        codec.Rewind(start);
        codec.SkipValue(depth);
    }
}

} // namespace

std::shared_ptr<ItemStack> ItemStack::CreateFromSavedFlat(FlatJson& codec, int depth)
{
    // A value that is no object names no item.
    if (codec.PeekType() != JsonType::Object) {
        codec.SkipValue(depth);
        return nullptr;
    }
    ItemScriptHost* host = ScriptHost();
    SavedStackMembers in;
    const uint32_t members = codec.ReadObjectHead(depth);
    for (uint32_t m = 0; m < members; ++m) {
        const std::string_view key = codec.ReadKey();
        if (key == "id") {
            in.id = codec.ReadValue(depth + 1);
        } else if (key == "stackSize") {
            in.size = codec.ReadValue(depth + 1);
        } else if (key == "durable") {
            in.durable = codec.ReadValue(depth + 1);
            in.hasDurable = true;
        } else if (key == "enchantments") {
            ReadEnchantments(codec, depth + 1, in);
        } else if (key == "contents") {
            in.contents = codec.ReadValue(depth + 1);
            in.hasContents = true;
        } else if (key == "tagData" && host != nullptr) {
            in.tag = codec.Position();
            // The last member (where writers put it) is read where it lies once the stack is
            // made; any other is read past now and come back to.
            in.tagUnread = m + 1 == members;
            if (!in.tagUnread) codec.SkipValue(depth + 1);
        } else {
            codec.SkipValue(depth + 1);
        }
    }

    // From here on, the tree reader's steps in its order.
    const int itemId = ItemIdOf(in.id, true);
    if (itemId < 1) {
        if (in.tagUnread) codec.SkipValue(depth + 1);
        return nullptr;
    }
    const Item* item = ItemOf(itemId);
    const int32_t max = item->maxStackSize > 1 ? item->maxStackSize : 1;
    const int64_t count = in.size.IsNumber() ? in.size.ToInt() : 1;
    std::shared_ptr<ItemStack> stack = Create(item, BoundCount(count, 1, max));
    if (in.hasDurable) stack->m_durable = in.durable.IsNumber() ? in.durable.ToDouble() : 0.0;
    if (in.hasEnchantments) {
        if (in.enchantmentError) std::rethrow_exception(in.enchantmentError);
        stack->m_enchantments = std::move(in.enchantments);
    }
    if (in.hasContents) {
        auto slots = std::make_shared<ChestContents>();
        SPIE::ReadSlotsFromJson(in.contents, slots->Data(), ItemNS::ItemChestEntity::SLOT_COUNT, 1);
        if (!slots->IsEmpty()) stack->m_contents = std::move(slots);
    }
    const bool load = in.tag && host->HasScript(*item);
    if (in.tagUnread) {
        if (load)
            host->LoadFlat(*stack, codec, depth + 1);
        else
            codec.SkipValue(depth + 1);
    } else if (load) {
        // Read from where it starts; the stack's record has been read through already.
        struct ReadOnFromEnd {
            FlatJson& codec;
            const FlatJson::Mark end;
            ~ReadOnFromEnd() { codec.Rewind(end); }
        } readOn{codec, codec.Position()};
        codec.Rewind(*in.tag);
        host->LoadFlat(*stack, codec, depth + 1);
    }
    stack->m_changedFlags = CHANGED_ALL;
    return stack;
}
