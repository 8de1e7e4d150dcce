#include "utils/kvflatjson.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace Kelvane {

namespace {
// The smallest record: a type byte. The smallest object member: an empty name (one byte)
// and a type byte.
constexpr uint64_t MinRecordBytes = 1;
constexpr uint64_t MinMemberBytes = 2;

// In-place fast paths of the stream reads a document makes per record, taken when the bytes are
// surely there; anything else (an end, a long varint) goes through the stream's own reads, with
// their checks and texts.
inline uint8_t NextByte(ByteStream& s)
{
    if (s.ReadableCount() == 0) return s.Read<uint8_t>();
    const uint8_t b = *s.ReadPointer();
    s.SetReadPosition(s.GetReadPosition() + 1);
    return b;
}

inline uint32_t NextVarUInt(ByteStream& s)
{
    if (s.ReadableCount() >= 2) {
        const uint8_t* p = s.ReadPointer();
        if (p[0] < 0x80) {
            s.SetReadPosition(s.GetReadPosition() + 1);
            return p[0];
        }
        if (p[1] < 0x80) {
            s.SetReadPosition(s.GetReadPosition() + 2);
            return (p[0] & 0x7Fu) | (uint32_t(p[1]) << 7);
        }
    }
    return s.ReadVarUInt();
}

// A string of fewer than 128 bytes with its terminating byte present, else ReadStringView.
inline std::string_view NextStringView(ByteStream& s)
{
    const unsigned left = s.ReadableCount();
    if (left >= 1) {
        const uint8_t* p = s.ReadPointer();
        const unsigned length = p[0];
        if (length == 0) {
            s.SetReadPosition(s.GetReadPosition() + 1);
            return {};
        }
        if (length < 0x80 && length + 2 <= left) {
            s.SetReadPosition(s.GetReadPosition() + length + 2);
            return std::string_view(reinterpret_cast<const char*>(p + 1), length);
        }
    }
    return s.ReadStringView();
}
} // namespace

void FlatJson::Encode(const Json& value)
{
    switch (value.GetType()) {
    case JsonType::Null:
        EncodeNull();
        break;
    case JsonType::Object:
        EncodeObjectHead(static_cast<uint32_t>(value.Size()));
        for (const Json::Member& m : value.Members()) {
            EncodeKey(m.first.View());
            Encode(m.second);
        }
        break;
    case JsonType::Array:
        EncodeArrayHead(static_cast<uint32_t>(value.Size()));
        for (const Json& e : value.Elements()) Encode(e);
        break;
    case JsonType::String:
        EncodeString(value.StringView());
        break;
    case JsonType::Floating:
        EncodeDouble(value.ToDouble());
        break;
    case JsonType::Integral:
        EncodeInt(value.ToInt());
        break;
    case JsonType::Boolean:
        EncodeBool(value.ToBool());
        break;
    }
}

void FlatJson::EncodeObjectHead(uint32_t count)
{
    m_structure.Write(static_cast<uint8_t>(JsonType::Object));
    m_structure.WriteVarUInt(count);
}

void FlatJson::CountOneMore(const Written& at)
{
    // A count below 127 is one byte of its varint, and one more keeps it one byte.
    if (uint64_t(at.structure) + 2 > m_structure.Count() ||
        m_structure.Data()[at.structure] != static_cast<uint8_t>(JsonType::Object) || m_structure.Data()[at.structure + 1] >= 0x7F)
        throw std::logic_error("FlatJson.CountOneMore() finds no object head of fewer than 127 members there");
    ++m_structure.Data()[at.structure + 1];
}

void FlatJson::EncodeArrayHead(uint32_t count)
{
    m_structure.Write(static_cast<uint8_t>(JsonType::Array));
    m_structure.WriteVarUInt(count);
}

void FlatJson::EncodeNull() { m_structure.Write(static_cast<uint8_t>(JsonType::Null)); }

void FlatJson::EncodeInt(int32_t value)
{
    m_structure.Write(static_cast<uint8_t>(JsonType::Integral));
    m_structure.WriteVarUInt(m_data.Count());
    m_data.WriteInt(value);
}

void FlatJson::EncodeDouble(double value)
{
    m_structure.Write(static_cast<uint8_t>(JsonType::Floating));
    m_structure.WriteVarUInt(m_data.Count());
    m_data.WriteDouble(value);
}

void FlatJson::EncodeBool(bool value)
{
    m_structure.Write(static_cast<uint8_t>(JsonType::Boolean));
    m_structure.WriteVarUInt(m_data.Count());
    m_data.WriteBoolean(value);
}

void FlatJson::EncodeString(std::string_view value)
{
    m_structure.Write(static_cast<uint8_t>(JsonType::String));
    m_structure.WriteVarUInt(m_data.Count());
    m_data.WriteString(value.data(), value.size());
}

void FlatJson::WriteStreams(ByteStream& out) const
{
    out.WriteVarUInt(m_structure.Count());
    if (m_structure.Count() > 0) out.AddBatch(m_structure.Data(), m_structure.Count());
    out.WriteVarUInt(m_data.Count());
    if (m_data.Count() > 0) out.AddBatch(m_data.Data(), m_data.Count());
}

void FlatJson::ReadStreams(ByteStream& in)
{
    for (ByteStream* target : {&m_structure, &m_data}) {
        const uint32_t size = in.ReadVarUInt();
        in.EnsureReadable(size); // before anything is allocated for it
        target->Clear();
        if (size > 0) {
            target->AddBatch(in.ReadPointer(), size);
            in.Skip(size);
        }
    }
}

Json FlatJson::Decode()
{
    m_stringBudget = m_data.Count();
    return DecodeValue(0);
}

void FlatJson::ReadScalarOffset(unsigned width)
{
    const uint32_t offset = m_structure.ReadVarUInt();
    if (offset > m_data.Count())
        throw std::overflow_error(ByteStream::OverflowText(m_data.Count(), uint64_t(offset) + width));
    m_data.SetReadPosition(offset);
}

uint32_t FlatJson::ReadContainerCount(uint8_t type, int depth, unsigned at) { return ReadCount(m_structure, type, depth, at); }

uint32_t FlatJson::ReadCount(ByteStream& structure, uint8_t type, int depth, unsigned at)
{
    if (depth >= Json::MaxDepth)
        throw std::runtime_error("FlatJson.Decode() nesting too deep (offset=" + std::to_string(at) + ")");
    const uint32_t count = NextVarUInt(structure);
    structure.EnsureReadable(uint64_t(count) * (type == 1 ? MinMemberBytes : MinRecordBytes));
    return count;
}

const uint8_t* FlatJson::ScalarBytes(unsigned width)
{
    const unsigned before = m_structure.GetReadPosition();
    const uint32_t offset = NextVarUInt(m_structure);
    if (uint64_t(offset) + width <= m_data.Count()) {
        m_data.SetReadPosition(offset + width);
        return static_cast<const ByteStream&>(m_data).Data() + offset;
    }
    // Out of range: the checked reads say how.
    m_structure.SetReadPosition(before);
    ReadScalarOffset(width);
    m_data.EnsureReadable(width);
    const uint8_t* p = m_data.ReadPointer();
    m_data.Skip(width);
    return p;
}

std::string_view FlatJson::ReadBudgetedString(unsigned at)
{
    const unsigned before = m_structure.GetReadPosition();
    const uint32_t offset = NextVarUInt(m_structure);
    if (offset < m_data.Count()) {
        m_data.SetReadPosition(offset);
    } else {
        m_structure.SetReadPosition(before);
        ReadScalarOffset(1);
    }
    const std::string_view s = NextStringView(m_data); // its length is checked against the data stream first
    if (s.size() > m_stringBudget)
        throw std::runtime_error("FlatJson.Decode() string data used more than once (offset=" + std::to_string(at) +
                                 ")");
    m_stringBudget -= s.size();
    return s;
}

[[noreturn]] void FlatJson::ThrowBadType(uint8_t type, unsigned at)
{
    throw std::runtime_error("FlatJson.Decode() bad type byte (type=" + std::to_string(type) +
                             ", offset=" + std::to_string(at) + ")");
}

Json FlatJson::DecodeValue(int depth)
{
    const unsigned at = m_structure.GetReadPosition();
    const uint8_t type = NextByte(m_structure);
    switch (type) {
    case 0:
        return Json();
    case 1: {
        const uint32_t count = ReadContainerCount(type, depth, at);
        Json result = Json::MakeObject(count);
        JsonObject& object = *result.TryGetObject();
        for (uint32_t i = 0; i < count; ++i) {
            // The name stays valid while its value decodes: decoding only reads the stream.
            const std::string_view name = NextStringView(m_structure);
            Json value = DecodeValue(depth + 1);
            object.Set(name.data(), name.size(), std::move(value)); // a repeated name keeps the later value
        }
        return result;
    }
    case 2: {
        const uint32_t count = ReadContainerCount(type, depth, at);
        Json result = Json::MakeArray(count);
        JsonArray& array = *result.TryGetArray();
        for (uint32_t i = 0; i < count; ++i) array.EmplaceBack(DecodeValue(depth + 1));
        return result;
    }
    case 3:
        return Json(ReadBudgetedString(at));
    case 4: {
        double d;
        std::memcpy(&d, ScalarBytes(8), 8);
        return Json(d);
    }
    case 5: {
        int32_t i;
        std::memcpy(&i, ScalarBytes(4), 4);
        return Json(i);
    }
    case 6:
        return Json(*ScalarBytes(1) != 0);
    default:
        ThrowBadType(type, at);
    }
}

void FlatJson::SkipValue(int depth)
{
    const unsigned at = m_structure.GetReadPosition();
    const uint8_t type = NextByte(m_structure);
    switch (type) {
    case 0:
        return;
    case 1:
    case 2: {
        const uint32_t count = ReadContainerCount(type, depth, at);
        for (uint32_t i = 0; i < count; ++i) {
            if (type == 1) NextStringView(m_structure);
            SkipValue(depth + 1);
        }
        return;
    }
    case 3:
        ReadBudgetedString(at);
        return;
    case 4:
        ScalarBytes(8);
        return;
    case 5:
        ScalarBytes(4);
        return;
    case 6:
        ScalarBytes(1);
        return;
    default:
        ThrowBadType(type, at);
    }
}

void FlatJson::CopyValue(FlatJson& from, int depth)
{
    ByteStream& in = from.m_structure;
    const unsigned at = in.GetReadPosition();
    const uint8_t type = NextByte(in);
    switch (type) {
    case 0:
        EncodeNull();
        return;
    case 1:
    case 2: {
        const uint32_t count = from.ReadContainerCount(type, depth, at);
        m_structure.Write(type);
        m_structure.WriteVarUInt(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (type == 1) EncodeKey(NextStringView(in));
            CopyValue(from, depth + 1);
        }
        return;
    }
    case 3:
        EncodeString(from.ReadBudgetedString(at));
        return;
    case 4: {
        double d;
        std::memcpy(&d, from.ScalarBytes(8), 8);
        EncodeDouble(d);
        return;
    }
    case 5: {
        int32_t i;
        std::memcpy(&i, from.ScalarBytes(4), 4);
        EncodeInt(i);
        return;
    }
    case 6:
        EncodeBool(*from.ScalarBytes(1) != 0);
        return;
    default:
        ThrowBadType(type, at);
    }
}

std::string_view FlatJson::ReadKey() { return NextStringView(m_structure); }

FlatJson::Mark FlatJson::FindMembers(int depth, std::initializer_list<std::string_view> names,
                                     std::optional<Mark>* found)
{
    const uint32_t count = ReadObjectHead(depth);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view key = ReadKey();
        size_t k = 0;
        for (const std::string_view name : names) {
            if (key == name) found[k] = Position();
            ++k;
        }
        SkipValue(depth + 1);
    }
    return Position();
}

void FlatJson::AppendDocument(const FlatJson& other, int depth)
{
    ByteStream in;
    in.Borrow(other.m_structure.Data(), other.m_structure.Count());
    const unsigned dataBefore = m_data.Count();
    if (uint64_t(dataBefore) + other.m_data.Count() > 0xFFFFFFFFu)
        throw std::overflow_error("FlatJson.AppendDocument() data too large");
    // Room grows by at least half of what there is, so that many small documents appended one
    // after the other are not each copied into a block just large enough.
    const unsigned wanted = m_structure.Count() + other.m_structure.Count() + other.m_structure.Count() / 2;
    if (wanted > m_structure.Capacity()) m_structure.Reserve(std::max(wanted, m_structure.Capacity() + m_structure.Capacity() / 2));
    // Only the offsets change: what lies between them is copied as it stands, run by run.
    unsigned copied = 0;
    AppendRebased(in, dataBefore, depth, copied);
    m_structure.AddBatch(std::as_const(in).Data() + copied, in.GetReadPosition() - copied);
    m_data.AddBatch(other.m_data.Data(), other.m_data.Count());
}

void FlatJson::AppendRebased(ByteStream& in, uint32_t base, int depth, unsigned& copied)
{
    const unsigned at = in.GetReadPosition();
    const uint8_t type = NextByte(in);
    switch (type) {
    case 0:
        return;
    case 1:
    case 2: {
        const uint32_t count = ReadCount(in, type, depth, at);
        for (uint32_t i = 0; i < count; ++i) {
            if (type == 1) NextStringView(in);
            AppendRebased(in, base, depth + 1, copied);
        }
        return;
    }
    case 3:
    case 4:
    case 5:
    case 6: {
        m_structure.AddBatch(std::as_const(in).Data() + copied, in.GetReadPosition() - copied);
        const uint64_t offset = uint64_t(NextVarUInt(in)) + base;
        if (offset > 0xFFFFFFFFu) throw std::overflow_error("FlatJson.AppendDocument() data too large");
        m_structure.WriteVarUInt(static_cast<uint32_t>(offset));
        copied = in.GetReadPosition();
        return;
    }
    default:
        ThrowBadType(type, at);
    }
}

void FlatJson::Borrow(const FlatJson& other)
{
    m_structure.Borrow(other.m_structure.Data(), other.m_structure.Count());
    m_data.Borrow(other.m_data.Data(), other.m_data.Count());
    BeginReading();
}

JsonType FlatJson::PeekType() const
{
    m_structure.EnsureReadable(1);
    const uint8_t type = m_structure.Data()[m_structure.GetReadPosition()];
    if (type > 6) ThrowBadType(type, m_structure.GetReadPosition());
    return static_cast<JsonType>(type);
}

uint32_t FlatJson::ReadObjectHead(int depth)
{
    const unsigned at = m_structure.GetReadPosition();
    if (PeekType() != JsonType::Object)
        throw std::runtime_error("FlatJson.Decode() object expected (offset=" + std::to_string(at) + ")");
    m_structure.Skip(1);
    return ReadContainerCount(1, depth, at);
}

uint32_t FlatJson::ReadArrayHead(int depth)
{
    const unsigned at = m_structure.GetReadPosition();
    if (PeekType() != JsonType::Array)
        throw std::runtime_error("FlatJson.Decode() array expected (offset=" + std::to_string(at) + ")");
    m_structure.Skip(1);
    return ReadContainerCount(2, depth, at);
}

void FlatJson::Write(const Json& value, ByteStream& out)
{
    FlatJson codec;
    codec.Encode(value);
    codec.WriteStreams(out);
}

Json FlatJson::Read(ByteStream& in)
{
    FlatJson codec;
    codec.ReadStreams(in);
    return codec.Decode();
}

} // namespace Kelvane
