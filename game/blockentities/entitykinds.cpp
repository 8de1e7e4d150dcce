/*
 * Translates between kind numbers and their names through one table, read by index in one
 * direction and searched in the other.
 */
#include "blockentities/entitykinds.h"

namespace BlockNS {

namespace {
// Indexed by kind number, so the order matters: entry 3 is "Smelt" and entry 19 "ElectricStorage".
// A new kind needs its name at its own index; an entry left out at the end would be a null
// pointer, which EntityKindOfName must not compare with.
const char* const kKindNames[KIND_LAST + 1] = {"",
                                               "Storage",
                                               "Shooter",
                                               "Smelt",
                                               "Tower",
                                               "Brew",
                                               "Modder",
                                               "Mod",
                                               "ThermalGenerator",
                                               "GeoGenerator",
                                               "SolarGenerator",
                                               "WaterGenerator",
                                               "WindGenerator",
                                               "ElectricFurnace",
                                               "ElectricMacerator",
                                               "ElectricExtractor",
                                               "ElectricCompressor",
                                               "ElectricMetalFormer",
                                               "ElectricRecycler",
                                               "ElectricStorage"};
} // namespace

const char* EntityKindName(int32_t kind) { return kind >= 1 && kind <= KIND_LAST ? kKindNames[kind] : ""; }

int32_t EntityKindOfName(const std::string& name)
{
    // The match is exact, case included: "Brew" gives 5, "brew" gives 0.
    for (int32_t k = 1; k <= KIND_LAST; ++k)
        if (name == kKindNames[k]) return k;
    return 0;
}

} // namespace BlockNS
