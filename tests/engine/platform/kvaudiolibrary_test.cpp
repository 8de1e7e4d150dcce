// The sound library's error lines: on the terminal until routed, then in the log file only.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/kvaudiolibrary.h"
#include "support/kvtestfiles.h"
#include "utils/kvlog.h"

namespace {

// What the call writes to the process's standard error.
std::string StandardErrorOf(const std::function<void()>& call)
{
    const std::filesystem::path file = KvTest::TestFolder("audiolibrary") / "stderr.txt";
    // Anything still buffered must reach the old target before descriptor 2 changes.
    std::fflush(stderr);
    // Holds the original target open, so that descriptor 2 can be pointed back at it after the
    // call.
    const int saved = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This text is neither empty nor does it contain the device name, so both checks in the test
    // below fail on it.
    if (saved < 0 || fd < 0) return "(standard error could not be redirected)";
    // Swapping the descriptor itself also catches output from shared libraries.
    dup2(fd, 2);
    close(fd);
    call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return KvTest::ReadAll(file);
}

} // namespace

TEST(AudioLibraryMessages, GoFromTheTerminalToTheLogFileOnceRouted)
{
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    // A machine without ALSA skips the test instead of failing it.
    if (library == nullptr) GTEST_SKIP() << "the system has no ALSA library";
    using OpenDevice = int (*)(void**, const char*, int, int);
    const auto openDevice = reinterpret_cast<OpenDevice>(dlsym(library, "snd_pcm_open"));
    ASSERT_NE(openDevice, nullptr);
    // A device of no configuration: the library complains about the name.
    const auto openUnknown = [&] {
        void* device = nullptr;
        EXPECT_LT(openDevice(&device, "kv_no_such_device", 0, 0), 0);
    };

    // Must run before the routing call, as nothing here undoes the routing.
    EXPECT_NE(StandardErrorOf(openUnknown).find("kv_no_such_device"), std::string::npos)
        << "unrouted, the library writes to the terminal";

    ASSERT_TRUE(Kelvane::Platform::RouteAudioLibraryMessagesToLog());
    Kelvane::Log::Debug("-- routed --");
    const std::string logPath = Kelvane::Log::GetLogFilePath().Str();
    ASSERT_FALSE(logPath.empty());
    // The log may already hold text: with 200 bytes there now, only what follows byte 200 is
    // searched.
    const size_t logStart = KvTest::ReadAll(logPath).size();
    EXPECT_EQ(StandardErrorOf(openUnknown), "");
    const std::string logged = KvTest::ReadAll(logPath).substr(logStart);
    EXPECT_NE(logged.find("kv_no_such_device"), std::string::npos) << logged;
    // Comes last because openDevice points into the library.
    dlclose(library);
}
