#pragma once
// Size<T>: a width and a height; the unsigned instance sizes UI nodes, canvases and text boxes.
#include "type/kvnumberforms.h"

namespace Kelvane {

template <class T>
struct Size {
    T width = 0;
    T height = 0;

    Size() = default;
    Size(T width_, T height_) : width(width_), height(height_) {}

    Json ToJson() const
    {
        Json json = Json::MakeObject();
        json["width"] = NumberForms::ToJson(width);
        json["height"] = NumberForms::ToJson(height);
        return json;
    }
    // Present keys are read; absent keys leave their fields unchanged.
    void FromJson(const Json& json)
    {
        NumberForms::FromJson(json.TryGetMember("width"), width);
        NumberForms::FromJson(json.TryGetMember("height"), height);
    }

    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

} // namespace Kelvane
