#include "net/sourcecmd.h"

#include <stdexcept>

#include "net/clientboundwriter.h"
#include "utils/kvlog.h"

namespace {

// The serial of the run whose hook is under way on this thread (0: none), and the last given;
// together, so that a run finds both with one look-up of the thread's storage.
struct RunSerials {
    uint64_t current = 0;
    uint64_t last = 0;
};
thread_local RunSerials t_runs;

} // namespace

bool SourceCmd::IsCurrent() const { return run != 0 && run == t_runs.current; }

void SourceCmd::Response(const std::string& text) const
{
    if (!IsCurrent()) throw std::runtime_error("SourceCmd is used after its command returned");
    if (writer && session) {
        if (!text.empty()) writer->WriteChatMessagePacket(*session, text);
        return;
    }
    Kelvane::Log::ServerInfo("%s", text.c_str());
}

SourceCmdRun::SourceCmdRun(SourceCmd& source)
{
    RunSerials& runs = t_runs;
    m_outer = runs.current;
    source.run = ++runs.last;
    runs.current = source.run;
}

SourceCmdRun::~SourceCmdRun() { t_runs.current = m_outer; }
