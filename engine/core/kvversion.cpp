/*
 * Supplies the engine's name and version as constant strings.
 */
#include "core/kvversion.h"

namespace Kelvane {
const char* EngineName() { return "Kelvane"; }
const char* EngineVersion() { return "0.1.0"; }
} // namespace Kelvane
