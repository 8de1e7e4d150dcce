#pragma once
// ModUIRegistry: the mod window types the mods define, from each mod's "data\mod_uis.json" (an
// array of objects of name: settings; or an object whose "ai" array gives only inheritance and
// mod data) and its "guis" object folder (one file a type, its script path below the type's own
// folder). Register gives every name its id and settles "defaultAI" and "modData"; Initialize
// reads the settings and makes each scripted type's two machines.
//
// What a definition may not do is refused at load with the file and the key named: a "default"
// naming its own type or closing a chain of defaults, a size or position past 32 bits. A window
// type is read on the thread of the side that opens it; the table is written only while loading.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blockentities/entitykinds.h"
#include "content/contentstore.h"
#include "modui/moduivm.h"
#include "utils/kvjson.h"

class Mod;
struct GuiHookData;

struct ModUIType {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t loadSound = 0, loadSoundGroup = 0;
    int32_t hookNpcId = 0, hookNpcAI = 0, hookProjectileId = 0, hookProjectileAI = 0;
    bool isHookPlayer = false;
    bool loadInventoryGUI = false;
    bool canAccessShortcut = false;
    bool autoResize = false;
    bool resizeWithInventory = false;
    bool removeBorderTop = false, removeBorderBottom = false, removeBorderLeft = false, removeBorderRight = false;
    // The block entity the type hooks: a kind of the kind table, or KIND_MOD with a scripted type's
    // id; present when "hookBlockEntityId" was given.
    BlockNS::EntityDescription hookBlockEntity;
    std::shared_ptr<ModUIVM> serverVM;
    std::shared_ptr<ModUIVM> clientVM;
    bool hasScript = false;
    int32_t modData = 0;
    // The type "default" names (0 none).
    int32_t defaultId = 0;
};

class ModUIRegistry : public ContentStore {
public:
    // The "guis" object container of a mod.
    static constexpr int CONTAINER = 28;
    static constexpr const char* FILE = "data\\mod_uis.json";

    ModUIRegistry();
    ~ModUIRegistry() override;
    ModUIRegistry(const ModUIRegistry&) = delete;
    ModUIRegistry& operator=(const ModUIRegistry&) = delete;

    // The loader's phases, once per mod in mod order; failures throw std::runtime_error naming the
    // file (or the object's file) and the phase.
    void Register(Mod& mod);
    void Initialize(Mod& mod);
    void RegisterAIData(Mod& mod, const std::string& name, const Kelvane::Json& settings);
    // folder: where the type's script path starts.
    void InitializeUI(Mod& mod, const std::string& name, const Kelvane::Json& settings,
                      const std::string& folder = "scripts\\");

    // A type made outside the content phases (tools, tests): its id. It has no name, so no script
    // opens it by name.
    int32_t Add(ModUIType type);
    // The type of an id from 1 on, or null.
    const ModUIType* Find(int32_t id) const;
    int32_t Count() const { return static_cast<int32_t>(m_types.size()); }
    // Whether a window of the type may stand for the hook data, resolved on the calling thread's
    // side: every reference the type asks for resolves and matches, and none it does not ask for
    // is given. False for an unknown type.
    bool MatchesHook(const GuiHookData& target, int32_t uiId) const;

private:
    ModUIType& At(int32_t id);
    void RegisterName(Mod& mod, const std::string& name);
    std::vector<ModUIType> m_types;
};

// The registry while the game's content stores exist, else null.
extern ModUIRegistry* g_modUIRegistry;
