#pragma once
// CommandNS::Command: the parser of chat lines, one on each side. On the client it decides what a
// line is and offers completions; on the server it parses again, checks the sender's rights and
// resolves player names.
//
// Parse codes: 0 empty line, 1 chat text, 2 "/help", 3 accepted, 4 unknown or not permitted, 5 a
// bad or missing argument, 6 an integer outside its range, 7 a number outside its range, 8 a
// missing argument without default, 9 a line over 255 bytes, 11 completions produced, 12 no
// completions (or an unknown player on the server), 13 a name or argument over 511 characters.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commanddefinition.h"
#include "content/textfill.h"

class CommandRegistry;
class NameIdMapper;

namespace CommandNS {

enum ParseCode : int32_t {
    PARSE_EMPTY = 0,
    PARSE_CHAT = 1,
    PARSE_HELP = 2,
    PARSE_ACCEPTED = 3,
    PARSE_UNKNOWN = 4,
    PARSE_BAD_PARAMETER = 5,
    PARSE_INTEGER_RANGE = 6,
    PARSE_NUMBER_RANGE = 7,
    PARSE_NO_DEFAULT = 8,
    PARSE_TOO_LONG = 9,
    PARSE_COMPLETIONS = 11,
    PARSE_NO_COMPLETIONS = 12,
    PARSE_TOKEN_TOO_LONG = 13,
};

class Command {
public:
    static constexpr size_t MAX_LINE_BYTES = 255;
    static constexpr size_t MAX_TOKEN = 511;
    static constexpr double POSITION_LIMIT = 30000000.0;

    // side: 0 client, 1 server. The registry is the process's (g_commandRegistry) when null.
    explicit Command(int32_t side, const CommandRegistry* registry = nullptr);
    virtual ~Command() = default;

    int32_t Parse(std::string_view text, bool fromChat, bool playerSource, int32_t gameMode, int32_t opLevel,
                  bool completion);
    // The error text of the last parse; the unknown-command text when none was set.
    std::string GetErrorText() const;
    const CommandDefinition* GetParsedDefinition() const;
    const std::vector<CommandParameter>& GetArguments() const { return m_arguments; }
    std::vector<CommandParameter>& Arguments() { return m_arguments; }
    int32_t GetAcceptedId() const { return m_acceptedId; }
    // Whether an argument of the last parse is a relative position ("~", typed or a default).
    bool HasRelativeArgument() const { return m_relative; }
    // The usable command names starting with the prefix, in byte order ("help" always).
    std::vector<std::string> ListUsableCommands(const std::string& prefix, bool playerSource, int32_t gameMode,
                                                int32_t opLevel) const;
    // One help line per usable command.
    std::vector<std::string> GetHelpLines(bool playerSource, int32_t gameMode, int32_t opLevel) const;
    int32_t Side() const { return m_side; }

protected:
    // Slot 0: the candidates of a completion, their start in the line, whether the command filter
    // applies (names), and the parse's source, game mode and op level.
    virtual void ShowCompletions(const std::vector<std::string>& /*candidates*/, size_t /*start*/, bool /*filter*/,
                                 bool /*playerSource*/, int32_t /*gameMode*/, int32_t /*opLevel*/)
    {
    }
    // Slot 1: the names a player argument completes to.
    virtual std::vector<std::string> CollectPlayerNames() { return {}; }
    // Slot 2: finds the player of a name and stores it in the argument.
    virtual bool ResolvePlayer(const std::string& /*name*/, CommandParameter& /*argument*/) { return false; }

    const CommandRegistry* Registry() const;

private:
    // Reads the argument of the parameter at pos; more tells whether another argument follows.
    // Inlined into Parse, its one caller: the read position then stays a register of the loop.
    template <bool Completion>
    [[gnu::always_inline]] inline int32_t ParseArgument(const CommandParameter& declared, std::string_view text,
                                                        size_t& pos, bool& more, CommandParameter& out);
    // Parse of a line that is no command: empty, too long, chat or "/help". Apart, so that a
    // command's way through Parse saves and restores no registers before its parse.
    [[gnu::noinline]] int32_t ParseNoCommand(std::string_view line);
    // Parse of a line that starts with "/" and is not "/help" (the rights and mode as Parse's).
    // One copy for completions and one without: the server's parse, every line a player sends,
    // then carries none of the completion's tests and state.
    template <bool Completion>
    [[gnu::noinline]] int32_t ParseCommand(std::string_view line, bool playerSource, int32_t gameMode, int32_t opLevel);
    // Sets the error text of an argument's failed parse code, followed by the command's usage, and
    // returns the code.
    int32_t RefuseArgument(int32_t code, const CommandDefinition& d, size_t index, bool completion);
    // A content argument by what is shown: the one entry whose shown name the token is ("Ghoul"
    // for the NPC "ghoul"), accepted; a shown name of several words ("Iron Ore") may take the
    // words after the token too, and pos and more then move past them. Only names of at least
    // minWords words count. Otherwise an item's single token is kept for the refusal, which names
    // it and the close names.
    [[gnu::noinline]] int32_t FindByWhatIsShown(int32_t type, std::string_view text, size_t start,
                                                std::string_view token, size_t& pos, bool& more,
                                                CommandParameter& out, int minWords = 1);
    void AppendMissedItem(const CommandDefinition& d);
    void AppendUsage(const CommandDefinition& d);
    int32_t CompleteName(const std::string& prefix, bool playerSource, int32_t gameMode, int32_t opLevel);
    void SetError(int32_t key, const std::vector<TextValue>& values);

    const CommandRegistry* m_registry;
    // The root registry of each argument type whose values are content names (else null).
    std::array<const NameIdMapper*, CP_TYPE_COUNT> m_names{};
    std::string m_token;
    // The item argument the last parse found no item for (empty otherwise).
    std::string m_missedItem;
    std::vector<CommandParameter> m_arguments;
    std::string m_errorText;
    bool m_hasError = false;
    bool m_relative = false;
    int32_t m_acceptedId = 0;
    const CommandDefinition* m_accepted = nullptr;
    int32_t m_side;
    // The parse's rights, for completions made while reading arguments.
    bool m_playerSource = false;
    int32_t m_gameMode = 0;
    int32_t m_opLevel = 0;
};

} // namespace CommandNS
