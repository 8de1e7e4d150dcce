// The advancement packets as a client reads them: the first byte picks client-bound 66 or 67, the
// rest is the body. A body is refused whole (BadPacketError or the stream's overflow) or read; 66's
// id is never negative, and 67 keeps no more words than the local set has, which then holds
// exactly its own number of words.
#include <cstdint>
#include <exception>

#include "advancements/advancementprogress.h"
#include "advancements/advancementregistry.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "net/advancementpackets.h"
#include "utils/kvbytestream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static AdvancementRegistry* registry = [] {
        auto* r = new AdvancementRegistry();
        r->Resize(70);
        for (int id = 1; id <= 70; ++id) r->At(id).triggerId = id % 17;
        return r;
    }();
    (void)registry;
    Kelvane::ByteStream body;
    if (size > 1) body.AddBatch(data + 1, static_cast<unsigned>(size - 1));
    AdvanceNS::AdvancementProgress progress;
    const size_t words = progress.Words().size();
    try {
        if (data[0] & 1) {
            const std::vector<uint32_t> read = AdvancementPackets::ReadWords(body, words);
            if (read.size() > words) __builtin_trap();
            progress.ReplaceWords(read);
            if (progress.Words().size() != words) __builtin_trap();
        } else {
            const AdvancementPackets::State state = AdvancementPackets::ReadState(body);
            if (state.id < 0) __builtin_trap();
            if (state.finished) progress.Finish(state.id);
            else progress.Clear(state.id);
            if (progress.Words().size() != words) __builtin_trap();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
