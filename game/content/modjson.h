#pragma once
// Parsing the JSON texts of mods and game files: the parser never fails as a whole, and what it
// could not understand is logged as a warning naming the file.
#include <string>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvjson.h"

Kelvane::Json ParseModJson(const std::string& text, const Kelvane::IString& path);
// The warning ParseModJson logs for the diagnostics of a parse, if there are any.
void WarnBadModJson(const std::vector<std::string>& diagnostics, const Kelvane::IString& path);
