// Replays fuzz inputs through a target's entry point without libFuzzer: each file named on the
// command line, or found in a folder named there (sorted, so runs are repeatable), is read whole
// and handed to LLVMFuzzerTestOneInput once. The main build links every target with this driver so
// that the checked-in seeds and past findings run as ordinary tests with the ordinary compiler;
// real fuzzing keeps the clang build with libFuzzer and the sanitizers (scripts/run-fuzz.sh).
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Targets that prepare something once define this; the others leave it null.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// Inputs are seeds of a few kilobytes; anything far larger is a mistake in the folder, not an input.
constexpr std::uintmax_t MAX_INPUT_BYTES = 64u << 20;

bool ReadWhole(const fs::path& file, std::vector<uint8_t>& out)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > MAX_INPUT_BYTES)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out.size() == size;
}

// The input being replayed, named by the handler below when a crash or a failed check ends the
// process (the handler may only write).
std::string g_current;

void NameInputAndDie(int sig)
{
    static const char head[] = "\nthe replay ended on the input ";
    (void)!write(STDERR_FILENO, head, sizeof head - 1);
    (void)!write(STDERR_FILENO, g_current.data(), g_current.size());
    (void)!write(STDERR_FILENO, "\n", 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void Collect(const fs::path& arg, std::vector<fs::path>& files)
{
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
        std::vector<fs::path> found;
        for (fs::recursive_directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                found.push_back(it->path());
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(arg, ec)) {
        files.push_back(arg);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i)
        Collect(argv[i], files);
    if (files.empty()) {
        std::fprintf(stderr, "no inputs found in the paths given\n");
        return 1;
    }
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, NameInputAndDie);
    std::vector<uint8_t> data;
    for (const fs::path& file : files) {
        if (!ReadWhole(file, data)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        // A crash or a failed check inside ends the process, which fails the test.
        g_current = file.string();
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
