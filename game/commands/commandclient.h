#pragma once
// CommandNS::CommandClient: the client's parser behind the chat box. Enter decides what a line is
// (chat and commands go to the server, "/help" is answered here, errors go to the chat log); Tab
// completes command names and arguments, cycling through the candidates.
#include <functional>
#include <string>
#include <vector>

#include "commands/commandparser.h"

namespace CommandNS {

class CommandClient : public Command {
public:
    // What the parser reaches of the client: the chat log, the names of the player list, and the
    // writer of server-bound 27.
    struct Targets {
        std::function<void(const std::string& line)> addLogLine;
        std::function<std::vector<std::string>()> playerNames;
        std::function<void(const std::string& line)> sendLine;
    };
    // The names the completion line shows; more are cycled through but only hinted at by "...".
    static constexpr size_t SHOWN_COMPLETIONS = 64;

    explicit CommandClient(const CommandRegistry* registry = nullptr) : Command(0, registry) {}
    void SetTargets(Targets targets) { m_targets = std::move(targets); }

    // Enter on a line: the parse code.
    int32_t Enter(const std::string& line, int32_t gameMode, int32_t opLevel);
    // Tab: starts a completion, or puts the next candidate in place. The line and caret change
    // when a candidate is put in place; returns whether a completion is active.
    bool Tab(std::string& line, size_t& caret, int32_t gameMode, int32_t opLevel);
    // The line was edited or the box closed: the completion ends.
    void ClearCompletions();
    bool IsCompleting() const { return m_completionActive; }
    const std::vector<std::string>& Completions() const { return m_completions; }

    void ShowHelp(int32_t gameMode, int32_t opLevel);

protected:
    void ShowCompletions(const std::vector<std::string>& candidates, size_t start, bool filter, bool playerSource,
                         int32_t gameMode, int32_t opLevel) override;
    std::vector<std::string> CollectPlayerNames() override;

private:
    void AddLog(const std::string& line);

    Targets m_targets;
    std::vector<std::string> m_completions;
    size_t m_completionIndex = 0;
    size_t m_completionStart = 0;
    bool m_completionActive = false;
};

} // namespace CommandNS
