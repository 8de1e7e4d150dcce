#include "utils/kvapplication.h"

namespace Kelvane {

Application g_application;

} // namespace Kelvane
