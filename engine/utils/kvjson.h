#pragma once
// Json: a tagged JSON value (null, object, array, string, floating, integral, boolean) with a
// lenient parser that never fails as a whole -- it reports what it does not understand and
// returns what it could build -- and an indenting writer. Numbers are read and written in the
// C locale whatever the process locale is.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvjsonlist.h"

namespace Kelvane {

enum class JsonType : int {
    Null = 0,
    Object = 1,
    Array = 2,
    String = 3,
    Floating = 4,
    Integral = 5,
    Boolean = 6,
};

class JsonObject;
class JsonArray;
class JsonKey;
class JsonPool;
class JsonPoolReturns;

class Json {
public:
    // Deepest nesting of arrays and objects the parser accepts.
    static constexpr int MaxDepth = 512;

    Json() noexcept : m_bytes{} {}
    explicit Json(JsonType type);
    Json(double value) noexcept : m_bytes{} { Put(JsonType::Floating, value); }
    Json(float value) noexcept : m_bytes{} { Put(JsonType::Floating, static_cast<double>(value)); }
    Json(int value) noexcept : m_bytes{} { Put(JsonType::Integral, static_cast<int32_t>(value)); }
    Json(bool value) noexcept : m_bytes{} { Put(JsonType::Boolean, value); }
    Json(const std::string& value) : Json(FromText(value.data(), value.size())) {}
    Json(std::string_view value) : Json(FromText(value.data(), value.size())) {}
    Json(const char* value);
    Json(const IString& value) : Json(value.Str()) {}
    // A string value holding a member's name.
    Json(const JsonKey& name);
    // A string value holding length bytes of text.
    static Json FromText(const char* text, size_t length);
    // Other integer types: integral when the value fits 32 bits, floating otherwise.
    template <class T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                                   !std::is_same<T, int>::value,
                                               int>::type = 0>
    Json(T value) noexcept : m_bytes{}
    {
        if (FitsInt(value)) Put(JsonType::Integral, static_cast<int32_t>(value));
        else Put(JsonType::Floating, static_cast<double>(value));
    }

    Json(const Json& other);
    Json(Json&& other) noexcept
    {
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        std::memset(other.m_bytes, 0, sizeof other.m_bytes);
    }
    Json& operator=(const Json& other);
    Json& operator=(Json&& other) noexcept;
    ~Json()
    {
        if (OwnsBlock()) ReleaseBlock();
    }

    static Json MakeArray() { return Json(JsonType::Array); }
    static Json MakeObject() { return Json(JsonType::Object); }
    // Empty containers with room for capacity elements or members in their first block.
    static Json MakeArray(size_t capacity);
    static Json MakeObject(size_t capacity);

    // ---- type ---------------------------------------------------------------------------
    JsonType GetType() const { return static_cast<JsonType>(m_bytes[TypeByte]); }
    int TypeNumber() const { return m_bytes[TypeByte]; }
    // No change when the type is already that; otherwise the old value is dropped and an
    // empty one made: {} [] "" 0.0 0 false null.
    void SetType(JsonType type);
    bool IsNull() const { return GetType() == JsonType::Null; }
    bool IsObject() const { return GetType() == JsonType::Object; }
    bool IsArray() const { return GetType() == JsonType::Array; }
    bool IsString() const { return GetType() == JsonType::String; }
    bool IsFloating() const { return GetType() == JsonType::Floating; }
    bool IsIntegral() const { return GetType() == JsonType::Integral; }
    bool IsNumber() const { return IsFloating() || IsIntegral(); }
    bool IsBoolean() const { return GetType() == JsonType::Boolean; }

    // ---- parse and dump -------------------------------------------------------------------
    // Parses one value from the start of the text; text after it is ignored. Diagnostics go
    // to the standard error stream, or into *diagnostics (one line each, without the line
    // end) when it is given. Never throws for any input text. The nested values of a parsed
    // document take their memory from shared chunks of up to 64 KiB, each freed with the last
    // value in it: a small value kept after the rest of a large document is freed keeps its
    // chunk alive (a copy of it does not).
    static Json Load(const char* text);
    static Json Load(const std::string& text, std::vector<std::string>* diagnostics = nullptr);
    static Json Load(const IString& text) { return Load(text.Str()); }
    static Json Load(const char* text, size_t length, std::vector<std::string>* diagnostics = nullptr);
    // Parses one value at offset (leading white space skipped) and leaves offset after it.
    static Json Parse(const std::string& text);
    static Json Parse(const std::string& text, size_t& offset, std::vector<std::string>* diagnostics = nullptr);
    static Json Parse(const char* text, size_t length, size_t& offset, std::vector<std::string>* diagnostics = nullptr);

    // Text form: arrays on one line, object members one a line indented by tab * depth. Control
    // characters in strings and names are escaped ("\n", "\u0001"), so the text is valid JSON and
    // reads back to the same value.
    std::string Dump(int depth = 1, const std::string& tab = "  ") const;
    void DumpTo(std::string& out, int depth = 1, const std::string& tab = "  ") const;

    // ---- object access --------------------------------------------------------------------
    // Makes the value an object when it is not one (dropping its content) and returns the
    // member, inserted as null when absent.
    Json& operator[](const std::string& key);
    Json& operator[](const char* key);
    // On an object: the member, inserted as null when absent. On anything else: this
    // thread's shared null value, reset to null on every such call; the value is unchanged.
    Json& Get(const std::string& key);
    Json& Get(const char* key);
    // Never inserts: the member, or this thread's null value when there is none.
    const Json& Get(const std::string& key) const;
    const Json& Get(const char* key) const;
    const Json& operator[](const std::string& key) const { return Get(key); }
    const Json& operator[](const char* key) const { return Get(key); }
    Json* TryGetMember(const std::string& key);
    const Json* TryGetMember(const std::string& key) const;
    Json* TryGetMember(const char* key);
    const Json* TryGetMember(const char* key) const;
    bool HasKey(const std::string& key) const { return TryGetMember(key) != nullptr; }
    bool HasKey(const char* key) const { return TryGetMember(key) != nullptr; }
    // Removes the member; false when the value is not an object or has no such member.
    bool RemoveMember(const std::string& key);

    // ---- array access ---------------------------------------------------------------------
    // Makes the value an array when it is not one, grows it with nulls to index + 1 when
    // needed, and returns the element.
    // A negative index throws std::out_of_range.
    template <class I, typename std::enable_if<std::is_integral<I>::value && !std::is_same<I, bool>::value, int>::type = 0>
    Json& operator[](I index)
    {
        return Element(CheckedIndex(index));
    }
    // The element, or this thread's null value when the value is not an array or too short.
    template <class I, typename std::enable_if<std::is_integral<I>::value && !std::is_same<I, bool>::value, int>::type = 0>
    const Json& operator[](I index) const
    {
        return ElementOrNull(CheckedIndex(index));
    }
    // Make the value an array when it is not one, then add the element.
    Json& Append(const Json& value);
    Json& Append(Json&& value);
    Json& Prepend(Json value);
    // Removes the element; false when the value is not an array or too short.
    bool RemoveAt(unsigned index);

    // ---- walking -----------------------------------------------------------------------
    // Elements of an array / members of an object in order; empty for any other value.
    // Object members are kept in the order they were first added.
    template <class It>
    struct Range {
        It first, last;
        It begin() const { return first; }
        It end() const { return last; }
        bool empty() const { return first == last; }
    };
    using ArrayIterator = JsonList<Json>::iterator;
    using ConstArrayIterator = JsonList<Json>::const_iterator;
    using Member = std::pair<const JsonKey, Json>;
    using ObjectIterator = JsonList<Member>::iterator;
    using ConstObjectIterator = JsonList<Member>::const_iterator;
    Range<ArrayIterator> Elements();
    Range<ConstArrayIterator> Elements() const;
    Range<ObjectIterator> Members();
    Range<ConstObjectIterator> Members() const;
    JsonArray* TryGetArray() { return IsArray() ? ArrayPtr() : nullptr; }
    const JsonArray* TryGetArray() const { return IsArray() ? ArrayPtr() : nullptr; }
    JsonObject* TryGetObject() { return IsObject() ? ObjectPtr() : nullptr; }
    const JsonObject* TryGetObject() const { return IsObject() ? ObjectPtr() : nullptr; }

    // ---- scalars ------------------------------------------------------------------------
    // Member count of an object, element count of an array, -1 otherwise.
    int Size() const;
    // The string of a string value; "" for any other value.
    std::string ToString() const { return std::string(StringView()); }
    std::string ToString(bool& ok) const
    {
        ok = IsString();
        return ToString();
    }
    IString ToIString() const { return IString(ToString()); }
    // The same without a copy: valid while the value is unchanged. CString is zero-terminated.
    std::string_view StringView() const
    {
        if (!IsString()) return std::string_view();
        if (m_bytes[TextLengthByte] != LongText)
            return std::string_view(reinterpret_cast<const char*>(m_bytes), m_bytes[TextLengthByte]);
        const Text* t = Bits<const Text*>();
        return std::string_view(TextChars(t), t->length);
    }
    const char* CString() const
    {
        if (!IsString()) return "";
        if (m_bytes[TextLengthByte] != LongText) return reinterpret_cast<const char*>(m_bytes);
        return TextChars(Bits<const Text*>());
    }
    // Integral: the value; floating: truncated toward zero (saturated at the int range, NaN
    // gives 0); anything else 0. The ok forms tell whether the value was a number.
    int ToInt() const;
    int ToInt(bool& ok) const;
    double ToDouble() const;
    double ToDouble(bool& ok) const;
    float ToFloat() const { return static_cast<float>(ToDouble()); }
    float ToFloat(bool& ok) const { return static_cast<float>(ToDouble(ok)); }
    bool ToBool() const { return IsBoolean() && Bits<bool>(); }

    // Deep equality: same type and equal content (object members in any order).
    bool operator==(const Json& other) const;
    bool operator!=(const Json& other) const { return !(*this == other); }

    void Swap(Json& other) noexcept
    {
        unsigned char t[sizeof m_bytes];
        std::memcpy(t, m_bytes, sizeof t);
        std::memcpy(m_bytes, other.m_bytes, sizeof t);
        std::memcpy(other.m_bytes, t, sizeof t);
    }

private:
    friend class JsonParser;
    friend class JsonKey;
    friend class JsonObject;

    template <class T>
    static bool FitsInt(T value)
    {
        if (std::is_signed<T>::value)
            return static_cast<long long>(value) >= std::numeric_limits<int>::min() &&
                   static_cast<long long>(value) <= std::numeric_limits<int>::max();
        return static_cast<unsigned long long>(value) <= static_cast<unsigned long long>(std::numeric_limits<int>::max());
    }
    template <class I>
    static size_t CheckedIndex(I index)
    {
        if (std::is_signed<I>::value && static_cast<long long>(index) < 0) ThrowNegativeIndex();
        return static_cast<size_t>(index);
    }
    [[noreturn]] static void ThrowNegativeIndex();
    Json& Element(size_t index);
    const Json& ElementOrNull(size_t index) const;
    static Json& ThreadNull();
    // Frees what the value owns and makes it null.
    void Free() noexcept
    {
        if (OwnsBlock()) ReleaseBlock();
        std::memset(m_bytes, 0, sizeof m_bytes);
    }
    bool OwnsBlock() const
    {
        const unsigned char t = m_bytes[TypeByte];
        return t == static_cast<unsigned char>(JsonType::Object) || t == static_cast<unsigned char>(JsonType::Array) ||
               (t == static_cast<unsigned char>(JsonType::String) && m_bytes[TextLengthByte] == LongText);
    }
    void ReleaseBlock() noexcept;
    // Frees what the value owns (leaving its bytes as they are); blocks of pools go to returns.
    // Hidden: called only inside the library, so its calls to itself are direct.
    __attribute__((visibility("hidden"))) void ReleaseInto(JsonPoolReturns& returns) noexcept;

    // A string value's bytes: its length, then the bytes and a zero, in one block.
    struct Text {
        uint32_t length;
    };
    static char* TextChars(Text* t) { return reinterpret_cast<char*>(t + 1); }
    static const char* TextChars(const Text* t) { return reinterpret_cast<const char*>(t + 1); }
    static Text* NewText(const char* chars, size_t length);
    // For the parser: make the value, which must own nothing, a string or an empty container
    // with room for capacity elements. Blocks come from the pool of the parse, or from the
    // heap when pool is null or does not take blocks that large.
    void PutPooledText(const char* chars, size_t length, JsonPool* pool);
    JsonArray* PutArray(size_t capacity, JsonPool* pool);
    JsonObject* PutObject(size_t capacity, JsonPool* pool);
    void MakeObjectIfNot();
    void MakeArrayIfNot();

    // Storage, 16 bytes. The last byte holds the type number. Numbers and pointers sit at
    // the start. A string of up to SmallText bytes sits at the start followed by zeros, with
    // its length in byte TextLengthByte; a longer one is a pointer to a Text block, marked by
    // LongText in that byte. A block taken from a JsonPool has its offset in the pool's
    // chunk (never 0) in the four bytes from PoolOffsetByte. Everything else is zero, so a
    // null value is all zeros.
    static constexpr size_t TypeByte = 15;
    static constexpr size_t TextLengthByte = 14;
    static constexpr size_t SmallText = 13;
    static constexpr unsigned char LongText = 0xFF;
    static constexpr size_t PoolOffsetByte = 8;
    uint32_t PoolOffset() const
    {
        uint32_t offset;
        std::memcpy(&offset, m_bytes + PoolOffsetByte, sizeof offset);
        return offset;
    }
    void SetPoolOffset(uint32_t offset) { std::memcpy(m_bytes + PoolOffsetByte, &offset, sizeof offset); }

    template <class T>
    T Bits() const
    {
        T v;
        std::memcpy(&v, m_bytes, sizeof v);
        return v;
    }
    // Replaces the whole storage (without freeing) by a value of the given type.
    template <class T>
    void Put(JsonType type, T v) noexcept
    {
        static_assert(sizeof(T) <= 8, "values sit in the first eight bytes");
        std::memset(m_bytes, 0, sizeof m_bytes);
        std::memcpy(m_bytes, &v, sizeof v);
        m_bytes[TypeByte] = static_cast<unsigned char>(type);
    }
    void PutText(const char* chars, size_t length);
    JsonObject* ObjectPtr() const { return Bits<JsonObject*>(); }
    JsonArray* ArrayPtr() const { return Bits<JsonArray*>(); }

    alignas(8) unsigned char m_bytes[16];
};
static_assert(sizeof(Json) == 16, "Json stays 16 bytes");

// The name of an object member. Its bytes are kept as a string value keeps them (short names in
// place, longer ones in a block of their own), so a member takes two value slots; it reads like a
// std::string: data(), size(), c_str(), comparisons, and conversions to std::string and
// std::string_view.
class JsonKey {
public:
    JsonKey() : m_text(FromBytes("", 0)) {}
    JsonKey(const char* data, size_t length) : m_text(Json::FromText(data, length)) {}
    JsonKey(std::string_view text) : JsonKey(text.data(), text.size()) {}
    JsonKey(const std::string& text) : JsonKey(text.data(), text.size()) {}
    JsonKey(const char* text) : JsonKey(std::string_view(text ? text : "")) {}

    std::string_view View() const { return m_text.StringView(); }
    const char* data() const { return m_text.CString(); }
    const char* c_str() const { return m_text.CString(); }
    size_t size() const { return View().size(); }
    size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    std::string str() const { return std::string(View()); }
    operator std::string_view() const { return View(); }
    operator std::string() const { return str(); }

    friend bool operator==(const JsonKey& a, const JsonKey& b) { return a.View() == b.View(); }
    friend bool operator!=(const JsonKey& a, const JsonKey& b) { return !(a == b); }
    friend bool operator<(const JsonKey& a, const JsonKey& b) { return a.View() < b.View(); }
    friend bool operator==(const JsonKey& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(std::string_view a, const JsonKey& b) { return a == b.View(); }
    friend bool operator!=(const JsonKey& a, std::string_view b) { return a.View() != b; }
    friend bool operator!=(std::string_view a, const JsonKey& b) { return a != b.View(); }
    friend bool operator==(const JsonKey& a, const std::string& b) { return a.View() == b; }
    friend bool operator==(const std::string& a, const JsonKey& b) { return a == b.View(); }
    friend bool operator!=(const JsonKey& a, const std::string& b) { return a.View() != b; }
    friend bool operator!=(const std::string& a, const JsonKey& b) { return a != b.View(); }
    friend bool operator==(const JsonKey& a, const char* b) { return a.View() == std::string_view(b ? b : ""); }
    friend bool operator==(const char* a, const JsonKey& b) { return b == a; }
    friend bool operator!=(const JsonKey& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const JsonKey& b) { return !(b == a); }
    friend std::ostream& operator<<(std::ostream& out, const JsonKey& key) { return out << key.View(); }

private:
    friend class Json;
    friend class JsonObject;
    friend class JsonParser;
    static Json FromBytes(const char* data, size_t length) { return Json::FromText(data, length); }
    // For the parser: the bytes go to the pool of the parse when they do not fit in place.
    JsonKey(const char* data, size_t length, JsonPool* pool) { m_text.PutPooledText(data, length, pool); }
    // For the parser: a string value made the name.
    explicit JsonKey(Json&& text) noexcept : m_text(std::move(text)) {}

    Json m_text;
};

inline Json::Json(const JsonKey& name) : Json(name.View()) {}

// The element list of an array value. Built only through Create, which puts the header and
// room for the first elements in one block.
class JsonArray : public JsonList<Json> {
public:
    static JsonArray* Create(size_t capacity);
    static JsonArray* Clone(const JsonArray& other);
    static void Destroy(JsonArray* array) noexcept;

private:
    friend class Json;
    JsonArray() = default;
    ~JsonArray() = default;
    static size_t BlockBytes(size_t capacity);
    // Builds the array in a block of BlockBytes(capacity) bytes.
    static JsonArray* Place(void* block, size_t capacity);
};

// The members of an object value: unique keys, kept in the order they were first added.
// Lookups scan small objects and use an FNV-1a hash index once an object has more members.
// Built only through Create, like JsonArray.
class JsonObject {
public:
    using Member = Json::Member;
    using iterator = JsonList<Member>::iterator;
    using const_iterator = JsonList<Member>::const_iterator;

    static JsonObject* Create(size_t capacity);
    static JsonObject* Clone(const JsonObject& other);
    static void Destroy(JsonObject* object) noexcept;

    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    size_t Size() const { return m_members.Size(); }
    bool Empty() const { return m_members.Empty(); }
    iterator begin() { return m_members.begin(); }
    iterator end() { return m_members.end(); }
    const_iterator begin() const { return m_members.begin(); }
    const_iterator end() const { return m_members.end(); }

    Json* Find(const char* key, size_t length);
    const Json* Find(const char* key, size_t length) const { return const_cast<JsonObject*>(this)->Find(key, length); }
    Json* Find(const std::string& key) { return Find(key.data(), key.size()); }
    const Json* Find(const std::string& key) const { return Find(key.data(), key.size()); }
    // The member under key, inserted as null when absent.
    Json& Insert(const char* key, size_t length);
    Json& Insert(const std::string& key) { return Insert(key.data(), key.size()); }
    // Stores value under key, replacing the value of an existing member in its place.
    Json& Set(std::string&& key, Json&& value) { return Set(key.data(), key.size(), std::move(value)); }
    Json& Set(const char* key, size_t length, Json&& value) { return Set(key, length, std::move(value), nullptr); }
    bool Remove(const std::string& key);

    static uint32_t Hash(const char* data, size_t length)
    {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < length; ++i) {
            h ^= static_cast<uint8_t>(data[i]);
            h *= 16777619u;
        }
        return h;
    }

private:
    friend class Json;
    friend class JsonParser;
    JsonObject() = default;
    ~JsonObject() = default;
    static size_t BlockBytes(size_t capacity);
    // Builds the object in a block of BlockBytes(capacity) bytes.
    static JsonObject* Place(void* block, size_t capacity);
    // As Set, with a name that does not fit in place taken from the pool of a parse.
    Json& Set(const char* key, size_t length, Json&& value, JsonPool* pool);
    // Appends a member that the caller knows is new; small objects only (else as Set).
    Json& AppendNew(const char* key, size_t length, Json&& value, JsonPool* pool);
    // Appends the member and indexes it once the object is large.
    Json& Append(JsonKey&& key, Json&& value, uint32_t hash);

    static constexpr size_t IndexFrom = 16;
    long FindIndex(const char* key, size_t length, uint32_t hash) const;
    // FindIndex for a name of at most SmallText bytes in an object without an index: the members
    // of the first segment are scanned in place, two word compares each. Defined and used in
    // kvjson.cpp only.
    inline long FindShortIndex(const char* key, size_t length) const;
    void IndexAdd(uint32_t hash, uint32_t member);
    void RebuildIndex();
    uint32_t IndexSize() const { return m_index ? m_index[0] : 0; }

    // Open addressing once the object is large: its slot count, then the slots, each a member
    // index + 1 or 0 for an empty slot.
    std::unique_ptr<uint32_t[]> m_index;
    // Last: its first segment follows it in the object's block.
    JsonList<Member> m_members;
};
static_assert(sizeof(JsonObject) == sizeof(std::unique_ptr<uint32_t[]>) + sizeof(JsonList<Json::Member>),
              "an object's members follow its list");
static_assert(sizeof(JsonArray) == sizeof(JsonList<Json>), "an array's elements follow its list");

} // namespace Kelvane
