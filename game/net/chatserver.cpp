#include "net/chatserver.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/textfill.h"
#include "net/clientboundwriter.h"
#include "net/playerlist.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/playerentity.h"
#include "utils/kvlog.h"

namespace {

const std::string& ChatText(int32_t key) { return LanguageStore::GetInstance().Text(key).Str(); }

// The length of the UTF-8 sequence that starts at line[i] when it is well formed, else 0.
size_t SequenceAt(std::string_view line, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(line[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t n = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + n > line.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    // The C1 controls are controls too.
    if (code >= 0x80 && code <= 0x9F) return 0;
    return n;
}

} // namespace

ChatServer::ChatServer(SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer)
    : m_sessions(sessions), m_writer(writer)
{
}

void ChatServer::Broadcast(const std::string& text)
{
    if (!text.empty()) m_sessions.Broadcast(text);
}

void ChatServer::Unicast(SessionNS::Session& session, const std::string& text)
{
    if (text.empty() || session.IsRequestClose()) return;
    m_writer.WriteChatMessagePacket(session, text);
}

void ChatServer::SayAsPlayer(const PlayerNS::Entity& player, std::string_view text)
{
    m_sessions.BroadcastFilled(ChatText(LANG_CHAT_MESSAGE), {player.account.name.Str(), text});
}

bool ChatServer::IsSayable(std::string_view line)
{
    if (line.size() > MAX_LINE_BYTES) return false;
#if defined(__SSE2__)
    // Most lines are printable ASCII throughout: sixteen bytes at a time, the last sixteen
    // overlapping the block before them. A byte b is printable when b - 0x20 is below 0x5F: moved
    // by 0x60 (and so into the signed range) it is then at most -34.
    if (line.size() >= 16) {
        const __m128i shift = _mm_set1_epi8(0x60), most = _mm_set1_epi8(-34);
        const auto outside = [&](size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
            return _mm_cmpgt_epi8(_mm_add_epi8(v, shift), most);
        };
        __m128i any = outside(line.size() - 16);
        for (size_t i = 0; i + 16 <= line.size(); i += 16) any = _mm_or_si128(any, outside(i));
        if (_mm_movemask_epi8(any) == 0) return true;
    }
#endif
    // Most lines are printable ASCII throughout: eight bytes at a time, the last eight overlapping
    // the word before them, with one test at the end. Any other byte takes the decoding walk below.
    if (line.size() >= 8) {
        constexpr uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
        uint64_t outside = 0;
        const auto check = [&](size_t at) {
            uint64_t v = 0;
            std::memcpy(&v, line.data() + at, 8);
            // A top bit set at 0x7F and above, or below 0x20.
            outside |= (v | (v + ones)) | ((v - ones * 0x20) & ~v);
        };
        for (size_t i = 0; i + 8 <= line.size(); i += 8) check(i);
        check(line.size() - 8);
        if ((outside & tops) == 0) return true;
    }
    for (size_t i = 0; i < line.size();) {
        // Printable ASCII, most of any line, needs no decoding: eight bytes at a time while none is
        // at or above 0x7F (0x7F + 1 sets the top bit) or below 0x20.
        if (i + 8 <= line.size()) {
            uint64_t v = 0;
            std::memcpy(&v, line.data() + i, 8);
            constexpr uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
            if (((v | (v + ones)) & tops) == 0 && ((v - ones * 0x20) & ~v & tops) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F) {
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) return false;
        const size_t n = SequenceAt(line, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool ChatServer::ReceiveLine(SessionNS::Session& session, PlayerNS::Entity& player, std::string_view line)
{
    if (!session.chatLines.Take(m_ticks, LINE_BURST, LINE_REFILL_TICKS)) {
        ++m_refusedLines;
        return false;
    }
    if (!IsSayable(line)) {
        ++m_refusedLines;
        Kelvane::Log::ServerWarn("A chat line of %s was refused: it is not text a player can type.",
                                 session.name.c_str());
        return false;
    }
    if (m_lineHandler) {
        m_lineHandler(session, player, line);
        return true;
    }
    if (!line.empty() && line[0] == '/') {
        Unicast(session, ChatText(LANG_SERVER_INVALID_COMMAND));
        return true;
    }
    if (!line.empty()) SayAsPlayer(player, line);
    return true;
}

bool ChatServer::ReceiveListRequest(SessionNS::Session& session)
{
    if (!session.listRequests.Take(m_ticks, LIST_BURST, LIST_REFILL_TICKS)) {
        ++m_refusedListRequests;
        return false;
    }
    PlayerNS::SendPlayerList(m_sessions, m_writer, session);
    return true;
}
