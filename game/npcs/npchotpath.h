#pragma once
// NPC_HOT_PATH marks the functions every NPC runs each tick (the AI's step, the movement routines,
// the script hooks' host). The compiler places them side by side and optimises them for speed:
// the per-NPC path is long, and spread over the library it misses the instruction cache anew at
// every NPC.
#if defined(__GNUC__)
#define NPC_HOT_PATH __attribute__((hot))
#else
#define NPC_HOT_PATH
#endif
