#pragma once
// The rest of MiscUtils, beside the clock, weather and explosion rows (lua_services.cpp,
// lua_effectutils.cpp): chat lines, the world's rules, saving, ray tests, the operators' kicks and
// bans, the online players and, on the client, the display scale. The server unit acts on the
// hosted world and its sessions; the client unit reads its copy of the world's data, and its
// twins of the server's actions change nothing. Exposed so that tests walk the same rows.
#include "script/bindings/luabind.h"

const Kelvane::LuaBind::MemberList& ClientMiscUtilsMembers();
const Kelvane::LuaBind::MemberList& ServerMiscUtilsMembers();
