#pragma once
// Json: a tagged JSON value (null, object, array, string, floating, integral, boolean) with a
// lenient parser that never fails as a whole -- it reports what it does not understand and
// returns what it could build -- and an indenting writer. Numbers are read and written in the
// C locale whatever the process locale is.
#include <cstdint>
#include <limits>
#include <string>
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

class Json {
public:
    // Deepest nesting of arrays and objects the parser accepts.
    static constexpr int MaxDepth = 512;

    Json() noexcept : m_type(JsonType::Null) { m_value.i = 0; }
    explicit Json(JsonType type);
    Json(double value) noexcept : m_type(JsonType::Floating) { m_value.d = value; }
    Json(float value) noexcept : m_type(JsonType::Floating) { m_value.d = value; }
    Json(int value) noexcept : m_type(JsonType::Integral) { m_value.i = value; }
    Json(bool value) noexcept : m_type(JsonType::Boolean) { m_value.b = value; }
    Json(const std::string& value);
    Json(std::string&& value);
    Json(const char* value);
    Json(const IString& value) : Json(value.Str()) {}
    // Other integer types: integral when the value fits 32 bits, floating otherwise.
    template <class T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                                   !std::is_same<T, int>::value,
                                               int>::type = 0>
    Json(T value) noexcept
    {
        if (FitsInt(value)) {
            m_type = JsonType::Integral;
            m_value.i = static_cast<int>(value);
        } else {
            m_type = JsonType::Floating;
            m_value.d = static_cast<double>(value);
        }
    }

    Json(const Json& other);
    Json(Json&& other) noexcept : m_type(other.m_type), m_value(other.m_value)
    {
        other.m_type = JsonType::Null;
        other.m_value.i = 0;
    }
    Json& operator=(const Json& other);
    Json& operator=(Json&& other) noexcept;
    ~Json() { Free(); }

    static Json MakeArray() { return Json(JsonType::Array); }
    static Json MakeObject() { return Json(JsonType::Object); }

    // ---- type ---------------------------------------------------------------------------
    JsonType GetType() const { return m_type; }
    int TypeNumber() const { return static_cast<int>(m_type); }
    // No change when the type is already that; otherwise the old value is dropped and an
    // empty one made: {} [] "" 0.0 0 false null.
    void SetType(JsonType type);
    bool IsNull() const { return m_type == JsonType::Null; }
    bool IsObject() const { return m_type == JsonType::Object; }
    bool IsArray() const { return m_type == JsonType::Array; }
    bool IsString() const { return m_type == JsonType::String; }
    bool IsFloating() const { return m_type == JsonType::Floating; }
    bool IsIntegral() const { return m_type == JsonType::Integral; }
    bool IsNumber() const { return m_type == JsonType::Floating || m_type == JsonType::Integral; }
    bool IsBoolean() const { return m_type == JsonType::Boolean; }

    // ---- parse and dump -------------------------------------------------------------------
    // Parses one value from the start of the text; text after it is ignored. Diagnostics go
    // to the standard error stream, or into *diagnostics (one line each, without the line
    // end) when it is given. Never throws for any input text.
    static Json Load(const char* text);
    static Json Load(const std::string& text, std::vector<std::string>* diagnostics = nullptr);
    static Json Load(const IString& text) { return Load(text.Str()); }
    static Json Load(const char* text, size_t length, std::vector<std::string>* diagnostics = nullptr);
    // Parses one value at offset (leading white space skipped) and leaves offset after it.
    static Json Parse(const std::string& text);
    static Json Parse(const std::string& text, size_t& offset, std::vector<std::string>* diagnostics = nullptr);
    static Json Parse(const char* text, size_t length, size_t& offset, std::vector<std::string>* diagnostics = nullptr);

    // Text form: arrays on one line, object members one a line indented by tab * depth.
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
    using Member = std::pair<const std::string, Json>;
    using ObjectIterator = JsonList<Member>::iterator;
    using ConstObjectIterator = JsonList<Member>::const_iterator;
    Range<ArrayIterator> Elements();
    Range<ConstArrayIterator> Elements() const;
    Range<ObjectIterator> Members();
    Range<ConstObjectIterator> Members() const;
    JsonArray* TryGetArray() { return IsArray() ? m_value.a : nullptr; }
    const JsonArray* TryGetArray() const { return IsArray() ? m_value.a : nullptr; }
    JsonObject* TryGetObject() { return IsObject() ? m_value.o : nullptr; }
    const JsonObject* TryGetObject() const { return IsObject() ? m_value.o : nullptr; }

    // ---- scalars ------------------------------------------------------------------------
    // Member count of an object, element count of an array, -1 otherwise.
    int Size() const;
    // The string of a string value; "" for any other value.
    const std::string& ToString() const;
    const std::string& ToString(bool& ok) const;
    IString ToIString() const { return IString(ToString()); }
    // Integral: the value; floating: truncated toward zero (saturated at the int range, NaN
    // gives 0); anything else 0. The ok forms tell whether the value was a number.
    int ToInt() const;
    int ToInt(bool& ok) const;
    double ToDouble() const;
    double ToDouble(bool& ok) const;
    float ToFloat() const { return static_cast<float>(ToDouble()); }
    float ToFloat(bool& ok) const { return static_cast<float>(ToDouble(ok)); }
    bool ToBool() const { return m_type == JsonType::Boolean && m_value.b; }

    // Deep equality: same type and equal content (object members in any order).
    bool operator==(const Json& other) const;
    bool operator!=(const Json& other) const { return !(*this == other); }

    void Swap(Json& other) noexcept
    {
        std::swap(m_type, other.m_type);
        std::swap(m_value, other.m_value);
    }

private:
    friend class JsonParser;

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
    void Free() noexcept;
    void MakeObjectIfNot();
    void MakeArrayIfNot();

    JsonType m_type;
    union Value {
        JsonObject* o;
        JsonArray* a;
        std::string* s;
        double d;
        int32_t i;
        bool b;
    } m_value;
};

// The element list of an array value.
class JsonArray : public JsonList<Json> {
};

// The members of an object value: unique keys, kept in the order they were first added.
// Lookups scan small objects and use an FNV-1a hash index once an object has more members.
class JsonObject {
public:
    using Member = Json::Member;
    using iterator = JsonList<Member>::iterator;
    using const_iterator = JsonList<Member>::const_iterator;

    JsonObject() = default;
    JsonObject(const JsonObject& other) : m_members(other.m_members) { RebuildIndex(); }
    JsonObject& operator=(const JsonObject& other)
    {
        if (this != &other) {
            m_members = other.m_members;
            RebuildIndex();
        }
        return *this;
    }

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
    Json& Set(std::string&& key, Json&& value);
    bool Remove(const std::string& key);
    // Room for count members in one block; only on an empty object.
    void ReserveExact(size_t count);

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
    static constexpr size_t IndexFrom = 8;
    long FindIndex(const char* key, size_t length, uint32_t hash) const;
    void IndexAdd(uint32_t hash, uint32_t member);
    void RebuildIndex();

    JsonList<Member> m_members;
    // Open addressing: member index + 1, 0 for an empty slot; empty while the object is small.
    std::vector<uint32_t> m_index;
};

} // namespace Kelvane
