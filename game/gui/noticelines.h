#pragma once
// NoticeLines: lines the game tells the player once -- a damaged file read from its backup, a
// chunk generated again, a server's chat line -- shown at the top of the screen over everything
// else, each for a while. Lines age with the GUI's updates, never the clock, and only the newest
// few are kept, each cut to a sane length. Main thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class NoticeLines {
public:
    static constexpr size_t MAX_LINES = 6;
    // About ten seconds of updates.
    static constexpr int32_t SHOWN_UPDATES = 600;
    // Longer lines are cut, never inside a character.
    static constexpr size_t MAX_LINE_BYTES = 240;

    // Adds a line (an empty one is ignored); the oldest goes when MAX_LINES are shown.
    void Add(const std::string& line);
    // One update: every line ages, and those shown long enough go.
    void Update();
    bool Empty() const { return m_lines.empty(); }
    size_t Count() const { return m_lines.size(); }
    // The lines, oldest first, one a line.
    std::string Text() const;
    void Clear() { m_lines.clear(); }

private:
    struct Line {
        std::string text;
        int32_t updatesLeft = 0;
    };
    std::deque<Line> m_lines;
};
