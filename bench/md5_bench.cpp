// MD5 of 64 MiB: the engine's digest against OpenSSL's in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "utils/kvstringutils.h"

namespace {

// Both benchmarks hash the one buffer built here. It is filled on the first call and handed out by
// reference afterwards, and each benchmark fetches it before its timed loop, so generating the
// bytes is not measured. The fixed seed gives both sides the same input in every run.
const std::vector<unsigned char>& Data()
{
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(64u << 20);
        uint32_t seed = 12345;
        for (unsigned char& c : v) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
            seed = seed * 1664525u + 1013904223u;
            // The top byte is used because the low bits repeat quickly: the lowest one merely
            // alternates.
            c = static_cast<unsigned char>(seed >> 24);
        }
        return v;
    }();
    return data;
}

void BM_EngineMD5(benchmark::State& state)
{
    const auto& data = Data();
    for (auto _ : state) {
        // The narrowing is lossless here: 64 MiB is 67,108,864 bytes.
        Kelvane::IString digest = Kelvane::StringUtils::GetMD5(data.data(), 0, static_cast<unsigned>(data.size()));
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_OpenSSLMD5(benchmark::State& state)
{
    const auto& data = Data();
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

} // namespace

BENCHMARK(BM_EngineMD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSLMD5)->Unit(benchmark::kMillisecond);
