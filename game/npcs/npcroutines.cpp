/*
 * Translates the routine names found in NPC data to NpcRoutine values and back, both ways through
 * one static table. Each row has a flag per NpcRoutineTable value, so a known name asked for in
 * the wrong table fails just as an unknown one does.
 */
#include "npcs/npcroutines.h"

#include "content/jsonids.h"

namespace {

struct RoutineRow {
    const char* name;
    NpcRoutine routine;
    bool server, client, bone, draw;
};

// A routine without a row here cannot be named by data: NpcRoutineOf throws for it and
// NpcRoutineName gives an empty string. "Sheep_AI" is accepted for SERVER_AI and CLIENT_AI, while
// "OnSnowQueenKilled" is accepted for SERVER_AI alone.
const RoutineRow kRoutines[] = {
    {"Sheep_AI", NpcRoutine::SHEEP_AI, true, true, false, false},
    {"Villager_AI", NpcRoutine::VILLAGER_AI, true, true, false, false},
    {"Ender_Dragon_AI", NpcRoutine::ENDER_DRAGON_AI, true, true, false, false},
    {"Snake_Head_AI", NpcRoutine::SNAKE_HEAD_AI, true, true, false, false},
    {"Snake_Body_AI", NpcRoutine::SNAKE_BODY_AI, true, true, false, false},
    {"Hell_Destroyer_Head_AI", NpcRoutine::HELL_DESTROYER_HEAD_AI, true, true, false, false},
    {"Hell_Destroyer_Body_AI", NpcRoutine::HELL_DESTROYER_BODY_AI, true, true, false, false},
    {"OnSnowQueenKilled", NpcRoutine::ON_SNOW_QUEEN_KILLED, true, false, false, false},
    {"OnNetherDestroyerKilled", NpcRoutine::ON_NETHER_DESTROYER_KILLED, true, false, false, false},
    {"CreateHumanBone", NpcRoutine::CREATE_HUMAN_BONE, false, false, true, false},
    {"SolveZombieBone", NpcRoutine::SOLVE_ZOMBIE_BONE, false, false, true, false},
    {"SolveSnowQueenBone", NpcRoutine::SOLVE_SNOW_QUEEN_BONE, false, false, true, false},
    {"SolveShooterBone", NpcRoutine::SOLVE_SHOOTER_BONE, false, false, true, false},
    {"Sheep_Draw", NpcRoutine::SHEEP_DRAW, false, false, false, true},
};

bool InTable(const RoutineRow& row, NpcRoutineTable table)
{
    switch (table) {
    case NpcRoutineTable::SERVER_AI: return row.server;
    case NpcRoutineTable::CLIENT_AI: return row.client;
    case NpcRoutineTable::BONE: return row.bone;
    case NpcRoutineTable::DRAW: return row.draw;
    }
    return false;
}

} // namespace

NpcRoutine NpcRoutineOf(NpcRoutineTable table, const std::string& name)
{
    for (const RoutineRow& row : kRoutines)
        if (name == row.name && InTable(row, table)) return row.routine;
    // Nothing is returned after this call, so it must throw and not come back.
    ThrowMapperKeyError(name);
}

const char* NpcRoutineName(NpcRoutine routine)
{
    for (const RoutineRow& row : kRoutines)
        if (row.routine == routine) return row.name;
    return "";
}
