#include "content/textfill.h"

std::string FillInText(const std::string& text, const std::vector<std::string>& values)
{
    std::string out;
    out.reserve(text.size());
    size_t used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && next == 's') {
            if (used < values.size()) out += values[used];
            ++used;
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

std::string FillInText(const std::string& text, const std::string& value)
{
    return FillInText(text, std::vector<std::string>{value});
}

std::string FillInNumbers(const std::string& text, const std::vector<long long>& numbers)
{
    std::string out;
    out.reserve(text.size());
    size_t used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && (next == 'd' || next == 'i' || next == 's')) {
            if (used < numbers.size()) out += std::to_string(numbers[used]);
            ++used;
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
