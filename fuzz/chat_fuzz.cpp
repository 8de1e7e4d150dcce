// The client's chat under arbitrary lines and player lists: chat lines (client-bound 60) into the
// log with the chat box opened, closed and scrolled between them, player-list texts (client-bound
// 68) into the overlay, and typed lines through the server's check and the chat text. Nothing may
// crash; the log holds at most 200 lines, its view and write index stay in the ring and the
// view of an open log never leaves the lines it holds; the overlay's rows are capped, each named
// (at most 64 bytes), with a shown ping of at least 16 and 1 to 5
// bars; a line the server would say is well-formed text of at most 255 bytes.
//
// Input: records of {selector byte, u16 length, body}: selector % 4 is 0 a chat line (the body),
// 1 a tick of the log (body byte 0: bit 0 open, bit 1 up, bit 2 down), 2 a player-list text (the
// body), 3 a typed line checked as the server checks it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/chatlog.h"
#include "client/playerlistoverlay.h"
#include "content/textfill.h"
#include "kvfuzzreader.h"
#include "net/chatserver.h"

namespace {

void CheckLog(const ChatLog& log)
{
    if (log.Count() < 0 || log.Count() > ChatLog::CAPACITY) __builtin_trap();
    if (log.WriteIndex() < 0 || log.WriteIndex() >= ChatLog::CAPACITY) __builtin_trap();
    if (log.ViewIndex() < 0 || log.ViewIndex() >= ChatLog::CAPACITY) __builtin_trap();
    if (log.ScrollOffset() < 0 || log.ScrollOffset() > ChatLog::CAPACITY) __builtin_trap();
    const size_t shown = log.ShownLines().size();
    if (shown > static_cast<size_t>(log.Count())) __builtin_trap();
    if (log.IsFormOpen() && log.Count() > 0 && shown == 0) __builtin_trap();
}

void CheckList(const PlayerListOverlay& list)
{
    if (list.Rows().size() > PlayerListOverlay::MAX_ROWS) __builtin_trap();
    for (const PlayerListOverlay::Row& row : list.Rows()) {
        const std::string& name = row.name.Str();
        if (name.empty() || name.size() > PlayerListOverlay::MAX_NAME_BYTES) __builtin_trap();
        if (row.bars < 1 || row.bars > 5) __builtin_trap();
        if (std::stoll(row.ping.Str()) < 16) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ChatLog log;
    PlayerListOverlay list;
    KvFuzz::ForEachRecord(data, size, 1024, [&](uint8_t selector, const uint8_t* body, size_t n) {
        const std::string text(reinterpret_cast<const char*>(body), n);
        switch (selector % 4) {
        case 0: log.Add(text); break;
        case 1: {
            const uint8_t flags = n > 0 ? body[0] : 0;
            log.Update((flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0);
            break;
        }
        case 2:
            list.ReadPlayerList(text);
            CheckList(list);
            break;
        default:
            if (ChatServer::IsSayable(text)) {
                if (text.size() > ChatServer::MAX_LINE_BYTES) __builtin_trap();
                // The player's text fills the line as it is: a '%' in it is never read as a format.
                const std::string said = FillInText("<%s> %s", {"Name", text});
                if (said != "<Name> " + text) __builtin_trap();
            }
            break;
        }
        CheckLog(log);
    });
    return 0;
}
