// Client-bound 85 (a mod window opened): the input is the packet's body after its gui id -- the
// 72-byte mod-UI record -- followed by one byte choosing the gui id. The record reads back to the
// same bytes once its flags are settled, and the client's container opens the window (a form with
// its cells) or refuses it, for types with and without hooks, never holding a window it refused.
#include <cstdint>
#include <memory>

#include "gamefuzz.h"
#include "gui/guimanager.h"
#include "itemui/buicontainerclient.h"
#include "itemui/buipackets.h"
#include "modui/modui.h"
#include "modui/moduiregistry.h"
#include "modui/modwindow.h"
#include "render/textrenderer.h"
#include "utils/kvbytestream.h"

namespace {

struct Client {
    Client()
    {
        GuiManager::Collaborators c;
        c.textRenderer = &renderer;
        c.screenSize = [](int32_t& w, int32_t& h) {
            w = 800;
            h = 600;
        };
        manager.Bind(c);
        manager.Build();
        container.Setup(nullptr);
        ModUIType plain;
        plain.width = 100;
        plain.height = 50;
        plain.autoResize = true;
        windows.Add(plain);
        ModUIType player = plain;
        player.isHookPlayer = true;
        player.resizeWithInventory = true;
        player.loadInventoryGUI = true;
        windows.Add(player);
        ModUIType chest = plain;
        chest.hookBlockEntity = {BlockNS::KIND_STORAGE, 0, true};
        windows.Add(chest);
    }
    // The window changes the packets left, taken as the GUI takes them at its update.
    void ShowServerWindows()
    {
        for (const BuiWindowChange& change : container.TakeWindowChanges())
            if (change.kind == BuiWindowChange::MOD_OPENED) ModWindows::Open(manager, container, change.id, change.record);
    }

    TextRenderer renderer;
    GuiManager manager;
    BuiContainerClient container;
    ModUIRegistry windows;
};

Client* g_client = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("modwindowpacket");
    g_client = new Client;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Kelvane::ByteStream in;
    in.AddBatch(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    ModUIRecord record;
    try {
        record.Read(in);
    } catch (const std::exception&) {
        return 0;
    }
    const GuiHookData hook = GuiHookData::FromBytes(record.hookData);
    std::array<uint8_t, GuiHookData::BYTES> once{}, twice{};
    hook.ToBytes(once);
    GuiHookData::FromBytes(once).ToBytes(twice);
    if (once != twice) __builtin_trap();
    const GuiId id = in.ReadableCount() > 0 ? static_cast<GuiId>(data[size - 1]) - 8 : GuiIds::FIRST_MOD;
    BuiContainerClient& container = g_client->container;
    container.OnModUIOpened(id, record);
    g_client->ShowServerWindows();
    auto* window = dynamic_cast<ModUI*>(container.FindUI(id));
    if (window && window->TypeId() != record.typeId) __builtin_trap();
    g_client->manager.DrawForms();
    for (GuiId open : container.UIIds())
        if (open >= GuiIds::FIRST_MOD) container.CloseWindow(open);
    g_client->manager.DrawForms();
    for (const auto& form : g_client->manager.Context().forms)
        if (form->modUI) __builtin_trap();
    return 0;
}
