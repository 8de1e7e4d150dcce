/*
 * Holds the notices as a queue: new ones join at the back, old ones leave from the front.
 */
#include "gui/noticelines.h"

void NoticeLines::Add(const std::string& line)
{
    if (line.empty()) return;
    std::string text = line;
    // One line each: a line feed inside would push the others off their places.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    if (text.size() > MAX_LINE_BYTES) {
        // text[240] exists here, and a character straddling the limit goes whole: one on bytes 239
        // to 241 moves the cut to 239.
        size_t cut = MAX_LINE_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "...";
    }
    if (m_lines.size() == MAX_LINES) m_lines.pop_front();
    m_lines.push_back({std::move(text), SHOWN_UPDATES});
}

void NoticeLines::Update()
{
    // Every line starts with the same count, so the front one runs out first and checking the
    // front is enough.
    for (Line& line : m_lines) --line.updatesLeft;
    while (!m_lines.empty() && m_lines.front().updatesLeft <= 0) m_lines.pop_front();
}

std::string NoticeLines::Text() const
{
    std::string text;
    for (const Line& line : m_lines) {
        if (!text.empty()) text += '\n';
        text += line.text;
    }
    return text;
}
