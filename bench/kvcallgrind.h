#pragma once
// Callgrind's client requests where the header is installed, and inert stand-ins elsewhere: a bench
// can zero and dump its measured spans' instructions when it runs under callgrind.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif
