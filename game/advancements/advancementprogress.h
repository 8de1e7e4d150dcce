#pragma once
// AdvancementProgress: one player's finished advancements, on either side. `finished` is a bit set
// over 32-bit words, bit i in word i / 32 under 0x80000000 >> (i % 32) (the form packet 67
// carries), sized for the loaded advancements + 1 bits; `perTrigger` lists, for each trigger, the
// unfinished advancements tagged with it in increasing id order, so that an event only looks at
// the advancements it can finish.
//
// The player file keeps the finished set as an array of advancement names. Saved names that no
// loaded mod registers are kept aside and written back after the known ones, so that playing once
// without a mod does not lose what was reached with it.
//
// Owned by its player; main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace Kelvane {
class Json;
}
class AdvancementRegistry;

namespace AdvanceNS {

class AdvancementProgress {
public:
    // The set sized for the registry's advancements (none without one), all clear.
    AdvancementProgress();

    // Every bit clear, the set sized for the loaded advancements + 1 bits (the registry of the
    // moment; none without one), the kept names forgotten, perTrigger rebuilt.
    void Reset();
    // Refills perTrigger from the clear bits.
    void Rebuild();

    // Whether the id's bit is set; false outside the set.
    bool IsFinished(int32_t id) const;
    // Sets or clears the id's bit and keeps perTrigger in step; false when nothing changed or the
    // id lies outside the set.
    bool Finish(int32_t id);
    bool Clear(int32_t id);
    // Every word zeroed (perTrigger rebuilt).
    void ClearAll();

    const std::vector<uint32_t>& Words() const { return m_words; }
    // The words of client-bound 67: at most as many as the local set holds are taken, the rest
    // ignored, and missing words read as zero. perTrigger is left as it was.
    void ReplaceWords(const std::vector<uint32_t>& words);
    // How many sets ReplaceWords has taken (the screen builds its tree once one has arrived).
    uint32_t SetsReceived() const { return m_setsReceived; }
    // The number of words a set of the loaded advancements has.
    static size_t WordCount(int32_t advancementCount);

    // The client's notices: advancements client-bound 66 finished, oldest first (at most
    // MAX_NOTED are kept; older ones are dropped), taken by the GUI.
    static constexpr size_t MAX_NOTED = 16;
    void NoteMade(int32_t id);
    std::vector<int32_t> TakeMade();

    // The unfinished advancements of a trigger (empty for an id outside the list), and beside
    // them their condition values (an event compares those without reaching into the table).
    const std::vector<int32_t>& Pending(int32_t trigger) const;
    const std::vector<int32_t>& PendingConditions(int32_t trigger) const;

    // The names of the finished advancements in increasing id order, then the kept names.
    Kelvane::Json ToJson() const;
    // Reset, then the bits of the array's registered names set; unknown names are kept.
    void FromJson(const Kelvane::Json& value);
    const std::vector<std::string>& KeptNames() const { return m_kept; }

    bool operator==(const AdvancementProgress& other) const { return m_words == other.m_words; }
    bool operator!=(const AdvancementProgress& other) const { return !(*this == other); }

private:
    std::vector<uint32_t> m_words;
    std::vector<std::vector<int32_t>> m_perTrigger;
    std::vector<std::vector<int32_t>> m_conditions;
    std::vector<std::string> m_kept;
    uint32_t m_setsReceived = 0;
    std::vector<int32_t> m_made;
};

} // namespace AdvanceNS
