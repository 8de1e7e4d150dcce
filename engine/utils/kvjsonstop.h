#pragma once
// A JSON parse that tells whether it stopped before the value's end: the lenient parser never
// fails, but two conditions end it at once (a text ending inside a string, nesting deeper than
// Json::MaxDepth), and the value it gives is then cut short rather than merely read leniently.
#include <cstddef>
#include <string>
#include <vector>

#include "utils/kvjson.h"

namespace Kelvane {

// Json::Parse, setting cutShort when the parse stopped early.
Json ParseJsonNotingStop(const char* text, size_t length, size_t& offset, std::vector<std::string>* diagnostics,
                         bool& cutShort);

} // namespace Kelvane
