#pragma once
// Rect<P, S>: a rectangle with position x, y of type P and size width, height of type S. The
// integer rectangle of data files and scripts is Rect<int, unsigned int>; float instances serve
// layout and UI work.
#include "type/kvnumberforms.h"
#include "type/kvstring.h"

namespace Kelvane {

template <class P, class S>
struct Rect {
    P x = 0;
    P y = 0;
    S width = 0;
    S height = 0;

    Rect() = default;
    Rect(P x_, P y_, S width_, S height_) : x(x_), y(y_), width(width_), height(height_) {}

    // '{ x:-1 y:2 width:3 height:4 }' for the integer rectangle.
    IString ToString() const
    {
        return IString("{ x:%s y:%s width:%s height:%s }", NumberForms::ToText(x).c_str(),
                       NumberForms::ToText(y).c_str(), NumberForms::ToText(width).c_str(),
                       NumberForms::ToText(height).c_str());
    }
    Json ToJson() const
    {
        Json json = Json::MakeObject();
        json["x"] = NumberForms::ToJson(x);
        json["y"] = NumberForms::ToJson(y);
        json["width"] = NumberForms::ToJson(width);
        json["height"] = NumberForms::ToJson(height);
        return json;
    }
    // Present keys are read; absent keys leave their fields unchanged.
    void FromJson(const Json& json)
    {
        NumberForms::FromJson(json.TryGetMember("x"), x);
        NumberForms::FromJson(json.TryGetMember("y"), y);
        NumberForms::FromJson(json.TryGetMember("width"), width);
        NumberForms::FromJson(json.TryGetMember("height"), height);
    }

    bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const Rect& o) const { return !(*this == o); }
};

} // namespace Kelvane
