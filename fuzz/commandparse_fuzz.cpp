// The command parser in both modes, on both sides, against commands that read every argument
// type. Input: one byte choosing the side, completion, the source, game mode (0-3) and op level
// (0-3); the rest is the line. Whatever the line, the parse ends in one of its codes; an accepted
// line has an argument for every parameter that takes one, integers within their ranges and
// positions within 30,000,000 before any relative move; completions are offered only when asked
// for, never for a line over 255 bytes; every failure has its text.
#include <cmath>
#include <cstdint>
#include <string>

#include "commandfuzz.h"
#include "commands/commandclient.h"
#include "commands/commandparser.h"

using namespace CommandNS;

namespace {

// The client parser with its completions counted, and a server one that knows one player.
class FuzzClient : public CommandClient {
public:
    explicit FuzzClient(const CommandRegistry& r) : CommandClient(&r)
    {
        SetTargets({[this](const std::string&) { ++logged; }, [] { return std::vector<std::string>{"Ann", "Bob Lee"}; },
                    [](const std::string&) {}});
    }
    int logged = 0;
};

class FuzzServer : public Command {
public:
    explicit FuzzServer(const CommandRegistry& r) : Command(1, &r) {}

protected:
    bool ResolvePlayer(const std::string& name, CommandParameter&) override { return name == "Ann"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const CommandRegistry& registry = CommandFuzz::Registry();
    const uint8_t mode = data[0];
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool server = mode & 1, completion = (mode & 2) && !server, playerSource = mode & 4;
    const int32_t gameMode = (mode >> 3) & 3, op = (mode >> 5) & 3;
    FuzzClient client(registry);
    FuzzServer serverParser(registry);
    Command& parser = server ? static_cast<Command&>(serverParser) : client;
    const int32_t code = parser.Parse(line, true, playerSource, gameMode, op, completion);
    switch (code) {
    case PARSE_EMPTY: case PARSE_CHAT: case PARSE_HELP: case PARSE_ACCEPTED: case PARSE_UNKNOWN:
    case PARSE_BAD_PARAMETER: case PARSE_INTEGER_RANGE: case PARSE_NUMBER_RANGE: case PARSE_NO_DEFAULT:
    case PARSE_TOO_LONG: case PARSE_COMPLETIONS: case PARSE_NO_COMPLETIONS: case PARSE_TOKEN_TOO_LONG: break;
    default: __builtin_trap();
    }
    if (line.size() > 255 && code != PARSE_TOO_LONG && code != PARSE_HELP) __builtin_trap();
    if (code == PARSE_COMPLETIONS && (!completion || client.Completions().empty())) __builtin_trap();
    if (code != PARSE_EMPTY && code != PARSE_CHAT && code != PARSE_HELP && code != PARSE_ACCEPTED &&
        code != PARSE_COMPLETIONS && parser.GetErrorText().empty())
        __builtin_trap();
    if (code == PARSE_ACCEPTED) {
        const CommandDefinition* d = parser.GetParsedDefinition();
        if (!d || !d->IsPermitted(playerSource, gameMode, op)) __builtin_trap();
        size_t taking = 0;
        for (const CommandParameter& p : d->parameters) taking += p.type != CP_NO_PARAMETER;
        if (parser.GetArguments().size() != taking) __builtin_trap();
        for (const CommandParameter& a : parser.GetArguments()) {
            if (a.type == CP_INTEGER && (a.integerValue < a.integerMin || a.integerValue > a.integerMax)) __builtin_trap();
            if ((a.type == CP_POSITION_CELL_X || a.type == CP_POSITION_CELL_Y) &&
                !(std::fabs(a.floatingValue) <= Command::POSITION_LIMIT))
                __builtin_trap();
            if (a.type == CP_DOUBLE && !std::isfinite(a.floatingValue)) __builtin_trap();
        }
    }
    // Tab twice on the line: the candidates cycle without leaving the line's start.
    if (!server) {
        std::string edited = line;
        size_t caret = edited.size();
        FuzzClient tabs(registry);
        for (int i = 0; i < 3 && tabs.Tab(edited, caret, gameMode, op); ++i)
            if (caret != edited.size()) __builtin_trap();
        client.Enter(line, gameMode, op);
    }
    return 0;
}
