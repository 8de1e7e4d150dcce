#include "utils/kvjson.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace Kelvane {

// ============================================================================================
// Value
// ============================================================================================

Json::Json(JsonType type) : m_type(JsonType::Null)
{
    m_value.i = 0;
    SetType(type);
}

Json::Json(const std::string& value) : m_type(JsonType::String) { m_value.s = new std::string(value); }
Json::Json(std::string&& value) : m_type(JsonType::String) { m_value.s = new std::string(std::move(value)); }
Json::Json(const char* value) : m_type(JsonType::String) { m_value.s = new std::string(value ? value : ""); }

Json::Json(const Json& other) : m_type(JsonType::Null)
{
    m_value.i = 0;
    switch (other.m_type) {
    case JsonType::Object:
        m_value.o = new JsonObject(*other.m_value.o);
        break;
    case JsonType::Array:
        m_value.a = new JsonArray(*other.m_value.a);
        break;
    case JsonType::String:
        m_value.s = new std::string(*other.m_value.s);
        break;
    default:
        m_value = other.m_value;
        break;
    }
    m_type = other.m_type;
}

Json& Json::operator=(const Json& other)
{
    if (this != &other) {
        Json copy(other);
        Swap(copy);
    }
    return *this;
}

Json& Json::operator=(Json&& other) noexcept
{
    if (this != &other) {
        // The source may live inside this value: take it over before freeing.
        Json taken(std::move(other));
        Swap(taken);
    }
    return *this;
}

void Json::Free() noexcept
{
    switch (m_type) {
    case JsonType::Object:
        delete m_value.o;
        break;
    case JsonType::Array:
        delete m_value.a;
        break;
    case JsonType::String:
        delete m_value.s;
        break;
    default:
        break;
    }
    m_type = JsonType::Null;
    m_value.i = 0;
}

void Json::SetType(JsonType type)
{
    if (type == m_type) return;
    Json fresh;
    switch (type) {
    case JsonType::Object:
        fresh.m_value.o = new JsonObject();
        break;
    case JsonType::Array:
        fresh.m_value.a = new JsonArray();
        break;
    case JsonType::String:
        fresh.m_value.s = new std::string();
        break;
    case JsonType::Floating:
        fresh.m_value.d = 0.0;
        break;
    case JsonType::Integral:
        fresh.m_value.i = 0;
        break;
    case JsonType::Boolean:
        fresh.m_value.b = false;
        break;
    default:
        type = JsonType::Null; // not a type: null
        break;
    }
    fresh.m_type = type;
    Swap(fresh);
}

Json& Json::ThreadNull()
{
    static thread_local Json null;
    null.Free();
    return null;
}

void Json::ThrowNegativeIndex() { throw std::out_of_range("Json: negative array index"); }

void Json::MakeObjectIfNot()
{
    if (m_type != JsonType::Object) {
        Free();
        SetType(JsonType::Object);
    }
}

void Json::MakeArrayIfNot()
{
    if (m_type != JsonType::Array) {
        Free();
        SetType(JsonType::Array);
    }
}

// ---- object access ----------------------------------------------------------------------

Json& Json::operator[](const std::string& key)
{
    MakeObjectIfNot();
    return m_value.o->Insert(key.data(), key.size());
}

Json& Json::operator[](const char* key)
{
    if (!key) key = "";
    MakeObjectIfNot();
    return m_value.o->Insert(key, std::strlen(key));
}

Json& Json::Get(const std::string& key)
{
    if (m_type != JsonType::Object) return ThreadNull();
    return m_value.o->Insert(key.data(), key.size());
}

Json& Json::Get(const char* key)
{
    if (m_type != JsonType::Object) return ThreadNull();
    if (!key) key = "";
    return m_value.o->Insert(key, std::strlen(key));
}

const Json& Json::Get(const std::string& key) const
{
    const Json* member = TryGetMember(key);
    return member ? *member : ThreadNull();
}

const Json& Json::Get(const char* key) const
{
    const Json* member = TryGetMember(key);
    return member ? *member : ThreadNull();
}

Json* Json::TryGetMember(const std::string& key)
{
    return m_type == JsonType::Object ? m_value.o->Find(key.data(), key.size()) : nullptr;
}

const Json* Json::TryGetMember(const std::string& key) const
{
    return m_type == JsonType::Object ? m_value.o->Find(key.data(), key.size()) : nullptr;
}

Json* Json::TryGetMember(const char* key)
{
    if (m_type != JsonType::Object || !key) return nullptr;
    return m_value.o->Find(key, std::strlen(key));
}

const Json* Json::TryGetMember(const char* key) const
{
    if (m_type != JsonType::Object || !key) return nullptr;
    return m_value.o->Find(key, std::strlen(key));
}

bool Json::RemoveMember(const std::string& key)
{
    return m_type == JsonType::Object && m_value.o->Remove(key);
}

// ---- array access -----------------------------------------------------------------------

Json& Json::Element(size_t index)
{
    MakeArrayIfNot();
    if (index >= m_value.a->Size()) {
        if (index >= 0x7FFFFFFFu) throw std::length_error("Json: array index too large");
        m_value.a->GrowTo(index + 1);
    }
    return m_value.a->At(index);
}

const Json& Json::ElementOrNull(size_t index) const
{
    if (m_type == JsonType::Array && index < m_value.a->Size()) return m_value.a->At(index);
    return ThreadNull();
}

Json& Json::Append(const Json& value)
{
    Json copy(value); // value may be an element of this array
    return Append(std::move(copy));
}

Json& Json::Append(Json&& value)
{
    if (m_type != JsonType::Array) {
        Json taken(std::move(value)); // value may live inside this one
        MakeArrayIfNot();
        return m_value.a->EmplaceBack(std::move(taken));
    }
    return m_value.a->EmplaceBack(std::move(value));
}

Json& Json::Prepend(Json value)
{
    MakeArrayIfNot();
    m_value.a->PushFront(std::move(value));
    return m_value.a->At(0);
}

bool Json::RemoveAt(unsigned index)
{
    if (m_type != JsonType::Array || index >= m_value.a->Size()) return false;
    m_value.a->Erase(index);
    return true;
}

Json::Range<Json::ArrayIterator> Json::Elements()
{
    if (m_type != JsonType::Array) return {};
    return {m_value.a->begin(), m_value.a->end()};
}

Json::Range<Json::ConstArrayIterator> Json::Elements() const
{
    if (m_type != JsonType::Array) return {};
    const JsonArray& a = *m_value.a;
    return {a.begin(), a.end()};
}

Json::Range<Json::ObjectIterator> Json::Members()
{
    if (m_type != JsonType::Object) return {};
    return {m_value.o->begin(), m_value.o->end()};
}

Json::Range<Json::ConstObjectIterator> Json::Members() const
{
    if (m_type != JsonType::Object) return {};
    const JsonObject& o = *m_value.o;
    return {o.begin(), o.end()};
}

// ---- scalars ----------------------------------------------------------------------------

int Json::Size() const
{
    if (m_type == JsonType::Object) return static_cast<int>(m_value.o->Size());
    if (m_type == JsonType::Array) return static_cast<int>(m_value.a->Size());
    return -1;
}

const std::string& Json::ToString() const
{
    static const std::string empty;
    return m_type == JsonType::String ? *m_value.s : empty;
}

const std::string& Json::ToString(bool& ok) const
{
    ok = m_type == JsonType::String;
    return ToString();
}

namespace {
int TruncateToInt(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}
} // namespace

int Json::ToInt() const
{
    if (m_type == JsonType::Integral) return m_value.i;
    if (m_type == JsonType::Floating) return TruncateToInt(m_value.d);
    return 0;
}

int Json::ToInt(bool& ok) const
{
    ok = IsNumber();
    return ToInt();
}

double Json::ToDouble() const
{
    if (m_type == JsonType::Integral) return m_value.i;
    if (m_type == JsonType::Floating) return m_value.d;
    return 0.0;
}

double Json::ToDouble(bool& ok) const
{
    ok = IsNumber();
    return ToDouble();
}

bool Json::operator==(const Json& other) const
{
    if (m_type != other.m_type) return false;
    switch (m_type) {
    case JsonType::Null:
        return true;
    case JsonType::Boolean:
        return m_value.b == other.m_value.b;
    case JsonType::Integral:
        return m_value.i == other.m_value.i;
    case JsonType::Floating:
        return m_value.d == other.m_value.d;
    case JsonType::String:
        return *m_value.s == *other.m_value.s;
    case JsonType::Array: {
        const JsonArray& a = *m_value.a;
        const JsonArray& b = *other.m_value.a;
        if (a.Size() != b.Size()) return false;
        for (size_t i = 0; i < a.Size(); ++i)
            if (a.At(i) != b.At(i)) return false;
        return true;
    }
    case JsonType::Object: {
        const JsonObject& a = *m_value.o;
        const JsonObject& b = *other.m_value.o;
        if (a.Size() != b.Size()) return false;
        for (const Member& m : a) {
            const Json* v = b.Find(m.first);
            if (!v || *v != m.second) return false;
        }
        return true;
    }
    }
    return false;
}

// ============================================================================================
// Writing
// ============================================================================================

namespace {

class JsonWriter {
public:
    JsonWriter(std::string& out, const std::string& tab) : m_out(out), m_tab(tab) {}

    void Write(const Json& value, int depth)
    {
        switch (value.GetType()) {
        case JsonType::Null:
            m_out += "null";
            break;
        case JsonType::Boolean:
            m_out += value.ToBool() ? "true" : "false";
            break;
        case JsonType::Integral: {
            char buf[16];
            const auto r = std::to_chars(buf, buf + sizeof buf, value.ToInt());
            m_out.append(buf, r.ptr);
            break;
        }
        case JsonType::Floating:
            WriteFloating(value.ToDouble());
            break;
        case JsonType::String:
            WriteString(value.ToString());
            break;
        case JsonType::Array: {
            m_out += '[';
            bool first = true;
            for (const Json& e : value.Elements()) {
                if (!first) m_out += ", ";
                first = false;
                Write(e, depth + 1);
            }
            m_out += ']';
            break;
        }
        case JsonType::Object: {
            const std::string& pad = Pad(depth);
            m_out += "{\n";
            bool first = true;
            for (const Json::Member& m : value.Members()) {
                if (!first) m_out += ",\n";
                first = false;
                m_out += pad;
                // Names are escaped like string values, so that any name reads back.
                WriteString(m.first);
                m_out += " : ";
                Write(m.second, depth + 1);
            }
            m_out += '\n';
            m_out.append(pad, pad.size() < 2 ? pad.size() : 2, std::string::npos);
            m_out += '}';
            break;
        }
        }
    }

private:
    const std::string& Pad(int depth)
    {
        if (depth < 0) depth = 0;
        while (m_pads.size() <= static_cast<size_t>(depth)) {
            std::string p;
            for (size_t i = 0; i < m_pads.size(); ++i) p += m_tab;
            m_pads.push_back(std::move(p));
        }
        return m_pads[static_cast<size_t>(depth)];
    }

    // Six decimals, as C's "%f" writes them in the C locale. JSON has no infinity or NaN:
    // those are written as null so that the text stays readable.
    void WriteFloating(double d)
    {
        if (!std::isfinite(d)) {
            m_out += "null";
            return;
        }
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6);
        m_out.append(buf, r.ptr);
    }

    void WriteString(const std::string& s)
    {
        m_out += '"';
        const char* p = s.data();
        const size_t n = s.size();
        size_t run = 0;
        for (size_t i = 0; i < n; ++i) {
            const char c = p[i];
            const char* esc = nullptr;
            switch (c) {
            case '"':
                esc = "\\\"";
                break;
            case '\\':
                esc = "\\\\";
                break;
            case '\b':
                esc = "\\b";
                break;
            case '\f':
                esc = "\\f";
                break;
            case '\n':
                esc = "\\n";
                break;
            case '\r':
                esc = "\\r";
                break;
            case '\t':
                esc = "\\t";
                break;
            default:
                continue;
            }
            m_out.append(p + run, i - run);
            m_out.append(esc, 2);
            run = i + 1;
        }
        m_out.append(p + run, n - run);
        m_out += '"';
    }

    std::string& m_out;
    const std::string& m_tab;
    std::deque<std::string> m_pads; // references to earlier pads stay valid while it grows
};

} // namespace

std::string Json::Dump(int depth, const std::string& tab) const
{
    std::string out;
    DumpTo(out, depth, tab);
    return out;
}

void Json::DumpTo(std::string& out, int depth, const std::string& tab) const
{
    JsonWriter(out, tab).Write(*this, depth);
}

// ============================================================================================
// Object members
// ============================================================================================

long JsonObject::FindIndex(const char* key, size_t length, uint32_t hash) const
{
    if (m_index.empty()) {
        for (size_t i = 0; i < m_members.Size(); ++i) {
            const std::string& k = m_members.At(i).first;
            if (k.size() == length && std::memcmp(k.data(), key, length) == 0) return static_cast<long>(i);
        }
        return -1;
    }
    const size_t mask = m_index.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = m_index[slot];
        if (entry == 0) return -1;
        const std::string& k = m_members.At(entry - 1).first;
        if (k.size() == length && std::memcmp(k.data(), key, length) == 0) return static_cast<long>(entry - 1);
    }
}

Json* JsonObject::Find(const char* key, size_t length)
{
    const uint32_t hash = m_index.empty() ? 0 : Hash(key, length);
    const long i = FindIndex(key, length, hash);
    return i < 0 ? nullptr : &m_members.At(static_cast<size_t>(i)).second;
}

void JsonObject::IndexAdd(uint32_t hash, uint32_t member)
{
    const size_t mask = m_index.size() - 1;
    size_t slot = hash & mask;
    while (m_index[slot] != 0) slot = (slot + 1) & mask;
    m_index[slot] = member + 1;
}

void JsonObject::RebuildIndex()
{
    const size_t n = m_members.Size();
    if (n <= IndexFrom) {
        std::vector<uint32_t>().swap(m_index);
        return;
    }
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    m_index.assign(cap, 0);
    for (size_t i = 0; i < n; ++i) {
        const std::string& k = m_members.At(i).first;
        IndexAdd(Hash(k.data(), k.size()), static_cast<uint32_t>(i));
    }
}

Json& JsonObject::Insert(const char* key, size_t length)
{
    const uint32_t hash = Hash(key, length);
    const long i = FindIndex(key, length, hash);
    if (i >= 0) return m_members.At(static_cast<size_t>(i)).second;
    Member& m = m_members.EmplaceBack(std::string(key, length), Json());
    const size_t n = m_members.Size();
    if (n > IndexFrom) {
        if (m_index.size() < n * 2) RebuildIndex();
        else IndexAdd(hash, static_cast<uint32_t>(n - 1));
    }
    return m.second;
}

Json& JsonObject::Set(std::string&& key, Json&& value)
{
    const uint32_t hash = Hash(key.data(), key.size());
    const long i = FindIndex(key.data(), key.size(), hash);
    if (i >= 0) {
        Json& slot = m_members.At(static_cast<size_t>(i)).second;
        slot = std::move(value);
        return slot;
    }
    Member& m = m_members.EmplaceBack(std::move(key), std::move(value));
    const size_t n = m_members.Size();
    if (n > IndexFrom) {
        if (m_index.size() < n * 2) RebuildIndex();
        else IndexAdd(hash, static_cast<uint32_t>(n - 1));
    }
    return m.second;
}

bool JsonObject::Remove(const std::string& key)
{
    const long i = FindIndex(key.data(), key.size(), Hash(key.data(), key.size()));
    if (i < 0) return false;
    m_members.Erase(static_cast<size_t>(i));
    RebuildIndex();
    return true;
}

void JsonObject::ReserveExact(size_t count)
{
    if (m_members.Empty()) m_members.ReserveFirst(count);
}

} // namespace Kelvane
