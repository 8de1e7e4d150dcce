#pragma once
// Small string functions used across the game: normalising paths written in mod data, splitting
// at a separator, and the tests on names that users type (worlds, players, accounts).
#include <cstddef>
#include <vector>

#include "type/kvstring.h"

// Runs of backslashes become one "/", then one leading and one trailing "/" are dropped;
// forward slashes are not merged.
Kelvane::IString NormalizePath(const Kelvane::IString& path);
// The pieces between occurrences of the separator: adjacent separators give an empty piece, a
// separator at the start an empty first piece; the rest after the last one counts only when not
// empty. An empty text (or separator) gives no pieces / the whole text.
std::vector<Kelvane::IString> SplitString(const Kelvane::IString& text, const char* separator);
constexpr size_t MAX_FILE_NAME_BYTES = 255;
// Not empty, none of " ' * / : < > ? \ | nor a zero byte, not ending in a space, not "." or "..",
// and at most MAX_FILE_NAME_BYTES bytes.
bool IsValidFileName(const Kelvane::IString& name);
// Not empty; letters a-z A-Z, digits, "_" and " " only.
bool IsWellFormedPlayerName(const Kelvane::IString& name);
// Both not empty, same length, equal byte for byte after mapping A-Z to a-z.
bool EqualsIgnoreCase(const Kelvane::IString& a, const Kelvane::IString& b);
