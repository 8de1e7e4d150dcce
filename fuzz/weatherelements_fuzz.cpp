// The weather elements' kinds file, "data/weatherElements.json", as its loader reads it (without
// textures): whatever the text holds, the loader either refuses it with an error or ends with a
// behaviour for every kind the weather spawns.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "content/enumnametables.h"
#include "weather/weatherregistry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FillEnumNameTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    WeatherElementRegistry registry;
    try {
        registry.LoadFromText(text, false);
    } catch (const std::exception&) {
        return 0;
    }
    for (int32_t kind = 1; kind <= 3; ++kind)
        if (!registry.CanSpawn(kind)) std::abort();
    return 0;
}
