// Grovanthel's entry point.
#include <cstdio>

#include "core/kvversion.h"

int main()
{
    std::printf("Grovanthel on %s %s\n", Kelvane::EngineName(), Kelvane::EngineVersion());
    return 0;
}
