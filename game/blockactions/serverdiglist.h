#pragma once
// ServerDigList: the server's digs. A player's client reports its dig of a unit each tick
// (server-bound 12); the server keeps its own progress, computed from the player's own tool --
// never the speed, silk touch or fortune the client claims -- lets abandoned digs decay, sends
// the crack stage (client-bound 50) to the sessions that see the unit, and breaks the block
// through the block actions only once its own progress reached the block's hardness. The tool
// wears by the progress made.
//
// A client cannot dig what its tool cannot (kind, grade, a tool that never breaks and would),
// dig out of reach, stop or finish another player's dig, or keep more than a few records.
// One per server world, main thread only.
#include <cstdint>
#include <vector>

#include "blockactions/digrecord.h"

class ItemStack;
namespace PlayerNS {
class Entity;
class Player;
} // namespace PlayerNS
namespace WorldNS {
class ChunkLoaderHost;
}
namespace BlockNS {
class ActionServer;
}

class ServerDigList {
public:
    // Records one player keeps at once (digging or decaying); a new one past it replaces the
    // player's oldest.
    static constexpr int MAX_RECORDS_PER_PLAYER = 4;
    // Ticks a finish the client reported ahead of the server's own progress waits for it (the
    // client runs a tick or two ahead); after that the dig decays and the unit is resent.
    static constexpr int32_t FINISH_WAIT_TICKS = 20;
    // A dig its player stopped reporting (without a stop) for this many ticks decays.
    static constexpr int32_t IDLE_TICKS = 20;
    // Particles and the dig sound come on ticks that are multiples of this.
    static constexpr int32_t EFFECT_PERIOD = 16;

    // Why a dig packet changed nothing (Dig, Stop, Finish).
    enum Result : int32_t {
        DONE = 0,
        NO_RECORD,     // stop or finish of a unit nobody digs
        NOT_OWNER,     // the record is another player's
        OUT_OF_REACH,
        NOT_LOADED,
        NO_BLOCK,      // no front (or wall) at the unit
        BAD_CELL,      // the cell is outside the backpack or empty
        WRONG_TOOL,    // tool kind or grade too low, or a tool that never breaks would
        UNBREAKABLE,   // the block cannot be dug
        WAITING,       // a finish before the server's progress reached the hardness: kept waiting
    };

    ServerDigList(BlockNS::ActionServer& actions, PlayerNS::Player& players);

    // ---- server-bound 12 (the player is the sending session's) -----------------------------------
    // Mode 0: starts or refreshes the record of the unit for the player's tool in the cell; its
    // speed, silk touch and fortune come from that stack. A refusal resends the unit and cell.
    Result Dig(PlayerNS::Entity& player, int32_t x, int32_t y, bool front, int32_t cell);
    // Mode 1: the player's own record starts to decay; the tool wears by its progress.
    Result Stop(PlayerNS::Entity& player, int32_t x, int32_t y, bool front);
    // Mode 2: breaks the block when the server's own progress reached its hardness; else the
    // record waits up to FINISH_WAIT_TICKS for it (WAITING). A refusal resends the unit.
    Result Finish(PlayerNS::Entity& player, int32_t x, int32_t y, bool front);

    // ---- the tick -------------------------------------------------------------------------------
    // Progress, decay, waiting finishes, particles and sounds; records of vanished blocks end.
    void Update();
    // Client-bound 50 for every record whose stage changed or that ends.
    void SendStages(WorldNS::ChunkLoaderHost& host);

    // The stack's wear for the record's progress: progress / 60 durability (spared by
    // unbreaking), "broken" and an empty cell at 0. Nothing in creative mode, for a player that
    // is gone, or a cell that is out of range or empty.
    void ApplyToolWear(const DigProgressRecord& record);

    const std::vector<DigProgressRecord>& Records() const { return m_records; }
    int32_t TickCounter() const { return m_tick; }
    // Every record dropped (the server world's release).
    void Clear() { m_records.clear(); }

private:
    DigProgressRecord* Find(int32_t x, int32_t y, bool front);
    PlayerNS::Entity* LivePlayer(const UNIQUE_ENTITY& handle) const;
    // Breaks the record's block and wears the tool; the record is marked to end.
    void Break(DigProgressRecord& record);
    // The unit's block (front or wall) is resent to the clients.
    void ResendUnit(int32_t x, int32_t y, bool front);
    // The block the record digs (the unit's front or wall id), 0 when its chunk is not loaded or
    // the layer is empty.
    int32_t BlockAt(int32_t x, int32_t y, bool front) const;
    // Whether the unit's block may be dug at all (a whole front, not a tile under a tree).
    bool Diggable(int32_t x, int32_t y, bool front) const;
    void EvictOldestOf(const UNIQUE_ENTITY& player);

    BlockNS::ActionServer& m_actions;
    PlayerNS::Player& m_players;
    std::vector<DigProgressRecord> m_records;
    int32_t m_tick = 0;
};
