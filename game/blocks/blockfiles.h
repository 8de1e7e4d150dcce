#pragma once
// What the readers of the block and item files share: walking the named definitions of a data
// file (an array of objects mapping names to definitions) and of an object folder, with the
// texture context pointed at the mod and the failures worded with the file they came from.
#include <functional>
#include <string>

#include "graphics/texture.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

class Mod;
class TopoData;

namespace ContentFiles {

using DefinitionFn = std::function<void(const std::string& name, const Kelvane::Json& definition)>;

// The number of named definitions of a data file: members of its object elements.
int CountDefinitions(const Kelvane::Json& file);
// Every member of every object element of an array, in order (anything else holds none).
void ForEachDefinition(const Kelvane::Json& file, const DefinitionFn& fn);

// Reads the data file (strictly: a file that does not parse fails) with the texture context at
// the mod's "textures/" and calls fn for every definition, advancing the loading counts toward the
// file's definitions plus `following` more; failures are rethrown as "<file> <wording> Error:\n<cause>". A missing file does
// nothing.
void ReadDataFile(Mod& mod, const char* file, const char* wording, int& done, int following, const DefinitionFn& fn);
// Loads the texture a definition names through the texture context: nothing for an empty name or
// while the context skips; a name outside the context's folder or naming no file of the asset
// store throws std::runtime_error naming it. Without a graphics device (a program or test that
// draws nothing) the file is only checked and the location is left as it is.
void LoadTexture(Kelvane::TextureLocation& location, const Kelvane::IString& name, int scale);

// The register phase of a kind read from a data file and an object folder: registerName for every
// definition's name in the file, then for every definition of the container, advancing the
// loading counts; failures as "<file or definition's path> Register Error:\n<cause>". A missing
// file registers nothing from it.
void RegisterNames(Mod& mod, const char* file, const TopoData& container,
                   const std::function<void(const std::string& name)>& registerName);

// The same for the definitions of an object folder's container, each with the texture context at
// its own folder; failures as "<definition's path> <wording> Error:\n<cause>".
void ReadFolder(Mod& mod, const TopoData& container, const char* wording, int& done, const DefinitionFn& fn);
// The same, telling fn each definition's folder within the mod (where the paths it names start).
using FolderDefinitionFn =
    std::function<void(const std::string& name, const Kelvane::Json& definition, const std::string& folder)>;
void ReadFolderIn(Mod& mod, const TopoData& container, const char* wording, int& done, const FolderDefinitionFn& fn);

} // namespace ContentFiles
