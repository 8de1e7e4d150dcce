// Bytes: a growable byte array with 1-based indexing from Lua and 0-based positions in its
// methods, clone and the extension's constructor.
// Every member is pure: the engine type reports nothing, its failures are standard exceptions that
// the wrappers turn into Lua errors.
#include <limits>
#include <stdexcept>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

Bytes MakeEmpty() { return Bytes(); }
// An empty array with room for n bytes; a negative n is refused with "vector<T> too long".
Bytes MakeWithCapacity(int capacity)
{
    Bytes bytes;
    bytes.SetCapacity(capacity);
    return bytes;
}

bool IsEmpty(const Bytes& b) { return b.Empty(); }
int Count(const Bytes& b) { return b.Count(); }
int Capacity(const Bytes& b) { return b.Capacity(); }

// Lua's index i is the engine's i - 1; indexes outside 1..count are refused by the array.
int EngineIndex(int luaIndex)
{
    if (luaIndex == std::numeric_limits<int>::min()) throw std::out_of_range("invalid vector<T> subscript");
    return luaIndex - 1;
}
unsigned GetConst(const Bytes& b, int i) { return static_cast<unsigned char>(b[EngineIndex(i)]); }
unsigned Get(Bytes& b, int i) { return static_cast<unsigned char>(b[EngineIndex(i)]); }
void Set(Bytes& b, int i, uint8_t value) { b[EngineIndex(i)] = static_cast<char>(value); }

int Add(Bytes& b, uint8_t value) { return b.Add(static_cast<char>(value)); }
void Insert(Bytes& b, int position, uint8_t value) { b.Insert(position, static_cast<char>(value)); }
void Clear(Bytes& b) { b.Clear(); }
void FreeMemory(Bytes& b) { b.FreeMemory(); }
void SetCount(Bytes& b, int count) { b.SetCount(count); }
void SetCountFilled(Bytes& b, int count, uint8_t fill) { b.SetCount(count, static_cast<char>(fill)); }
void SetCapacity(Bytes& b, int capacity) { b.SetCapacity(capacity); }
void Swap(Bytes& b, Bytes& other) { b.Swap(other); }
void AddAll(Bytes& b, const Bytes& source) { b.AddBytes(source); }
void AddRange(Bytes& b, const Bytes& source, int offset, int count) { b.AddBytes(source, offset, count); }
void Overwrite(Bytes& b, int start, const Bytes& source, int sourceOffset, int sourceCount)
{
    b.Overwrite(start, source, sourceOffset, sourceCount);
}
std::string ToText(const Bytes& b) { return b.ToString(); }
Bytes Clone(const Bytes& b) { return b; }

} // namespace

const MemberList* BytesMembers()
{
    static const MemberList rows{
        Pure(Property<&IsEmpty>("empty", "__Empty")),
        Pure(Property<&Count>("count", "__Count")),
        Pure(Property<&Capacity>("capacity", "__Capacity")),
        Pure(Ctor<&MakeEmpty>()),
        Pure(Ctor<&MakeWithCapacity>()),
        Pure(Method<&GetConst>(".geti", "operator[]")),
        Pure(Method<&Set>(".seti", "operator&[]")),
        Pure(Method<&Get>(".geti", "operator[]")),
        Pure(Method<&Add>("add", "Add")),
        Pure(Method<&Insert>("insert", "Insert")),
        Pure(Method<&Clear>("clear", "Clear")),
        Pure(Method<&FreeMemory>("freeMemory", "FreeMemory")),
        Pure(Method<&SetCount>("setCount", "SetCount")),
        Pure(Method<&SetCountFilled>("setCount", "SetCount")),
        Pure(Method<&SetCapacity>("setCapacity", "SetCapacity")),
        Pure(Method<&Swap>("swap", "Swap")),
        Pure(Method<&AddAll>("addBytes", "AddBytes")),
        Pure(Method<&AddRange>("addBytes", "AddBytes")),
        Pure(Method<&Overwrite>("overwrite", "Overwrite")),
        Pure(Method<&ToText>("__tostring", "ToString")),
    };
    return &rows;
}

const MemberList* BytesReopened()
{
    static const MemberList rows{Pure(Static<&Clone>("clone"))};
    return &rows;
}

const MemberList* BytesExtensionNew()
{
    static const MemberList rows{Pure(Static<&MakeEmpty>("new")), Pure(Static<&MakeWithCapacity>("new"))};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
