#pragma once
// Time: the current delta time, for any code and for scripts. Client threads read the time
// records of the main client environment; server and unmarked threads (and client threads
// before a main client exists) read a constant record of 1/60 s.
#include <cstdint>

namespace Kelvane {

class IntegratedEnv;

class Time {
public:
    static float GetDeltaTime();
    static float GetSmoothDeltaTime();
    // The low 32 bits of the frame count.
    static unsigned int GetFrameCount();
    static double GetRealtimeSinceStartup();

    // The main client environment registers itself here while it exists (null when it goes).
    static void SetMainClientEnv(const IntegratedEnv* env);
    static const IntegratedEnv* GetMainClientEnv();
};

} // namespace Kelvane
