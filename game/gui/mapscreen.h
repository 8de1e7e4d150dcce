#pragma once
// The map screen (gui id 14): the portals the server offered, laid out over a grid of chunk-sized
// cells so that each shows and can be chosen (MapView). The player drags the map, hovers a marker
// to read its position, clicks one to travel there (server-bound 33 through the manager's
// sendPortalTravel) and may rename the portal he came from (server-bound 34 through
// sendPortalRename). Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/worlddata.h"

class GuiBase;
class GuiManager;
struct MapView;

namespace MapScreen {

enum ControlIds : int32_t { BACK = 1010, NAME = 1011, RENAME = 1012 };
constexpr int32_t GUI_ID = 14;

std::shared_ptr<GuiBase> Build(GuiManager& manager);
// Covers the screen's W x H above the hot bar's row and places the controls at its bottom: the
// back button, over it the name box and the rename button.
void Layout(GuiBase& form, int32_t W, int32_t H);
// The map's area in the form: above the controls' rows.
void MapArea(const GuiBase& form, int32_t& width, int32_t& height);
// Client-bound 69: the view is reset to the list, the name box is cleared, and the rename controls
// show (with the current name) only when the local player may rename the portal.
void Offer(GuiManager& manager, GuiBase& form, MapView& view, int32_t x, int32_t y,
           const std::vector<WorldNS::Portal>& portals);
// The information text for the hovered cell or marker (the language's texts, numbers filled in).
std::string InfoText(const MapView& view, int32_t cx, int32_t cy);

} // namespace MapScreen
