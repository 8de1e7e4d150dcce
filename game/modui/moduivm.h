#pragma once
// ModUIVM: the private script machine of a mod window type, one a side. Besides the script it
// keeps the five hooks the window calls ("__INIT_SELF__", "CheckOnLoad", "OnLoad", "Update",
// "Resize") and the machine of the type its "default" names on the same side: a hook the script
// does not define is taken from the first machine along that chain that does.
//
// The window is handed to the scripts as the global `self` (its Lua class is `Container`) before
// every hook runs, the farthest ancestor's "__INIT_SELF__" first, so that each machine of the chain
// sees the window the hook is about. A hook's Lua error is thrown as "Lua Runtime Error." with the
// mod and the script; callers refuse or close the window on it.
#include <memory>
#include <string>

#include "scripting/modscriptvm.h"

class ModUI;

class ModUIVM : public ModScriptVM {
public:
    ModUIVM(bool isServer, Mod* mod, const Kelvane::Json& script, const std::string& folder = "scripts\\");
    ~ModUIVM() override;

    // The chain's "CheckOnLoad" (after the window is handed over); true when none defines it.
    bool CheckOnLoad(ModUI& ui);
    // The chain's "OnLoad", "Update", "Resize" (after the window is handed over); nothing when
    // none defines it.
    void OnLoad(ModUI& ui);
    void Update(ModUI& ui);
    void Resize(ModUI& ui);
    // Hands the window to every machine of the chain, the farthest ancestor first.
    void InitSelf(ModUI& ui);
    // Whether the chain defines the hook at all (a window without Update costs nothing a tick).
    bool HasUpdate() const { return Find(&ModUIVM::m_update) != nullptr; }
    bool HasResize() const { return Find(&ModUIVM::m_resize) != nullptr; }

    // The machine of the default type; set once while the content loads (the loader refuses a
    // chain that returns to itself).
    std::shared_ptr<ModUIVM> defaultVM;

private:
    const ModUIVM* Find(int ModUIVM::*hook) const;
    ModUIVM* Find(int ModUIVM::*hook);
    void Run(int ModUIVM::*hook, ModUI& ui);

    int m_initSelf = 0;
    int m_checkOnLoad = 0;
    int m_onLoad = 0;
    int m_update = 0;
    int m_resize = 0;
};
