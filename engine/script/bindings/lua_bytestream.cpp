// ByteStream: values written one after another and read back in order, with its sizes and the
// extension's constructor.
// Every member is pure: the engine type reports nothing, its failures are standard exceptions that
// the wrappers turn into Lua errors.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Wraps ByteStream so that a script can pack values into one buffer and unpack them again. Each
// write function has a read function of the same kind, and a script must read with the same kinds
// in the same order as it wrote. The functions keep no state of their own: contents and read
// position belong to the stream passed in.
ByteStream MakeEmpty() { return ByteStream(); }

// The size getters take the stream as const, while the reads below take it as non-const because
// reading moves the stream on.
bool IsEmpty(const ByteStream& s) { return s.Empty(); }
unsigned Count(const ByteStream& s) { return s.Count(); }
unsigned ReadableCount(const ByteStream& s) { return s.ReadableCount(); }
unsigned Capacity(const ByteStream& s) { return s.Capacity(); }

void Clear(ByteStream& s) { s.Clear(); }
void FreeMemory(ByteStream& s) { s.FreeMemory(); }
void WriteInt(ByteStream& s, int v) { s.WriteInt(v); }
int ReadInt(ByteStream& s) { return s.ReadInt(); }
// The variable-length form is a separate encoding from WriteInt, so a value written here must be
// read with ReadIntVarLen and not with ReadInt.
void WriteIntVarLen(ByteStream& s, int v) { s.WriteIntVarLen(v); }
int ReadIntVarLen(ByteStream& s) { return s.ReadIntVarLen(); }
void WriteDouble(ByteStream& s, double v) { s.WriteDouble(v); }
double ReadDouble(ByteStream& s) { return s.ReadDouble(); }
void WriteFloat(ByteStream& s, float v) { s.WriteFloat(v); }
float ReadFloat(ByteStream& s) { return s.ReadFloat(); }
// The value is optional, and a call without it writes false.
void WriteBoolean(ByteStream& s, Opt<bool> v) { s.WriteBoolean(v); }
bool ReadBoolean(ByteStream& s) { return s.ReadBoolean(); }
// The text written comes back as the in-out parameter's value.
std::string WriteString(ByteStream& s, std::string text)
{
    // text is this call's own copy, so handing it to the stream cannot alter the string held by
    // Lua.
    s.WriteString(text);
    return text;
}
std::string ReadString(ByteStream& s)
{
    // The engine fills a string passed by reference; returning it by value turns that into an
    // ordinary Lua result.
    std::string text;
    s.ReadString(text);
    return text;
}
IString ToText(const ByteStream& s) { return s.ToString(); }

} // namespace

const MemberList* ByteStreamMembers()
{
    // The four sizes are properties, read without call brackets, and have no setter; the count
    // changes through writing and clearing.
    static const MemberList rows{
        Pure(Property<&IsEmpty>("empty", "__Empty")),
        Pure(Property<&Count>("count", "__Count")),
        Pure(Property<&ReadableCount>("readableCount", "__ReadableCount")),
        Pure(Property<&Capacity>("capacity", "__Capacity")),
        Pure(Ctor<&MakeEmpty>()),
        Pure(Method<&Clear>("clear", "Clear")),
        Pure(Method<&FreeMemory>("freeMemory", "FreeMemory")),
        Pure(Method<&WriteInt>("writeInt", "WriteInt")),
        Pure(Method<&ReadInt>("readInt", "ReadInt")),
        Pure(Method<&WriteIntVarLen>("writeIntVarLen", "WriteIntVarLen")),
        Pure(Method<&ReadIntVarLen>("readIntVarLen", "ReadIntVarLen")),
        Pure(Method<&WriteDouble>("writeDouble", "WriteDouble")),
        Pure(Method<&ReadDouble>("readDouble", "ReadDouble")),
        Pure(Method<&WriteFloat>("writeFloat", "WriteFloat")),
        Pure(Method<&ReadFloat>("readFloat", "ReadFloat")),
        Pure(Method<&WriteBoolean>("writeBoolean", "WriteBoolean")),
        Pure(Method<&ReadBoolean>("readBoolean", "ReadBoolean")),
        Pure(Method<&WriteString>("writeString", "WriteString")),
        Pure(Method<&ReadString>("readString", "ReadString")),
        Pure(Method<&ToText>("__tostring", "ToString")),
    };
    return &rows;
}

const MemberList* ByteStreamExtensionNew()
{
    // Uses the same function as the constructor row above, so both ways of making a stream give an
    // equally empty one.
    static const MemberList rows{Pure(Static<&MakeEmpty>("new"))};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
