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

// A file of a mod, path its asset path ("mods/<folder>/..."): parsed leniently as ParseModJson
// parses, but a text whose parse stopped before its value's end (nested too deeply, or ending
// inside a string) is refused: it throws std::runtime_error "Bad JSON in <path>: <diagnostic>",
// for the loading to leave the mod out rather than load it with part of a file.
Kelvane::Json ParseModFileJson(const std::string& text, const Kelvane::IString& path);
// The same check of a parse already made: throws when cutShort, else warns as WarnBadModJson.
void CheckModFileJson(const std::vector<std::string>& diagnostics, bool cutShort, const Kelvane::IString& path);
