// The asset store at start-up, over a tree of 20,000 source files (200 folders of 100 files,
// 256 bytes to 8 KiB each, about 83 MB):
//  - loading the index without regeneration, against reading and parsing the index file's JSON
//    (and against reading its bytes alone);
//  - the first generation of the store, against copying the same files with plain stdio;
//  - regenerating the store from unchanged sources, against reading and MD5-hashing the same
//    files (with the engine's file reads and MD5, and with stdio and OpenSSL).
// Everything lives in a temporary folder, which also serves as the per-user data folder.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "utils/kvassetmanager.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "utils/kvstringutils.h"

namespace fs = std::filesystem;
using namespace Kelvane;

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

// Keeps the log's lines (one per generated file or run) out of the results on standard output.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null) {
            dup2(fileno(null), 1);
            std::fclose(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, 1);
            close(m_saved);
        }
    }

private:
    int m_saved = -1;
};

struct BenchData {
    fs::path root;
    std::vector<std::string> files; // every source file, relative to root
    std::string indexPath;

    BenchData()
    {
        root = fs::temp_directory_path() / ("kvassetbench-" + std::to_string(std::random_device()()));
        fs::create_directories(root / "data");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        fs::current_path(root);

        std::mt19937 random(20240101u);
        std::uniform_int_distribution<int> size(256, 8192);
        std::string bytes;
        for (int folder = 0; folder < kFolders; ++folder) {
            const std::string dir = "src/group" + std::to_string(folder % 10) + "/folder" + std::to_string(folder);
            fs::create_directories(root / dir);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                bytes.resize(static_cast<size_t>(size(random)));
                for (char& c : bytes) c = static_cast<char>(random());
                const std::string rel = dir + "/asset" + std::to_string(file) + ".bin";
                std::ofstream(root / rel, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                files.push_back(rel);
            }
        }
        // The first generation writes the objects and the index; the benchmarks then start from it.
        {
            QuietStdout quiet;
            AssetManager::GenerateAssetIndex(Sources(), g_assetRoot);
        }
        indexPath = AssetManager::GetIndexFilePath().Str();
    }
    ~BenchData()
    {
        std::error_code ec;
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(root, ec);
    }
    static AssetManager::SourceList Sources()
    {
        AssetManager::SourceList sources;
        sources.Add(std::make_pair(IString("src"), IString()));
        return sources;
    }
};

BenchData& Data()
{
    static BenchData data;
    return data;
}

// Frees the previous run's tree, which a start never has to do. The allocator merges the tens of
// thousands of small blocks freed here at its next large request; one is made here, so that
// the merging is part of the freeing and not of the next load.
void ForgetTree()
{
    g_assetRoot = AssetFolder();
    void* large = std::malloc(64 * 1024);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

// ---- index load --------------------------------------------------------------------------------------

void BM_IndexLoad(benchmark::State& state)
{
    BenchData& data = Data();
    for (auto _ : state) {
        // A start begins with an empty index: freeing the previous run's tree is not part of it.
        state.PauseTiming();
        ForgetTree();
        state.ResumeTiming();
        IString text;
        File::Open(IString(data.indexPath), text);
        g_assetRoot = AssetFolder::FromJson(Json::Load(text));
        benchmark::DoNotOptimize(g_assetRoot.folders.Count());
    }
    state.counters["assets"] = static_cast<double>(data.files.size());
    state.counters["index_bytes"] = static_cast<double>(fs::file_size(data.indexPath));
}
BENCHMARK(BM_IndexLoad)->Unit(benchmark::kMillisecond);

// Peer: the index file read and parsed as JSON, without building the tree.
void BM_IndexReadAndParse(benchmark::State& state)
{
    BenchData& data = Data();
    for (auto _ : state) {
        IString text;
        File::Open(IString(data.indexPath), text);
        const Json json = Json::Load(text);
        benchmark::DoNotOptimize(json.Size());
    }
}
BENCHMARK(BM_IndexReadAndParse)->Unit(benchmark::kMillisecond);

// The part of a load that builds the tree from the parsed index.
void BM_IndexTreeFromParsedJson(benchmark::State& state)
{
    BenchData& data = Data();
    IString text;
    File::Open(IString(data.indexPath), text);
    const Json json = Json::Load(text);
    for (auto _ : state) {
        state.PauseTiming();
        ForgetTree();
        state.ResumeTiming();
        g_assetRoot = AssetFolder::FromJson(json);
        benchmark::DoNotOptimize(g_assetRoot.folders.Count());
    }
}
BENCHMARK(BM_IndexTreeFromParsedJson)->Unit(benchmark::kMillisecond);

void BM_IndexFileBytesOnly(benchmark::State& state)
{
    BenchData& data = Data();
    for (auto _ : state) {
        const Bytes bytes = File::ReadAsBytes(IString(data.indexPath), false, 0, 0);
        benchmark::DoNotOptimize(bytes.Data());
    }
}
BENCHMARK(BM_IndexFileBytesOnly)->Unit(benchmark::kMillisecond);

// ---- store generation ----------------------------------------------------------------------------------

// A store generated from nothing: every file read, hashed and written as an object, made
// durable, and the index written.
void BM_FirstGeneration(benchmark::State& state)
{
    BenchData& data = Data();
    const AssetManager::SourceList sources = BenchData::Sources();
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(data.root / "assets", ec);
        g_assetRoot = AssetFolder();
        state.ResumeTiming();
        QuietStdout quiet;
        AssetManager::GenerateAssetIndex(sources, g_assetRoot);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_assetRoot.size));
    state.counters["files"] = static_cast<double>(data.files.size());
}
BENCHMARK(BM_FirstGeneration)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peer: the same files read and written to one folder with plain stdio, nothing flushed.
void BM_CopyFilesStdio(benchmark::State& state)
{
    BenchData& data = Data();
    std::vector<char> buffer(1 << 16);
    size_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(data.root / "copy", ec);
        fs::create_directories(data.root / "copy");
        state.ResumeTiming();
        total = 0;
        for (size_t i = 0; i < data.files.size(); ++i) {
            std::FILE* in = std::fopen(data.files[i].c_str(), "rb");
            std::FILE* out = std::fopen(("copy/" + std::to_string(i)).c_str(), "wb");
            size_t n;
            while (in && out && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
                std::fwrite(buffer.data(), 1, n, out);
                total += n;
            }
            if (in) std::fclose(in);
            if (out) std::fclose(out);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_CopyFilesStdio)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegenerateUnchangedStore(benchmark::State& state)
{
    BenchData& data = Data();
    const AssetManager::SourceList sources = BenchData::Sources();
    for (auto _ : state) {
        QuietStdout quiet;
        AssetManager::GenerateAssetIndex(sources, g_assetRoot);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_assetRoot.size));
    state.counters["files"] = static_cast<double>(data.files.size());
}
BENCHMARK(BM_RegenerateUnchangedStore)->Unit(benchmark::kMillisecond);

// Peer: list the same folders, read every file and hash it with the engine's file reads and MD5.
void ReadAndHashFolder(const IString& folder, size_t& total)
{
    for (const IString& name : File::GetAllFiles(folder, IString(), false, false, false)) {
        const Bytes bytes = File::ReadAsBytes(IString(folder.Str() + "/" + name.Str()), false, 0, 0);
        const IString md5 = StringUtils::GetMD5(reinterpret_cast<const unsigned char*>(bytes.Data()), 0,
                                                static_cast<unsigned>(bytes.Count()));
        benchmark::DoNotOptimize(md5.c_str());
        total += static_cast<size_t>(bytes.Count());
    }
    for (const IString& sub : File::GetAllSubFolders(folder, false)) ReadAndHashFolder(IString(folder.Str() + "/" + sub.Str()), total);
}

void BM_ReadAndMd5Engine(benchmark::State& state)
{
    Data();
    size_t total = 0;
    for (auto _ : state) {
        total = 0;
        ReadAndHashFolder("src", total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_ReadAndMd5Engine)->Unit(benchmark::kMillisecond);

// Peer: the same files read with stdio and hashed with OpenSSL's MD5.
void BM_ReadAndMd5OpenSSL(benchmark::State& state)
{
    BenchData& data = Data();
    std::vector<unsigned char> buffer(1 << 16);
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    size_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (const std::string& rel : data.files) {
            std::FILE* f = std::fopen(rel.c_str(), "rb");
            if (!f) continue;
            EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
            size_t n;
            while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
                EVP_DigestUpdate(md5, buffer.data(), n);
                total += n;
            }
            std::fclose(f);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned length = 0;
            EVP_DigestFinal_ex(md5, digest, &length);
            benchmark::DoNotOptimize(digest);
        }
    }
    EVP_MD_CTX_free(md5);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(BM_ReadAndMd5OpenSSL)->Unit(benchmark::kMillisecond);

} // namespace
