/*
 * Copies the text in one pass from left to right and never rescans what it has written, so a "%s"
 * inside the value itself stays as it is.
 */
#include "gui/textfill.h"

std::string FillInText(const std::string& text, const std::string& value)
{
    std::string out;
    out.reserve(text.size() + value.size());
    bool filled = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && next == 's') {
            if (!filled) out += value;
            filled = true;
            ++i;
        } else if (text[i] == '%' && next == '%') {
            out += '%';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
