#pragma once
// What a mod declares of one chat command: its typed parameters with ranges and defaults, the op
// level and game mode it needs, whether it runs on behalf of a player, and its scripts.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class Mod;
namespace PlayerNS {
class Entity;
}

namespace CommandNS {
class LuaVM;
}

enum CommandParameterType : int32_t {
    CP_NO_PARAMETER = 0,
    CP_STRING = 1,
    CP_INTEGER = 2,
    CP_DOUBLE = 3,
    CP_POSITION_CELL_X = 4,
    CP_POSITION_CELL_Y = 5,
    CP_PLAYER = 6,
    CP_BUFF = 7,
    CP_ITEM = 8,
    CP_NPC = 9,
    CP_PROJECTILE = 10,
    CP_EFFECT = 11,
    CP_ADVANCE = 12,
    CP_SOUND = 13,
    CP_MUSIC = 14,
    CP_ENCHANTMENT = 15,
    CP_GAME_MODE = 16,
    CP_TYPE_COUNT = 17,
};

// The language key that names a type in help lines; -1 for CP_NO_PARAMETER and unknown types.
int32_t CommandParameterTypeKey(int32_t type);

// A declared parameter, and the same record for a parsed argument.
struct CommandParameter {
    int32_t type = CP_NO_PARAMETER;
    int32_t integerValue = 0;
    double floatingValue = 0.0;
    std::string textValue;
    int32_t integerMin = std::numeric_limits<int32_t>::min();
    int32_t integerMax = std::numeric_limits<int32_t>::max();
    double floatingMin = -std::numeric_limits<double>::max();
    double floatingMax = std::numeric_limits<double>::max();
    bool hasDefault = false;
    bool relative = false;
    // Server only: the resolved player of a CP_PLAYER argument.
    PlayerNS::Entity* player = nullptr;
};

// Op levels: "any" 0, "admin" 1, "master" 2, "developer" 3. Game modes: "survival" 0, "creative"
// 1, "adventure" 2, ranked for permissions adventure 1, survival 2, creative 3.
int32_t GameModeRank(int32_t gameMode);

struct CommandDefinition {
    int32_t id = 0;
    std::string modId;
    std::string name;
    std::vector<CommandParameter> parameters;
    int32_t opLevel = 0;
    int32_t gameMode = 0;
    bool fromPlayer = false;
    std::shared_ptr<CommandNS::LuaVM> clientVM;
    std::shared_ptr<CommandNS::LuaVM> serverVM;
    Mod* mod = nullptr;

    // False when the command runs for a player and the source is none, when the game mode is not
    // 0..2 or ranks below the command's, or when the op level is below the command's.
    bool IsPermitted(bool playerSource, int32_t gameMode, int32_t opLevel) const;
    // "/#G<name> <type> [type] ...   <help text>": a parameter without a default in angle
    // brackets, one with a default in square ones, then the mod's "help:<name>" text.
    std::string HelpLine() const;
    // "/<name> <type> [type] ...": what a player types, told back when an argument is refused.
    std::string UsageLine() const;
};
