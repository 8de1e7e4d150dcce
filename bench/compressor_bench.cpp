// The compressor against calling zlib directly with the same settings (one-call compress2 at
// the default level, one-call uncompress), on 16 KiB world-like sections and a 16 MiB block.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utils/kvbytes.h"
#include "utils/kvcompressor.h"

namespace {

// Has to equal 32 x 32 cells x 16 bytes, since Section() loops over that fixed grid and indexes
// into a buffer of kSection bytes; a smaller value would make it write past the end.
constexpr unsigned kSection = 16384;
constexpr unsigned kSectionCount = 64;
// Has to stay a multiple of kSection: TestData() appends kBlock / kSection = 1024 whole sections,
// and the block benchmarks then read kBlock bytes from the result. With a remainder the block
// would be shorter than what they read.
constexpr unsigned kBlock = 16u << 20;

// A world-like section: 1024 cells of 16 bytes (front, wall, liquid, light ...). Rows above the
// surface are air, below it stone and dirt walls, with scattered ores and pockets of water.
std::vector<unsigned char> Section(uint32_t seed)
{
    std::vector<unsigned char> s(kSection, 0);
    // Everything random in a section follows from the seed, so each run works on the same bytes
    // and results can be compared between runs.
    uint32_t r = seed * 2654435761u + 7;
    // A linear congruential step modulo 2^32. The low bits of such a generator have very short
    // periods (bit 0 just alternates), so the shift drops the lowest eight before callers take
    // small remainders.
    auto next = [&r] {
        r = r * 1103515245u + 12345u;
        return r >> 8;
    };
    // Between 4 and 27, so even the extremes leave four rows of air and five of ground.
    const int surface = static_cast<int>(next() % 24) + 4;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            unsigned char* cell = &s[static_cast<size_t>((y * 32 + x) * 16)];
            // Air cells draw no random numbers and keep all bytes but the sky light at zero, which
            // gives long repeating runs that pack well.
            if (y < surface) {
                cell[12] = 15; // sky light
                continue;
            }
            uint16_t front = y == surface ? 2 : 1;          // grass, then stone
            const uint16_t wall = 3;                         // dirt wall
            // One roll decides both cases, so they exclude each other: 0-3 make ore 20-25, 97-99
            // make a cave, and the other 93 of 100 keep grass or stone. The surface row is rolled
            // too, so grass can be replaced.
            const uint32_t roll = next() % 100;
            if (roll < 4) front = static_cast<uint16_t>(20 + next() % 6); // ore
            if (roll >= 97) front = 0;                                   // cave air
            cell[0] = static_cast<unsigned char>(front);
            cell[1] = static_cast<unsigned char>(front >> 8);
            cell[4] = static_cast<unsigned char>(wall);
            // The short circuit draws the extra number for cave cells only; about half of them get
            // water.
            if (front == 0 && next() % 2) cell[8] = 8; // water
            // Light fades by 4 a row: 15 at the surface, 11 and 7 in the next two rows, then 0.
            cell[12] = static_cast<unsigned char>(y < surface + 3 ? 15 - (y - surface) * 4 : 0);
        }
    }
    return s;
}

// The packed members are the zlib forms of the raw ones, with packedSections[i] belonging to
// sections[i].
struct Data {
    std::vector<std::vector<unsigned char>> sections;
    std::vector<std::vector<unsigned char>> packedSections;
    std::vector<unsigned char> block;
    std::vector<unsigned char> packedBlock;
};

// Built once, on the first call, and shared by the benchmarks. Each calls it ahead of its timing
// loop, so generating and packing the data is not measured.
const Data& TestData()
{
    static const Data data = [] {
        Data d;
        for (unsigned i = 0; i < kSectionCount; ++i) d.sections.push_back(Section(i));
        // Seeds 1000 to 2023, apart from the 0 to 63 used for the single sections.
        for (unsigned i = 0; i < kBlock / kSection; ++i) {
            const auto s = Section(1000 + i);
            d.block.insert(d.block.end(), s.begin(), s.end());
        }
        // Both sides of an unpacking pair read this zlib output, so they decode identical streams.
        // compressBound gives room for the worst case; length goes in as that capacity and comes
        // back as the size written, to which the buffer is trimmed.
        auto pack = [](const std::vector<unsigned char>& in) {
            std::vector<unsigned char> out(compressBound(in.size()));
            uLongf length = out.size();
            compress2(out.data(), &length, in.data(), in.size(), Z_DEFAULT_COMPRESSION);
            out.resize(length);
            return out;
        };
        for (const auto& s : d.sections) d.packedSections.push_back(pack(s));
        d.packedBlock = pack(d.block);
        return d;
    }();
    return data;
}

// ---- 16 KiB sections: compress into a reused scratch buffer of the section's size ----------

void BM_SectionCompress_Engine(benchmark::State& state)
{
    const Data& d = TestData();
    // Twice the section is above zlib's worst-case growth, and allocating here keeps the
    // allocation out of the timing.
    std::vector<unsigned char> scratch(kSection * 2);
    size_t i = 0;
    for (auto _ : state) {
        unsigned length = static_cast<unsigned>(scratch.size());
        Kelvane::Compressor::Compress(d.sections[i].data(), 0, kSection, scratch.data(), length);
        benchmark::DoNotOptimize(length);
        // Takes the 64 sections in turn and wraps, so the result averages over different surfaces
        // rather than one input.
        i = (i + 1) % kSectionCount;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSection);
}

void BM_SectionCompress_Zlib(benchmark::State& state)
{
    const Data& d = TestData();
    std::vector<unsigned char> scratch(kSection * 2);
    size_t i = 0;
    for (auto _ : state) {
        // Set again on each pass because compress2 replaces it with the compressed size. Carried
        // over, it would offer the next section only that much room, and one that packs larger
        // would fail with Z_BUF_ERROR.
        uLongf length = scratch.size();
        compress2(scratch.data(), &length, d.sections[i].data(), kSection, Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(length);
        i = (i + 1) % kSectionCount;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSection);
}

void BM_SectionUnCompress_Engine(benchmark::State& state)
{
    const Data& d = TestData();
    std::vector<unsigned char> scratch(kSection);
    size_t i = 0;
    for (auto _ : state) {
        unsigned length = kSection;
        const auto& packed = d.packedSections[i];
        Kelvane::Compressor::UnCompress(packed.data(), 0, static_cast<unsigned>(packed.size()), scratch.data(),
                                        length);
        benchmark::DoNotOptimize(length);
        i = (i + 1) % kSectionCount;
    }
    // Counts unpacked bytes, as the compressing benchmarks do, so the rates of both directions
    // refer to the same amount of section data.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSection);
}

void BM_SectionUnCompress_Zlib(benchmark::State& state)
{
    const Data& d = TestData();
    std::vector<unsigned char> scratch(kSection);
    size_t i = 0;
    for (auto _ : state) {
        // Capacity on the way in, unpacked size on the way out. Exactly one section is enough
        // because each stream was packed from kSection bytes.
        uLongf length = kSection;
        const auto& packed = d.packedSections[i];
        uncompress(scratch.data(), &length, packed.data(), packed.size());
        benchmark::DoNotOptimize(length);
        i = (i + 1) % kSectionCount;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSection);
}

// The Bytes form, which sizes its own output, against zlib into a fresh buffer of the bound.
void BM_SectionCompressBytes_Engine(benchmark::State& state)
{
    const Data& d = TestData();
    // Converted ahead of the loop, so building the inputs is not timed.
    std::vector<Kelvane::Bytes> inputs;
    for (const auto& s : d.sections)
        inputs.emplace_back(reinterpret_cast<const char*>(s.data()), static_cast<int>(s.size()));
    size_t i = 0;
    for (auto _ : state) {
        // Created and destroyed on each pass, to match the fresh vector of the zlib counterpart.
        Kelvane::Bytes out;
        Kelvane::Compressor::Compress(inputs[i], out);
        benchmark::DoNotOptimize(out.Data());
        i = (i + 1) % kSectionCount;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSection);
}

void BM_SectionCompressBytes_Zlib(benchmark::State& state)
{
    const Data& d = TestData();
    size_t i = 0;
    for (auto _ : state) {
        // Allocated and zero-filled on each pass, and that cost is timed. The resize below only
        // shortens the vector and does not reallocate.
        std::vector<char> out(compressBound(kSection));
        uLongf length = out.size();
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, d.sections[i].data(), kSection,
                  Z_DEFAULT_COMPRESSION);
        out.resize(length);
        benchmark::DoNotOptimize(out.data());
        i = (i + 1) % kSectionCount;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSection);
}

// ---- 16 MiB block --------------------------------------------------------------------------

void BM_BlockCompress_Engine(benchmark::State& state)
{
    const Data& d = TestData();
    std::vector<unsigned char> scratch(compressBound(kBlock));
    for (auto _ : state) {
        unsigned length = static_cast<unsigned>(scratch.size());
        Kelvane::Compressor::Compress(d.block.data(), 0, kBlock, scratch.data(), length);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_BlockCompress_Zlib(benchmark::State& state)
{
    const Data& d = TestData();
    std::vector<unsigned char> scratch(compressBound(kBlock));
    for (auto _ : state) {
        uLongf length = scratch.size();
        compress2(scratch.data(), &length, d.block.data(), kBlock, Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_BlockUnCompress_Engine(benchmark::State& state)
{
    const Data& d = TestData();
    std::vector<unsigned char> scratch(kBlock);
    for (auto _ : state) {
        unsigned length = kBlock;
        Kelvane::Compressor::UnCompress(d.packedBlock.data(), 0, static_cast<unsigned>(d.packedBlock.size()),
                                        scratch.data(), length);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_BlockUnCompress_Zlib(benchmark::State& state)
{
    const Data& d = TestData();
    std::vector<unsigned char> scratch(kBlock);
    for (auto _ : state) {
        uLongf length = kBlock;
        uncompress(scratch.data(), &length, d.packedBlock.data(), d.packedBlock.size());
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

} // namespace

BENCHMARK(BM_SectionCompress_Engine);
BENCHMARK(BM_SectionCompress_Zlib);
BENCHMARK(BM_SectionUnCompress_Engine);
BENCHMARK(BM_SectionUnCompress_Zlib);
BENCHMARK(BM_SectionCompressBytes_Engine);
BENCHMARK(BM_SectionCompressBytes_Zlib);
// Shown in milliseconds because one pass handles 16 MiB; the section benchmarks keep the library's
// default unit.
BENCHMARK(BM_BlockCompress_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockCompress_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockUnCompress_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockUnCompress_Zlib)->Unit(benchmark::kMillisecond);
