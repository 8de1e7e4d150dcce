#pragma once
// Reflection type descriptions: a small runtime description of a plain value type (its name,
// its size and, for records, its fields with their offsets and descriptions). One generic code
// path then gives every described type a text form, a JSON form and a stream form, e.g.
// 'Vector2{ x:float(1.000000) y:float(2.000000) }'.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

namespace Kelvane {

template <class T>
struct Vector2T;
template <class T>
struct Vector3T;
template <class T>
struct Vector4T;
struct TRS;

namespace Reflect {

class TypeDescription {
public:
    TypeDescription(const char* name, uint32_t size) : m_name(name), m_size(size) {}
    virtual ~TypeDescription() = default;
    TypeDescription(const TypeDescription&) = delete;
    TypeDescription& operator=(const TypeDescription&) = delete;

    virtual const char* GetName() const { return m_name; }
    // object points at a value of the described type.
    virtual IString ToString(const void* object) const = 0;
    virtual Json ToJson(const void* object) const = 0;
    virtual void FromJson(void* object, const Json& json) const = 0;
    virtual void WriteToByteStream(const void* object, ByteStream& stream) const = 0;
    // Reading past the end raises the stream's overflow error; parts read before stay changed.
    virtual void ReadFromByteStream(void* object, ByteStream& stream) const = 0;

    // The byte size of a number description; 0 for records.
    uint32_t GetSize() const { return m_size; }

protected:
    const char* m_name;
    uint32_t m_size;
};

// "float": text 'float(0.500000)', a floating JSON value, 4 bytes IEEE single.
class TypeDescription_float : public TypeDescription {
public:
    TypeDescription_float() : TypeDescription("float", 4) {}
    IString ToString(const void* object) const override;
    Json ToJson(const void* object) const override;
    // Integral and floating values are converted; anything else stores 0.
    void FromJson(void* object, const Json& json) const override;
    void WriteToByteStream(const void* object, ByteStream& stream) const override;
    void ReadFromByteStream(void* object, ByteStream& stream) const override;
};

// "double": text 'double(2.000000)', a floating JSON value, 8 bytes IEEE double.
class TypeDescription_double : public TypeDescription {
public:
    TypeDescription_double() : TypeDescription("double", 8) {}
    IString ToString(const void* object) const override;
    Json ToJson(const void* object) const override;
    void FromJson(void* object, const Json& json) const override;
    void WriteToByteStream(const void* object, ByteStream& stream) const override;
    void ReadFromByteStream(void* object, ByteStream& stream) const override;
};

// A record: its fields in declaration order. The registration function given to the constructor
// sets the name and adds the fields, once.
class TypeDescription_Struct : public TypeDescription {
public:
    struct Field {
        const char* name;
        uint32_t offset;
        const TypeDescription* description;
    };
    using Registration = std::function<void(TypeDescription_Struct&)>;

    explicit TypeDescription_Struct(const Registration& registration) : TypeDescription("", 0)
    {
        if (registration) registration(*this);
    }

    void SetName(const char* name) { m_name = name ? name : ""; }
    void AddField(const char* name, uint32_t offset, const TypeDescription* description);
    const ArrayList<Field>& GetFields() const { return m_fields; }

    // 'Name{ a:... b:... }'.
    IString ToString(const void* object) const override;
    // An object with one member per field.
    Json ToJson(const void* object) const override;
    // Fields whose member is present are read; absent members leave their fields unchanged.
    void FromJson(void* object, const Json& json) const override;
    // The fields one after another, with no header and no names.
    void WriteToByteStream(const void* object, ByteStream& stream) const override;
    void ReadFromByteStream(void* object, ByteStream& stream) const override;

private:
    ArrayList<Field> m_fields;
};

// The registered description of T, built on first use (thread-safe), one per type for the whole
// process. Only the types below are described; other modules may add explicit specialisations.
template <class T>
const TypeDescription* GetTypeDescription();

template <>
const TypeDescription* GetTypeDescription<float>();
template <>
const TypeDescription* GetTypeDescription<double>();
template <>
const TypeDescription* GetTypeDescription<Vector2T<float>>();
template <>
const TypeDescription* GetTypeDescription<Vector2T<double>>();
template <>
const TypeDescription* GetTypeDescription<Vector3T<float>>();
template <>
const TypeDescription* GetTypeDescription<Vector3T<double>>();
template <>
const TypeDescription* GetTypeDescription<Vector4T<float>>();
template <>
const TypeDescription* GetTypeDescription<Vector4T<double>>();
template <>
const TypeDescription* GetTypeDescription<TRS>();

template <class T>
IString ToString(const T& value)
{
    return GetTypeDescription<T>()->ToString(&value);
}
template <class T>
Json ToJson(const T& value)
{
    return GetTypeDescription<T>()->ToJson(&value);
}
template <class T>
void FromJson(T& value, const Json& json)
{
    GetTypeDescription<T>()->FromJson(&value, json);
}
template <class T>
void WriteToByteStream(const T& value, ByteStream& stream)
{
    GetTypeDescription<T>()->WriteToByteStream(&value, stream);
}
template <class T>
void ReadFromByteStream(T& value, ByteStream& stream)
{
    GetTypeDescription<T>()->ReadFromByteStream(&value, stream);
}

} // namespace Reflect
} // namespace Kelvane
