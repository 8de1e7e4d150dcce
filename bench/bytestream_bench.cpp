// Varint and fixed-width writes and reads of 10 M values through ByteStream, against a plain
// memcpy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "utils/kvbytestream.h"

namespace {

// Measures the stream's encoding and decoding speed on one shared set of numbers. Numbers builds
// the set on first use and keeps it, so the write and read benchmarks handle identical values. The
// writers clear and refill one stream, and the readers fill a stream once and rewind it for each
// pass. VarIntBytes encodes the same set to learn its size, which gives BM_Memcpy a block as large
// as the varint stream.
constexpr size_t Values = 10'000'000;

// Values of every varint length, in a deterministic mix weighted toward small counts.
const std::vector<int>& Numbers()
{
    static const std::vector<int> numbers = [] {
        std::vector<int> v(Values);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < Values; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const uint32_t r = static_cast<uint32_t>(state >> 32);
            static const uint32_t masks[] = {0x7F, 0x7F, 0x3FFF, 0x3FFF, 0x1FFFFF, 0xFFFFFFF, 0xFFFFFFFF, 0xFF};
            // Bits 20 to 22 of the state pick the mask and bits 32 to 63 give the value, so the
            // two do not overlap. Five of the eight masks leave at most 14 bits. The full mask
            // keeps all 32, so some values turn negative as int.
            v[i] = static_cast<int>(r & masks[(state >> 20) & 7]);
        }
        return v;
    }();
    return numbers;
}

// Kept after the first call, because the library may run a benchmark function several times while
// it settles on an iteration count.
size_t VarIntBytes()
{
    static const size_t bytes = [] {
        Kelvane::ByteStream s;
        for (int v : Numbers()) s.WriteIntVarLen(v);
        return static_cast<size_t>(s.Count());
    }();
    return bytes;
}

void BM_VarIntWrite(benchmark::State& state)
{
    const std::vector<int>& numbers = Numbers();
    Kelvane::ByteStream s;
    // A stream reused for every packet keeps its storage: fill it once before timing.
    for (int v : numbers) s.WriteIntVarLen(v);
    for (auto _ : state) {
        s.Clear();
        for (int v : numbers) s.WriteIntVarLen(v);
        benchmark::DoNotOptimize(s.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.Count()));
    state.counters["values"] = benchmark::Counter(double(state.iterations()) * Values, benchmark::Counter::kIsRate);
}

void BM_VarIntRead(benchmark::State& state)
{
    Kelvane::ByteStream s;
    for (int v : Numbers()) s.WriteIntVarLen(v);
    for (auto _ : state) {
        // Without the rewind, the second pass would start at the end of the data.
        s.SetReadPosition(0);
        // Ten million 32-bit values add up to at most about 2.1e16 in magnitude, well within 64
        // bits. Handing the sum to DoNotOptimize keeps the reads from being dropped as unused.
        int64_t sum = 0;
        for (size_t i = 0; i < Values; ++i) sum += s.ReadIntVarLen();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.Count()));
    state.counters["values"] = benchmark::Counter(double(state.iterations()) * Values, benchmark::Counter::kIsRate);
}

void BM_FixedWrite(benchmark::State& state)
{
    const std::vector<int>& numbers = Numbers();
    Kelvane::ByteStream s;
    // Grows the storage before timing, as in the varint write.
    for (int v : numbers) s.WriteInt(v);
    for (auto _ : state) {
        s.Clear();
        for (int v : numbers) s.WriteInt(v);
        benchmark::DoNotOptimize(s.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.Count()));
    state.counters["values"] = benchmark::Counter(double(state.iterations()) * Values, benchmark::Counter::kIsRate);
}

void BM_FixedRead(benchmark::State& state)
{
    Kelvane::ByteStream s;
    for (int v : Numbers()) s.WriteInt(v);
    for (auto _ : state) {
        s.SetReadPosition(0);
        int64_t sum = 0;
        for (size_t i = 0; i < Values; ++i) sum += s.ReadInt();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.Count()));
    state.counters["values"] = benchmark::Counter(double(state.iterations()) * Values, benchmark::Counter::kIsRate);
}

// The peer: one memcpy of as many bytes as the stream holds (varint or fixed-width).
void BM_Memcpy(benchmark::State& state)
{
    // Argument 0 selects the varint size; otherwise it is 10,000,000 * 4 = 40,000,000 bytes.
    const size_t bytes = state.range(0) == 0 ? VarIntBytes() : Values * sizeof(int32_t);
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so the memcpy cannot be removed or
        // merged across iterations.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

} // namespace

BENCHMARK(BM_VarIntWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarIntRead)->Unit(benchmark::kMillisecond);
// Registered after the varint pair, and again after the fixed-width pair, so each copy is reported
// beside the streams it is compared with.
BENCHMARK(BM_Memcpy)->Arg(0)->Unit(benchmark::kMillisecond)->Name("BM_Memcpy/varint_bytes");
BENCHMARK(BM_FixedWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(1)->Unit(benchmark::kMillisecond)->Name("BM_Memcpy/fixed_bytes");
