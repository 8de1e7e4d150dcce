#pragma once
// The machinery behind every wrapper of the engine's Lua API.
//
// A class or module is described by a MemberList: one row a member, in registration order.
// Rows are made from plain C++ functions; their parameter and result types choose how each
// argument is tested and converted and how the result is pushed:
//
//     static IString ColorToJson(const Color& self) { return self.ToJsonString(); }
//     static Color ColorNew3(int r, int g, int b) { return Color(r, g, b); }
//     const MemberList& ColorMembers() {
//         static const MemberList rows{
//             Var<&Color::red>("red"),
//             Ctor<&ColorNew3>(),
//             Method<&ColorToJson>("toJson", "ToJsonString"),
//         };
//         return rows;
//     }
//
// Rows that share a Lua name are the overloads of one function: a call tries them from the last
// row to the first, the first whose tests pass runs, and when none does the error describes what
// the first row expected ("error in function 'toJson'.\n     argument #1 is ...").
//
// Argument kinds, by parameter type (positions run left to right; lua_State* takes none):
//   int, unsigned, enums      number, truncated toward zero to 32 bits; beyond the type's range
//                             it saturates, NaN gives 0 (see ToInt32 and ToUInt32)
//   uint8_t                   number, converted as unsigned, low 8 bits kept
//   float / double            number, rounded to single precision / as it is
//   bool                      boolean or nil (nil and false give false)
//   const char*               string, number or nil (nil gives null), cut at the first zero byte
//   std::string, IString      as const char*, nil gives the empty text
//   const T& / T& (bound T)   an object of T (or of a class derived from it); nil refused
//   T* / const T*             an object of T or nil
//   Opt<K, D>                 kind K, or D when the position lies beyond the last argument
//   LuaValue                  any value, or none
//   LuaTable                  a table
// Results: void pushes nothing; numbers, booleans and texts as themselves (a null text as nil);
// a bound class by value as a pooled copy that Lua collects; T& and T* as references that Lua
// never frees (null as nil); std::tuple as several results; Pushed as a count already pushed.
//
// Row makers: Method (object at position 1), Static (arguments from 1; module functions and the
// extension's constructors), Ctor (the generated new, new_local and class call, all collected), Var (a data
// member), Property (computed from getter and setter functions), StaticVar (no object), Constant
// and Raw (a hand-written lua_CFunction). Pure marks a row that runs nothing that may report an
// engine failure; WithErrorName renames it in its argument error.
//
// Every wrapper catches std::exception and raises a Lua error carrying its text, so engine
// failures reach scripts as ordinary, catchable Lua errors. While a wrapper runs on a coroutine,
// engine reports are held back so that the failure is raised on the coroutine.
//
// RegisterClass gives every class table its own index and collection events: an object reading a
// member of its own class finds it (getters included) without going through tolua's generic
// lookup, and pooled values that Lua owns go back to their pool through a mark in their userdata
// rather than tolua's table of owned objects. Everything else falls through to tolua's events,
// so behaviour is tolua's throughout.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "script/luaguard.h"
#include "type/kvstring.h"

namespace Kelvane {
namespace LuaBind {

// ---- bound classes ------------------------------------------------------------------------

// The registered type name of a C++ type bound as a Lua class; specialised with
// KV_LUA_VALUE_CLASS or KV_LUA_REFERENCE_CLASS (luavalues.h holds the engine's).
template <class T>
struct LuaClass {
    static constexpr bool bound = false;
};

// A value class: Lua receives pooled copies that its collector gives back.
#define KV_LUA_VALUE_CLASS(TYPE, NAME)                                  \
    template <>                                                       \
    struct LuaClass<TYPE> {                                           \
        static constexpr bool bound = true;                           \
        static constexpr bool pooled = true;                          \
        static constexpr const char* name = NAME;                     \
        static constexpr const char* constName = "const " NAME;       \
    }
// A class whose objects the engine owns: Lua only ever holds references to them.
#define KV_LUA_REFERENCE_CLASS(TYPE, NAME)                              \
    template <>                                                       \
    struct LuaClass<TYPE> {                                           \
        static constexpr bool bound = true;                           \
        static constexpr bool pooled = false;                         \
        static constexpr const char* name = NAME;                     \
        static constexpr const char* constName = "const " NAME;       \
    }

template <class T>
constexpr bool IsBound = LuaClass<std::remove_cv_t<T>>::bound;

// ---- numbers --------------------------------------------------------------------------------

// Integer parameters. A number is truncated toward zero and, within its kind's 32-bit range, is
// itself: -2^31..2^31-1 for signed kinds, 0..2^32-1 for unsigned ones, where -2^31..-1 also give
// their 32-bit two's complement (-1 sets every bit). Beyond the range the value saturates: above
// it (and +inf) gives the kind's largest value, below it (and -inf) its smallest (0 for
// unsigned); NaN gives 0. Kinds narrower than 32 bits keep the low bits of that 32-bit value.
inline int32_t ToInt32(double value)
{
    if (value != value) return 0;
    if (value >= 2147483648.0) return INT32_MAX;
    if (value <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}
inline uint32_t ToUInt32(double value)
{
    if (value != value) return 0;
    if (value >= 4294967296.0) return UINT32_MAX;
    if (value <= -2147483649.0) return 0;
    if (value < 0) return static_cast<uint32_t>(static_cast<int32_t>(value));
    return static_cast<uint32_t>(value);
}

// A value held as a single-precision number. The empty asm makes the compiler keep the value as a
// float: GCC 12's SLP vectoriser otherwise drops the rounding of a double that goes to float and
// back to double when two such conversions sit side by side (a vector's two components).
inline float AsFloat(float value)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __asm__("" : "+x"(value));
#else
    volatile float kept = value;
    value = kept;
#endif
    return value;
}

// Rounding to single precision as IEEE-754 does it, without the undefined behaviour of converting
// a double beyond the float range: beyond the largest float by half a unit or more is infinite.
inline float ToFloat(double value)
{
    constexpr double kMax = 3.4028234663852886e38;   // the largest float
    constexpr double kLimit = 3.4028235677973366e38; // the largest float plus half a unit
    if (value >= kLimit) return std::numeric_limits<float>::infinity();
    if (value <= -kLimit) return -std::numeric_limits<float>::infinity();
    if (value > kMax) return static_cast<float>(kMax);
    if (value < -kMax) return static_cast<float>(-kMax);
    return AsFloat(static_cast<float>(value));
}

template <class T>
T FromLuaNumber(double value)
{
    if constexpr (std::is_same<T, double>::value) return value;
    else if constexpr (std::is_same<T, float>::value) return ToFloat(value);
    else if constexpr (std::is_enum<T>::value) return static_cast<T>(ToInt32(value));
    else if constexpr (std::is_same<T, bool>::value) return value != 0;
    else {
        static_assert(std::is_integral<T>::value && sizeof(T) <= 4, "numbers convert to 32-bit integers at most");
        if constexpr (std::is_signed<T>::value) return static_cast<T>(ToInt32(value));
        else return static_cast<T>(ToUInt32(value));
    }
}

// ---- argument kinds -------------------------------------------------------------------------

// tolua's tests of plain values with no default, inline: the same results and error records.
namespace Test {
inline bool Fail(tolua_Error* e, int i, const char* type)
{
    e->index = i;
    e->array = 0;
    e->type = type;
    return false;
}
inline bool Number(lua_State* L, int i, tolua_Error* e) { return lua_isnumber(L, i) || Fail(e, i, "number"); }
inline bool Boolean(lua_State* L, int i, tolua_Error* e)
{
    const int t = lua_type(L, i);
    return t == LUA_TNIL || t == LUA_TBOOLEAN || Fail(e, i, "boolean");
}
// lua_isstring's test (a string or a number) and nil, from one look at the type.
inline bool String(lua_State* L, int i, tolua_Error* e)
{
    const int t = lua_type(L, i);
    return t == LUA_TNIL || t == LUA_TSTRING || t == LUA_TNUMBER || Fail(e, i, "string");
}
inline bool NoObject(lua_State* L, int i, tolua_Error* e) { return lua_gettop(L) < i || Fail(e, i, "[no object]"); }
} // namespace Test

// tolua_tousertype, inline: the object's address, or null.
inline void* ToObject(lua_State* L, int i)
{
    void* u = lua_touserdata(L, i);
    return u ? *static_cast<void**>(u) : nullptr;
}

// Any Lua value at a position (or none there); the function reads it from the stack itself.
struct LuaValue {
    int index = 0;
};

// A table at a position; the function reads it from the stack itself.
struct LuaTable {
    int index = 0;
};

// A text that must be given: nil is refused like a value of another type.
struct RequiredText {
    const char* text = "";
    operator const char*() const { return text; }
};

// An optional argument of kind K: absent (beyond the last argument) gives D. An explicit nil is
// an argument and goes through K's test.
template <class K, long long D = 0>
struct Opt {
    K value;
    operator K() const { return value; }
};

template <class P, class Enable = void>
struct ArgKind;

template <class T>
struct ArgKind<T, std::enable_if_t<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value>> {
    using Stored = T;
    static constexpr const char* expected = "number";
    static bool Test(lua_State* L, int i, tolua_Error* e) { return Test::Number(L, i, e); }
    static T Get(lua_State* L, int i) { return FromLuaNumber<T>(lua_tonumber(L, i)); }
};
template <class T>
struct ArgKind<T, std::enable_if_t<std::is_enum<T>::value>> {
    using Stored = T;
    static constexpr const char* expected = "number";
    static bool Test(lua_State* L, int i, tolua_Error* e) { return Test::Number(L, i, e); }
    static T Get(lua_State* L, int i) { return FromLuaNumber<T>(lua_tonumber(L, i)); }
};
template <>
struct ArgKind<bool> {
    using Stored = bool;
    static constexpr const char* expected = "boolean";
    static bool Test(lua_State* L, int i, tolua_Error* e) { return Test::Boolean(L, i, e); }
    static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
};
template <>
struct ArgKind<const char*> {
    using Stored = const char*;
    static constexpr const char* expected = "string";
    static bool Test(lua_State* L, int i, tolua_Error* e) { return Test::String(L, i, e); }
    static const char* Get(lua_State* L, int i) { return lua_tostring(L, i); }
};
template <>
struct ArgKind<RequiredText> {
    using Stored = RequiredText;
    static constexpr const char* expected = "string";
    static bool Test(lua_State* L, int i, tolua_Error* e)
    {
        const int t = lua_type(L, i);
        return t == LUA_TSTRING || t == LUA_TNUMBER || Test::Fail(e, i, expected);
    }
    static RequiredText Get(lua_State* L, int i) { return RequiredText{lua_tostring(L, i)}; }
};
template <>
struct ArgKind<std::string> {
    using Stored = std::string;
    static constexpr const char* expected = "string";
    static bool Test(lua_State* L, int i, tolua_Error* e) { return Test::String(L, i, e); }
    static std::string Get(lua_State* L, int i)
    {
        const char* s = lua_tostring(L, i);
        return s ? std::string(s) : std::string();
    }
};
template <>
struct ArgKind<IString> {
    using Stored = IString;
    static constexpr const char* expected = "string";
    static bool Test(lua_State* L, int i, tolua_Error* e) { return Test::String(L, i, e); }
    static IString Get(lua_State* L, int i) { return IString(lua_tostring(L, i)); }
};
template <>
struct ArgKind<LuaValue> {
    using Stored = LuaValue;
    static constexpr const char* expected = "value";
    static bool Test(lua_State*, int, tolua_Error*) { return true; }
    static LuaValue Get(lua_State*, int i) { return LuaValue{i}; }
};
template <>
struct ArgKind<LuaTable> {
    using Stored = LuaTable;
    static constexpr const char* expected = "table";
    static bool Test(lua_State* L, int i, tolua_Error* e) { return lua_istable(L, i) || Test::Fail(e, i, "table"); }
    static LuaTable Get(lua_State*, int i) { return LuaTable{i}; }
};
// The registry key under which a pooled class's metatable is cached per state (luavalues.h).
template <class T>
struct TypeKey;

// Whether the value at i is an object of exactly class T: a userdata whose metatable is T's, as
// cached once a value of T has been pushed. False says nothing; tolua's test decides then.
template <class T>
bool IsObjectOfExactly(lua_State* L, int i)
{
    if constexpr (!LuaClass<T>::pooled) {
        return false;
    } else {
        if (lua_type(L, i) != LUA_TUSERDATA || !lua_getmetatable(L, i)) return false;
        lua_pushlightuserdata(L, const_cast<char*>(TypeKey<T>::key));
        lua_rawget(L, LUA_REGISTRYINDEX);
        const bool same = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
        return same;
    }
}

// Objects of a bound class, by reference: nil is refused with the expected type "value".
template <class T>
struct ArgKind<T&, std::enable_if_t<IsBound<T>>> {
    using Stored = T&;
    static constexpr const char* expected =
        std::is_const<T>::value ? LuaClass<std::remove_cv_t<T>>::constName : LuaClass<std::remove_cv_t<T>>::name;
    // An emptied object (one deleted, or whose engine object went away) is no object: refused.
    static bool Test(lua_State* L, int i, tolua_Error* e)
    {
        if (!IsObjectOfExactly<std::remove_cv_t<T>>(L, i) &&
            (tolua_isvaluenil(L, i, e) || tolua_isusertype(L, i, expected, 0, e) == 0))
            return false;
        return ToObject(L, i) != nullptr || Test::Fail(e, i, expected);
    }
    static T& Get(lua_State* L, int i) { return *static_cast<T*>(ToObject(L, i)); }
};
// Objects of a bound class by pointer: nil passes and gives null.
template <class T>
struct ArgKind<T*, std::enable_if_t<IsBound<T>>> {
    using Stored = T*;
    static constexpr const char* expected =
        std::is_const<T>::value ? LuaClass<std::remove_cv_t<T>>::constName : LuaClass<std::remove_cv_t<T>>::name;
    static bool Test(lua_State* L, int i, tolua_Error* e) { return tolua_isusertype(L, i, expected, 0, e) != 0; }
    static T* Get(lua_State* L, int i) { return static_cast<T*>(ToObject(L, i)); }
};
template <class K, long long D>
struct ArgKind<Opt<K, D>> {
    using Inner = ArgKind<K>;
    using Stored = Opt<K, D>;
    static constexpr const char* expected = Inner::expected;
    static bool Test(lua_State* L, int i, tolua_Error* e) { return lua_gettop(L) < i || Inner::Test(L, i, e); }
    static Stored Get(lua_State* L, int i)
    {
        if (lua_gettop(L) < i) return Stored{Default()};
        return Stored{Inner::Get(L, i)};
    }
    static K Default()
    {
        if constexpr (std::is_pointer<K>::value) return nullptr;
        else if constexpr (std::is_same<K, std::string>::value || std::is_same<K, IString>::value) return K();
        else return static_cast<K>(D);
    }
};
// Whether a kind takes every value and converts it (a kind says so with convertsAny = true).
template <class K, class = void>
struct ConvertsAny : std::false_type {};
template <class K>
struct ConvertsAny<K, std::void_t<decltype(ArgKind<K>::convertsAny)>> : std::bool_constant<ArgKind<K>::convertsAny> {};

// Const references and by-value parameters of the plain kinds read as the kind itself.
template <class P>
struct ArgKind<const P&, std::enable_if_t<!IsBound<P>>> : ArgKind<P> {};

template <class P>
constexpr int ArgWidth = std::is_same<std::decay_t<P>, lua_State*>::value ? 0 : 1;

// ---- native payloads ----------------------------------------------------------------------

// Native memory that an object of a value class holds beyond the object itself (a byte array's
// buffer). Lua sees only the small userdata of a value, so unless it is told about these bytes its
// collector runs far too seldom for the memory really held. A class with a payload specialises
// this (luavalues.h holds the engine's; images and asset bundles join when they are bound):
//     static constexpr bool accounted = true;
//     static size_t Of(const T& value);
template <class T>
struct NativePayload {
    static constexpr bool accounted = false;
};

// Counts bytes that an object Lua owns has just taken toward the collector of L's state, which
// then does as much more work as if Lua had allocated them itself. May run a collection step (and
// so finalizers): call it with every object still in use reachable from the stack.
void ChargeNativeBytes(lua_State* L, size_t bytes);

// ---- results --------------------------------------------------------------------------------

// Returned by a function that pushed its results itself.
struct Pushed {
    int count = 0;
};

// Pushes a value of a bound class as a new pooled copy registered for collection (or, with
// collect false, left to the script's tolua.takeownership). Defined in luavalues.h.
template <class T>
void PushValue(lua_State* L, T&& value, bool collect = true);
// Pushes an engine-owned object as a reference that Lua never frees; null pushes nil.
void PushReference(lua_State* L, const void* object, const char* typeName);

// Empties every Lua reference to an object that the engine or game is about to free: the
// userdata tolua boxed for it (under typeName or any class sharing its box: its bases and derived
// classes) keeps its place in scripts but holds null, so members used on it raise the
// invalid-self error instead of reaching freed memory, and a later push of the same address makes
// a new userdata. Nothing happens when no reference was pushed.
void ForgetReference(lua_State* L, const void* object, const char* typeName);
// The same for every reference of the named types that points into the size bytes at object: an
// object's members that scripts were handed by reference (its colour, its box) go with it.
void ForgetReferencesInto(lua_State* L, const void* object, size_t size, const char* const* typeNames,
                          size_t typeCount);

void PushText(lua_State* L, const char* text);
inline void PushText(lua_State* L, const std::string& text) { lua_pushstring(L, text.c_str()); }
inline void PushText(lua_State* L, const IString& text) { lua_pushstring(L, text.c_str()); }

template <class R>
int PushResult(lua_State* L, R&& result);

template <class Tuple, size_t... I>
int PushTuple(lua_State* L, Tuple&& t, std::index_sequence<I...>)
{
    (PushResult(L, std::get<I>(std::forward<Tuple>(t))), ...);
    return static_cast<int>(sizeof...(I));
}

template <class T>
struct IsTuple : std::false_type {};
template <class... A>
struct IsTuple<std::tuple<A...>> : std::true_type {};

template <class R>
int PushResult(lua_State* L, R&& result)
{
    using D = std::decay_t<R>;
    if constexpr (std::is_same<D, Pushed>::value) {
        return result.count;
    } else if constexpr (IsTuple<D>::value) {
        return PushTuple(L, std::forward<R>(result), std::make_index_sequence<std::tuple_size<D>::value>());
    } else if constexpr (std::is_same<D, bool>::value) {
        lua_pushboolean(L, result ? 1 : 0);
        return 1;
    } else if constexpr (std::is_enum<D>::value) {
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(result)));
        return 1;
    } else if constexpr (std::is_same<D, float>::value) {
        lua_pushnumber(L, static_cast<lua_Number>(AsFloat(result)));
        return 1;
    } else if constexpr (std::is_arithmetic<D>::value) {
        lua_pushnumber(L, static_cast<lua_Number>(result));
        return 1;
    } else if constexpr (std::is_same<D, const char*>::value || std::is_same<D, char*>::value ||
                         std::is_same<D, std::string>::value || std::is_same<D, IString>::value) {
        PushText(L, result);
        return 1;
    } else if constexpr (std::is_pointer<D>::value) {
        using T = std::remove_cv_t<std::remove_pointer_t<D>>;
        static_assert(IsBound<T>, "a pointer result must point to a bound class");
        PushReference(L, result, LuaClass<T>::name);
        return 1;
    } else if constexpr (std::is_lvalue_reference<R>::value) {
        static_assert(IsBound<D>, "a reference result must refer to a bound class");
        PushReference(L, &result, LuaClass<D>::name);
        return 1;
    } else {
        static_assert(IsBound<D> && LuaClass<D>::pooled, "a value result must be of a pooled class");
        PushValue<D>(L, std::move(result));
        return 1;
    }
}

// The type names of what PushResult pushes for a result of type R, for the API reference: none
// for void, "..." for results a function pushed itself, a name per value of a tuple, and for one
// value "number", "boolean", "string" or the bound class's name.
template <class R>
void AppendResultNames(std::vector<const char*>& out);

template <class Tuple, size_t... I>
void AppendTupleNames(std::vector<const char*>& out, std::index_sequence<I...>)
{
    (AppendResultNames<std::tuple_element_t<I, Tuple>>(out), ...);
}

template <class R>
void AppendResultNames(std::vector<const char*>& out)
{
    using D = std::decay_t<R>;
    if constexpr (std::is_void<R>::value) {
        return;
    } else if constexpr (std::is_same<D, Pushed>::value) {
        out.push_back("...");
    } else if constexpr (IsTuple<D>::value) {
        AppendTupleNames<D>(out, std::make_index_sequence<std::tuple_size<D>::value>());
    } else if constexpr (std::is_same<D, bool>::value) {
        out.push_back("boolean");
    } else if constexpr (std::is_enum<D>::value || std::is_arithmetic<D>::value) {
        out.push_back("number");
    } else if constexpr (std::is_same<D, const char*>::value || std::is_same<D, char*>::value ||
                         std::is_same<D, std::string>::value || std::is_same<D, IString>::value) {
        out.push_back("string");
    } else if constexpr (std::is_pointer<D>::value) {
        out.push_back(LuaClass<std::remove_cv_t<std::remove_pointer_t<D>>>::name);
    } else {
        out.push_back(LuaClass<D>::name);
    }
}

// The one type name of a variable's value (a variable reads one value).
template <class R>
const char* ResultName()
{
    std::vector<const char*> names;
    AppendResultNames<R>(names);
    return names.size() == 1 ? names[0] : nullptr;
}

// ---- overloads, members and lists -------------------------------------------------------------

struct Overload;
// Tests the arguments and, when they all pass, runs and returns the number of results;
// returns -1 with the failed test in the error record otherwise.
using OverloadFn = int (*)(lua_State*, tolua_Error*, const Overload&);

// How an overload places its arguments.
enum class CallForm : uint8_t {
    Static,      // arguments from position 1
    Method,      // the object at position 1, arguments from 2
    Constructor, // the class table at position 1, arguments from 2
};

struct Overload {
    OverloadFn run = nullptr;
    CallForm form = CallForm::Static;
    const char* engineName = nullptr; // named by the invalid-self text
    const char* selfClass = nullptr;  // methods: the class of the object
    bool pure = false;                // never reports an engine failure (see Pure)
    // The expected type of each position, from 1, as the tests name them: what an argument
    // error reports (the object or class first for methods and constructors).
    std::vector<const char*> expected;
    // The type names of the results, in order (see AppendResultNames); the API reference reads them.
    std::vector<const char*> results;
};

// A variable's value access without any check: read pushes the value of the object (null for
// variables that read no object); write tests the value at the given position (2 for the setter's
// own call, 3 for the new-index event) and stores it.
using ReadFn = int (*)(lua_State* L, void* self);
using WriteFn = void (*)(lua_State* L, void* self, int value);

struct Member {
    enum class Kind : uint8_t { Function, Constructor, Variable, Constant, Raw };
    Kind kind = Kind::Function;
    const char* name = nullptr;
    Overload overload;             // Function, Constructor
    lua_CFunction raw = nullptr;   // Raw function
    ReadFn read = nullptr;         // Variable
    WriteFn write = nullptr;       // Variable (null: read-only)
    const char* selfType = nullptr;   // Variable: the class of the object it reads
    const char* engineName = nullptr; // Variable: named by the invalid-self text
    const char* valueType = nullptr;  // Variable: the setter's expected type
    const char* readType = nullptr;   // Variable: the type of the value read, where one is known
    const char* errorName = nullptr;  // Function: the name in its argument error (default: name)
    bool hasSelf = false;          // Variable: reads an object (else a module or class value)
    bool convertsAny = false;      // Variable: the setter converts any value rather than testing it
    bool pure = false;             // Variable: reading and writing never report an engine failure
    double constant = 0;
    // Variable: the value as a plain function of the object gives it, one that neither throws nor
    // reports (a data member of a number or a boolean, or such a noexcept getter), for index
    // events written in Lua to call through the FFI; both null for anything else.
    double (*readNumber)(const void* self) noexcept = nullptr;
    bool (*readFlag)(const void* self) noexcept = nullptr;
};

// The functions registered under one name of a table: every overload of that name in the list,
// in registration order, and the text of the argument error.
struct OverloadGroup {
    std::string name;       // the Lua name it is registered under
    std::string errorText;  // "#ferror in function '<name>'." ('new' for constructors)
    std::vector<const Overload*> overloads;
    bool pure = true;       // every overload is pure
};

class MemberList {
public:
    MemberList(std::initializer_list<Member> rows);
    explicit MemberList(std::vector<Member> rows);
    MemberList(const MemberList&) = delete;
    MemberList& operator=(const MemberList&) = delete;

    const std::vector<Member>& Rows() const { return m_rows; }
    const std::vector<OverloadGroup>& Groups() const { return m_groups; }
    // The group registered under a Lua name, or null.
    const OverloadGroup* FindGroup(const char* name) const;

    // Registers every member into the table at the top of the stack (tolua's current module).
    void Register(lua_State* L) const;

private:
    std::vector<Member> m_rows;
    std::vector<OverloadGroup> m_groups;
    // Per row, the groups its registration sets (found once, not at every state's registration):
    // a function row that comes first in its group sets that group; a constructor row that comes
    // first sets "new" (first) and "new_local" (second). Null for the other rows.
    std::vector<std::pair<const OverloadGroup*, const OverloadGroup*>> m_setAt;
};

// What a registered function or variable accessor was made from, for tools that walk a state's
// tables (the API reference): the group of the function at index, or the row of the getter or
// setter at index; null for any other value.
const OverloadGroup* BoundGroupAt(lua_State* L, int index);
const Member* BoundVariableAt(lua_State* L, int index);

// Pushes the function that a group is registered as (tests call it directly).
void PushGroupFunction(lua_State* L, const OverloadGroup& group);
// Pushes the getter or setter of a variable row, as registered.
void PushVariableGetter(lua_State* L, const Member& row);
void PushVariableSetter(lua_State* L, const Member& row);

// ---- errors -------------------------------------------------------------------------------

// Raises "invalid 'self' in function '<engineName>'" or, for variables,
// "invalid 'self' in accessing variable '<name>'".
[[noreturn]] void RaiseSelfError(lua_State* L, const char* engineName);
[[noreturn]] void RaiseVariableSelfError(lua_State* L, const char* name);
// Raises the setter error "invalid type in variable assignment." with the failed test.
[[noreturn]] void RaiseAssignmentError(lua_State* L, tolua_Error* err);
// Raises the text at the top of the stack as a Lua error, with the calling script's position in
// front.
[[noreturn]] void RaiseTopAsError(lua_State* L);

// Whether a wrapper running on L holds engine reports back: it runs on a coroutine, or on a state
// other than the one marked as running on the thread, so the failure must reach the wrapper as an
// exception and be raised on the right state.
bool HoldsReports(lua_State* L);

// Runs a hand-written lua_CFunction as a wrapper: std::exception becomes a Lua error.
template <lua_CFunction F>
int Guarded(lua_State* L)
{
    return CallGuarded<RaiseTopAsError>(L, HoldsReports(L), [L] { return F(L); });
}

// ---- function traits and overload runners ------------------------------------------------------

template <class F>
struct FnTraits;
template <class R, class... P>
struct FnTraits<R (*)(P...)> {
    using Result = R;
    using Params = std::tuple<P...>;
    static constexpr size_t arity = sizeof...(P);
};

namespace Detail {

// The object test of a method. A function registered in a class table has that table as its
// second upvalue: an object of exactly that class passes at once; anything else goes through
// tolua's test (derived classes, const names, and the error record).
inline bool TestSelf(lua_State* L, const char* type, tolua_Error* err)
{
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
        const bool same = lua_rawequal(L, -1, lua_upvalueindex(2)) != 0;
        lua_pop(L, 1);
        if (same) return true;
    }
    return tolua_isusertype(L, 1, type, 0, err) != 0;
}

// Positions of each parameter, counted from `first`.
template <class... P>
struct Positions {
    static constexpr int width[sizeof...(P) + 1] = {ArgWidth<P>..., 0};
    static constexpr int At(size_t index, int first)
    {
        int pos = first;
        for (size_t k = 0; k < index; ++k) pos += width[k];
        return pos;
    }
    static constexpr int End(int first) { return At(sizeof...(P), first); }
};

template <class P>
bool TestArg(lua_State* L, int pos, tolua_Error* err)
{
    if constexpr (ArgWidth<P> == 0) return true;
    else return ArgKind<P>::Test(L, pos, err);
}

template <class P>
decltype(auto) GetArg(lua_State* L, int pos)
{
    if constexpr (ArgWidth<P> == 0) return L;
    else return ArgKind<P>::Get(L, pos);
}

template <class P>
void AppendExpected(std::vector<const char*>& out)
{
    if constexpr (ArgWidth<P> != 0) out.push_back(ArgKind<P>::expected);
}

template <class... P, size_t... I>
bool TestAll(lua_State* L, tolua_Error* err, int first, std::index_sequence<I...>)
{
    return (TestArg<P>(L, Positions<P...>::At(I, first), err) && ...) &&
           Test::NoObject(L, Positions<P...>::End(first), err);
}

template <auto F, class R, class... P, size_t... I>
int CallStatic(lua_State* L, int first, std::index_sequence<I...>)
{
    if constexpr (std::is_void<R>::value) {
        F(GetArg<P>(L, Positions<P...>::At(I, first))...);
        return 0;
    } else {
        return PushResult<R>(L, F(GetArg<P>(L, Positions<P...>::At(I, first))...));
    }
}

// A static function: every parameter an argument from position 1.
template <auto F, class R, class... P>
struct StaticRunner {
    static int Run(lua_State* L, tolua_Error* err, const Overload&)
    {
        if (!TestAll<P...>(L, err, 1, std::index_sequence_for<P...>())) return -1;
        return CallStatic<F, R, P...>(L, 1, std::index_sequence_for<P...>());
    }
    static std::vector<const char*> Expected()
    {
        std::vector<const char*> out;
        (AppendExpected<P>(out), ...);
        return out;
    }
    static std::vector<const char*> Results()
    {
        std::vector<const char*> out;
        AppendResultNames<R>(out);
        return out;
    }
};

template <class T>
struct SelfOf;
template <class T>
struct SelfOf<T&> {
    using Class = std::remove_cv_t<T>;
    static constexpr bool isConst = std::is_const<T>::value;
};

// Calls a method on the object, with the state in front when the method takes it.
template <auto F, bool WithState, class T, class... A>
decltype(auto) CallMethod(lua_State* L, T& self, A&&... args)
{
    if constexpr (WithState) return F(L, self, std::forward<A>(args)...);
    else return F(self, std::forward<A>(args)...);
}

// A method: the object (S is T& or const T&) at position 1, then arguments from position 2.
// WithState: the method takes the state as its first parameter, before the object.
template <auto F, bool WithState, class R, class S, class... P>
struct MethodRunnerOf {
    using Self = SelfOf<S>;
    static constexpr const char* selfType = Self::isConst ? LuaClass<typename Self::Class>::constName
                                                          : LuaClass<typename Self::Class>::name;

    // A method that may change the object's native payload charges what it grew by.
    static constexpr bool chargesGrowth = !Self::isConst && NativePayload<typename Self::Class>::accounted;

    template <size_t... I>
    static int Call(lua_State* L, typename Self::Class* self, std::index_sequence<I...> positions)
    {
        if constexpr (chargesGrowth) {
            using Payload = NativePayload<typename Self::Class>;
            const size_t before = Payload::Of(*self);
            const int results = CallPlain(L, self, positions);
            const size_t after = Payload::Of(*self);
            if (after > before) ChargeNativeBytes(L, after - before);
            return results;
        } else {
            return CallPlain(L, self, positions);
        }
    }
    template <size_t... I>
    static int CallPlain(lua_State* L, typename Self::Class* self, std::index_sequence<I...>)
    {
        if constexpr (std::is_void<R>::value) {
            CallMethod<F, WithState>(L, *self, GetArg<P>(L, Positions<P...>::At(I, 2))...);
            return 0;
        } else {
            return PushResult<R>(L, CallMethod<F, WithState>(L, *self, GetArg<P>(L, Positions<P...>::At(I, 2))...));
        }
    }
    static int Run(lua_State* L, tolua_Error* err, const Overload& o)
    {
        if (!TestSelf(L, selfType, err)) return -1;
        if (!TestAll<P...>(L, err, 2, std::index_sequence_for<P...>())) return -1;
        auto* self = static_cast<typename Self::Class*>(ToObject(L, 1));
        if (self == nullptr) RaiseSelfError(L, o.engineName);
        return Call(L, self, std::index_sequence_for<P...>());
    }
    static std::vector<const char*> Expected()
    {
        std::vector<const char*> out{selfType};
        (AppendExpected<P>(out), ...);
        return out;
    }
    static std::vector<const char*> Results()
    {
        std::vector<const char*> out;
        AppendResultNames<R>(out);
        return out;
    }
};

// A method's runner by its parameters: an optional lua_State*, the object, the arguments.
template <auto F, class R, class... P>
struct MethodRunner;
template <auto F, class R, class S, class... P>
struct MethodRunner<F, R, S, P...> : MethodRunnerOf<F, false, R, S, P...> {};
template <auto F, class R, class S, class... P>
struct MethodRunner<F, R, lua_State*, S, P...> : MethodRunnerOf<F, true, R, S, P...> {};

// A constructor: the class table at position 1, arguments from 2; F returns the new value.
template <auto F, class R, class... P>
struct CtorRunner {
    static_assert(IsBound<R> && LuaClass<R>::pooled, "a constructor returns a value of a pooled class");

    template <size_t... I>
    static void Make(lua_State* L, std::index_sequence<I...>)
    {
        PushValue<R>(L, F(GetArg<P>(L, Positions<P...>::At(I, 2))...));
    }
    static int Run(lua_State* L, tolua_Error* err, const Overload&)
    {
        if (!tolua_isusertable(L, 1, LuaClass<R>::name, 0, err)) return -1;
        if (!TestAll<P...>(L, err, 2, std::index_sequence_for<P...>())) return -1;
        Make(L, std::index_sequence_for<P...>());
        return 1;
    }
    static std::vector<const char*> Expected()
    {
        std::vector<const char*> out{LuaClass<R>::name};
        (AppendExpected<P>(out), ...);
        return out;
    }
    static std::vector<const char*> Results() { return {LuaClass<R>::name}; }
};

template <auto F, template <auto, class, class...> class Runner, class Traits = FnTraits<decltype(F)>,
          class Params = typename Traits::Params>
struct Bind;
template <auto F, template <auto, class, class...> class Runner, class Traits, class... P>
struct Bind<F, Runner, Traits, std::tuple<P...>> {
    using Type = Runner<F, typename Traits::Result, P...>;
};

// ---- variables ----

// Tests the value given to a setter (at position value) as a parameter of type V.
template <class V>
void TestAssigned(lua_State* L, int value)
{
    tolua_Error err;
    if (!ArgKind<V>::Test(L, value, &err)) RaiseAssignmentError(L, &err);
}

template <class M>
struct MemberPointer;
template <class T, class V>
struct MemberPointer<V T::*> {
    using Class = T;
    using Value = V;
};

template <auto M>
struct FieldAccess {
    using Class = typename MemberPointer<decltype(M)>::Class;
    using Value = typename MemberPointer<decltype(M)>::Value;
    // Class-typed fields are read as references into the object and assigned by copy from an
    // object of the class (tested under its plain name).
    using Param = std::conditional_t<IsBound<Value>, Value&, Value>;

    static int Read(lua_State* L, void* self)
    {
        if constexpr (IsBound<Value>) return PushResult<Value&>(L, static_cast<Class*>(self)->*M);
        else return PushResult(L, static_cast<Value>(static_cast<Class*>(self)->*M));
    }
    static void Write(lua_State* L, void* self, int value)
    {
        TestAssigned<Param>(L, value);
        static_cast<Class*>(self)->*M = ArgKind<Param>::Get(L, value);
    }
};

template <class G>
struct GetterTraits;
template <class R, class S>
struct GetterTraits<R (*)(S)> {
    using Class = typename SelfOf<S>::Class;
    using Result = R;
    static constexpr bool withState = false;
    static constexpr bool plain = false;
};
// A noexcept getter of the object alone promises a plain read: nothing thrown, nothing reported.
template <class R, class S>
struct GetterTraits<R (*)(S) noexcept> : GetterTraits<R (*)(S)> {
    static constexpr bool plain = true;
};
// A getter that pushes its result itself (a table) takes the state first.
template <class R, class S>
struct GetterTraits<R (*)(lua_State*, S)> {
    using Class = typename SelfOf<S>::Class;
    using Result = R;
    static constexpr bool withState = true;
    static constexpr bool plain = false;
};
template <class R, class S>
struct GetterTraits<R (*)(lua_State*, S) noexcept> : GetterTraits<R (*)(lua_State*, S)> {};
template <class S>
struct SetterTraits;
template <class S, class V>
struct SetterTraits<void (*)(S, V)> {
    using Class = typename SelfOf<S>::Class;
    using Value = V;
};

// The plain readers of a value of type V (see Member::readNumber): what PushResult pushes for it.
template <class V>
constexpr bool PlainNumber = (std::is_arithmetic<V>::value || std::is_enum<V>::value) && !std::is_same<V, bool>::value;
template <class V>
double PlainNumberOf(V value) noexcept
{
    if constexpr (std::is_enum<V>::value) return static_cast<lua_Number>(static_cast<int64_t>(value));
    else if constexpr (std::is_same<V, float>::value) return static_cast<lua_Number>(AsFloat(value));
    else return static_cast<lua_Number>(value);
}
template <auto M>
double FieldNumber(const void* self) noexcept
{
    using Access = FieldAccess<M>;
    return PlainNumberOf(static_cast<const typename Access::Class*>(self)->*M);
}
template <auto M>
bool FieldFlag(const void* self) noexcept
{
    return static_cast<const typename FieldAccess<M>::Class*>(self)->*M;
}
template <auto G>
double GetterNumber(const void* self) noexcept
{
    using Tr = GetterTraits<decltype(G)>;
    return PlainNumberOf<std::decay_t<typename Tr::Result>>(G(*static_cast<const typename Tr::Class*>(self)));
}
template <auto G>
bool GetterFlag(const void* self) noexcept
{
    using Tr = GetterTraits<decltype(G)>;
    return G(*static_cast<const typename Tr::Class*>(self));
}

template <auto G>
int PropertyRead(lua_State* L, void* self)
{
    using Tr = GetterTraits<decltype(G)>;
    if constexpr (Tr::withState) return PushResult<typename Tr::Result>(L, G(L, *static_cast<typename Tr::Class*>(self)));
    else return PushResult<typename Tr::Result>(L, G(*static_cast<typename Tr::Class*>(self)));
}
template <auto S>
void PropertyWrite(lua_State* L, void* self, int value)
{
    using Tr = SetterTraits<decltype(S)>;
    using V = std::decay_t<typename Tr::Value>;
    if constexpr (std::is_arithmetic<V>::value && !std::is_same<V, bool>::value) {
        // A number is read once: 0 is what lua_tonumber gives for anything else as well.
        const lua_Number number = lua_tonumber(L, value);
        if (number == 0 && !lua_isnumber(L, value)) TestAssigned<V>(L, value);
        S(*static_cast<typename Tr::Class*>(self), FromLuaNumber<V>(number));
    } else {
        TestAssigned<typename Tr::Value>(L, value);
        S(*static_cast<typename Tr::Class*>(self), ArgKind<typename Tr::Value>::Get(L, value));
    }
}
// A variable that reads no object: a module variable, or a class-level constant property (read
// through the class table or a value alike).
template <auto G>
int StaticRead(lua_State* L, void*)
{
    using R = typename FnTraits<decltype(G)>::Result;
    return PushResult<R>(L, G());
}

} // namespace Detail

// ---- row makers ------------------------------------------------------------------------------

// A function with arguments from position 1 (module functions, reopened class functions, the
// extension's constructors).
template <auto F>
Member Static(const char* name, const char* engineName = nullptr)
{
    using Runner = typename Detail::Bind<F, Detail::StaticRunner>::Type;
    Member m;
    m.kind = Member::Kind::Function;
    m.name = name;
    m.overload.run = &Runner::Run;
    m.overload.form = CallForm::Static;
    m.overload.engineName = engineName ? engineName : name;
    m.overload.expected = Runner::Expected();
    m.overload.results = Runner::Results();
    return m;
}

// A method: the object at position 1. engineName is what the invalid-self text names.
template <auto F>
Member Method(const char* name, const char* engineName)
{
    using Runner = typename Detail::Bind<F, Detail::MethodRunner>::Type;
    Member m;
    m.kind = Member::Kind::Function;
    m.name = name;
    m.overload.run = &Runner::Run;
    m.overload.form = CallForm::Method;
    m.overload.engineName = engineName;
    m.overload.selfClass = LuaClass<typename Runner::Self::Class>::name;
    m.overload.expected = Runner::Expected();
    m.overload.results = Runner::Results();
    return m;
}

// A generated constructor, registered as new, new_local and .call. Every form hands its value to
// Lua's collector: an uncollected new would hold its pool slot until the thread ends.
template <auto F>
Member Ctor()
{
    using Runner = typename Detail::Bind<F, Detail::CtorRunner>::Type;
    Member m;
    m.kind = Member::Kind::Constructor;
    m.name = "new";
    m.overload.run = &Runner::Run;
    m.overload.form = CallForm::Constructor;
    m.overload.engineName = "new";
    m.overload.expected = Runner::Expected();
    m.overload.results = Runner::Results();
    return m;
}

// A data member: read-write unless readOnly. engineName defaults to the Lua name.
template <auto M>
Member Var(const char* name, const char* engineName = nullptr, bool readOnly = false)
{
    using Access = Detail::FieldAccess<M>;
    Member m;
    m.kind = Member::Kind::Variable;
    m.name = name;
    m.read = &Access::Read;
    m.write = readOnly ? nullptr : &Access::Write;
    m.selfType = LuaClass<typename Access::Class>::name;
    m.engineName = engineName ? engineName : name;
    m.valueType = ArgKind<typename Access::Param>::expected;
    m.readType = m.valueType;
    m.hasSelf = true;
    m.pure = true;
    using V = std::remove_cv_t<typename Access::Value>;
    if constexpr (std::is_same<V, bool>::value) m.readFlag = &Detail::FieldFlag<M>;
    else if constexpr (Detail::PlainNumber<V>) m.readNumber = &Detail::FieldNumber<M>;
    return m;
}

// A computed variable of an object: G is R(const T&) (or R(lua_State*, const T&) for a getter that
// pushes its own result); S, when given, is void(T&, V).
template <auto G>
Member Property(const char* name, const char* engineName = nullptr)
{
    using Tr = Detail::GetterTraits<decltype(G)>;
    Member m;
    m.kind = Member::Kind::Variable;
    m.name = name;
    m.read = &Detail::PropertyRead<G>;
    m.readType = ResultName<typename Tr::Result>();
    m.selfType = LuaClass<typename Tr::Class>::name;
    m.engineName = engineName ? engineName : name;
    m.hasSelf = true;
    if constexpr (Tr::plain) {
        using R = std::decay_t<typename Tr::Result>;
        if constexpr (std::is_same<R, bool>::value) m.readFlag = &Detail::GetterFlag<G>;
        else if constexpr (Detail::PlainNumber<R>) m.readNumber = &Detail::GetterNumber<G>;
    }
    return m;
}
template <auto G, auto S>
Member Property(const char* name, const char* engineName = nullptr)
{
    using Tr = Detail::SetterTraits<decltype(S)>;
    Member m = Property<G>(name, engineName);
    m.write = &Detail::PropertyWrite<S>;
    m.valueType = ArgKind<typename Tr::Value>::expected;
    m.convertsAny = ConvertsAny<typename Tr::Value>::value;
    return m;
}

// A read-only variable that reads no object (G is R()).
template <auto G>
Member StaticVar(const char* name)
{
    Member m;
    m.kind = Member::Kind::Variable;
    m.name = name;
    m.read = &Detail::StaticRead<G>;
    m.readType = ResultName<typename FnTraits<decltype(G)>::Result>();
    m.engineName = name;
    return m;
}

// The same row, declared to run no engine operation that may report a failure (plain values and
// field arithmetic), so that it skips the notification guard. Exceptions are still converted.
inline Member Pure(Member m)
{
    m.pure = true;
    m.overload.pure = true;
    return m;
}

// The same row with another name in its argument error ("Registry.add" for add).
inline Member WithErrorName(Member m, const char* errorName)
{
    m.errorName = errorName;
    return m;
}

inline Member Constant(const char* name, double value)
{
    Member m;
    m.kind = Member::Kind::Constant;
    m.name = name;
    m.constant = value;
    return m;
}

// A hand-written function that tests its arguments itself; it runs as a guarded wrapper.
template <lua_CFunction F>
Member Raw(const char* name)
{
    Member m;
    m.kind = Member::Kind::Raw;
    m.name = name;
    m.raw = &Guarded<F>;
    return m;
}

// ---- tables ---------------------------------------------------------------------------------

// How the objects of a class go back when Lua collects them: collect is the class's tolua
// collector (the object at position 1); release, when not null, gives back a pooled value that
// Lua owns, given its userdata (see luavalues.h).
struct Collector {
    lua_CFunction collect;
    void (*release)(void** userdata);
};

// Collector of the classes whose objects the engine owns: a reference handed to
// tolua.takeownership is never freed.
int CollectNothing(lua_State* L);

// Makes a class table (tolua_cclass) in the current module and registers its members. On a state
// whose classes are built on first use (lualazyclasses.h) the members of a class of the global
// module, or of the module named after its type's namespace, wait until then; its table,
// inheritance, box and collector are made with its type.
void RegisterClass(lua_State* L, const char* luaName, const char* typeName, const char* baseName,
                   const Collector* collector, const MemberList* members);
// Gives a declared value type its collector on a state where its class may not be registered (a
// unit hands out values of a type another unit binds): the values Lua owns still go back to their
// pool when collected. Nothing changes for a type that has one already. On a state whose types are
// made on first look-up, a type not made yet gets it when it is made.
void InstallCollector(lua_State* L, const char* typeName, const Collector* collector);
// Enters a module table of the current module (made empty when absent; a class table of that name
// is kept), optionally with variables, and registers the members; on such a state, a module of
// the global module waits until it is first used.
void RegisterModule(lua_State* L, const char* name, bool hasVariables, const MemberList* members);

// Declares user types as tolua_usertype does, one after another (after tolua_open): the same
// metatables, names, events and super-class entries. Each metatable is made at its size and takes
// tolua's class events from one set made per state, instead of growing and getting new functions.
// On a lazy state (lualazyclasses.h) the metatables wait for the type's first look-up.
void DeclareUserTypes(lua_State* L, const char* const* names, size_t count);

// Replaces tolua.takeownership and tolua.releaseownership with versions that also serve pooled
// values, and tolua.setpeer with one that records the object's class as one with peers; done by
// tolua_Kelvane_open after tolua_open.
void OpenOwnership(lua_State* L);

// The set (class table -> true) of the classes some object of which has been given a peer
// through the class's new-index event, tolua.setpeer or NoteObjectPeer; made when absent.
void PushPeeredClasses(lua_State* L);
// Adds the class of the object at index to that set when the object has a peer. Whatever gives
// an object of a class made here a peer by other means calls it.
void NoteObjectPeer(lua_State* L, int index);
// The set (closure -> true) of the getters of the variables registered here; made when absent.
void PushBoundGetters(lua_State* L);

// The state whose VM owns L: L itself, or the main state of the coroutine L.
lua_State* MainState(lua_State* L);
// Remembers L as a main state; done by tolua_Kelvane_open.
void MarkMainState(lua_State* L);

} // namespace LuaBind
} // namespace Kelvane
