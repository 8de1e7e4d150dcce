#include "platform/kvaudiolibrary.h"

#include <cstdarg>
#include <cstdio>

#include <dlfcn.h>

#include "utils/kvlog.h"

namespace Kelvane {
namespace Platform {

namespace {
// The sound library's handler type, declared here so that no development headers are needed.
using ErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using SetErrorHandler = int (*)(ErrorHandler);

void LogAudioLibraryError(const char* file, int line, const char* function, int, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format != nullptr ? format : "", arguments);
    va_end(arguments);
    Log::Debug("ALSA %s:%d (%s): %s", file != nullptr ? file : "?", line, function != nullptr ? function : "?", text);
}
} // namespace

bool RouteAudioLibraryMessagesToLog()
{
    // Kept loaded for the rest of the process: the handler must outlive every use of the library.
    static void* const library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    const auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"));
    return setHandler != nullptr && setHandler(LogAudioLibraryError) == 0;
}

} // namespace Platform
} // namespace Kelvane
