#pragma once
// WireSystem: the server's wires and signals. Each unit may hold four wires (red, green, blue,
// yellow: colours 0-3, the cell's wire bits); wires of one colour that touch orthogonally are one
// network, active or inactive as a whole. A signal into a block activates or deactivates the
// networks on its units; the change floods through them and every block they touch is told (its
// script's OnSignal, its scripted entity's OnActivated, its native activated behaviour). A trigger
// block (a switch) holds its networks on while its front tag is 1.
//
// Two rules keep a flood sound when the blocks it tells answer with signals of their own:
// - the visited marks of a flood are all cleared before the first block is told (and on every
//   way out, an exception included), so no hook ever sees a marked cell;
// - a signal raised while a flood runs (a hook calling TriggerSignal or SetWireActivate) is held
//   and runs after the flood that raised it has finished, in the order raised. At most
//   NESTED_PER_TICK held signals run per server tick; the rest wait for the next tick, and no more
//   than MAX_HELD wait at once (further ones are refused and counted), so a block that answers
//   every signal with another cannot hang the tick or grow memory without bound.
//
// Delayed signals (DelayTriggerSignal) fire after their delay at the first tick that is a multiple
// of 8. They are part of the world: SavePending writes them (and the held signals still waiting)
// into every save unit with the chunks, LoadPending reads them back, so a trapped chest's network
// still goes off after a reload. A signal whose block's chunk is not loaded when it is due stays
// pending until the chunk is there (a reload loads chunks after the first ticks).
//
// One per server world, main thread only, inside the server tick.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "blockactions/signalsender.h"

namespace WorldNS {
class ChunkManager;
struct Unit;
} // namespace WorldNS

namespace BlockNS {

class ActionServer;

class WireSystem : public SignalSender {
public:
    static constexpr int COLOURS = 4;
    // Held signals run per tick, held signals waiting at once, delayed signals pending at once.
    static constexpr int32_t NESTED_PER_TICK = 256;
    static constexpr size_t MAX_HELD = 4096;
    static constexpr size_t MAX_DELAYED = 65536;
    // The longest delay a signal may ask for (about a day of ticks at 60 a second).
    static constexpr int32_t MAX_DELAY = 60 * 60 * 60 * 24;

    explicit WireSystem(ActionServer& actions);
    WireSystem(const WireSystem&) = delete;
    WireSystem& operator=(const WireSystem&) = delete;

    // Activates (active) every inactive network present at the unit, or deactivates every active
    // one; a trigger block whose tag is 1 on a network keeps it on.
    void SetWireActivate(int x, int y, bool active);
    // A signal into the block covering the unit: a trigger's tag follows the state when
    // setTriggerState, then every unit of the block's area is activated or deactivated.
    void TriggerSignal(int x, int y, bool state, bool setTriggerState) override;
    // Schedules TriggerSignal on the block covering the unit after delay ticks (0..MAX_DELAY);
    // an entry already pending for that block only starts its wait again. False when the unit
    // resolves to no block, the delay is out of range or the pending list is full.
    bool DelayTriggerSignal(int x, int y, int32_t delay, bool state, bool setTriggerState);
    // Once per server tick: due delayed signals fire, then waiting held signals run.
    void Tick();
    // Removes every wire of the unit and drops one wire item per colour; false on an unloaded chunk
    // or a unit without wires.
    bool RemoveWireAndDrop(int x, int y, bool playSound);

    // The wire item of a colour (0-3): the lowest item id whose wire id is colour + 1, 0 for none.
    int32_t WireItem(int colour);

    // ---- persistence ---------------------------------------------------------------------------
    // The pending delayed and held signals as text (one line a signal).
    std::string SavePending() const;
    // Replaces the pending signals with those of the text; a malformed line is skipped (counted in
    // the result's rejected). Returns the number of signals taken.
    struct LoadResult {
        int32_t taken = 0;
        int32_t rejected = 0;
    };
    LoadResult LoadPending(const std::string& text);
    // The file below the world folder that every save unit carries.
    static constexpr const char* SAVE_FOLDER = "wires";
    static constexpr const char* SAVE_NAME = "signals.txt";

    // ---- what tests and diagnostics read -------------------------------------------------------
    size_t PendingDelayed() const { return m_activeCount; }
    size_t HeldSignals() const { return m_held.size(); }
    int64_t RefusedSignals() const { return m_refused; }
    uint32_t TickCounter() const { return m_counter; }
    // Whether a flood is running now (a hook is being told).
    bool Flooding() const { return m_depth > 0; }

private:
    struct Delayed {
        int32_t x = 0, y = 0;
        uint32_t start = 0;
        int32_t delay = 0;
        bool state = false;
        bool setTrigger = false;
        int32_t previous = -1, next = -1;
        bool inUse = false;
    };
    enum class HeldKind : uint8_t { ACTIVATE, SIGNAL };
    struct Held {
        HeldKind kind;
        int32_t x, y;
        bool state, setTrigger;
    };
    struct Reached {
        WorldNS::Unit* cell;
        int32_t x, y;
    };
    // Clears the marks of the reached units however the flood ends.
    class MarkGuard;

    // A signal raised while a flood runs waits; false when refused (too many waiting).
    bool Hold(HeldKind kind, int x, int y, bool state, bool setTrigger);
    // Runs held signals while the tick's budget lasts (only outside a flood).
    void RunHeld();
    void ActivateNow(int x, int y, bool active);
    void SignalNow(int x, int y, bool state, bool setTrigger);
    // One colour's flood from the unit: fills m_reached; false when a trigger held it (deactivate).
    bool Flood(int x, int y, int colour, bool active);
    void NotifyBlock(int x, int y, bool state);
    // Whether the unit holds a trigger block whose origin's tag is 1.
    bool HeldOnByTrigger(int x, int y, const WorldNS::Unit& u);
    void Unlink(int32_t index);
    void Append(int32_t index);
    int32_t FindActive(int x, int y) const;
    int32_t TakeEntry();

    ActionServer& m_actions;
    WorldNS::ChunkManager& m_chunks;
    std::vector<Delayed> m_pool;
    int32_t m_head = -1, m_tail = -1, m_free = -1;
    size_t m_activeCount = 0;
    // The active entry of each origin (unit key), so a renewal finds it at once.
    std::unordered_map<uint64_t, int32_t> m_byOrigin;
    uint32_t m_counter = 0;
    // The flood's queue and reached list keep their storage between floods.
    std::vector<Reached> m_queue;
    std::vector<Reached> m_reached;
    std::deque<Held> m_held;
    int32_t m_depth = 0;
    int32_t m_budget = NESTED_PER_TICK;
    int64_t m_refused = 0;
    std::array<int32_t, COLOURS> m_wireItems{};
    bool m_wireItemsFound = false;
};

} // namespace BlockNS
