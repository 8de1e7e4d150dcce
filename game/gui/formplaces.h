#pragma once
// Where the forms drawn now lie on the screen: each by a name, its own rectangle and the
// rectangles of what it draws (its framed background or its full-screen drawing, and its visible
// controls).
// The developers' place log (the debug configuration's "logPlaces") writes them as one line each
// time they change, so that a test of the running program reads where every window stands. Main
// thread only.
#include <cstdint>
#include <string>
#include <vector>

class GuiBase;
class GuiManager;

struct PlaceRect {
    int32_t x = 0, y = 0, width = 0, height = 0;

    bool Empty() const { return width <= 0 || height <= 0; }
    // Whether the two share an area (touching edges do not).
    bool Overlaps(const PlaceRect& o) const
    {
        return !Empty() && !o.Empty() && x < o.x + o.width && o.x < x + width && y < o.y + o.height &&
               o.y < y + height;
    }
    bool operator==(const PlaceRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

struct FormPlace {
    std::string name;
    // The form's own rectangle (where its controls are placed from).
    PlaceRect form;
    // What it draws: its rectangle when it has a framed background, draws over it (a full-screen
    // map or tree) or shows an item UI, and each visible control that lies outside that.
    std::vector<PlaceRect> parts;
    bool operator==(const FormPlace& o) const { return name == o.name && form == o.form && parts == o.parts; }
};

namespace FormPlaces {

// The rectangles of what the form draws (see FormPlace::parts); none for a form that draws nothing.
std::vector<PlaceRect> PartsOf(const GuiBase& form);
// The forms the manager draws now, in drawing order, by name ("hotbar", "backpack", "settings",
// "mod:menu" ...; "form" for one without a name).
std::vector<FormPlace> Shown(const GuiManager& manager);
// One line for the screen's size and the places:
// "1080x540 name x,y,w,h x,y,w,h/x,y,w,h; ..." -- the form's rectangle, then its parts.
std::string Line(int32_t screenWidth, int32_t screenHeight, const std::vector<FormPlace>& places);

} // namespace FormPlaces
