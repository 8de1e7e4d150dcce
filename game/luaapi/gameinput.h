#pragma once
// GameInput: the keys and mouse buttons as the game world takes them. Scripts that move, jump,
// dig or place read them here rather than from the raw keyboard and mouse: while a text box has
// the focus, or a window that keeps the game's hands off is shown (or asked to open), every key
// reads as up; the buttons read as up also while the pointer is over a form. The server unit has
// the same names, which read as up (mods run the same code on both sides).
#include "script/bindings/luabind.h"

const Kelvane::LuaBind::MemberList& ClientGameInputMembers();
const Kelvane::LuaBind::MemberList& ServerGameInputMembers();
