// The building registry's two loading phases: the names of "data\buildings.json" and the
// "buildings" object folder, then every definition with its part images decoded for the call.
#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "buildings/buildings.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "utils/kvcheckedpath.h"

BuildingNS::Registry* g_buildingRegistry = nullptr;

namespace BuildingNS {

namespace {

constexpr const char* BUILDINGS_FILE = "data\\buildings.json";
// The mod's container of the "buildings" object folder.
constexpr int BUILDING_CONTAINER = 18;

// The bytes of a part image of the mod; a name leaving the mod's folder or naming no file throws.
std::string ReadPartImageFile(const Mod& mod, const std::string& path)
{
    const Kelvane::CheckedPath checked = Kelvane::CheckedPath::Check(Kelvane::IString(path));
    if (!checked.IsInside()) throw std::runtime_error("the part image path \"" + path + "\" leaves the mod's folder");
    if (!mod.Exists(checked)) throw std::runtime_error("the part image \"" + path + "\" does not exist");
    return mod.ReadFile(checked, false);
}

} // namespace

Registry::Registry() : m_buildings(1) { g_buildingRegistry = this; }

Registry::~Registry()
{
    if (g_buildingRegistry == this) g_buildingRegistry = nullptr;
}

void Registry::Register(Mod& mod)
{
    NameIdMapper& names = mod.registries[ModKind::BUILDING];
    ContentFiles::RegisterNames(mod, BUILDINGS_FILE, mod.contents[BUILDING_CONTAINER], [&](const std::string& name) {
        names.Register(name);
        Resize(names.Root().Count() + 1);
    });
}

void Registry::Initialize(Mod& mod)
{
    // The decoded images live for this call only.
    PartBundle bundle;
    const auto read = [&mod](const std::string& path) { return ReadPartImageFile(mod, path); };
    const NameIdMapper& names = mod.registries[ModKind::BUILDING];
    int done = 0;
    ContentFiles::ReadDataFile(mod, BUILDINGS_FILE, "Register", done,
                               static_cast<int>(mod.contents[BUILDING_CONTAINER].ordered.size()),
                               [&](const std::string& name, const Kelvane::Json& definition) {
                                   DecodeBuildingImages(bundle, mod.modId, name, definition, "", false, read);
                                   ParseBuilding(names.GetID(name), name, definition, bundle, mod.modId);
                               });
    ContentFiles::ReadFolderIn(mod, mod.contents[BUILDING_CONTAINER], "Initialize", done,
                               [&](const std::string& name, const Kelvane::Json& definition, const std::string& folder) {
                                   DecodeBuildingImages(bundle, mod.modId, name, definition, folder, true, read);
                                   ParseBuilding(names.GetID(name), name, definition, bundle, mod.modId);
                               });
}

} // namespace BuildingNS
