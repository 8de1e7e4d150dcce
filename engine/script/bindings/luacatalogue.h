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
    const MemberList* (*members)(); // null: an empty block (Registry, AtlasTextureManager)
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
// lua_rect.cpp
const MemberList* RectFloatExMembers();
const MemberList* RectFloatExExtensionNew();
const MemberList* RectFloatMembers();
const MemberList* RectFloatExtensionNew();
const MemberList* RectMembers();
const MemberList* RectExtensionNew();
// lua_obb.cpp
const MemberList* ObbDoubleMembers();
const MemberList* ObbDoubleExtensionNew();
// lua_size.cpp
const MemberList* SizeMembers();
const MemberList* SizeReopened();
const MemberList* SizeExtensionNew();
// lua_vectors.cpp
const MemberList* Vector2Members();
const MemberList* Vector2Reopened();
const MemberList* Vector2Extension();
const MemberList* Vector3Members();
const MemberList* Vector3Reopened();
const MemberList* Vector3Extension();
const MemberList* Vector4Members();
const MemberList* Vector4Reopened();
const MemberList* Vector4Extension();
// lua_quaternion.cpp
const MemberList* QuaternionMembers();
const MemberList* QuaternionReopened();
const MemberList* QuaternionExtension();
// Quaternion's identity and toAngleAxis rows, registered in SpriteExData's table as well.
Member QuaternionIdentityRow();
Member QuaternionToAngleAxisRow();
// lua_matrix.cpp
const MemberList* MatrixMembers();
const MemberList* MatrixReopened();
const MemberList* MatrixExtension();
const MemberList* MatrixIdentity();
// lua_bytestream.cpp
const MemberList* ByteStreamMembers();
const MemberList* ByteStreamExtensionNew();
// lua_bytes.cpp
const MemberList* BytesMembers();
const MemberList* BytesReopened();
const MemberList* BytesExtensionNew();
// lua_assetbundle.cpp
const MemberList* AssetBundleMembers();
const MemberList* AssetBundleReopened();
const MemberList* AssetBundleExtension();
// lua_file.cpp
const MemberList* FileMembers();
const MemberList* FileExtension();
const MemberList* AssetManagerMembers();
const MemberList* AssetManagerExtension();
// lua_path.cpp
const MemberList* PathMembers();
// lua_app.cpp
const MemberList* AppMembers();
const MemberList* GameWindowMembers();
const MemberList* GameWindowExtension();
// lua_graphicsdevice.cpp
const MemberList* GraphicsDeviceMembers();
const MemberList* TextureManagerMembers();
const MemberList* FontManagerMembers();
// lua_texturelocation.cpp
const MemberList* TextureLocationMembers();
const MemberList* TextureLocationReopened();
const MemberList* TextureLocationExtensionNew();
// lua_sprite.cpp
const MemberList* SpriteExDataMembers();
const MemberList* SpriteExDataExtension();
const MemberList* SpriteExDataExtensionNew();
const MemberList* SpriteMembers();
// lua_image.cpp
const MemberList* ImageMembers();
// lua_imageinfo.cpp
const MemberList* ImageInfoMembers();
const MemberList* ImageInfoReopened();
const MemberList* ImageInfoExtensionNew();
// lua_audio.cpp
const MemberList* FadingStateMembers();
const MemberList* AudioMembers();
const MemberList* AudioExtension();
// lua_log.cpp
const MemberList* LogMembers();
// lua_time.cpp
const MemberList* TimeMembers();
// lua_timevalues.cpp
const MemberList* DateTimeMembers();
const MemberList* DateTimeExtensionNew();
const MemberList* FileTimeTypeMembers();
const MemberList* TimeDiffMembers();
const MemberList* TimeDiffExtensionNew();
// lua_integratedenv.cpp
const MemberList* ScheduleMembers();
const MemberList* ScheduleExtension();
const MemberList* IntegratedEnvMembers();
const MemberList* IntegratedEnvExtension();
// lua_integratedclient.cpp
const MemberList* IntegratedClientMembers();
const MemberList* IntegratedClientModule();
const MemberList* IntegratedClientExtension();
// lua_mouse.cpp
const MemberList* MouseMembers();
const MemberList* MouseExtension();
const MemberList* TouchMembers();
const MemberList* TouchExtension();
// lua_joystick.cpp
const MemberList* JoystickMembers();
const MemberList* JoystickDeviceMembers();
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
// lua_transform.cpp
const MemberList* ComponentIDMembers();
const MemberList* TransformMembers();
const MemberList* TransformExtension();
const MemberList* Transform2DMembers();
const MemberList* Transform2DExtension();
// lua_gameobject.cpp
const MemberList* TransformComponentWrapperMembers();
const MemberList* TransformComponentWrapperExtension();
const MemberList* CameraComponentWrapperMembers();
const MemberList* CameraComponentWrapperExtension();
const MemberList* MeshFilterComponentWrapperMembers();
const MemberList* MeshRendererComponentWrapperMembers();
const MemberList* CanvasComponentWrapperMembers();
const MemberList* CanvasComponentWrapperExtension();
const MemberList* GameObjectMembers();
const MemberList* GameObjectModule();
const MemberList* GameObjectExtension();
// lua_skeleton.cpp
const MemberList* Joint2DMembers();
const MemberList* Joint2DExtension();
const MemberList* JointCollection2DMembers();
const MemberList* JointCollection2DExtension();
// lua_animator.cpp
const MemberList* ClipCollection2DMembers();
const MemberList* ClipCollection2DExtension();
const MemberList* AnimatorData2DMembers();
const MemberList* AnimatorData2DExtension();
const MemberList* AnimationEventMembers();
const MemberList* AnimationEventExtension();
const MemberList* Animator2DMembers();
const MemberList* JointBody2DMembers();
const MemberList* JointBody2DExtension();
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
