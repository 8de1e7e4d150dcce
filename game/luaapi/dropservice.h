#pragma once
// ItemUtils.CreateDrop of the service units: the server makes drops in its world; the client's
// twins check their arguments and make nothing. Exposed so that tests walk the same rows.
#include "script/bindings/luabind.h"

const Kelvane::LuaBind::MemberList& ServerItemUtilsMembers();
const Kelvane::LuaBind::MemberList& ClientItemUtilsMembers();
