#pragma once
// The MapUtils functions of the client and server service units, exposed so that tests walk the
// same member tables the units register.
#include "script/bindings/luabind.h"

const Kelvane::LuaBind::MemberList& ClientMapUtilsMembers();
const Kelvane::LuaBind::MemberList& ServerMapUtilsMembers();
