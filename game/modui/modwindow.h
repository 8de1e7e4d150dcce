#pragma once
// The client's side of a mod window: client-bound 85 names a gui id and a mod-UI record; the
// window opens as a form of the GUI with its own ModUI in the local player's container, placed by
// its type and scripted by the type's client machine. Each frame the form runs the type's
// "Update", each layout pass places the window and runs "Resize"; a failing hook closes it.
#include <cstdint>

class BuiContainerClient;
class GuiBase;
class GuiManager;
struct ModUIRecord;
struct ModUIType;

namespace ModWindows {

// Opens the window, or refuses it (the server is asked to close it) when its type is unknown, its
// hook data do not fit the type or its script refuses.
void Open(GuiManager& manager, BuiContainerClient& container, int32_t guiId, const ModUIRecord& record);

// The placement of a window of the type on a screen of W x H, beside the backpack window when the
// type asks for it (both are moved); nothing unless the type resizes automatically. Either way it
// keeps clear of the hot bar: above the backpack the hot bar sits under, alone above the bottom's
// hot bar row.
void Place(GuiBase& form, const ModUIType& type, GuiBase* backpack, int32_t W, int32_t H);

} // namespace ModWindows
