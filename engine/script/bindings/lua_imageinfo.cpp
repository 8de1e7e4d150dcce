// ImageInfo: a decoded image's size, channel count and pixel bytes, its copy and the extension's
// constructor. The pixel bytes are read as a reference into the image; the reference keeps the
// image alive, so it never outlives the bytes it points to.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

ImageInfo Make(unsigned width, unsigned height, unsigned channelCount) { return ImageInfo(width, height, channelCount); }
ImageInfo Clone(const ImageInfo& image) { return image; }

// Registry key of the owner kept in a reference's peer table (the address is the key).
const char s_ownerKey = 0;

// The image's byte array as a reference, whose peer table holds the image (at position 1).
int ReadBytes(lua_State* L, void* self)
{
    PushReference(L, &static_cast<ImageInfo*>(self)->data, LuaClass<Bytes>::name);
    lua_getfenv(L, -1);
    if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) { // no peer yet: tolua's mark is the registry
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfenv(L, -3);
        NoteObjectPeer(L, -2);
    }
    lua_pushlightuserdata(L, const_cast<char*>(&s_ownerKey));
    lua_pushvalue(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return 1;
}

Member ByteDataRow()
{
    Member row = Var<&ImageInfo::data>("byteData", "data");
    row.read = &ReadBytes;
    return row;
}

} // namespace

const MemberList* ImageInfoMembers()
{
    static const MemberList rows{
        Var<&ImageInfo::width>("width"),
        Var<&ImageInfo::height>("height"),
        Var<&ImageInfo::channelCount>("channelCount"),
        ByteDataRow(),
        Ctor<&Make>(),
    };
    return &rows;
}

const MemberList* ImageInfoReopened()
{
    static const MemberList rows{Pure(Static<&Clone>("clone"))};
    return &rows;
}

const MemberList* ImageInfoExtensionNew()
{
    static const MemberList rows{Static<&Make>("new")};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
