/*
 * Enter and Tab both run the line through the inherited Parse, and Enter acts on the code it
 * returns. On Tab the candidates come back through ShowCompletions, which stores them with the
 * offset where they start. Further presses cycle that list without parsing again, until
 * ClearCompletions ends the completion.
 */
#include "commands/commandclient.h"

#include "commands/commandregistry.h"

namespace CommandNS {

void CommandClient::AddLog(const std::string& line)
{
    if (m_targets.addLogLine) m_targets.addLogLine(line);
}

int32_t CommandClient::Enter(const std::string& line, int32_t gameMode, int32_t opLevel)
{
    // Ends a running completion first, so that the next Tab parses its line afresh.
    ClearCompletions();
    const int32_t code = Parse(line, true, true, gameMode, opLevel, false);
    if (code == PARSE_HELP) ShowHelp(gameMode, opLevel);
    else if (code == PARSE_CHAT || code == PARSE_ACCEPTED) {
        if (m_targets.sendLine) m_targets.sendLine(line);
    } else if (code != PARSE_EMPTY) {
        const std::string error = GetErrorText();
        if (!error.empty()) AddLog(error);
    }
    return code;
}

bool CommandClient::Tab(std::string& line, size_t& caret, int32_t gameMode, int32_t opLevel)
{
    if (!m_completionActive) {
        m_completions.clear();
        if (Parse(line, true, true, gameMode, opLevel, true) != PARSE_COMPLETIONS || m_completions.empty()) return false;
        m_completionActive = true;
        m_completionIndex = 0;
    } else {
        // Wraps round: with three candidates, index 2 is followed by 0.
        m_completionIndex = (m_completionIndex + 1) % m_completions.size();
    }
    if (m_completionStart > line.size()) m_completionStart = line.size();
    // Everything from the start offset on is replaced, the previous candidate included: with start
    // 6, "/give al" keeps "/give " and gets the candidate appended. Text behind the caret goes
    // too.
    line = line.substr(0, m_completionStart) + m_completions[m_completionIndex];
    caret = line.size();
    return true;
}

void CommandClient::ClearCompletions()
{
    m_completionActive = false;
    m_completions.clear();
    m_completionIndex = 0;
    m_completionStart = 0;
}

void CommandClient::ShowCompletions(const std::vector<std::string>& candidates, size_t start, bool filter,
                                    bool playerSource, int32_t gameMode, int32_t opLevel)
{
    m_completions.clear();
    std::string shown = "#F";
    size_t count = 0;
    const CommandRegistry* registry = Registry();
    for (const std::string& name : candidates) {
        // Under the filter, "help" passes without a registry entry; another name must be
        // registered and permitted, so without a registry only "help" is left.
        if (filter && name != "help") {
            const CommandDefinition* d = registry ? registry->Find(name) : nullptr;
            if (!d || !d->IsPermitted(playerSource, gameMode, opLevel)) continue;
        }
        // Stored even past the display limit, so Tab can reach it: of 70 names, 64 are shown.
        m_completions.push_back(name);
        ++count;
        if (count <= SHOWN_COMPLETIONS) {
            if (count > 1) shown += ", ";
            shown += name;
        }
    }
    if (count > SHOWN_COMPLETIONS) shown += "...";
    m_completionStart = start;
    AddLog(shown);
}

std::vector<std::string> CommandClient::CollectPlayerNames()
{
    std::vector<std::string> names = m_targets.playerNames ? m_targets.playerNames() : std::vector<std::string>();
    for (std::string& name : names)
        if (name.find(' ') != std::string::npos) name = "\"" + name + "\"";
    return names;
}

void CommandClient::ShowHelp(int32_t gameMode, int32_t opLevel)
{
    for (const std::string& line : GetHelpLines(true, gameMode, opLevel)) AddLog(line);
}

} // namespace CommandNS
