/*
 * Lets a script answer through a record only while that record's run is current on this thread,
 * sending text to the player's chat or to the log.
 */
#include "net/sourcecmd.h"

#include <stdexcept>

#include "net/clientboundwriter.h"
#include "utils/kvlog.h"

namespace SourceCmdRuns {
__thread Serials t_serials __attribute__((tls_model("initial-exec")));
} // namespace SourceCmdRuns

// Serial 0 belongs to an unfilled record, so it must not match the 0 that current holds between
// commands.
bool SourceCmd::IsCurrent() const { return run != 0 && run == SourceCmdRuns::t_serials.current; }

void SourceCmd::Response(const std::string& text) const
{
    if (!IsCurrent()) throw std::runtime_error("SourceCmd is used after its command returned");
    if (writer && session) {
        if (!text.empty()) writer->WriteChatMessagePacket(*session, text);
        return;
    }
    Kelvane::Log::ServerInfo("%s", text.c_str());
}
