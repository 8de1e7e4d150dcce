/*
 * Stores one object's user data in slots sized by a type index, and moves them to and from a byte
 * stream and JSON. SetType comes first: it sizes the storage that FromJson and ToJson then address
 * through the type's fields. IntSlot and DoubleSlot map a slot number to the inline four or to the
 * list, and the getters, setters, Read and FromJson reach numbers through them. The stream carries
 * neither the type index nor the item slots, and Read sizes the numbers and bools by the stream's
 * own counts, which may differ from the type's.
 */
#include "items/userdata.h"

#include <climits>
#include <cmath>
#include <stdexcept>

#include "utils/kvbytestream.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"

using Kelvane::Json;

void UserData::ResizeInts(int count)
{
    // The list holds only what the four inline slots cannot: a count of 6 gives a list of 2, a
    // count of 3 an empty one. IntCount is therefore at least 4 whatever the type asks for.
    m_intList.Resize(count > 4 ? count - 4 : 0);
}

void UserData::ResizeDoubles(int count)
{
    m_doubleList.Resize(count > 4 ? count - 4 : 0);
}

void UserData::SetType(int typeIndex)
{
    if (typeIndex != 0 && !g_userDataTypes) throw std::out_of_range("No user data types are loaded");
    // Lets type 0 work while no types are loaded; static, so the fallback is built once.
    static const UserDataType none;
    const UserDataType& type = g_userDataTypes ? g_userDataTypes->Get(typeIndex) : none;
    // Assigned only after the lookup, so an index that throws leaves the old type and storage in
    // place.
    m_type = typeIndex;
    ResizeInts(type.counts[UserDataKind::INT]);
    ResizeDoubles(type.counts[UserDataKind::DOUBLE]);
    m_bools.Resize(type.counts[UserDataKind::BOOL]);
    // Resizing a vector can move its elements, so addresses taken from ItemSlot before this call
    // may no longer hold.
    m_itemSlots.resize(static_cast<size_t>(type.counts[UserDataKind::ITEM_SLOT]));
}

bool UserData::DataOf(const std::string& typeName) const
{
    // Answers false, where a lookup could throw, when no types are loaded or the index lies
    // outside them.
    if (!g_userDataTypes || m_type < 0 || m_type >= g_userDataTypes->Count()) return false;
    return g_userDataTypes->Get(m_type).names.count(typeName) != 0;
}

void UserData::CopyFrom(const UserData& other)
{
    for (int i = 0; i < 4; ++i) {
        m_ints[i] = other.m_ints[i];
        m_doubles[i] = other.m_doubles[i];
    }
    m_intList = other.m_intList;
    m_doubleList = other.m_doubleList;
    m_bools.words = other.m_bools.words;
}

void UserData::Write(Kelvane::ByteStream& stream) const
{
    // Four zeros and no list shrink to the single count 0, while 7, 0, 0, 0 is written as count 4
    // and four values. A list is written even if all its values are zero, since the reader takes
    // its length from the count.
    const bool intsZero = m_intList.count == 0 && !m_ints[0] && !m_ints[1] && !m_ints[2] && !m_ints[3];
    stream.WriteVarUInt(intsZero ? 0u : static_cast<uint32_t>(4 + m_intList.count));
    if (!intsZero) {
        for (int32_t v : m_ints) stream.WriteVarInt(v);
        for (int32_t v : m_intList) stream.WriteVarInt(v);
    }
    // Negative zero compares equal to 0.0 and so reads back as plain 0; NaN compares unequal and
    // is written out.
    const bool doublesZero = m_doubleList.count == 0 && m_doubles[0] == 0.0 && m_doubles[1] == 0.0 &&
                             m_doubles[2] == 0.0 && m_doubles[3] == 0.0;
    stream.WriteVarUInt(doublesZero ? 0u : static_cast<uint32_t>(4 + m_doubleList.count));
    if (!doublesZero) {
        for (double v : m_doubles) stream.WriteDouble(v);
        for (double v : m_doubleList) stream.WriteDouble(v);
    }
    stream.WriteVarUInt(static_cast<uint32_t>(m_bools.words.count));
    for (uint32_t word : m_bools.words) stream.Write(word);
}

namespace {

// A count from the stream, checked against the bytes that remain (each element takes at least
// bytesEach) before anything is sized for it.
int UserDataCount(Kelvane::ByteStream& stream, unsigned bytesEach)
{
    const uint32_t count = stream.ReadVarUInt();
    // The product is taken in 64 bits: in 32 bits, 536870912 elements of 8 bytes would wrap to 0
    // and pass the check.
    stream.EnsureReadable(static_cast<uint64_t>(count) * bytesEach);
    if (count > static_cast<uint32_t>(INT_MAX)) throw std::overflow_error("User data count out of range");
    return static_cast<int>(count);
}

} // namespace

void UserData::Read(Kelvane::ByteStream& stream)
{
    // A varint takes at least one byte, hence 1 here; doubles and bool words have fixed sizes of 8
    // and 4.
    const int ints = UserDataCount(stream, 1);
    ResizeInts(ints);
    // Cleared before reading, because a count below 4, above all the 0 for all-zero slots, does
    // not overwrite every inline slot.
    for (int i = 0; i < 4; ++i) m_ints[i] = 0;
    for (int i = 0; i < ints; ++i) IntSlot(i) = static_cast<int32_t>(stream.ReadVarUInt());

    const int doubles = UserDataCount(stream, 8);
    ResizeDoubles(doubles);
    for (int i = 0; i < 4; ++i) m_doubles[i] = 0.0;
    for (int i = 0; i < doubles; ++i) DoubleSlot(i) = stream.ReadDouble();

    const int words = UserDataCount(stream, 4);
    m_bools.words.Resize(words);
    for (uint32_t& word : m_bools.words) stream.Read(word);
}

void UserData::FromJson(const Json& json)
{
    if (m_type < 1 || !json.IsObject() || !g_userDataTypes) return;
    for (const UserDataField& field : g_userDataTypes->Get(m_type).fields) {
        const Json* member = json.TryGetMember(field.name);
        // A field the object does not name keeps its present value, so the JSON is laid over the
        // data rather than replacing it.
        if (!member) continue;
        for (int j = 0; j < field.count; ++j) {
            const Json& value = field.isArray ? (*member)[j] : *member;
            // An int field with index 3 and count 3 covers slots 3, 4 and 5: the last inline slot,
            // then list elements 0 and 1.
            const int slot = field.index + j;
            switch (field.kind) {
            case UserDataKind::INT:
                // The slot is tested against the real storage, since Read may have made it shorter
                // than the type. Without the test IntSlot would throw and the remaining fields
                // would be lost.
                if (value.IsNumber() && slot < IntCount()) IntSlot(slot) = value.ToInt();
                break;
            case UserDataKind::DOUBLE:
                if (value.IsNumber() && slot < DoubleCount()) DoubleSlot(slot) = value.ToDouble();
                break;
            case UserDataKind::BOOL:
                // Bools are bounded by whole words: slot 40 lies in word 1 and needs at least two
                // words.
                if (slot / 32 < m_bools.WordCount()) SetBool(slot, value.IsBoolean() && value.ToBool());
                break;
            case UserDataKind::ITEM_SLOT:
                if (slot >= ItemSlotCount()) break;
                // A malformed item leaves its slot empty and the others as they read: one bad
                // entry does not cost the object the rest of its data.
                try {
                    SPIE::FromJson(value, m_itemSlots[static_cast<size_t>(slot)]);
                } catch (const std::exception& e) {
                    // The failed read may have filled part of the slot before it threw.
                    SPIE::Clear(m_itemSlots[static_cast<size_t>(slot)]);
                    Kelvane::Log::Warn("The item slot \"%s\" of user data was skipped: %s", field.name.c_str(), e.what());
                }
                break;
            default:
                // The reference kinds hold nothing.
                break;
            }
        }
    }
}

namespace {

// One slot's JSON value; a number JSON cannot hold (infinite, NaN) is null and so reads back as
// the field's default, as does an empty item slot.
Json UserDataSlotJson(const UserData& data, int32_t kind, int slot)
{
    switch (kind) {
    case UserDataKind::INT: return slot < data.IntCount() ? Json(static_cast<int>(data.GetInt(slot))) : Json();
    case UserDataKind::DOUBLE: {
        if (slot >= data.DoubleCount()) return Json();
        const double d = data.GetDouble(slot);
        return std::isfinite(d) ? Json(d) : Json();
    }
    case UserDataKind::BOOL: return slot / 32 < data.BoolWordCount() ? Json(data.GetBool(slot)) : Json();
    case UserDataKind::ITEM_SLOT:
        return slot < data.ItemSlotCount() && !data.ItemSlot(slot).IsEmpty() ? SPIE::ToJson(data.ItemSlot(slot)) : Json();
    default: return Json();
    }
}

bool UserDataHasStorage(int32_t kind)
{
    // These are the kinds UserDataSlotJson and FromJson handle; a new kind with storage has to be
    // added in all three.
    return kind == UserDataKind::INT || kind == UserDataKind::DOUBLE || kind == UserDataKind::BOOL ||
           kind == UserDataKind::ITEM_SLOT;
}

} // namespace

Json UserData::ToJson() const
{
    if (m_type < 1 || !g_userDataTypes || m_type >= g_userDataTypes->Count()) return Json();
    Json out = Json::MakeObject();
    for (const UserDataField& field : g_userDataTypes->Get(m_type).fields) {
        // Left out altogether; otherwise such a field would appear as null.
        if (!UserDataHasStorage(field.kind)) continue;
        if (!field.isArray) {
            out[field.name] = UserDataSlotJson(*this, field.kind, field.index);
            continue;
        }
        Json list = Json::MakeArray();
        // Slots without a value are appended as null, so element j still stands for slot index + j
        // when FromJson reads the array.
        for (int j = 0; j < field.count; ++j) list.Append(UserDataSlotJson(*this, field.kind, field.index + j));
        out[field.name] = std::move(list);
    }
    return out;
}

int32_t& UserData::IntSlot(int slot)
{
    if (slot < 0 || slot >= IntCount()) throw std::out_of_range("invalid vector<T> subscript");
    // Slot 5, for example, is list element 1.
    return slot < 4 ? m_ints[slot] : m_intList[slot - 4];
}

double& UserData::DoubleSlot(int slot)
{
    if (slot < 0 || slot >= DoubleCount()) throw std::out_of_range("invalid vector<T> subscript");
    return slot < 4 ? m_doubles[slot] : m_doubleList[slot - 4];
}

// The cast only lets the const getter share the lookup and range check of IntSlot, which itself
// changes nothing.
int32_t UserData::GetInt(int slot) const { return const_cast<UserData*>(this)->IntSlot(slot); }
void UserData::SetInt(int slot, int32_t value) { IntSlot(slot) = value; }
double UserData::GetDouble(int slot) const { return const_cast<UserData*>(this)->DoubleSlot(slot); }
void UserData::SetDouble(int slot, double value) { DoubleSlot(slot) = value; }

bool UserData::GetBool(int slot) const { return m_bools.Test(slot); }

void UserData::SetBool(int slot, bool value)
{
    if (value) m_bools.Set(slot);
    else m_bools.Reset(slot);
}

SPIE& UserData::ItemSlot(int slot)
{
    if (slot < 0 || slot >= ItemSlotCount()) throw std::out_of_range("invalid vector<T> subscript");
    return m_itemSlots[static_cast<size_t>(slot)];
}

const SPIE& UserData::ItemSlot(int slot) const { return const_cast<UserData*>(this)->ItemSlot(slot); }
