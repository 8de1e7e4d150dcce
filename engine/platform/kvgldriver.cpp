#include "platform/kvgldriver.h"

#include "utils/kvsanitizer.h"

#if KV_ADDRESS_SANITIZER
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

namespace Kelvane {
namespace Platform {

void KeepGraphicsDriverLoaded()
{
#if KV_ADDRESS_SANITIZER
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const std::string suffix = "_dri.so";
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                static_cast<std::vector<std::string>*>(found)->push_back(name);
            return 0;
        },
        &drivers);
    // Opened again outside the walk, which holds the loader's lock: already loaded, now never
    // unloaded.
    for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

} // namespace Platform
} // namespace Kelvane
