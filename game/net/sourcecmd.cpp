#include "net/sourcecmd.h"

#include <stdexcept>

#include "net/clientboundwriter.h"
#include "utils/kvlog.h"

namespace {

// The serial of the run whose hook is under way on this thread (0: none), and the last given.
thread_local uint64_t t_currentRun = 0;
thread_local uint64_t t_lastRun = 0;

} // namespace

bool SourceCmd::IsCurrent() const { return run != 0 && run == t_currentRun; }

void SourceCmd::Response(const std::string& text) const
{
    if (!IsCurrent()) throw std::runtime_error("SourceCmd is used after its command returned");
    if (writer && session) {
        if (!text.empty()) writer->WriteChatMessagePacket(*session, text);
        return;
    }
    Kelvane::Log::ServerInfo("%s", text.c_str());
}

SourceCmdRun::SourceCmdRun(SourceCmd& source) : m_outer(t_currentRun)
{
    source.run = ++t_lastRun;
    t_currentRun = source.run;
}

SourceCmdRun::~SourceCmdRun() { t_currentRun = m_outer; }
