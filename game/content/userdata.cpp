#include "content/userdata.h"

#include <climits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "content/jsonids.h"
#include "type/kvstring.h"
#include "utils/kvbytestream.h"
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
    if (m_types.empty()) m_types.emplace_back();
    if (base > 0) {
        UserDataType type = Get(base);
        m_types.push_back(std::move(type));
    } else {
        m_types.emplace_back();
    }
    const int index = Count() - 1;
    UserDataType& t = m_types.back();
    t.names.insert(typeName);
    // Made in one piece: a mod defines a type for each of hundreds of its items.
    static const char kHead[] = "UserData__";
    t.fullName.reserve(sizeof kHead - 1 + modId.size() + 2 + kindWord.size() + 2 + typeName.size());
    t.fullName.assign(kHead).append(modId).append("__").append(kindWord).append("__").append(typeName);
    t.modId = modId;
    t.typeName = typeName;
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
        kindName.assign(text.data(), bracket == std::string_view::npos ? text.size() : bracket);
        if (bracket != std::string_view::npos) {
            const long long n = BracketNumber(text.substr(bracket));
            if (n > 0) {
                if (n > MAX_SLOTS_PER_KIND)
                    throw std::runtime_error(IString("Variable array too large: %s\n", std::string(text).c_str()).Str());
                field.count = static_cast<int32_t>(n);
                field.isArray = true;
            }
        }
        field.kind = kinds.Get(kindName);
        int32_t& slots = t.counts[static_cast<size_t>(field.kind)];
        if (slots + field.count > MAX_SLOTS_PER_KIND)
            throw std::runtime_error(
                IString("Too many variables of the kind %s: %s\n", kindName.c_str(), std::string(text).c_str()).Str());
        field.index = slots;
        slots += field.count;

        const Json& name = entry[1];
        if (!name.IsString()) ThrowCannotReadJson(name);
        field.name = name.ToString();
        if (!t.fieldNames.insert(field.name).second)
            throw std::runtime_error(IString("Variable name conflict: %s\n", field.name.c_str()).Str());
        t.fields.push_back(std::move(field));
    }
    return index;
}

// ---- values -----------------------------------------------------------------------------------

void UserData::ResizeInts(int count)
{
    m_intList.Resize(count > 4 ? count - 4 : 0);
}

void UserData::ResizeDoubles(int count)
{
    m_doubleList.Resize(count > 4 ? count - 4 : 0);
}

void UserData::SetType(int typeIndex)
{
    if (typeIndex != 0 && !g_userDataTypes) throw std::out_of_range("No user data types are loaded");
    static const UserDataType none;
    const UserDataType& type = g_userDataTypes ? g_userDataTypes->Get(typeIndex) : none;
    m_type = typeIndex;
    ResizeInts(type.counts[UserDataKind::INT]);
    ResizeDoubles(type.counts[UserDataKind::DOUBLE]);
    m_bools.Resize(type.counts[UserDataKind::BOOL]);
}

bool UserData::DataOf(const std::string& typeName) const
{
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
    const bool intsZero = m_intList.count == 0 && !m_ints[0] && !m_ints[1] && !m_ints[2] && !m_ints[3];
    stream.WriteVarUInt(intsZero ? 0u : static_cast<uint32_t>(4 + m_intList.count));
    if (!intsZero) {
        for (int32_t v : m_ints) stream.WriteVarInt(v);
        for (int32_t v : m_intList) stream.WriteVarInt(v);
    }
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
int ReadCount(Kelvane::ByteStream& stream, unsigned bytesEach)
{
    const uint32_t count = stream.ReadVarUInt();
    stream.EnsureReadable(static_cast<uint64_t>(count) * bytesEach);
    if (count > static_cast<uint32_t>(INT_MAX)) throw std::overflow_error("User data count out of range");
    return static_cast<int>(count);
}

} // namespace

void UserData::Read(Kelvane::ByteStream& stream)
{
    const int ints = ReadCount(stream, 1);
    ResizeInts(ints);
    for (int i = 0; i < 4; ++i) m_ints[i] = 0;
    for (int i = 0; i < ints; ++i) IntSlot(i) = static_cast<int32_t>(stream.ReadVarUInt());

    const int doubles = ReadCount(stream, 8);
    ResizeDoubles(doubles);
    for (int i = 0; i < 4; ++i) m_doubles[i] = 0.0;
    for (int i = 0; i < doubles; ++i) DoubleSlot(i) = stream.ReadDouble();

    const int words = ReadCount(stream, 4);
    m_bools.words.Resize(words);
    for (uint32_t& word : m_bools.words) stream.Read(word);
}

void UserData::FromJson(const Json& json)
{
    if (m_type < 1 || !json.IsObject() || !g_userDataTypes) return;
    for (const UserDataField& field : g_userDataTypes->Get(m_type).fields) {
        const Json* member = json.TryGetMember(field.name);
        if (!member) continue;
        for (int j = 0; j < field.count; ++j) {
            const Json& value = field.isArray ? (*member)[j] : *member;
            const int slot = field.index + j;
            switch (field.kind) {
            case UserDataKind::INT:
                if (value.IsNumber() && slot < IntCount()) IntSlot(slot) = value.ToInt();
                break;
            case UserDataKind::DOUBLE:
                if (value.IsNumber() && slot < DoubleCount()) DoubleSlot(slot) = value.ToDouble();
                break;
            case UserDataKind::BOOL:
                if (slot / 32 < m_bools.WordCount()) SetBool(slot, value.IsBoolean() && value.ToBool());
                break;
            default:
                // Item slots are read by the item subsystem; the reference kinds hold nothing.
                break;
            }
        }
    }
}

int32_t& UserData::IntSlot(int slot)
{
    if (slot < 0 || slot >= IntCount()) throw std::out_of_range("invalid vector<T> subscript");
    return slot < 4 ? m_ints[slot] : m_intList[slot - 4];
}

double& UserData::DoubleSlot(int slot)
{
    if (slot < 0 || slot >= DoubleCount()) throw std::out_of_range("invalid vector<T> subscript");
    return slot < 4 ? m_doubles[slot] : m_doubleList[slot - 4];
}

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
