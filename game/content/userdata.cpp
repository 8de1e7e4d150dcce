/*
 * A JSON list of variable declarations, each a type text followed by a name, is turned into a
 * numbered type whose fields have fixed places. Every kind of value has its own run of slots, and
 * a field records its kind, its first slot in that run and, for an array, its length.
 * DefineFromJson appends the type and returns its index, which Get accepts and which can serve as
 * the base of a later type. Bad declarations are reported by exceptions.
 */
#include "content/userdata.h"

#include <climits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "content/jsonids.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

using Kelvane::IString;
using Kelvane::Json;

UserDataTypes* g_userDataTypes = nullptr;

namespace {

const EnumNameTable::Row kKindNames[] = {{"int", UserDataKind::INT},
                                         {"double", UserDataKind::DOUBLE},
                                         {"bool", UserDataKind::BOOL},
                                         {"ItemSlot", UserDataKind::ITEM_SLOT},
                                         {"string", UserDataKind::STRING},
                                         {"BlockEntityRef", UserDataKind::BLOCK_ENTITY_REF},
                                         {"NpcRef", UserDataKind::NPC_REF},
                                         {"ProjectileRef", UserDataKind::PROJECTILE_REF},
                                         {"PlayerRef", UserDataKind::PLAYER_REF}};

// The number of "[n]" as the pattern "[%d]" reads it: white space, a sign and digits after the
// bracket; 0 when there are no digits. Saturates instead of overflowing.
long long BracketNumber(std::string_view rest)
{
    size_t i = 1; // past "["
    while (i < rest.size() && (rest[i] == ' ' || (rest[i] >= '\t' && rest[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
    long long value = 0;
    // Once the value is above INT_MAX, further digits are passed over. The largest possible result
    // is 2147483647 * 10 + 9, which fits a long long and is still above INT_MAX.
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
        if (value <= INT_MAX) value = value * 10 + (rest[i] - '0');
    return negative ? -value : value;
}

} // namespace

UserDataTypes::UserDataTypes() { kinds.Fill(kKindNames); }

const UserDataType& UserDataTypes::Get(int index) const
{
    if (index < 0 || index >= Count()) throw std::out_of_range(IString("No user data type has the index %d", index).Str());
    return m_types[static_cast<size_t>(index)];
}

int UserDataTypes::DefineFromJson(const Json& fields, int base, const std::string& modId, const std::string& kindWord,
                                  const std::string& typeName)
{
    // Index 0 is taken by an empty type, so the first type defined gets index 1 and a base of 0
    // can mean that there is none.
    if (m_types.empty()) m_types.emplace_back();
    if (base > 0) {
        // The new type starts as a full copy of its base: the base's fields keep their slots, and
        // the new fields are numbered after them. A base index that does not exist throws in Get.
        UserDataType type = Get(base);
        m_types.push_back(std::move(type));
    } else {
        m_types.emplace_back();
    }
    const int index = Count() - 1;
    UserDataType& t = m_types.back();
    // Added to the names copied from the base, so a derived type carries those as well as its own.
    t.names.insert(typeName);
    // Made in one piece: a mod defines a type for each of hundreds of its items.
    static const char kHead[] = "UserData__";
    // The size of kHead includes its terminating zero, hence the - 1; each 2 is a "__". Mod "m",
    // kind word "Item" and type "Axe" give "UserData__m__Item__Axe".
    t.fullName.reserve(sizeof kHead - 1 + modId.size() + 2 + kindWord.size() + 2 + typeName.size());
    t.fullName.assign(kHead).append(modId).append("__").append(kindWord).append("__").append(typeName);
    t.modId = modId;
    t.typeName = typeName;
    // Without a list of fields the type is still valid and has just what it took from its base.
    if (!fields.IsArray()) return index;

    // Room for the declared fields at once (a count the array holds, not one read from the data).
    t.fields.reserve(t.fields.size() + static_cast<size_t>(fields.Size()));
    t.fieldNames.reserve(t.fieldNames.size() + static_cast<size_t>(fields.Size()));
    std::string kindName;
    for (const Json& entry : fields.Elements()) {
        const Json& typeName = entry[0];
        if (!typeName.IsString()) throw std::runtime_error(IString("Cannot read variable type: %s\n", typeName.Dump(1, "  ").c_str()).Str());
        // Read where it lies in the value; copied only for a message.
        const std::string_view text = typeName.StringView();
        UserDataField field;
        const size_t bracket = text.find('[');
        // The kind is the text before the bracket: "int[4]" gives "int" and a count of 4.
        kindName.assign(text.data(), bracket == std::string_view::npos ? text.size() : bracket);
        if (bracket != std::string_view::npos) {
            const long long n = BracketNumber(text.substr(bracket));
            // "int[1]" is an array of one, whereas "int[]", "int[0]" and a negative number leave
            // the field's count and array flag at their defaults.
            if (n > 0) {
                if (n > MAX_SLOTS_PER_KIND)
                    throw std::runtime_error(IString("Variable array too large: %s\n", std::string(text).c_str()).Str());
                field.count = static_cast<int32_t>(n);
                field.isArray = true;
            }
        }
        field.kind = kinds.Get(kindName);
        // A reference into the type's counts, so the addition below reserves the slots for the
        // fields that follow. With 2 int slots taken, "int[3]" gets index 2 and leaves the count
        // at 5; the double slots are not affected.
        int32_t& slots = t.counts[static_cast<size_t>(field.kind)];
        // Tested before the slots are taken, and against the total of the kind, including the
        // slots copied from the base.
        if (slots + field.count > MAX_SLOTS_PER_KIND)
            throw std::runtime_error(
                IString("Too many variables of the kind %s: %s\n", kindName.c_str(), std::string(text).c_str()).Str());
        field.index = slots;
        slots += field.count;

        const Json& name = entry[1];
        if (!name.IsString()) ThrowCannotReadJson(name);
        field.name = name.ToString();
        // The set also holds the names copied from the base, so a derived type cannot declare a
        // variable of its base again.
        if (!t.fieldNames.insert(field.name).second)
            throw std::runtime_error(IString("Variable name conflict: %s\n", field.name.c_str()).Str());
        t.fields.push_back(std::move(field));
    }
    return index;
}
