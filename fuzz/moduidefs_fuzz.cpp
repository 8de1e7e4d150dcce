// Mod window definitions: the input is cut at "|||" into "data\mod_uis.json" and two files of the
// "guis" object folder, read by the mod-UI registry's two phases beside a script every definition
// may name. Whatever the files hold, the registry either refuses them with a message or ends with
// a type for each name whose chain of defaults ends; every type's window then opens, runs its
// hooks and closes without a crash, and never holds more cells than a window may.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "content/userdata.h"
#include "luaapi/bindingunits.h"
#include "modui/modui.h"
#include "modui/moduiregistry.h"
#include "scripting/gamevm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("moduidefs");
    GameVM::GetInstance().SetBindingUnits(&GameLuaBindingUnits());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    ContentFuzz::SetKindFiles(data, size, "guis",
                              {{"scripts/s.lua", "function OnLoad() self:AddCell(1, 0, 0, 32, 32) self:AddCell(2, 0, 0, 32, 32) end\n"
                                                 "function Update() self:GetCell(1).x = self:GetCell(1).x + 1 end\n"},
                               {"guis/s.lua", "function CheckOnLoad() return self.width >= 0 end\n"}});
    ClearRootRegistries();
    UserDataTypes types;
    UserDataTypes* const previous = g_userDataTypes;
    g_userDataTypes = &types;
    {
        ModUIRegistry windows;
        Mod mod;
        ContentFuzz::SetUpMod(mod, "guis");
        const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
            windows.Register(mod);
            windows.Initialize(mod);
        });
        if (windows.Count() != RootRegistry(ModKind::MOD_UI).Count() + 1) __builtin_trap();
        if (loaded) {
            for (int32_t id = 1; id < windows.Count(); ++id) {
                const ModUIType* type = windows.Find(id);
                if (!type) __builtin_trap();
                // Every chain of defaults ends.
                int steps = 0;
                for (int32_t at = type->defaultId; at != 0; at = windows.Find(at)->defaultId)
                    if (++steps > windows.Count()) __builtin_trap();
                for (bool server : {true, false}) {
                    auto window = std::make_shared<ModUI>(nullptr, id, GuiHookData(), server);
                    if (window->OnOpen()) {
                        window->open = true;
                        window->RunUpdate();
                        window->RunResize();
                        if (window->SlotCount() > ModUI::MAX_CELLS) __builtin_trap();
                    }
                    window->OnClose();
                }
            }
        }
    }
    g_userDataTypes = previous;
    return 0;
}
