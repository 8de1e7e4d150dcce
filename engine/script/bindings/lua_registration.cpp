// The two registration passes of the engine's Lua API. The generated pass makes every class and
// module table of the catalogue, in its fixed order; the extension pass reopens them to add
// constructors, properties and listener adders, and adds the enum tables and the script modules.
// Each block registers its class's members; Registry's (its functions come with the extension)
// and AtlasTextureManager's are empty.
#include "script/kvbindings.h"

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luacompiledpaths.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/luascenevalues.h"
#include "script/bindings/luauicatalogue.h"
#include "script/bindings/luauivalues.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using Kind = CatalogueEntry::Kind;

// Builds the entry for a class table. The members arrive as a function, not as a list, so the
// static rows behind it are made only when RegisterEntries calls it. With no collector given, the
// entry carries null, as for Mouse or the enum tables. Since base is the last parameter, a class
// with a base but no collector must write the null out, as IntegratedClient does.
CatalogueEntry Class(const char* name, const MemberList* (*members)() = nullptr, const Collector* collector = nullptr,
                     const char* base = "")
{
    // The initialiser is positional and its order is not that of the parameters: base stands
    // third, before the collector. A field added to or moved in CatalogueEntry must be followed
    // here and in Module. The false fills hasVariables, which RegisterEntries does not read for a
    // class.
    return CatalogueEntry{Kind::Class, name, base, false, collector, members};
}
// Builds the entry for a module table, either a new one such as Path or a class's table that is
// opened again by name. hasVariables has no default, so each entry has to say it; GameWindow and
// Audio say true in both passes.
CatalogueEntry Module(const char* name, bool hasVariables, const MemberList* (*members)() = nullptr)
{
    // The base and the collector are only fillers here: RegisterEntries passes neither on for a
    // module. A reopened class therefore keeps the base and collector that its Class entry gave.
    return CatalogueEntry{Kind::Module, name, "", hasVariables, nullptr, members};
}

// Turns catalogue entries into Lua tables, strictly in list order. Both passes call it between
// tolua_beginmodule and tolua_endmodule, while the global table is the open module, and it relies
// on the caller for that and for having declared the type names.
void RegisterEntries(lua_State* L, const std::vector<CatalogueEntry>& entries)
{
    // One name can come up several times, and its rows build up over the entries. Quaternion, for
    // example, first gets its constructor, text form and multiplication from the Class entry with
    // base Vector4, then angle, euler, slerp and the like from the Module entry behind it, and in
    // the extension pass eulerAngles and matrix.
    for (const CatalogueEntry& e : entries) {
        // The first call of a members function builds its static rows and later calls return the
        // same list, so opening a second Lua state reuses them. An entry without a function, such
        // as Registry in the generated pass, hands on a null list, and its table is still
        // registered.
        const MemberList* members = e.members ? e.members() : nullptr;
        // A class is registered with the same text as both of its names, so the name scripts use
        // and the type name declared beforehand cannot drift apart.
        if (e.kind == Kind::Class) RegisterClass(L, e.name, e.name, e.base, e.collector, members);
        else RegisterModule(L, e.name, e.hasVariables, members);
    }
}

} // namespace

// The type names declared before the generated catalogue is registered. Each Class entry of
// GeneratedCatalogue has its name here, and a new class has to be added to both lists with the
// same spelling. Names that occur only as modules, such as Path or Log, are not types and stay
// out.
const std::vector<const char*>& GeneratedUserTypes()
{
    // Built on the first call and kept until the program ends, so the reference and the pointer
    // from data() stay valid for callers.
    static const std::vector<const char*> names{
        "Registry", "Color", "RectFloatEx", "RectFloat", "Rect", "ObbDouble", "Size", "Vector2", "Vector3",
        "Vector4", "Quaternion", "Matrix", "ByteStream", "Bytes", "AssetBundle", "TextureLocation", "SpriteExData",
        "ImageInfo", "FadingState", "TimeDiff", "Schedule", "IntegratedEnv", "Mouse", "JoystickDevice", "Joystick",
        "HotKeyCombination", "KeyTrigger", "Touch", "Keyboard", "IntegratedClient", "Transform", "Transform2D",
        "TransformComponentWrapper", "CameraComponentWrapper", "MeshFilterComponentWrapper",
        "MeshRendererComponentWrapper", "CanvasComponentWrapper", "GameObject", "UISlices9", "UISprite",
        "ListenerID", "Joint2D", "JointCollection2D", "ClipCollection2D", "AnimatorData2D", "AnimationEvent",
        "Animator2D", "JointBody2D", "UINodeDrawLayer", "UINode", "UIPanel", "UICanvas", "UIImage", "UIText",
        "UIButton", "UIScrollView", "UIInputField", "UIJoystick", "UISwitch", "UISlider", "DateTime",
        "FileTimeType", "Rigidbody",
    };
    return names;
}

// The catalogue in registration order; each reopening follows its class's block (Color's follows
// ObbDouble's).
const std::vector<CatalogueEntry>& GeneratedCatalogue()
{
    // Keep a base above the classes that name it: Vector4 stands before Quaternion, IntegratedEnv
    // before IntegratedClient, and UINode before UIPanel and the other node classes. A Module
    // entry with a class's name must likewise stay below the Class entry, because it adds to a
    // table that has to be there already. The collector's template argument is the C++ type held
    // by the Lua value, which often has another name than the table, as EntityID has for
    // ListenerID.
    static const std::vector<CatalogueEntry> entries{
        Class("Registry"),
        Class("Color", &ColorMembers, ValueCollector<Color>()),
        Class("RectFloatEx", &RectFloatExMembers, ValueCollector<Rect<float, float>>()),
        Class("RectFloat", &RectFloatMembers, ValueCollector<Rect<float, unsigned int>>()),
        Class("Rect", &RectMembers, ValueCollector<Rect<int, unsigned int>>()),
        Class("ObbDouble", &ObbDoubleMembers, ValueCollector<OrientedBox>()),
        Module("Color", false, &ColorReopened),
        Class("Size", &SizeMembers, ValueCollector<Size<unsigned int>>()),
        Module("Size", false, &SizeReopened),
        Class("Vector2", &Vector2Members, ValueCollector<Vector2T<double>>()),
        Module("Vector2", false, &Vector2Reopened),
        Class("Vector3", &Vector3Members, ValueCollector<Vector3T<double>>()),
        Module("Vector3", false, &Vector3Reopened),
        Class("Vector4", &Vector4Members, ValueCollector<Vector4T<double>>()),
        Module("Vector4", false, &Vector4Reopened),
        Class("Quaternion", &QuaternionMembers, ValueCollector<QuaternionD>(), "Vector4"),
        Module("Quaternion", false, &QuaternionReopened),
        Class("Matrix", &MatrixMembers, ValueCollector<MatrixT<double>>()),
        Module("Matrix", false, &MatrixReopened),
        Class("ByteStream", &ByteStreamMembers, ValueCollector<ByteStream>()),
        Class("Bytes", &BytesMembers, ValueCollector<Bytes>()),
        Module("Bytes", false, &BytesReopened),
        Class("AssetBundle", &AssetBundleMembers, ValueCollector<AssetBundle>()),
        Module("AssetBundle", false, &AssetBundleReopened),
        Module("File", false, &FileMembers),
        Module("AssetManager", false, &AssetManagerMembers),
        Module("Path", false, &PathMembers),
        Module("App", true, &AppMembers),
        Module("GameWindow", true, &GameWindowMembers),
        Module("GraphicsDevice", true, &GraphicsDeviceMembers),
        Class("TextureLocation", &TextureLocationMembers, ValueCollector<TextureLocation>()),
        Module("TextureLocation", false, &TextureLocationReopened),
        Module("TextureManager", false, &TextureManagerMembers),
        Module("FontManager", false, &FontManagerMembers),
        Class("SpriteExData", &SpriteExDataMembers, ValueCollector<SpriteExData>()),
        Module("Sprite", false, &SpriteMembers),
        Module("AtlasTextureManager", false),
        Class("ImageInfo", &ImageInfoMembers, ValueCollector<ImageInfo>()),
        Module("ImageInfo", false, &ImageInfoReopened),
        Module("Image", false, &ImageMembers),
        Class("FadingState", &FadingStateMembers),
        Module("Audio", true, &AudioMembers),
        Module("Log", false, &LogMembers),
        Module("Time", true, &TimeMembers),
        Class("TimeDiff", &TimeDiffMembers, ValueCollector<TimeDiff>()),
        Class("Schedule", &ScheduleMembers, ValueCollector<ScheduleHandle>()),
        Class("IntegratedEnv", &IntegratedEnvMembers),
        Class("Mouse", &MouseMembers),
        Class("JoystickDevice", &JoystickDeviceMembers, ValueCollector<JoystickDevice>()),
        Class("Joystick", &JoystickMembers),
        Class("HotKeyCombination", &HotKeyCombinationMembers, ValueCollector<HotKeyCombination>()),
        Class("KeyTrigger", &KeyTriggerMembers, ValueCollector<KeyTrigger>()),
        Class("Touch", &TouchMembers),
        Class("Keyboard", &KeyboardMembers),
        Module("Input", true, &InputMembers),
        Class("IntegratedClient", &IntegratedClientMembers, nullptr, "IntegratedEnv"),
        Module("IntegratedClient", true, &IntegratedClientModule),
        Module("ComponentID", true, &ComponentIDMembers),
        Class("Transform", &TransformMembers, ValueCollector<Transform>()),
        Class("Transform2D", &Transform2DMembers, ValueCollector<Transform2DHandle>()),
        Class("TransformComponentWrapper", &TransformComponentWrapperMembers, ValueCollector<TransformComponentWrapper>()),
        Class("CameraComponentWrapper", &CameraComponentWrapperMembers, ValueCollector<CameraComponentWrapper>()),
        Class("MeshFilterComponentWrapper", &MeshFilterComponentWrapperMembers,
              ValueCollector<MeshFilterComponentWrapper>()),
        Class("MeshRendererComponentWrapper", &MeshRendererComponentWrapperMembers,
              ValueCollector<MeshRendererComponentWrapper>()),
        Class("CanvasComponentWrapper", &CanvasComponentWrapperMembers, ValueCollector<CanvasComponentWrapper>()),
        Class("GameObject", &GameObjectMembers, ValueCollector<GameObject>()),
        Module("GameObject", false, &GameObjectModule),
        Module("UITexturePool", false, &UITexturePoolMembers),
        Class("UISlices9", &UISlices9Members, ValueCollector<UI::Slices9>()),
        Module("UISlices9", false, &UISlices9Reopened),
        Class("UISprite", &UISpriteMembers, ValueCollector<UI::UISpriteInfo>()),
        Module("UISprite", false, &UISpriteReopened),
        Class("ListenerID", &ListenerIDMembers, ValueCollector<EntityID>()),
        Class("Joint2D", &Joint2DMembers, ValueCollector<Skeleton2D::JointWrapper>()),
        Class("JointCollection2D", &JointCollection2DMembers, ValueCollector<Skeleton2D::JointCollectionWrapper>()),
        Class("ClipCollection2D", &ClipCollection2DMembers, ValueCollector<Skeleton2D::ClipCollectionWrapper>()),
        Class("AnimatorData2D", &AnimatorData2DMembers, ValueCollector<Skeleton2D::AnimatorDataWrapper>()),
        // A handle that shares its event, so it is collected like the others.
        Class("AnimationEvent", &AnimationEventMembers, ValueCollector<AnimationEventHandle>()),
        Class("Animator2D", &Animator2DMembers, ValueCollector<Skeleton2D::AnimatorWrapper>()),
        Class("JointBody2D", &JointBody2DMembers, ValueCollector<Skeleton2D::BodyWrapper>()),
        Class("UINodeDrawLayer", &UINodeDrawLayerMembers, ValueCollector<UI::NodeDrawLayer>()),
        Class("UINode", &UINodeMembers, ValueCollector<UI::NodeWrapper>()),
        Class("UIPanel", &UIPanelMembers, ValueCollector<UI::PanelWrapper>(), "UINode"),
        Module("UIPanel", false, &UIPanelReopened),
        Class("UICanvas", &UICanvasMembers, ValueCollector<UI::CanvasWrapper>(), "UINode"),
        Module("UICanvas", false, &UICanvasReopened),
        Class("UIImage", &UIImageMembers, ValueCollector<UI::ImageWrapper>(), "UINode"),
        Module("UIImage", false, &UIImageReopened),
        Class("UIText", &UITextMembers, ValueCollector<UI::TextWrapper>(), "UINode"),
        Module("UIText", false, &UITextReopened),
        Class("UIButton", &UIButtonMembers, ValueCollector<UI::ButtonWrapper>(), "UINode"),
        Module("UIButton", false, &UIButtonReopened),
        Class("UIScrollView", &UIScrollViewMembers, ValueCollector<UI::ScrollViewWrapper>(), "UINode"),
        Module("UIScrollView", false, &UIScrollViewReopened),
        Class("UIInputField", &UIInputFieldMembers, ValueCollector<UI::InputFieldWrapper>(), "UINode"),
        Module("UIInputField", false, &UIInputFieldReopened),
        Class("UIJoystick", &UIJoystickMembers, ValueCollector<UI::JoystickWrapper>(), "UINode"),
        Module("UIJoystick", false, &UIJoystickReopened),
        Class("UISwitch", &UISwitchMembers, ValueCollector<UI::SwitchWrapper>(), "UINode"),
        Module("UISwitch", false, &UISwitchReopened),
        Class("UISlider", &UISliderMembers, ValueCollector<UI::SliderWrapper>(), "UINode"),
        Module("UISlider", false, &UISliderReopened),
        Module("UISerializable", false, &UISerializableMembers),
        Class("DateTime", &DateTimeMembers, ValueCollector<DateTime>()),
        Class("FileTimeType", &FileTimeTypeMembers, ValueCollector<FileTimeType>()),
    };
    return entries;
}

// Only the enum tables need declaring here, because the classes that the extension reopens were
// declared by the first pass. Each of these names has a Class entry in ExtensionCatalogue; the
// order of the two lists differs.
const std::vector<const char*>& ExtensionUserTypes()
{
    static const std::vector<const char*> names{
        "UISpriteStyle", "TextAlignment", "TextEditLineType", "TextHorizontalOverflow", "TextVerticalOverflow",
        "Keys", "NetMode", "SliderDirection", "CameraProjection", "CanvasDisplayMode",
    };
    return names;
}

// The extension in registration order. Classes are entered as modules (their tables are kept);
// the enum tables are new classes.
const std::vector<CatalogueEntry>& ExtensionCatalogue()
{
    // Some names are entered more than once, each time with other rows: Matrix gets its extension
    // and then its identity, and Color gets its constructor near the start and its named colours
    // near the end. Hotfix, GlobalHook and JsonUtil have no entry in the generated catalogue, so
    // this pass is what creates their tables. Registry's add, remove and get also arrive only
    // here.
    static const std::vector<CatalogueEntry> entries{
        Module("DateTime", false, &DateTimeExtensionNew),
        Module("Color", false, &ColorExtensionNew),
        Module("Size", false, &SizeExtensionNew),
        Module("RectFloat", false, &RectFloatExtensionNew),
        Module("RectFloatEx", false, &RectFloatExExtensionNew),
        Module("ObbDouble", false, &ObbDoubleExtensionNew),
        Module("Rect", false, &RectExtensionNew),
        Module("GameWindow", true, &GameWindowExtension),
        Module("Vector2", false, &Vector2Extension),
        Module("Vector3", false, &Vector3Extension),
        Module("Vector4", false, &Vector4Extension),
        Module("SpriteExData", false, &SpriteExDataExtension),
        Module("Quaternion", false, &QuaternionExtension),
        Module("Matrix", false, &MatrixExtension),
        Module("Matrix", false, &MatrixIdentity),
        Module("Transform", false, &TransformExtension),
        Module("Transform2D", false, &Transform2DExtension),
        Module("Bytes", false, &BytesExtensionNew),
        Module("ByteStream", false, &ByteStreamExtensionNew),
        Module("Audio", true, &AudioExtension),
        Module("Mouse", false, &MouseExtension),
        Module("Touch", false, &TouchExtension),
        Module("HotKeyCombination", false, &HotKeyCombinationExtension),
        Module("KeyTrigger", false, &KeyTriggerExtension),
        Module("TimeDiff", false, &TimeDiffExtensionNew),
        Module("SpriteExData", false, &SpriteExDataExtensionNew),
        Module("Joint2D", false, &Joint2DExtension),
        Module("JointCollection2D", false, &JointCollection2DExtension),
        Module("ClipCollection2D", false, &ClipCollection2DExtension),
        Module("AnimatorData2D", false, &AnimatorData2DExtension),
        Module("AnimationEvent", false, &AnimationEventExtension),
        Module("JointBody2D", false, &JointBody2DExtension),
        Module("Registry", false, &RegistryExtension),
        Module("Schedule", false, &ScheduleExtension),
        Module("IntegratedEnv", false, &IntegratedEnvExtension),
        Module("IntegratedClient", false, &IntegratedClientExtension),
        Module("AssetBundle", false, &AssetBundleExtension),
        Module("TextureLocation", false, &TextureLocationExtensionNew),
        Module("ImageInfo", false, &ImageInfoExtensionNew),
        Module("File", false, &FileExtension),
        Module("AssetManager", false, &AssetManagerExtension),
        Module("Hotfix", false, &HotfixMembers),
        Module("GlobalHook", false, &GlobalHookMembers),
        Module("JsonUtil", false, &JsonUtilMembers),
        Module("TransformComponentWrapper", false, &TransformComponentWrapperExtension),
        Module("CameraComponentWrapper", false, &CameraComponentWrapperExtension),
        Module("CanvasComponentWrapper", false, &CanvasComponentWrapperExtension),
        Module("GameObject", false, &GameObjectExtension),
        Module("UISlices9", false, &UISlices9ExtensionNew),
        Module("UISprite", false, &UISpriteExtension),
        Module("UINode", false, &UINodeExtension),
        Module("UINodeDrawLayer", false, &UINodeDrawLayerExtension),
        Module("UIPanel", false, &UIPanelExtensionNew),
        Module("UIImage", false, &UIImageExtensionNew),
        Module("UICanvas", false, &UICanvasExtensionNew),
        Module("UIButton", false, &UIButtonExtension),
        Module("UISwitch", false, &UISwitchExtension),
        Module("UISlider", false, &UISliderExtension),
        Module("UIScrollView", false, &UIScrollViewExtension),
        Module("UIText", false, &UITextExtension),
        Module("UIInputField", false, &UIInputFieldExtension),
        Module("UIJoystick", false, &UIJoystickExtension),
        Class("NetMode", &NetModeMembers),
        Class("UISpriteStyle", &UISpriteStyleMembers),
        Class("TextAlignment", &TextAlignmentMembers),
        Class("TextEditLineType", &TextEditLineTypeMembers),
        Class("CameraProjection", &CameraProjectionMembers),
        Class("CanvasDisplayMode", &CanvasDisplayModeMembers),
        Class("SliderDirection", &SliderDirectionMembers),
        Class("TextVerticalOverflow", &TextVerticalOverflowMembers),
        Class("TextHorizontalOverflow", &TextHorizontalOverflowMembers),
        Class("TextEditLineType", &TextEditLineTypeMembers),
        Module("Color", false, &ColorNamedColors),
        Class("Keys", &KeysMembers),
    };
    return entries;
}

} // namespace LuaBind
} // namespace Kelvane

using namespace Kelvane::LuaBind;

// Runs the generated pass on one Lua state. The order is fixed: tolua's own tables first, then the
// ownership and main-state setup, then the type names, then the catalogue, and the compiled paths
// once the tables exist. Nothing here reports failure through the result, which is 1 on every
// normal return.
extern "C" int tolua_Kelvane_open(lua_State* L)
{
    // The height on entry is kept so that whatever the steps below leave on the stack can be
    // dropped in one go at the end.
    const int top = lua_gettop(L);
    // Takes no state, unlike the steps after it, so it is called again for each state that is
    // opened.
    InstallUIScriptPushers();
    // Has to come before any other tolua call, since it sets up the registry tables in which tolua
    // keeps its types.
    tolua_open(L);
    OpenOwnership(L);
    // The functions in lua_registry.cpp may run on a coroutine and ask MainState(L) for the state
    // whose virtual machine they need. This pass should therefore be given the main state and not
    // a coroutine.
    MarkMainState(L);
    // The names are all declared before the first table is filled, so a row may deal with a type
    // whose own entry comes later. The two calls return the same static vector, so pointer and
    // count belong together.
    DeclareUserTypes(L, GeneratedUserTypes().data(), GeneratedUserTypes().size());
    // A null name stands for the global table, and the 0 says that it has no tolua variables.
    tolua_module(L, nullptr, 0);
    // Pushes the global table as the open module, which makes the catalogue's tables globals: a
    // script reaches the rows of PathMembers as Path.join or Path.fix. It must be paired with the
    // tolua_endmodule below, which pops it.
    tolua_beginmodule(L, nullptr);
    RegisterEntries(L, GeneratedCatalogue());
    tolua_endmodule(L);
    // Comes after the catalogue, when the class tables and their generated rows are in place.
    InstallCompiledPathsOnUse(L);
    lua_settop(L, top);
    // Tells Lua to take one result from the top of the stack. As the height is back to that of the
    // entry, this is a value the caller had passed, not a table made here.
    return 1;
}

// The entry point that Lua's require looks for by its luaopen_ prefix, which is why it needs C
// linkage. It runs the generated pass alone; the extension pass has to be started separately.
extern "C" int luaopen_Kelvane(lua_State* L) { return tolua_Kelvane_open(L); }

// Runs the extension pass, which must follow tolua_Kelvane_open on the same state. It opens class
// tables by name and does not itself declare the generated types, set up ownership or mark the
// main state, so it depends on the first pass for all of these.
int OpenEngineExtensionBindings(lua_State* L)
{
    const int top = lua_gettop(L);
    tolua_open(L); // nothing when the first pass ran, as it should have
    // Must precede the catalogue, whose Class entries for the enum tables use these names.
    DeclareUserTypes(L, ExtensionUserTypes().data(), ExtensionUserTypes().size());
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    RegisterEntries(L, ExtensionCatalogue());
    tolua_endmodule(L);
    // This and the two calls below come last, when the UI and skeleton classes hold the rows of
    // both passes. Moved above RegisterEntries, they would meet tables that still lack the
    // extension's rows.
    InstallUIFastInheritance(L);
    InstallUIPaths(L);
    InstallSkeletonPaths(L);
    lua_settop(L, top);
    return 1;
}
