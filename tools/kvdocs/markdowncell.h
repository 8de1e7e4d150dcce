#pragma once
// Text set in a cell of a Markdown table: a bar would end the cell and a line break the row.
#include <string>

inline std::string MarkdownCell(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}
