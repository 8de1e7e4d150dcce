#pragma once
// The named native routines an NPC AI may name ("pAI", "pAIServer", "pDraw", "pCreateBone" ...),
// and the tables that say which names each key may take. The routines themselves belong to the
// AI, death and drawing code; an AI record keeps which one it named.
#include <string>

enum class NpcRoutine : int {
    NONE = 0,
    // server and client AI routines
    SHEEP_AI,
    VILLAGER_AI,
    ENDER_DRAGON_AI,
    SNAKE_HEAD_AI,
    SNAKE_BODY_AI,
    HELL_DESTROYER_HEAD_AI,
    HELL_DESTROYER_BODY_AI,
    // server only: death routines
    ON_SNOW_QUEEN_KILLED,
    ON_NETHER_DESTROYER_KILLED,
    // bone routines
    CREATE_HUMAN_BONE,
    SOLVE_ZOMBIE_BONE,
    SOLVE_SNOW_QUEEN_BONE,
    SOLVE_SHOOTER_BONE,
    // draw routines
    STANDARD_DRAW,
    SHEEP_DRAW,
    COUNT
};

enum class NpcRoutineTable : int { SERVER_AI, CLIENT_AI, BONE, DRAW };

// The routine of a name in a table; a name the table does not hold throws
// "Cannot get string key from mapper:\n%s\n".
NpcRoutine NpcRoutineOf(NpcRoutineTable table, const std::string& name);
// The routine's name ("Sheep_AI"), "" for NONE and the standard draw, which data cannot name.
const char* NpcRoutineName(NpcRoutine routine);
