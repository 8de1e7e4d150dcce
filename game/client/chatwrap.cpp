#include "client/chatwrap.h"

#include <algorithm>
#include <vector>

#include "render/textrenderer.h"
#include "utils/kvstringutils.h"

namespace {

// One unit the wrap never breaks inside: a character, or a colour code ('#' with the character
// after it, which draws nothing).
struct ChatPiece {
    size_t begin = 0, end = 0;
    int32_t width = 0;
    char first = 0;
    // A space the line may break at: outside every tag.
    bool breakable = false;
};

size_t ChatCharBytes(const std::string& line, size_t at)
{
    if (at >= line.size()) return 0;
    return std::min(line.size() - at,
                    std::max<size_t>(1, Kelvane::StringUtils::GetUTF8CharLength(line.data() + at, line.size() - at)));
}

std::vector<ChatPiece> ChatPieces(const std::string& line)
{
    std::vector<ChatPiece> pieces;
    for (size_t i = 0; i < line.size();) {
        ChatPiece piece;
        piece.begin = i;
        piece.first = line[i];
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '#') {
            piece.end = i + 1 + ChatCharBytes(line, i + 1);
        } else {
            piece.end = i + ChatCharBytes(line, i);
            if (c != '\n')
                piece.width = c < 0x80 ? TextRenderer::ADVANCE : TextRenderer::WIDE_CELLS * TextRenderer::WIDE_ADVANCE;
        }
        piece.breakable = c == ' ';
        pieces.push_back(piece);
        i = piece.end;
    }
    // A tag runs from '<' to the next '>' on the same row of the text; its spaces do not break.
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (pieces[k].first != '<') continue;
        size_t close = k + 1;
        while (close < pieces.size() && pieces[close].first != '>' && pieces[close].first != '<' &&
               pieces[close].first != '\n')
            ++close;
        if (close >= pieces.size() || pieces[close].first != '>') continue;
        for (size_t j = k + 1; j < close; ++j) pieces[j].breakable = false;
        k = close;
    }
    return pieces;
}

} // namespace

std::string WrapChatLine(const std::string& line, int32_t widthUnits)
{
    if (widthUnits < TextRenderer::ADVANCE) return line;
    const std::vector<ChatPiece> pieces = ChatPieces(line);
    // The width each piece asks of its row: its own, or for a colour code (which draws nothing)
    // that of the character of its word it colours, so that a cut goes before the code and the
    // code stays with that character. Found from the end, so a long run of codes costs no more.
    std::vector<int32_t> need(pieces.size() + 1, 0);
    for (size_t k = pieces.size(); k-- > 0;) {
        const bool wordGoesOn = k + 1 < pieces.size() && !pieces[k + 1].breakable && pieces[k + 1].first != '\n';
        need[k] = pieces[k].width > 0 ? pieces[k].width : (pieces[k].first == '#' && wordGoesOn ? need[k + 1] : 0);
    }
    std::string out;
    out.reserve(line.size() + line.size() / 16 + 1);
    int32_t rowWidth = 0;
    // Spaces waiting between the row and the next word: dropped when the row breaks there.
    size_t gapFirst = 0, gapEnd = 0;
    int32_t gapWidth = 0;
    const auto append = [&](const ChatPiece& p) { out.append(line, p.begin, p.end - p.begin); };
    const auto breakRow = [&] {
        out += '\n';
        rowWidth = 0;
    };
    size_t k = 0;
    while (k < pieces.size()) {
        if (pieces[k].first == '\n') {
            for (size_t j = gapFirst; j < gapEnd; ++j) append(pieces[j]);
            gapFirst = gapEnd = 0;
            gapWidth = 0;
            breakRow();
            ++k;
            continue;
        }
        if (pieces[k].breakable) {
            if (gapEnd == 0) gapFirst = k;
            gapEnd = k + 1;
            gapWidth += pieces[k].width;
            ++k;
            continue;
        }
        // The word (or tag) from k to the next breakable space or line feed.
        size_t wordEnd = k;
        int32_t wordWidth = 0;
        while (wordEnd < pieces.size() && !pieces[wordEnd].breakable && pieces[wordEnd].first != '\n')
            wordWidth += pieces[wordEnd++].width;
        if (rowWidth + gapWidth + wordWidth <= widthUnits) {
            for (size_t j = gapFirst; j < gapEnd; ++j) append(pieces[j]);
            rowWidth += gapWidth;
        } else if (rowWidth > 0) {
            // The word goes down whole; the spaces before it become the break.
            breakRow();
        } else {
            // Nothing on the row but spaces: they stay in front of the word.
            for (size_t j = gapFirst; j < gapEnd; ++j) append(pieces[j]);
            rowWidth += gapWidth;
        }
        gapFirst = gapEnd = 0;
        gapWidth = 0;
        // The word, cut between characters where it is wider than a row.
        for (; k < wordEnd; ++k) {
            if (need[k] > 0 && rowWidth > 0 && rowWidth + need[k] > widthUnits) breakRow();
            append(pieces[k]);
            rowWidth += pieces[k].width;
        }
    }
    // Trailing spaces are kept as they were.
    for (size_t j = gapFirst; j < gapEnd; ++j) append(pieces[j]);
    return out;
}
