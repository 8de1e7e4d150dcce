/*
 * Hands a function and its argument, copied by value, to a detached std::thread.
 */
#include "utils/kvthread.h"

#include <thread>

namespace Kelvane {

void Thread::DetachFunction(int (*function)(void*), void* argument)
{
    std::thread([function, argument] { (void)function(argument); }).detach();
}

} // namespace Kelvane
