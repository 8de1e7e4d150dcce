#pragma once
// SourceCmd: who ran a command, so that its script can answer: the session of the player (null
// for the console) and the server's client-bound writer (null for the console).
//
// A command's script machine keeps one record and hands scripts a reference to it, filled for the
// length of each command's hook: the record lives as long as every Lua value that names it. Each
// run has a serial of its own, and Response raises an error from a record whose run has ended, so
// a source kept past its hook answers nobody until the machine runs a command again (and then
// answers that command's sender): it never reaches a session that has gone.
#include <cstdint>
#include <string>

namespace Kelvane {
class SessionEntity;
}
class ClientBoundPacketWriter;

struct SourceCmd {
    Kelvane::SessionEntity* session = nullptr;
    ClientBoundPacketWriter* writer = nullptr;
    uint64_t run = 0;

    // A non-empty text as a chat line (client-bound 60) to the session; the console's source
    // writes it to the log as a server line. Throws std::runtime_error when the run has ended.
    void Response(const std::string& text) const;
    bool IsCurrent() const;
};

namespace SourceCmdRuns {
// The serial of the run whose hook is under way on this thread (0: none), and the last given;
// together, so that a run finds both with one look-up of the thread's storage. The game's library
// is loaded with the program, so its thread storage is reached without a call.
struct Serials {
    uint64_t current;
    uint64_t last;
};
extern __thread Serials t_serials __attribute__((tls_model("initial-exec")));
} // namespace SourceCmdRuns

// Marks a command's run for the length of its hook (runs nest: the outer run is current again
// after the inner one). The source it fills carries the run's serial. Inline: every command
// line makes one.
class SourceCmdRun {
public:
    explicit SourceCmdRun(SourceCmd& source)
    {
        SourceCmdRuns::Serials& runs = SourceCmdRuns::t_serials;
        m_outer = runs.current;
        source.run = ++runs.last;
        runs.current = source.run;
    }
    ~SourceCmdRun() { SourceCmdRuns::t_serials.current = m_outer; }
    SourceCmdRun(const SourceCmdRun&) = delete;
    SourceCmdRun& operator=(const SourceCmdRun&) = delete;

private:
    uint64_t m_outer;
};
