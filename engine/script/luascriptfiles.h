#pragma once
// The texts of the built-in scripts (Builtin/Scripts), read once per process.
//
// Every state's start runs the same built-in scripts and, in development mode, requires the same
// built-in modules. Finding a script's source file resolves every link on its way, which cost more
// than the rest of a start, so a text is kept once read. In development mode a kept text is checked
// against its file's size and last write time at every read, and a changed file is found and read
// again (hot update sees edited built-in modules); the file a path resolved to is kept for the
// process, as the source mappings are fixed once the asset system has started. A text served from
// the asset store is kept as it is: the store does not change while the process runs.
//
// Safe to use from several threads at once.
#include "type/kvstring.h"

namespace Kelvane {
namespace LuaScriptFiles {

// What AssetManager::ReadAsString gives for the asset path, read at most once unless its file
// changed. An empty text (no such script, or an empty file) is never kept.
IString BuiltinScriptText(const IString& assetPath);

// Forgets every kept text (tests).
void Clear();

} // namespace LuaScriptFiles
} // namespace Kelvane
