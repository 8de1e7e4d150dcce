// Saving a player's file and loading it back, with every cell of the player full (enchanted and
// worn tools, stacks, each with its item script's "tagData", the cursor, the player scripts' data),
// against writing and reading the same file bytes with plain stdio. Both sides flush the written
// file to disk (fsync). The player side captures the record from the live player into its flat
// form, scrambles it, writes it over the file's spare, flushes it and trades names with the file
// (flushing the folder first when the last trade may not have reached the disk); then reads the
// file, checks it against its backup, decodes it and applies it to a fresh player. The peer writes
// (fopen, fwrite, fflush, fsync, fclose) and reads (fread) the bytes only. The game itself saves
// player files within world save units; a row below measures that path too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/players/playeritemsfixture.h"
#include "kvinturn.h"
#include "items/inventory.h"
#include "world/chunkfiles.h"
#include "world/encodedfile.h"
#include "world/saveunit.h"
#include "items/itemscripthost.h"
#include "platform/kvfileio.h"
#include "utils/kvfile.h"
#include "players/playerentity.h"
#include "players/saverecord.h"
#include "world/worlddata.h"

namespace fs = std::filesystem;
using Kelvane::IString;
using Kelvane::Json;

namespace {

const char* const kWorld = "BenchPlayerFile";
const char* const kName = "Full";

// Every stack "has a script" whose saved data is a small record, as an item AI's "Save" gives, and
// whose "Load" takes in every value of it.
class TagDataHost : public ItemScriptHost {
public:
    bool HasScript(const Item&) override { return true; }
    std::shared_ptr<ItemScriptState> CreateScript(ItemStack&) override { return nullptr; }
    Json Save(ItemStack& stack) override
    {
        Json tag = Json::MakeObject();
        tag["charge"] = stack.GetStackSize() * 7;
        tag["owner"] = "Full";
        Json marks = Json::MakeArray();
        for (int i = 0; i < 4; ++i) marks.Append(Json(i * stack.ItemId()));
        tag["marks"] = std::move(marks);
        return tag;
    }
    // As a script host writes the value its script gives, without a Json between.
    bool SaveFlat(ItemStack& stack, Kelvane::FlatJson& out) override
    {
        out.EncodeObjectHead(3);
        out.EncodeKey("charge");
        out.EncodeInt(stack.GetStackSize() * 7);
        out.EncodeKey("owner");
        out.EncodeString("Full");
        out.EncodeKey("marks");
        out.EncodeArrayHead(4);
        for (int i = 0; i < 4; ++i) out.EncodeInt(i * stack.ItemId());
        return true;
    }
    void Load(ItemStack&, const Json& tag) override { Take(tag); }
    void LoadFlat(ItemStack&, Kelvane::FlatJson& in, int depth) override { Take(in, depth); }

    int64_t taken = 0;

private:
    void Take(const Json& value)
    {
        if (value.IsObject()) {
            for (const auto& member : value.Members()) Take(member.second);
        } else if (value.IsArray()) {
            for (const Json& element : value.Elements()) Take(element);
        } else {
            taken += value.IsNumber() ? value.ToInt() : 1;
        }
    }
    void Take(Kelvane::FlatJson& in, int depth)
    {
        const Kelvane::JsonType type = in.PeekType();
        if (type == Kelvane::JsonType::Object) {
            const uint32_t n = in.ReadObjectHead(depth);
            for (uint32_t i = 0; i < n; ++i) {
                benchmark::DoNotOptimize(in.ReadKey());
                Take(in, depth + 1);
            }
        } else if (type == Kelvane::JsonType::Array) {
            const uint32_t n = in.ReadArrayHead(depth);
            for (uint32_t i = 0; i < n; ++i) Take(in, depth + 1);
        } else {
            const Json value = in.ReadValue(depth);
            taken += value.IsNumber() ? value.ToInt() : 1;
        }
    }
};

class FullPlayer {
public:
    FullPlayer()
    {
        items.registry.SetScriptHost(&host);
        fs::create_directories(fs::path(WorldNS::Data::WorldFolder(kWorld).Str()) / "players");
        player.account.name = kName;
        for (int i = 0; i < 50; ++i)
            player.backpackInventory->GetSlot(i)->SetStackDirect(
                i % 3 == 0 ? items.Tool(items.sword, 40 - i % 40, {{items.sharpness, uint8_t(1 + i % 5)}, {items.unbreaking, 3}})
                           : items.Stack(i % 2 ? items.stone : items.ruby, 1 + i));
        for (int i = 0; i < 24; ++i)
            player.equipmentInventory->GetSlot(i)->SetStackDirect(
                items.Tool(items.helmet, 100.5 - i, {{items.unbreaking, 3}, {items.sharpness, uint8_t(i)}}));
        for (int i = 0; i < 30; ++i) player.enderInventory->GetSlot(i)->SetStackDirect(items.Stack(items.ruby, 900 + i));
        player.trashInventory->GetSlot(0)->SetStackDirect(items.Stack(items.stone, 7));
        player.mouseInventory->GetSlot(0)->SetStackDirect(items.Stack(items.ruby, 13));
        scriptData = Json::Load(R"({"__global": {"quests": {"done": [1, 2, 3, 4, 5], "gold": 1234}}})");
    }

    void SaveAndLoad()
    {
        PlayerNS::SaveRecord r;
        r.Capture(player);
        r.scriptData.Set(scriptData);
        if (!r.SaveToFile(IString(kWorld))) throw std::runtime_error("save failed");
        PlayerNS::SaveRecord back;
        if (back.LoadFile(IString(kWorld), IString(kName)) != PlayerNS::SaveRecord::LoadResult::LOADED)
            throw std::runtime_error("load failed");
        fresh.Reset();
        back.Apply(fresh);
        benchmark::DoNotOptimize(fresh.backpackInventory->GetSlotRaw(49)->GetStackRaw());
    }

    // As the game saves it: the record's files in a world save unit, written through the world's
    // save journal with the world's chunks (none here), then each loaded as at the next join. The
    // unit holds the player's file under each of the given names, as a world of that many players.
    void SaveInUnitAndLoad(int players)
    {
        PlayerNS::SaveRecord r;
        r.Capture(player);
        r.scriptData.Set(scriptData);
        WorldNS::SaveUnit unit;
        unit.worldFolder = WorldNS::Data::WorldFolder(kWorld).Str();
        for (int i = 0; i < players; ++i) {
            WorldNS::SaveUnitFile file{"players", UnitName(i) + ".dat", Kelvane::ByteStream()};
            r.WriteFile(file.bytes);
            unit.files.push_back(std::move(file));
        }
        if (!chunks.WriteUnit(unit)) throw std::runtime_error("unit not saved");
        for (int i = 0; i < players; ++i) {
            PlayerNS::SaveRecord back;
            if (back.LoadFile(IString(kWorld), IString(UnitName(i))) != PlayerNS::SaveRecord::LoadResult::LOADED)
                throw std::runtime_error("load failed");
            fresh.Reset();
            back.Apply(fresh);
            benchmark::DoNotOptimize(fresh.backpackInventory->GetSlotRaw(49)->GetStackRaw());
        }
    }
    static std::string UnitName(int i) { return i == 0 ? std::string(kName) : kName + std::to_string(i); }

    fs::path File() const { return fs::path(WorldNS::Data::WorldFolder(kWorld).Str()) / "players" / "Full.dat"; }

    TagDataHost host;
    PlayerItemsTest::TestItems items;
    PlayerNS::Entity player;
    PlayerNS::Entity fresh;
    Json scriptData;
    WorldNS::ChunkFiles chunks{kWorld};
};

// The same bytes as the player file, through stdio.
class StdioPeer {
public:
    explicit StdioPeer(const fs::path& source) : m_path(source.parent_path() / "peer.dat")
    {
        std::ifstream in(source, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        m_buffer.resize(m_bytes.size() + 1);
    }
    size_t Run()
    {
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        std::fwrite(m_bytes.data(), 1, m_bytes.size(), f);
        std::fflush(f);
        fsync(fileno(f));
        std::fclose(f);
        f = std::fopen(m_path.c_str(), "rb");
        const size_t n = std::fread(m_buffer.data(), 1, m_buffer.size(), f);
        std::fclose(f);
        return n;
    }
    size_t Size() const { return m_bytes.size(); }

private:
    fs::path m_path;
    std::string m_bytes;
    std::vector<char> m_buffer;
};

std::string KvReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_PlayerFileSaveAndLoad(benchmark::State& state)
{
    FullPlayer full;
    full.SaveAndLoad();
    for (auto _ : state) full.SaveAndLoad();
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(full.File()));
}

void BM_StdioSameBytes(benchmark::State& state)
{
    FullPlayer full;
    full.SaveAndLoad();
    StdioPeer peer(full.File());
    for (auto _ : state) benchmark::DoNotOptimize(peer.Run());
}

void BM_PlayerFileAgainstStdioInTurn(benchmark::State& state)
{
    FullPlayer full;
    full.SaveAndLoad();
    StdioPeer peer(full.File());
    // Both in turn, so that both meet the same load of a shared disk.
    KvBench::InTurn(state, {"ours_med_us", "stdio_med_us"}, [&] { full.SaveAndLoad(); },
                    [&] { benchmark::DoNotOptimize(peer.Run()); });
    state.counters["file_bytes"] = static_cast<double>(peer.Size());
}

// The same through the game's own path: the files of a world of state.range(0) players saved in
// one world save unit (staged, flushed, journalled, renamed into place) and loaded, against the
// peer writing and reading as many files.
void BM_PlayerFileInWorldSaveAgainstStdioInTurn(benchmark::State& state)
{
    const int players = static_cast<int>(state.range(0));
    FullPlayer full;
    full.SaveInUnitAndLoad(players);
    StdioPeer peer(full.File());
    KvBench::InTurn(state, {"ours_med_us", "stdio_med_us"}, [&] { full.SaveInUnitAndLoad(players); },
                    [&] {
                        for (int i = 0; i < players; ++i) benchmark::DoNotOptimize(peer.Run());
                    });
}

// The floor under the player side: the same bytes replaced durably -- a temporary file written
// and flushed, renamed over the file -- and read back, against the peer. Both wait for the disk
// once; the replacement also makes a new file and lets the replaced one go.
void BM_DurableReplaceAgainstStdioInTurn(benchmark::State& state)
{
    FullPlayer full;
    full.SaveAndLoad();
    StdioPeer peer(full.File());
    const std::string bytes = KvReadAll(full.File());
    const std::string path = (full.File().parent_path() / "replaced.dat").string();
    std::vector<char> buffer(bytes.size() + 1);
    KvBench::InTurn(
        state, {"ours_med_us", "stdio_med_us"},
        [&] {
            if (Kelvane::Platform::ReplaceFileContents(path, bytes.data(), bytes.size()) != 0)
                throw std::runtime_error("replace failed");
            std::FILE* f = std::fopen(path.c_str(), "rb");
            benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
            std::fclose(f);
        },
        [&] { benchmark::DoNotOptimize(peer.Run()); });
}

// The player file's disk side alone: the file's bytes saved as a save saves them (the players
// folder opened once, the file replaced durably through its spare) and read as a load reads them (the file read,
// its backup compared, the payload unscrambled), without building or decoding the record. Beside
// the replacement above, what this row holds more is the file side's own work.
void BM_PlayerFileDiskSideAgainstStdioInTurn(benchmark::State& state)
{
    FullPlayer full;
    full.SaveAndLoad();
    StdioPeer peer(full.File());
    PlayerNS::SaveRecord r;
    r.Capture(full.player);
    r.scriptData.Set(full.scriptData);
    Kelvane::ByteStream bytes;
    r.WriteFile(bytes);
    const IString folderPath(full.File().parent_path().string());
    const IString path(full.File().string());
    Kelvane::ByteStream payload;
    KvBench::InTurn(
        state, {"ours_med_us", "stdio_med_us"},
        [&] {
            const Kelvane::OpenedFolder folder(folderPath);
            if (!folder.Exists() || !folder.SaveKeepingSpare("Full.dat", bytes.Data(), bytes.Count()))
                throw std::runtime_error("save failed");
            bool missing = false;
            if (WorldNS::ReadEncodedStreamWithBackup(path, payload, nullptr, &missing) != WorldNS::ENCODED_MODE)
                throw std::runtime_error("load failed");
            benchmark::DoNotOptimize(payload.Data());
        },
        [&] { benchmark::DoNotOptimize(peer.Run()); });
}

// The player side without the disk: capture, the file's bytes, their payload decoded and applied.
// What the in-turn ratio holds beyond this is the file system's work. The counters split it:
// capturing the record, writing the file's bytes, reading the payload back into a record, and
// applying that to a fresh player.
void BM_PlayerFileWithoutDisk(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto Us = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::micro>(b - a).count();
    };
    FullPlayer full;
    double capture = 0, write = 0, read = 0, apply = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PlayerNS::SaveRecord r;
        r.Capture(full.player);
        r.scriptData.Set(full.scriptData);
        const auto t1 = Clock::now();
        Kelvane::ByteStream bytes;
        r.WriteFile(bytes);
        const auto t2 = Clock::now();
        // The payload: past the size, the tag, the mode and the length, unscrambled.
        bytes.SetReadPosition(4 + WorldNS::VERSION_DETECTOR_TAG_LENGTH + 4);
        const uint32_t n = bytes.ReadVarUInt();
        Kelvane::ByteStream scrambled;
        scrambled.AddBatch(bytes.ReadPointer(), n);
        Kelvane::ByteStream payload = WorldNS::ScrambleBytes(scrambled);
        PlayerNS::SaveRecord back;
        if (!back.ReadPayload(payload, WorldNS::ENCODED_MODE)) throw std::runtime_error("decode failed");
        const auto t3 = Clock::now();
        full.fresh.Reset();
        back.Apply(full.fresh);
        const auto t4 = Clock::now();
        capture += Us(t0, t1);
        write += Us(t1, t2);
        read += Us(t2, t3);
        apply += Us(t3, t4);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["capture_us"] = capture / runs;
    state.counters["write_us"] = write / runs;
    state.counters["read_us"] = read / runs;
    state.counters["apply_us"] = apply / runs;
}

} // namespace

BENCHMARK(BM_PlayerFileSaveAndLoad)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_StdioSameBytes)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_PlayerFileAgainstStdioInTurn)->Unit(benchmark::kMicrosecond)->MinTime(4.0);
BENCHMARK(BM_PlayerFileInWorldSaveAgainstStdioInTurn)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->MinTime(4.0);
BENCHMARK(BM_DurableReplaceAgainstStdioInTurn)->Unit(benchmark::kMicrosecond)->MinTime(4.0);
BENCHMARK(BM_PlayerFileDiskSideAgainstStdioInTurn)->Unit(benchmark::kMicrosecond)->MinTime(4.0);
BENCHMARK(BM_PlayerFileWithoutDisk)->Unit(benchmark::kMicrosecond);
