// ObbDouble: an oriented box with its overlap and point tests, the conversion out of its own
// rectangle, text and JSON forms, and the extension's constructor.
#include <tuple>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luaforms.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using Obb = OrientedBox;

Obb MakeEmpty() { return Obb(); }
// The centre is kept in double, the size in whole unsigned numbers and the angle in single
// precision, so a script's angle of 0.1 is rounded to float on the way in.
Obb Make(double centerX, double centerY, unsigned width, unsigned height, float angle)
{
    return Obb(centerX, centerY, width, height, angle);
}

bool IsOverlapping(const Obb& self, const Obb& other) { return self.IsOverlapping(other); }
bool IsPointIn(const Obb& self, const Vector2T<double>& p) { return self.IsPointIn(p); }
// The two optional numbers are only the initial values of the results, which are overwritten.
std::tuple<double, double> ConvertFromSourceRectSpace(const Obb& self, unsigned x, unsigned y, Opt<double> outX,
                                                      Opt<double> outY)
{
    double resultX = outX, resultY = outY;
    // The box writes its results through references, which Lua numbers cannot offer, so they land
    // in locals and go back as a pair.
    self.GetPositionFromRectPosition(x, y, resultX, resultY);
    return std::make_tuple(resultX, resultY);
}
IString ToText(const Obb& self) { return self.ToString(); }
// The keys must stay the same as in FromJsonText, or a box no longer survives the way out and
// back. Width and height are written as signed ints, which hold values up to 2147483647.
std::string ToJsonText(const Obb& self)
{
    Json json = Json::MakeObject();
    json["centerX"] = Json(self.centerX);
    json["centerY"] = Json(self.centerY);
    json["width"] = Json(static_cast<int>(self.width));
    json["height"] = Json(static_cast<int>(self.height));
    json["angle"] = Json(static_cast<double>(self.angle));
    return JsonText(json);
}
// Reads into the existing box field by field, without a temporary one, so a script that still
// needs the old values has to copy the box first.
void FromJsonText(Obb& self, const char* text)
{
    ReadJsonObject(text, [&](const Json& json) {
        ReadJsonField(json, "centerX", self.centerX);
        ReadJsonField(json, "centerY", self.centerY);
        ReadJsonField(json, "width", self.width);
        ReadJsonField(json, "height", self.height);
        ReadJsonField(json, "angle", self.angle);
    });
}

} // namespace

// The Var rows bind the fields themselves, so scripts work on the same members that the tests and
// the JSON functions use.
const MemberList* ObbDoubleMembers()
{
    static const MemberList rows{
        Var<&Obb::centerX>("centerX"),
        Var<&Obb::centerY>("centerY"),
        Var<&Obb::width>("width"),
        Var<&Obb::height>("height"),
        Var<&Obb::angle>("angle"),
        Pure(Ctor<&MakeEmpty>()),
        Pure(Ctor<&Make>()),
        Pure(Method<&IsOverlapping>("isOverlapping", "IsOverlapping")),
        Pure(Method<&IsPointIn>("isPointIn", "IsPointIn")),
        Pure(Method<&ConvertFromSourceRectSpace>("convertFromSourceRectSpace", "GetPositionFromRectPosition")),
        Pure(Method<&ToText>("__tostring", "ToString")),
        Pure(Method<&ToJsonText>("toJson", "ToJsonString")),
        Pure(Method<&FromJsonText>("fromJson", "FromJson")),
    };
    return &rows;
}

// Offers the same two functions as the Ctor rows above, so both ways of construction give equal
// boxes for equal arguments.
const MemberList* ObbDoubleExtensionNew()
{
    static const MemberList rows{Pure(Static<&MakeEmpty>("new")), Pure(Static<&Make>("new"))};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
