/*
 * Turns the forms now drawn into one line of text that changes only when a size, name or rectangle
 * does. Shown walks the manager's list in order, drops forms that are not drawn or have nothing to
 * show, and takes each one's screen rectangles from PartsOf; Line then joins the result.
 */
#include "gui/formplaces.h"

#include "gui/guibase.h"
#include "gui/guimanager.h"

namespace FormPlaces {

namespace {

std::string RectText(const PlaceRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

bool Inside(const PlaceRect& inner, const PlaceRect& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

} // namespace

std::vector<PlaceRect> PartsOf(const GuiBase& form)
{
    std::vector<PlaceRect> parts;
    const PlaceRect own{form.x, form.y, form.width, form.height};
    // An empty own rectangle does not count as drawn, so it can never swallow the controls.
    const bool drawsOwn = (form.hasBackground || form.onDrawUnder || form.guiId >= 1) && !own.Empty();
    if (drawsOwn) parts.push_back(own);
    for (const std::unique_ptr<Control>& c : form.controls) {
        const PlaceRect r{c->ScreenX(), c->ScreenY(), c->width, c->height};
        // With a drawn form at 100,100,200,50, a control at 110,110,50,20 adds nothing, while one
        // at 290,110,50,20 reaches x 340, past 300, and is listed.
        if (c->visible && !r.Empty() && !(drawsOwn && Inside(r, own))) parts.push_back(r);
    }
    return parts;
}

std::vector<FormPlace> Shown(const GuiManager& manager)
{
    std::vector<FormPlace> places;
    for (const std::shared_ptr<GuiBase>& form : manager.Context().forms) {
        if (!form->shown || (!manager.guiToggle && !manager.ShownWithInterfaceHidden(*form))) continue;
        std::vector<PlaceRect> parts = PartsOf(*form);
        if (parts.empty()) continue;
        places.push_back({form->name.empty() ? std::string("form") : form->name,
                          {form->x, form->y, form->width, form->height}, std::move(parts)});
    }
    return places;
}

std::string Line(int32_t screenWidth, int32_t screenHeight, const std::vector<FormPlace>& places)
{
    std::string line = std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
    for (const FormPlace& p : places) {
        line += " " + p.name + " " + RectText(p.form) + " ";
        for (size_t i = 0; i < p.parts.size(); ++i) line += (i ? "/" : "") + RectText(p.parts[i]);
        line += ";";
    }
    return line;
}

} // namespace FormPlaces
