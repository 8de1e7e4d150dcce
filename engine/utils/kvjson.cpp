#include "utils/kvjson.h"

#include "utils/kvjsonpool.h"
#include "utils/kvshortbytes.h"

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

Json::Json(JsonType type) : m_bytes{} { SetType(type); }

Json::Json(const char* value) : m_bytes{}
{
    if (!value) value = "";
    PutText(value, std::strlen(value));
}

Json::Text* Json::NewText(const char* chars, size_t length)
{
    if (length > 0xFFFFFFF0u) throw std::length_error("Json: string too long");
    Text* t = static_cast<Text*>(::operator new(sizeof(Text) + length + 1));
    t->length = static_cast<uint32_t>(length);
    if (length) std::memcpy(TextChars(t), chars, length);
    TextChars(t)[length] = '\0';
    return t;
}

void Json::PutText(const char* chars, size_t length)
{
    if (length <= SmallText) {
        std::memset(m_bytes, 0, sizeof m_bytes);
        if (length) std::memcpy(m_bytes, chars, length);
        m_bytes[TextLengthByte] = static_cast<unsigned char>(length);
        m_bytes[TypeByte] = static_cast<unsigned char>(JsonType::String);
        return;
    }
    Put(JsonType::String, NewText(chars, length));
    m_bytes[TextLengthByte] = LongText;
}

void Json::PutPooledText(const char* chars, size_t length, JsonPool* pool)
{
    if (length <= SmallText) {
        PutText(chars, length);
        return;
    }
    if (length > 0xFFFFFFF0u) throw std::length_error("Json: string too long");
    uint32_t offset = 0;
    void* block = pool ? pool->Allocate(sizeof(Text) + length + 1, offset) : nullptr;
    if (!block) {
        PutText(chars, length);
        return;
    }
    Text* t = static_cast<Text*>(block);
    t->length = static_cast<uint32_t>(length);
    std::memcpy(TextChars(t), chars, length);
    TextChars(t)[length] = '\0';
    Put(JsonType::String, t);
    m_bytes[TextLengthByte] = LongText;
    SetPoolOffset(offset);
}

Json Json::FromText(const char* text, size_t length)
{
    Json v;
    v.PutText(text, length);
    return v;
}

Json::Json(const Json& other) : m_bytes{}
{
    switch (other.GetType()) {
    case JsonType::Object:
        Put(JsonType::Object, JsonObject::Clone(*other.ObjectPtr()));
        break;
    case JsonType::Array:
        Put(JsonType::Array, JsonArray::Clone(*other.ArrayPtr()));
        break;
    case JsonType::String: {
        const std::string_view text = other.StringView();
        PutText(text.data(), text.size());
        break;
    }
    default:
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        break;
    }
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

void Json::ReleaseBlock() noexcept
{
    JsonPoolReturns returns;
    ReleaseInto(returns);
}

namespace {

// Gives a string value's own block back (the value must hold a long string).
inline void ReleaseText(void* block, uint32_t offset, JsonPoolReturns& returns) noexcept
{
    if (offset) returns.Add(block, offset);
    else ::operator delete(block);
}

} // namespace

void Json::ReleaseInto(JsonPoolReturns& returns) noexcept
{
    // Children are ended here rather than by their destructors, so that the blocks of a whole
    // document are counted back to their chunks together. Strings, the most common owners, are
    // given back in place; only containers go down a level. The blocks of a container's
    // containers are fetched ahead while the first one walked (the last) is being walked.
    const auto ahead = [](const Json& v) {
        const unsigned char type = v.m_bytes[TypeByte];
        if (type == static_cast<unsigned char>(JsonType::Object) || type == static_cast<unsigned char>(JsonType::Array))
            __builtin_prefetch(v.Bits<const void*>());
    };
    const auto child = [&returns](Json& v) {
        const unsigned char type = v.m_bytes[TypeByte];
        if (type == static_cast<unsigned char>(JsonType::String)) {
            if (v.m_bytes[TextLengthByte] == LongText) ReleaseText(v.Bits<Text*>(), v.PoolOffset(), returns);
        } else if (type == static_cast<unsigned char>(JsonType::Object) || type == static_cast<unsigned char>(JsonType::Array)) {
            v.ReleaseInto(returns);
        }
    };
    void* block = nullptr;
    switch (GetType()) {
    case JsonType::Object: {
        JsonObject* o = ObjectPtr();
        o->m_members.EndEach([&ahead](const Member& m) { ahead(m.second); },
                             [&](Member& m) {
                                 child(m.second);
                                 Json& key = const_cast<JsonKey&>(m.first).m_text;
                                 if (key.m_bytes[TextLengthByte] == LongText)
                                     ReleaseText(key.Bits<Text*>(), key.PoolOffset(), returns);
                             });
        o->~JsonObject();
        block = o;
        break;
    }
    case JsonType::Array: {
        JsonArray* a = ArrayPtr();
        a->EndEach(ahead, child);
        a->~JsonArray();
        block = a;
        break;
    }
    case JsonType::String:
        block = Bits<Text*>();
        break;
    default:
        return;
    }
    const uint32_t offset = PoolOffset();
    if (offset) returns.Add(block, offset);
    else ::operator delete(block);
}

void Json::SetType(JsonType type)
{
    if (type == GetType()) return;
    Json fresh;
    switch (type) {
    case JsonType::Object:
        fresh.Put(JsonType::Object, JsonObject::Create(0));
        break;
    case JsonType::Array:
        fresh.Put(JsonType::Array, JsonArray::Create(0));
        break;
    case JsonType::String:
        fresh.PutText("", 0);
        break;
    case JsonType::Floating:
        fresh.Put(JsonType::Floating, 0.0);
        break;
    case JsonType::Integral:
        fresh.Put(JsonType::Integral, int32_t(0));
        break;
    case JsonType::Boolean:
        fresh.Put(JsonType::Boolean, false);
        break;
    default:
        break; // not a type: null
    }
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
    if (!IsObject()) {
        Free();
        SetType(JsonType::Object);
    }
}

void Json::MakeArrayIfNot()
{
    if (!IsArray()) {
        Free();
        SetType(JsonType::Array);
    }
}

namespace {

// A short name lies in a string value's 16 bytes as the sought one would: its bytes, zeros, its
// length in byte LengthByte and the string type in byte TypeByte. The two words of a name so laid
// out; members whose names are short are then told apart with two word compares each.
template <size_t LengthByte, size_t TypeByte>
void ShortNameWords(const char* key, size_t length, uint64_t& low, uint64_t& high)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    high = static_cast<uint64_t>(length) << (8 * (LengthByte - 8)) |
           static_cast<uint64_t>(JsonType::String) << (8 * (TypeByte - 8));
#else
    unsigned char marks[8] = {};
    marks[LengthByte - 8] = static_cast<unsigned char>(length);
    marks[TypeByte - 8] = static_cast<unsigned char>(JsonType::String);
    std::memcpy(&high, marks, 8);
#endif
    if (length > 8) {
        std::memcpy(&low, key, 8);
        high |= ShortBytesWord(key + 8, length - 8);
    } else {
        low = ShortBytesWord(key, length);
    }
}

} // namespace

[[gnu::always_inline]] inline long JsonObject::FindShortIndex(const char* key, size_t length) const
{
    uint64_t low, high;
    ShortNameWords<Json::TextLengthByte, Json::TypeByte>(key, length, low, high);
    const auto same = [low, high](const Member& member) {
        uint64_t first, second;
        std::memcpy(&first, member.first.m_text.m_bytes, 8);
        std::memcpy(&second, member.first.m_text.m_bytes + 8, 8);
        return ((first ^ low) | (second ^ high)) == 0;
    };
    return m_members.FindIndexIf(same);
}

// ---- object access ----------------------------------------------------------------------

Json& Json::operator[](const std::string& key)
{
    MakeObjectIfNot();
    return ObjectPtr()->Insert(key.data(), key.size());
}

Json& Json::operator[](const char* key)
{
    if (!key) key = "";
    MakeObjectIfNot();
    return ObjectPtr()->Insert(key, std::strlen(key));
}

Json& Json::Get(const std::string& key)
{
    if (!IsObject()) return ThreadNull();
    return ObjectPtr()->Insert(key.data(), key.size());
}

Json& Json::Get(const char* key)
{
    if (!IsObject()) return ThreadNull();
    if (!key) key = "";
    return ObjectPtr()->Insert(key, std::strlen(key));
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
    return IsObject() ? ObjectPtr()->Find(key.data(), key.size()) : nullptr;
}

const Json* Json::TryGetMember(const std::string& key) const
{
    return IsObject() ? ObjectPtr()->Find(key.data(), key.size()) : nullptr;
}

Json* Json::TryGetMember(const char* key)
{
    if (!IsObject() || !key) return nullptr;
    return ObjectPtr()->Find(key, std::strlen(key));
}

const Json* Json::TryGetMember(const char* key) const
{
    if (!IsObject() || !key) return nullptr;
    const JsonObject* const object = ObjectPtr();
    const size_t length = std::strlen(key);
    // Nearly every reader's look-up: a short field name in an object of a few members, which has
    // no index. It goes to the scan at once, without the calls and the index's branches of Find.
    if (!object->m_index && length <= SmallText) {
        const long i = object->FindShortIndex(key, length);
        return i < 0 ? nullptr : &object->m_members.At(static_cast<size_t>(i)).second;
    }
    return object->Find(key, length);
}

bool Json::RemoveMember(const std::string& key)
{
    return IsObject() && ObjectPtr()->Remove(key);
}

// ---- array access -----------------------------------------------------------------------

Json& Json::Element(size_t index)
{
    MakeArrayIfNot();
    if (index >= ArrayPtr()->Size()) {
        if (index >= 0x7FFFFFFFu) throw std::length_error("Json: array index too large");
        ArrayPtr()->GrowTo(index + 1);
    }
    return ArrayPtr()->At(index);
}

const Json& Json::ElementOrNull(size_t index) const
{
    if (IsArray() && index < ArrayPtr()->Size()) return ArrayPtr()->At(index);
    return ThreadNull();
}

Json& Json::Append(const Json& value)
{
    Json copy(value); // value may be an element of this array
    return Append(std::move(copy));
}

Json& Json::Append(Json&& value)
{
    if (!IsArray()) {
        Json taken(std::move(value)); // value may live inside this one
        MakeArrayIfNot();
        return ArrayPtr()->EmplaceBack(std::move(taken));
    }
    return ArrayPtr()->EmplaceBack(std::move(value));
}

Json& Json::Prepend(Json value)
{
    MakeArrayIfNot();
    ArrayPtr()->PushFront(std::move(value));
    return ArrayPtr()->At(0);
}

bool Json::RemoveAt(unsigned index)
{
    if (!IsArray() || index >= ArrayPtr()->Size()) return false;
    ArrayPtr()->Erase(index);
    return true;
}

Json::Range<Json::ArrayIterator> Json::Elements()
{
    if (!IsArray()) return {};
    return {ArrayPtr()->begin(), ArrayPtr()->end()};
}

Json::Range<Json::ConstArrayIterator> Json::Elements() const
{
    if (!IsArray()) return {};
    const JsonArray& a = *ArrayPtr();
    return {a.begin(), a.end()};
}

Json::Range<Json::ObjectIterator> Json::Members()
{
    if (!IsObject()) return {};
    return {ObjectPtr()->begin(), ObjectPtr()->end()};
}

Json::Range<Json::ConstObjectIterator> Json::Members() const
{
    if (!IsObject()) return {};
    const JsonObject& o = *ObjectPtr();
    return {o.begin(), o.end()};
}

// ---- scalars ----------------------------------------------------------------------------

int Json::Size() const
{
    if (IsObject()) return static_cast<int>(ObjectPtr()->Size());
    if (IsArray()) return static_cast<int>(ArrayPtr()->Size());
    return -1;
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
    if (IsIntegral()) return Bits<int32_t>();
    if (IsFloating()) return TruncateToInt(Bits<double>());
    return 0;
}

int Json::ToInt(bool& ok) const
{
    ok = IsNumber();
    return ToInt();
}

double Json::ToDouble() const
{
    if (IsIntegral()) return Bits<int32_t>();
    if (IsFloating()) return Bits<double>();
    return 0.0;
}

double Json::ToDouble(bool& ok) const
{
    ok = IsNumber();
    return ToDouble();
}

bool Json::operator==(const Json& other) const
{
    if (GetType() != other.GetType()) return false;
    switch (GetType()) {
    case JsonType::Null:
        return true;
    case JsonType::Boolean:
        return Bits<bool>() == other.Bits<bool>();
    case JsonType::Integral:
        return Bits<int32_t>() == other.Bits<int32_t>();
    case JsonType::Floating:
        return Bits<double>() == other.Bits<double>();
    case JsonType::String:
        return StringView() == other.StringView();
    case JsonType::Array: {
        const JsonArray& a = *ArrayPtr();
        const JsonArray& b = *other.ArrayPtr();
        if (a.Size() != b.Size()) return false;
        for (size_t i = 0; i < a.Size(); ++i)
            if (a.At(i) != b.At(i)) return false;
        return true;
    }
    case JsonType::Object: {
        const JsonObject& a = *ObjectPtr();
        const JsonObject& b = *other.ObjectPtr();
        if (a.Size() != b.Size()) return false;
        for (const Member& m : a) {
            const Json* v = b.Find(m.first.data(), m.first.size());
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

// Marks (bit 7 of each byte) the bytes of a word that may need escaping: control
// characters, quotes and backslashes.
inline uint64_t SpecialBytes(uint64_t w)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t q = w ^ (ones * '"');
    const uint64_t b = w ^ (ones * '\\');
    const uint64_t control = (w - ones * 0x20) & ~w & highs;
    return control | ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs);
}

// The escape of a byte, or nullptr when it is written as it is: two characters for quotes,
// backslashes and the control characters with a short form, "\u00XX" for the other control
// characters, which JSON text may not hold raw.
inline const char* EscapeOf(char c)
{
    static const char* const controls[32] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32) return controls[u];
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        return nullptr;
    }
}

// Bytes an escaped byte adds to the text: its escape less the byte itself.
inline size_t EscapeGrowth(char c)
{
    const char* esc = EscapeOf(c);
    return esc ? std::strlen(esc) - 1 : 0;
}

// Writes the text form into a string: the length is measured first (floating numbers
// generously) so the string is sized once, then the text is written through a pointer.
class JsonWriter {
public:
    // The longest text WriteFloating gives: 17 significant digits behind "-0.0000", or ".0"
    // after 16 whole digits, or the exponent form "-d.dddddddddddddddde-308".
    static constexpr size_t MaxFloatingText = 32;

    JsonWriter(std::string& out, const std::string& tab) : m_out(out), m_tab(tab) {}

    void WriteAll(const Json& value, int depth)
    {
        const size_t start = m_out.size();
        m_out.resize(start + Measure(value, depth));
        m_p = &m_out[0] + start;
        m_end = &m_out[0] + m_out.size();
        Write(value, depth);
        m_out.resize(static_cast<size_t>(m_p - m_out.data()));
    }

private:
    size_t Measure(const Json& value, int depth) const
    {
        switch (value.GetType()) {
        case JsonType::Null:
            return 4;
        case JsonType::Boolean:
            return value.ToBool() ? 4 : 5;
        case JsonType::Integral: {
            char buf[16];
            return static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, value.ToInt()).ptr - buf);
        }
        case JsonType::Floating:
            return MaxFloatingText;
        case JsonType::String:
            return MeasureString(value.StringView());
        case JsonType::Array: {
            size_t n = 2;
            bool first = true;
            for (const Json& e : value.Elements()) {
                n += (first ? 0 : 2) + Measure(e, depth + 1);
                first = false;
            }
            return n;
        }
        case JsonType::Object: {
            const size_t pad = m_tab.size() * static_cast<size_t>(depth < 0 ? 0 : depth);
            size_t n = 2 + 1 + (pad < 2 ? 0 : pad - 2) + 1;
            bool first = true;
            for (const Json::Member& m : value.Members()) {
                n += (first ? 0 : 2) + pad + MeasureString(m.first) + 3 + Measure(m.second, depth + 1);
                first = false;
            }
            return n;
        }
        }
        return 0;
    }

    static size_t MeasureString(std::string_view s)
    {
        size_t n = s.size() + 2;
        size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (!SpecialBytes(w)) continue;
            for (size_t k = i; k < i + 8; ++k) n += EscapeGrowth(s[k]);
        }
        for (; i < s.size(); ++i) n += EscapeGrowth(s[i]);
        return n;
    }

    // Room is reserved by Measure; Ensure only guards against a wrong count.
    void Ensure(size_t n)
    {
        if (static_cast<size_t>(m_end - m_p) >= n) return;
        const size_t used = static_cast<size_t>(m_p - m_out.data());
        m_out.resize(used + n + m_out.size() / 2 + 64);
        m_p = &m_out[0] + used;
        m_end = &m_out[0] + m_out.size();
    }
    void Put(const char* text, size_t n)
    {
        Ensure(n);
        std::memcpy(m_p, text, n);
        m_p += n;
    }
    void Put(char c)
    {
        Ensure(1);
        *m_p++ = c;
    }

    void Write(const Json& value, int depth)
    {
        switch (value.GetType()) {
        case JsonType::Null:
            Put("null", 4);
            break;
        case JsonType::Boolean:
            if (value.ToBool()) Put("true", 4);
            else Put("false", 5);
            break;
        case JsonType::Integral: {
            Ensure(12);
            m_p = std::to_chars(m_p, m_end, value.ToInt()).ptr;
            break;
        }
        case JsonType::Floating:
            WriteFloating(value.ToDouble());
            break;
        case JsonType::String:
            WriteString(value.StringView());
            break;
        case JsonType::Array: {
            Put('[');
            bool first = true;
            for (const Json& e : value.Elements()) {
                if (!first) Put(", ", 2);
                first = false;
                Write(e, depth + 1);
            }
            Put(']');
            break;
        }
        case JsonType::Object: {
            const std::string& pad = Pad(depth);
            Put("{\n", 2);
            bool first = true;
            for (const Json::Member& m : value.Members()) {
                if (!first) Put(",\n", 2);
                first = false;
                Put(pad.data(), pad.size());
                // Names are escaped like string values, so that any name reads back.
                WriteString(m.first);
                Put(" : ", 3);
                Write(m.second, depth + 1);
            }
            Put('\n');
            if (pad.size() > 2) Put(pad.data() + 2, pad.size() - 2);
            Put('}');
            break;
        }
        }
    }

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

    // The shortest text that reads back as the same double: plain decimals for the usual
    // magnitudes, the exponent form for very large and very small ones. A whole number keeps a
    // ".0" so that it reads back as a floating value. JSON has no infinity or NaN: those are
    // written as null so that the text stays readable.
    void WriteFloating(double d)
    {
        if (!std::isfinite(d)) {
            Put("null", 4);
            return;
        }
        Ensure(MaxFloatingText);
        const double a = std::fabs(d);
        char* const start = m_p;
        if (a == 0 || (a >= 1e-5 && a < 1e16)) m_p = std::to_chars(m_p, m_end, d, std::chars_format::fixed).ptr;
        else m_p = std::to_chars(m_p, m_end, d).ptr;
        for (const char* c = start; c < m_p; ++c)
            if (*c == '.' || *c == 'e') return;
        *m_p++ = '.';
        *m_p++ = '0';
    }

    void WriteString(std::string_view s)
    {
        Ensure(s.size() * 6 + 2);
        *m_p++ = '"';
        const char* p = s.data();
        const size_t n = s.size();
        size_t run = 0;
        size_t i = 0;
        while (i < n) {
            if (i + 8 <= n) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                if (!SpecialBytes(w)) {
                    i += 8;
                    continue;
                }
            }
            const char* esc = EscapeOf(p[i]);
            if (esc) {
                std::memcpy(m_p, p + run, i - run);
                m_p += i - run;
                while (*esc) *m_p++ = *esc++;
                run = i + 1;
            }
            ++i;
        }
        std::memcpy(m_p, p + run, n - run);
        m_p += n - run;
        *m_p++ = '"';
    }

    std::string& m_out;
    const std::string& m_tab;
    char* m_p = nullptr;
    char* m_end = nullptr;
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
    JsonWriter(out, tab).WriteAll(*this, depth);
}

// ============================================================================================
// Object members
// ============================================================================================

long JsonObject::FindIndex(const char* key, size_t length, uint32_t hash) const
{
    // Each member costs two word compares and no call, where most look-ups are in objects of a few
    // members.
    if (!m_index && length <= Json::SmallText) return FindShortIndex(key, length);
    if (!m_index) {
        // A longer name can only be one kept in a block of its own.
        for (size_t i = 0; i < m_members.Size(); ++i) {
            const Json& name = m_members.At(i).first.m_text;
            if (name.m_bytes[Json::TextLengthByte] != Json::LongText) continue;
            const Json::Text* text = name.Bits<const Json::Text*>();
            if (text->length == length && std::memcmp(Json::TextChars(text), key, length) == 0)
                return static_cast<long>(i);
        }
        return -1;
    }
    const size_t mask = IndexSize() - 1;
    const uint32_t* slots = m_index.get() + 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = slots[slot];
        if (entry == 0) return -1;
        const std::string_view k = m_members.At(entry - 1).first.View();
        if (k.size() == length && (length == 0 || std::memcmp(k.data(), key, length) == 0))
            return static_cast<long>(entry - 1);
    }
}

Json* JsonObject::Find(const char* key, size_t length)
{
    const uint32_t hash = m_index ? Hash(key, length) : 0;
    const long i = FindIndex(key, length, hash);
    return i < 0 ? nullptr : &m_members.At(static_cast<size_t>(i)).second;
}

void JsonObject::IndexAdd(uint32_t hash, uint32_t member)
{
    const size_t mask = IndexSize() - 1;
    uint32_t* slots = m_index.get() + 1;
    size_t slot = hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = member + 1;
}

void JsonObject::RebuildIndex()
{
    const size_t n = m_members.Size();
    if (n <= IndexFrom) {
        m_index.reset();
        return;
    }
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    m_index.reset(new uint32_t[cap + 1]());
    m_index[0] = static_cast<uint32_t>(cap);
    for (size_t i = 0; i < n; ++i) {
        const std::string_view k = m_members.At(i).first.View();
        IndexAdd(Hash(k.data(), k.size()), static_cast<uint32_t>(i));
    }
}

Json& JsonObject::Append(JsonKey&& key, Json&& value, uint32_t hash)
{
    Member& m = m_members.EmplaceBack(std::move(key), std::move(value));
    const size_t n = m_members.Size();
    if (n > IndexFrom) {
        if (IndexSize() < n * 2) RebuildIndex();
        else IndexAdd(hash, static_cast<uint32_t>(n - 1));
    }
    return m.second;
}

Json& JsonObject::Insert(const char* key, size_t length)
{
    const uint32_t hash = Hash(key, length);
    const long i = FindIndex(key, length, hash);
    if (i >= 0) return m_members.At(static_cast<size_t>(i)).second;
    return Append(JsonKey(key, length), Json(), hash);
}

Json& JsonObject::AppendNew(const char* key, size_t length, Json&& value, JsonPool* pool)
{
    if (m_members.Size() >= IndexFrom) return Set(key, length, std::move(value), pool);
    return m_members.EmplaceBack(JsonKey(key, length, pool), std::move(value)).second;
}

Json& JsonObject::Set(const char* key, size_t length, Json&& value, JsonPool* pool)
{
    const uint32_t hash = !m_index && m_members.Size() < IndexFrom ? 0 : Hash(key, length);
    const long i = FindIndex(key, length, hash);
    if (i >= 0) {
        Json& slot = m_members.At(static_cast<size_t>(i)).second;
        slot = std::move(value);
        return slot;
    }
    return Append(JsonKey(key, length, pool), std::move(value), hash);
}

bool JsonObject::Remove(const std::string& key)
{
    const long i = FindIndex(key.data(), key.size(), Hash(key.data(), key.size()));
    if (i < 0) return false;
    m_members.Erase(static_cast<size_t>(i));
    RebuildIndex();
    return true;
}

namespace {
// One block for a header and room for capacity elements after it; the header's size keeps
// the elements aligned.
template <class Header, class Element>
void* BlockWithRoom(size_t capacity)
{
    static_assert(sizeof(Header) % alignof(Element) == 0, "elements must follow the header aligned");
    if (capacity > 0x7FFFFFFFu) throw std::length_error("JSON container too long");
    return ::operator new(sizeof(Header) + capacity * sizeof(Element));
}
} // namespace

size_t JsonArray::BlockBytes(size_t capacity) { return sizeof(JsonArray) + capacity * sizeof(Json); }

JsonArray* JsonArray::Place(void* block, size_t capacity)
{
    JsonArray* a = new (block) JsonArray();
    a->SetFirstCapacity(capacity);
    return a;
}

JsonArray* JsonArray::Create(size_t capacity) { return Place(BlockWithRoom<JsonArray, Json>(capacity), capacity); }

JsonArray* JsonArray::Clone(const JsonArray& other)
{
    JsonArray* a = Create(other.Size());
    try {
        for (const Json& e : other) a->EmplaceBack(e);
    } catch (...) {
        Destroy(a);
        throw;
    }
    return a;
}

void JsonArray::Destroy(JsonArray* array) noexcept
{
    if (!array) return;
    array->~JsonArray();
    ::operator delete(static_cast<void*>(array));
}

size_t JsonObject::BlockBytes(size_t capacity) { return sizeof(JsonObject) + capacity * sizeof(Member); }

JsonObject* JsonObject::Place(void* block, size_t capacity)
{
    JsonObject* o = new (block) JsonObject();
    o->m_members.SetFirstCapacity(capacity);
    return o;
}

JsonObject* JsonObject::Create(size_t capacity)
{
    return Place(BlockWithRoom<JsonObject, Member>(capacity), capacity);
}

JsonObject* JsonObject::Clone(const JsonObject& other)
{
    JsonObject* o = Create(other.Size());
    try {
        for (const Member& m : other) o->m_members.EmplaceBack(m);
        o->RebuildIndex();
    } catch (...) {
        Destroy(o);
        throw;
    }
    return o;
}

void JsonObject::Destroy(JsonObject* object) noexcept
{
    if (!object) return;
    object->~JsonObject();
    ::operator delete(static_cast<void*>(object));
}

Json Json::MakeArray(size_t capacity)
{
    Json v;
    v.Put(JsonType::Array, JsonArray::Create(capacity));
    return v;
}

Json Json::MakeObject(size_t capacity)
{
    Json v;
    v.Put(JsonType::Object, JsonObject::Create(capacity));
    return v;
}

JsonArray* Json::PutArray(size_t capacity, JsonPool* pool)
{
    if (capacity > 0x7FFFFFFFu) throw std::length_error("JSON container too long");
    uint32_t offset = 0;
    void* block = pool ? pool->Allocate(JsonArray::BlockBytes(capacity), offset) : nullptr;
    if (!block) {
        Put(JsonType::Array, JsonArray::Create(capacity));
        return ArrayPtr();
    }
    JsonArray* a = JsonArray::Place(block, capacity);
    Put(JsonType::Array, a);
    SetPoolOffset(offset);
    return a;
}

JsonObject* Json::PutObject(size_t capacity, JsonPool* pool)
{
    if (capacity > 0x7FFFFFFFu) throw std::length_error("JSON container too long");
    uint32_t offset = 0;
    void* block = pool ? pool->Allocate(JsonObject::BlockBytes(capacity), offset) : nullptr;
    if (!block) {
        Put(JsonType::Object, JsonObject::Create(capacity));
        return ObjectPtr();
    }
    JsonObject* o = JsonObject::Place(block, capacity);
    Put(JsonType::Object, o);
    SetPoolOffset(offset);
    return o;
}

} // namespace Kelvane
