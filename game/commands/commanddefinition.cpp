/*
 * Decides whether a source may run a command and builds the command's help and usage lines. Both
 * lines take their parameters from ParameterList, which looks up the type names in the
 * LanguageStore at each call, so the text is not cached here.
 */
#include "commands/commanddefinition.h"

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/mod.h"
#include "commands/commandluavm.h"

int32_t CommandParameterTypeKey(int32_t type)
{
    switch (type) {
    case CP_STRING: return LANG_PCMD_STRING;
    case CP_INTEGER: return LANG_PCMD_INTEGER;
    case CP_DOUBLE: return LANG_PCMD_DOUBLE;
    case CP_POSITION_CELL_X: return LANG_PCMD_X;
    case CP_POSITION_CELL_Y: return LANG_PCMD_Y;
    case CP_PLAYER: return LANG_PCMD_PLAYER;
    case CP_BUFF: return LANG_PCMD_BUFF;
    case CP_ITEM: return LANG_PCMD_ITEM;
    case CP_NPC: return LANG_PCMD_NPC;
    case CP_PROJECTILE: return LANG_PCMD_PROJECTILE;
    case CP_EFFECT: return LANG_PCMD_EFFECT;
    case CP_ADVANCE: return LANG_PCMD_ADVANCE;
    case CP_SOUND: return LANG_PCMD_SOUND;
    case CP_MUSIC: return LANG_PCMD_MUSIC;
    case CP_ENCHANTMENT: return LANG_PCMD_ENCHANTMENT;
    case CP_GAME_MODE: return LANG_PCMD_GAMEMODE;
    default: return -1;
    }
}

// The mode numbers do not follow the order of permission, so modes are compared by rank; an
// unknown mode gets 0, below the known ones.
int32_t GameModeRank(int32_t gameMode)
{
    switch (gameMode) {
    case 2: return 1;
    case 0: return 2;
    case 1: return 3;
    default: return 0;
    }
}

bool CommandDefinition::IsPermitted(bool playerSource, int32_t g, int32_t o) const
{
    if (fromPlayer && !playerSource) return false;
    // A command of mode 0 (rank 2) refuses mode 2 (rank 1) and accepts mode 1 (rank 3). The range
    // test is needed besides the ranks: an unknown mode would otherwise pass for a command whose
    // own mode is unknown, both ranking 0.
    if (g < 0 || g > 2 || GameModeRank(g) < GameModeRank(gameMode)) return false;
    return o >= opLevel;
}

namespace {

// " <type> [type] ...": a parameter without a default in angle brackets, one with a default in
// square ones; parameters that take no argument are not shown.
std::string ParameterList(const std::vector<CommandParameter>& parameters)
{
    const LanguageStore& language = LanguageStore::GetInstance();
    std::string list;
    for (const CommandParameter& p : parameters) {
        const int32_t key = CommandParameterTypeKey(p.type);
        // Skipped before a bracket is written, so the parameter leaves no trace in the list.
        if (key < 0) continue;
        list += p.hasDefault ? " [" : " <";
        list += language.Text(key).Str();
        list += p.hasDefault ? "]" : ">";
    }
    return list;
}

} // namespace

std::string CommandDefinition::UsageLine() const { return "/" + name + ParameterList(parameters); }

std::string CommandDefinition::HelpLine() const
{
    const LanguageStore& language = LanguageStore::GetInstance();
    std::string line = "/#G" + name + " " + ParameterList(parameters);
    if (mod) {
        // A null result means no help text, and the line then ends after the parameters.
        if (const std::string* help = language.ModText(*mod, "help:" + name)) line += "   " + *help;
    }
    return line;
}
