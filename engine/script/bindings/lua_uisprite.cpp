// The pieces that say how UI controls look and how UI trees are kept: the UI texture pool's names,
// nine-slice insets, UI sprites (with references to their colour and insets that keep the sprite
// alive) and the design-string and binary forms of a UI tree.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/luascriptpaths.h"
#include "script/bindings/luauivalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using UI::Slices9;
using UI::UISpriteInfo;

// A file path that must be given (nil is refused as a text of no value) and may not lead out of
// its folder.
struct RequiredFilePath {
    // Holds the text that CheckScriptFilePath returned, so a function taking this type need not
    // repeat the check.
    IString path;
};

} // namespace

// The unnamed namespace is closed before this and reopened after it, because a specialisation must
// be declared in a namespace that encloses the template. It also has to come before the first row
// that binds a function taking a RequiredFilePath.
template <>
struct ArgKind<RequiredFilePath> {
    using Stored = RequiredFilePath;
    static constexpr const char* expected = "string";
    // Borrows the test for required texts, so nil is turned away here, before Get would build a
    // string from it.
    static bool Test(lua_State* L, int i, tolua_Error* e) { return ArgKind<RequiredText>::Test(L, i, e); }
    static RequiredFilePath Get(lua_State* L, int i)
    {
        // lua_tostring gives null for a value that is neither a string nor a number, so Get
        // depends on Test having passed. Checking the path while the argument is read means the
        // bound function never sees the raw text.
        return RequiredFilePath{CheckScriptFilePath(IString(lua_tostring(L, i)))};
    }
};

namespace {

// ---- the texture pool ----

void Register(RequiredText name, const TextureLocation& location) { g_uiTexturePool.Register(name, location); }
void RegisterFromFileSystem(RequiredText name, RequiredFilePath path)
{
    // The C string points into the path parameter, which lives until this call returns.
    g_uiTexturePool.RegisterFromFileSystem(name, path.path.c_str());
}
void Unregister(RequiredText name) { g_uiTexturePool.Unregister(name); }

// ---- nine-slice insets ----

Slices9 NewSlices() { return Slices9(); }
// The arguments come left, top, right, bottom.
Slices9 NewSlicesOf(unsigned left, unsigned top, unsigned right, unsigned bottom)
{
    // The constructor wants both horizontal insets before the vertical ones, so the middle two
    // arguments change places. A script's new(1, 2, 3, 4) means left 1, top 2, right 3, bottom 4
    // and is passed on as 1, 3, 2, 4.
    return Slices9(left, right, top, bottom);
}
IString SlicesText(const Slices9& s) { return s.ToString(); }
IString SlicesJson(const Slices9& s) { return s.ToJsonString(); }
// Insets are read from parsed JSON, so the text goes through Json::Load first; SpriteFromJson
// hands its text over as it is.
void SlicesFromJson(Slices9& s, RequiredText text) { s.FromJson(Json::Load(text.text)); }
// Returning by value is what makes the copy: the script gets separate insets, even when the source
// is a reference into a sprite.
Slices9 SlicesClone(const Slices9& s) { return s; }

// ---- sprites ----

UISpriteInfo NewSprite() { return UISpriteInfo(); }
UISpriteInfo NewSpriteOf(const char* textureName) { return UISpriteInfo(IString(textureName)); }
IString SpriteText(const UISpriteInfo& s) { return s.ToString(); }
IString SpriteJson(const UISpriteInfo& s) { return s.ToJsonString(); }
void SpriteFromJson(UISpriteInfo& s, RequiredText text) { s.FromJson(text.text); }
UISpriteInfo SpriteClone(const UISpriteInfo& s) { return s; }
// Builds a new vector of doubles from the sprite's offset. Unlike color and slices9, it has no tie
// to the sprite, so a script must assign the whole vector to move it.
Vector2T<double> PositionOffset(const UISpriteInfo& s)
{
    return Vector2T<double>(s.GetPositionOffset().x, s.GetPositionOffset().y);
}
void SetPositionOffset(UISpriteInfo& s, Vector2T<double>& v)
{
    s.SetPositionOffset(Vector2T<float>(ToFloat(v.x), ToFloat(v.y)));
}
IString TextureName(const UISpriteInfo& s) { return s.GetTextureName(); }
void SetTextureName(UISpriteInfo& s, LooseText name) { s.SetTextureName(name.value); }
// The stored style is first converted to the plain enum and then to int, so scripts handle styles
// as numbers; SetStyle makes the return trip.
int Style(const UISpriteInfo& s) { return static_cast<int>(static_cast<UI::SpriteStyle>(s.GetStyle())); }
void SetStyle(UISpriteInfo& s, LooseNumber<int> style) { s.SetStyle(static_cast<UI::SpriteStyle>(style.value)); }
TextureLocation Location(const UISpriteInfo& s) { return s.GetTextureLocation(); }

// The colour and the insets as references into the sprite, which they keep alive.
int ReadColor(lua_State* L, void* self)
{
    // The address is that of the sprite's own colour, so editing the returned object changes the
    // sprite without an assignment. The final 1 is the stack index of the sprite that must stay
    // alive, so self has to be there when this runs.
    PushOwnedReference(L, &static_cast<UISpriteInfo*>(self)->GetColor(), LuaClass<Color>::name, 1);
    return 1;
}
void WriteColor(lua_State* L, void* self, int value)
{
    // The typed setters have their argument tested by the binding, but this one gets a bare stack
    // index. The test must come before Get, which takes the value to be a colour.
    Detail::TestAssigned<Color&>(L, value);
    static_cast<UISpriteInfo*>(self)->SetColor(ArgKind<Color&>::Get(L, value));
}
int ReadSlices(lua_State* L, void* self)
{
    // Since the insets are handed out in place, a script line such as sprite.slices9.left = 4
    // writes into the sprite itself.
    PushOwnedReference(L, &static_cast<UISpriteInfo*>(self)->GetSlices9(), LuaClass<Slices9>::name, 1);
    return 1;
}
void WriteSlices(lua_State* L, void* self, int value)
{
    Detail::TestAssigned<Slices9&>(L, value);
    static_cast<UISpriteInfo*>(self)->SetSlices9(ArgKind<Slices9&>::Get(L, value));
}

// Fills in by hand a variable row whose reader and writer work on the Lua stack. Those functions
// cast self from void* without a check, so selfType has to stay UISpriteInfo, and the helper suits
// no other class.
Member ReferenceVar(const char* name, ReadFn read, WriteFn write, const char* valueType)
{
    Member m;
    m.kind = Member::Kind::Variable;
    m.name = name;
    m.read = read;
    m.write = write;
    m.selfType = LuaClass<UISpriteInfo>::name;
    m.engineName = name;
    m.valueType = valueType;
    m.hasSelf = true;
    m.pure = true;
    return m;
}

// ---- trees as text and bytes ----

IString ToDesignString(const UI::NodeWrapper& node) { return UI::Serializable::ToDesignString(node); }
std::tuple<UI::NodeWrapper, IString> LoadDesignString(const char* text)
{
    // Building a std::string-like value from null is avoided by using an empty text when no string
    // was given.
    IString given(text ? text : "");
    // The load must finish before the results are put together, because the text returned to the
    // script is this same variable in the state the loader leaves it.
    UI::NodeWrapper root = UI::Serializable::LoadDesignString(given);
    // Both locals are moved because a braced return would otherwise copy them into the tuple. The
    // script receives the root first and the text second.
    return {std::move(root), std::move(given)};
}
Bytes ToBinary(const UI::NodeWrapper& node) { return UI::Serializable::ToBinary(node); }
UI::NodeWrapper LoadBinary(const Bytes& bytes) { return UI::Serializable::LoadBinary(bytes); }
// Reads a tree from part of a larger block, given by an offset and a count. It shares the script
// name loadBinary with the whole-block form, and the extra arguments tell them apart.
UI::NodeWrapper LoadBinaryPart(const Bytes& bytes, unsigned offset, unsigned count)
{
    return UI::Serializable::LoadBinary(bytes, offset, count);
}

} // namespace

const MemberList* UITexturePoolMembers()
{
    static const MemberList rows{
        Static<&Register>("register"),
        Static<&RegisterFromFileSystem>("registerFromFileSystem"),
        Static<&Unregister>("unregister"),
    };
    return &rows;
}

const MemberList* UISlices9Members()
{
    // The four sides are bound straight to the data members, so reading or writing them runs no
    // function of this file.
    static const MemberList rows{
        Var<&Slices9::left>("left"),
        Var<&Slices9::right>("right"),
        Var<&Slices9::top>("top"),
        Var<&Slices9::bottom>("bottom"),
        Ctor<&NewSlices>(),
        Ctor<&NewSlicesOf>(),
        Pure(Method<&SlicesText>("__tostring", "ToString")),
        Pure(Method<&SlicesJson>("toJson", "ToJsonString")),
        Method<&SlicesFromJson>("fromJson", "FromJson"),
    };
    return &rows;
}

const MemberList* UISlices9Reopened()
{
    static const MemberList rows{Pure(Static<&SlicesClone>("clone"))};
    return &rows;
}

const MemberList* UISlices9ExtensionNew()
{
    // Both forms of new use the same functions as the constructor rows, so the argument order
    // left, top, right, bottom holds either way.
    static const MemberList rows{Pure(Static<&NewSlices>("new")), Pure(Static<&NewSlicesOf>("new"))};
    return &rows;
}

const MemberList* UISpriteMembers()
{
    // The first two rows come from ReferenceVar because they give access to parts inside the
    // sprite; positionOffset is an ordinary Property since it works with copies.
    static const MemberList rows{
        ReferenceVar("color", &ReadColor, &WriteColor, LuaClass<Color>::name),
        ReferenceVar("slices9", &ReadSlices, &WriteSlices, LuaClass<Slices9>::name),
        Pure(Property<&PositionOffset, &SetPositionOffset>("positionOffset")),
        Ctor<&NewSprite>(),
        Ctor<&NewSpriteOf>(),
        Method<&SpriteText>("__tostring", "ToString"),
        Method<&SpriteJson>("toJson", "ToJsonString"),
        Method<&SpriteFromJson>("fromJson", "FromJson"),
    };
    return &rows;
}

const MemberList* UISpriteReopened()
{
    static const MemberList rows{Pure(Static<&SpriteClone>("clone"))};
    return &rows;
}

const MemberList* UISpriteExtension()
{
    // textureLocation has no setter; scripts choose the texture through textureName.
    static const MemberList rows{
        Pure(Static<&NewSprite>("new")),
        Static<&NewSpriteOf>("new"),
        Property<&TextureName, &SetTextureName>("textureName"),
        Pure(Property<&Style, &SetStyle>("style")),
        Pure(Property<&Location>("textureLocation")),
    };
    return &rows;
}

const MemberList* UISerializableMembers()
{
    // Nothing here needs an object to be called on: the node or the bytes come in as the first
    // argument.
    static const MemberList rows{
        Static<&ToDesignString>("toDesignString"),
        Static<&LoadDesignString>("loadDesignString"),
        Static<&ToBinary>("toBinary"),
        Static<&LoadBinary>("loadBinary"),
        Static<&LoadBinaryPart>("loadBinary"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
