// Buff lists under arbitrary input: the first byte picks the form the rest is read as -- a saved
// JSON array (FromJson), a packet's list (ReadFromPacket) or a run of client-bound buff changes
// (ReadBuffPacket and ApplyBuffPacket) -- and the bytes left drive additions, removals and
// count-downs. Nothing may crash or throw past the readers' own refusals; only registered ids
// ever enter the list, every entry's time is positive after a count-down, HasBuff agrees with the
// entries, and the JSON form read back gives the same entries.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "buffs/buffpackets.h"
#include "buffs/buffregistry.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "utils/kvlogconsole.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

namespace {

constexpr int NAMED = 40;

void Setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    // The readers log every id they drop: quiet, so a million runs print nothing.
    Kelvane::LogToConsoleOnly();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    for (int i = 1; i <= NAMED; ++i) RootRegistry(ModKind::BUFF).Register("b" + std::to_string(i));
    g_buffs.healthCold = RootRegistry(ModKind::BUFF).Register("health_cold");
}

void Verify(const BuffList& list)
{
    for (const BuffNS::Entity& e : list.Entries()) {
        if (!IsRegisteredBuff(e.id)) __builtin_trap();
        if (e.time <= 0) __builtin_trap();
    }
    for (int32_t id = -2; id <= NAMED + 70; ++id)
        if (list.HasBuff(id) && list.TimeOf(id) <= 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    const size_t split = size > 1 ? 1 + (data[1] % (size - 1)) : 1;
    BuffList list;
    Kelvane::ByteStream in;
    in.AddBatch(data + 1, static_cast<unsigned>(split - 1));
    try {
        if (mode == 0) {
            list.FromJson(Kelvane::Json::Parse(std::string(reinterpret_cast<const char*>(data + 1), split - 1)));
        } else if (mode == 1) {
            list.ReadFromPacket(in);
        } else {
            while (in.ReadableCount() > 0) {
                const bool add = (in.ReadVarUInt() & 1) != 0;
                const BuffPacket p = ReadBuffPacket(in, add);
                ApplyBuffPacket(list, p.change);
            }
        }
    } catch (const std::exception&) {
        // A refusal keeps what was read before it.
    }
    // The rest: operations of three bytes each.
    for (size_t i = split; i + 2 < size; i += 3) {
        const int32_t id = static_cast<int8_t>(data[i + 1]);
        const int32_t ticks = static_cast<int8_t>(data[i + 2]) * 7;
        switch (data[i] % 5) {
        case 0: list.AddBuff(true, id, ticks, false); break;
        case 1: list.AddBuff(true, id, ticks, true); break;
        case 2: list.RemoveBuff(true, id); break;
        case 3: list.Update(true); break;
        default: list.ClearChanges(); break;
        }
    }
    list.Update(false);
    Verify(list);
    // The saved form comes back as the same entries.
    BuffList back;
    try {
        back.FromJson(list.ToJson());
    } catch (const std::exception&) {
        __builtin_trap();
    }
    const std::vector<BuffNS::Entity> a = list.Entries(), b = back.Entries();
    if (a.size() != b.size()) __builtin_trap();
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].id != b[k].id || a[k].time != b[k].time) __builtin_trap();
    // So does the packet form.
    Kelvane::ByteStream packet;
    list.WriteToPacket(packet);
    BuffList wire;
    wire.ReadFromPacket(packet);
    if (wire.Entries().size() != a.size()) __builtin_trap();
    return 0;
}
