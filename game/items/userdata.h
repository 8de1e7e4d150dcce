#pragma once
// One object's mod user data: the value a block entity, effect, NPC, projectile or recipe of a
// kind with "modData" / "exData" carries, laid out by its type (content/userdata.h). Ints and
// doubles keep their first four slots inline and the rest in lists; bools are bits in 32-bit
// words, slot i in word i / 32 under 0x80000000 >> (i % 32); item slots are legacy slots (SPIE).
// The string and reference kinds have slot numbers in the type but no storage here.
#include <cstdint>
#include <string>
#include <vector>

#include "content/myarraylist.h"
#include "content/userdata.h"
#include "items/legacyslot.h"

namespace Kelvane {
class ByteStream;
class Json;
} // namespace Kelvane

class UserData {
public:
    // Sets the type (from g_userDataTypes) and sizes the storage to it: new int and double slots
    // are 0, every bool is cleared, new item slots are empty. An index that names no type throws
    // std::out_of_range.
    void SetType(int typeIndex);
    int TypeIndex() const { return m_type; }
    // Whether the value's type is the named type or was derived from it.
    bool DataOf(const std::string& typeName) const;
    // The int, double and bool slots (counts and values); the type and the item slots stay.
    void CopyFrom(const UserData& other);
    // The stream form: int count and varint ints, double count and 8-byte doubles, bool word
    // count and 4-byte words. A count of 0 stands for all-zero inline slots and no list. Item
    // slots are not part of it.
    void Write(Kelvane::ByteStream& stream) const;
    // Reads the stream form. Every count is checked against the bytes that remain before
    // anything is sized for it; a short stream throws the byte stream's overflow error.
    void Read(Kelvane::ByteStream& stream);
    // Fills slots by field name from a JSON object (wrong value types leave ints and doubles and
    // clear bools; an item slot reads the legacy slot's JSON form, null empties it, a malformed
    // one is left empty with a log line).
    void FromJson(const Kelvane::Json& json);
    // The JSON object FromJson reads: each int, double, bool and item-slot field under its name
    // (an array field as an array), null where a number has no JSON value (infinite, NaN) or an
    // item slot is empty. Null for a value of no type.
    Kelvane::Json ToJson() const;

    int IntCount() const { return 4 + m_intList.count; }
    int DoubleCount() const { return 4 + m_doubleList.count; }
    int BoolWordCount() const { return m_bools.WordCount(); }
    int ItemSlotCount() const { return static_cast<int>(m_itemSlots.size()); }
    // Slot access; a slot outside the storage throws std::out_of_range.
    int32_t GetInt(int slot) const;
    void SetInt(int slot, int32_t value);
    double GetDouble(int slot) const;
    void SetDouble(int slot, double value);
    bool GetBool(int slot) const;
    void SetBool(int slot, bool value);
    // The item slot itself (scripts act on it in place).
    SPIE& ItemSlot(int slot);
    const SPIE& ItemSlot(int slot) const;
    // The item slots' storage, for forgetting what scripts were handed of it (null when none).
    const SPIE* ItemSlotData() const { return m_itemSlots.empty() ? nullptr : m_itemSlots.data(); }

private:
    int32_t& IntSlot(int slot);
    double& DoubleSlot(int slot);
    void ResizeInts(int count);
    void ResizeDoubles(int count);

    int32_t m_type = 0;
    int32_t m_ints[4] = {};
    MyArrayList<int32_t> m_intList;
    double m_doubles[4] = {};
    MyArrayList<double> m_doubleList;
    BitSet m_bools;
    // Sized once, by SetType: scripts hold slots by address.
    std::vector<SPIE> m_itemSlots;
};
