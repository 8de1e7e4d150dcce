#pragma once
// The member lists of every bound class and module, by the file that binds it. The generated
// registration (tolua_Kelvane_open) and the extension registration (OpenEngineExtensionBindings)
// walk them in their fixed orders; the tests walk the same lists.
#include "script/bindings/luabind.h"

namespace Kelvane {
namespace LuaBind {

// One block of a registration pass.
struct CatalogueEntry {
    enum class Kind : uint8_t {
        Class,  // tolua_cclass, then the block
        Module, // a module table (created empty when absent), then the block
    };
    Kind kind;
    const char* name;
    const char* base;        // classes: the Lua base class, or ""
    bool hasVariables;       // modules: variables are read through a module metatable
    const Collector* collector; // classes: null when the engine owns the objects
    const MemberList* (*members)(); // null: nothing bound in the block yet
};

// The generated pass, in registration order, and the 63 registered type names.
const std::vector<CatalogueEntry>& GeneratedCatalogue();
const std::vector<const char*>& GeneratedUserTypes();
// The extension pass, in registration order, and the ten enumerations it registers as types.
const std::vector<CatalogueEntry>& ExtensionCatalogue();
const std::vector<const char*>& ExtensionUserTypes();

// lua_color.cpp
const MemberList* ColorMembers();
const MemberList* ColorReopened();
const MemberList* ColorExtensionNew();
const MemberList* ColorNamedColors();
// lua_size.cpp
const MemberList* SizeMembers();
const MemberList* SizeReopened();
const MemberList* SizeExtensionNew();
// lua_vector2.cpp
const MemberList* Vector2Members();
const MemberList* Vector2Reopened();
const MemberList* Vector2Extension();
// lua_bytestream.cpp
const MemberList* ByteStreamMembers();
const MemberList* ByteStreamExtensionNew();
// lua_bytes.cpp
const MemberList* BytesMembers();
const MemberList* BytesReopened();
const MemberList* BytesExtensionNew();
// lua_texturelocation.cpp
const MemberList* TextureLocationMembers();
// lua_audio.cpp
const MemberList* FadingStateMembers();
const MemberList* AudioMembers();
const MemberList* AudioExtension();
// lua_log.cpp
const MemberList* LogMembers();
// lua_integratedenv.cpp
const MemberList* ScheduleMembers();
const MemberList* ScheduleExtension();
const MemberList* IntegratedEnvMembers();
const MemberList* IntegratedEnvExtension();
// lua_mouse.cpp
const MemberList* MouseMembers();
const MemberList* MouseExtension();
// lua_keyboard.cpp
const MemberList* HotKeyCombinationMembers();
const MemberList* HotKeyCombinationExtension();
const MemberList* KeyTriggerMembers();
const MemberList* KeyTriggerExtension();
const MemberList* KeyboardMembers();
// lua_input.cpp
const MemberList* InputMembers();
// lua_listenerid.cpp
const MemberList* ListenerIDMembers();
// lua_registry.cpp
const MemberList* RegistryExtension();
// lua_modules.cpp: Hotfix, GlobalHook, JsonUtil
const MemberList* HotfixMembers();
const MemberList* GlobalHookMembers();
const MemberList* JsonUtilMembers();
// lua_enums.cpp
const MemberList* NetModeMembers();
const MemberList* UISpriteStyleMembers();
const MemberList* TextAlignmentMembers();
const MemberList* TextEditLineTypeMembers();
const MemberList* CameraProjectionMembers();
const MemberList* CanvasDisplayModeMembers();
const MemberList* SliderDirectionMembers();
const MemberList* TextVerticalOverflowMembers();
const MemberList* TextHorizontalOverflowMembers();
const MemberList* KeysMembers();

} // namespace LuaBind
} // namespace Kelvane
