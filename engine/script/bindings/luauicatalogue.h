/*
 * Declares functions without parameters that each give a pointer to a constant member list, so a
 * caller can read the rows but not change them through it. The header holds no rows and no state;
 * a class's lists stay separate functions, which lets a caller place each one on its own.
 */
#pragma once
// The member lists of the engine UI's classes and modules, by the file that binds them; the two
// registration passes (lua_registration.cpp) place them in their fixed orders.
#include "script/bindings/luabind.h"

namespace Kelvane {
namespace LuaBind {

// lua_uisprite.cpp
const MemberList* UITexturePoolMembers();
const MemberList* UISlices9Members();
const MemberList* UISlices9Reopened();
const MemberList* UISlices9ExtensionNew();
const MemberList* UISpriteMembers();
const MemberList* UISpriteReopened();
const MemberList* UISpriteExtension();
const MemberList* UISerializableMembers();
// lua_uinode.cpp
const MemberList* UINodeDrawLayerMembers();
// Unlike the sprite and the control classes, the draw layer and the node have no reopened list,
// only these two each.
const MemberList* UINodeDrawLayerExtension();
const MemberList* UINodeMembers();
const MemberList* UINodeExtension();
// lua_uicontrols.cpp
const MemberList* UIPanelMembers();
const MemberList* UIPanelReopened();
// Panel, image and canvas name their third list ExtensionNew, as UISlices9 does; the other
// controls name it Extension, so the name can't be formed by one pattern for all classes.
const MemberList* UIPanelExtensionNew();
const MemberList* UIImageMembers();
const MemberList* UIImageReopened();
const MemberList* UIImageExtensionNew();
const MemberList* UICanvasMembers();
const MemberList* UICanvasReopened();
const MemberList* UICanvasExtensionNew();
const MemberList* UITextMembers();
const MemberList* UITextReopened();
const MemberList* UITextExtension();
// lua_uibuttons.cpp
const MemberList* UIButtonMembers();
const MemberList* UIButtonReopened();
const MemberList* UIButtonExtension();
const MemberList* UISwitchMembers();
const MemberList* UISwitchReopened();
const MemberList* UISwitchExtension();
const MemberList* UISliderMembers();
const MemberList* UISliderReopened();
const MemberList* UISliderExtension();
// lua_uiscroll.cpp
const MemberList* UIScrollViewMembers();
const MemberList* UIScrollViewReopened();
const MemberList* UIScrollViewExtension();
const MemberList* UIInputFieldMembers();
const MemberList* UIInputFieldReopened();
const MemberList* UIInputFieldExtension();
const MemberList* UIJoystickMembers();
const MemberList* UIJoystickReopened();
const MemberList* UIJoystickExtension();

} // namespace LuaBind
} // namespace Kelvane
