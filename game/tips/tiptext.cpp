#include "tips/tiptext.h"

#include <cstdio>

namespace TipNS {

std::string FormatTipText(const std::string& format, const std::vector<TipArg>& args)
{
    std::string out;
    size_t next = 0;
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // A conversion: flags, a width of at most two digits, then the kind.
        size_t j = i + 1;
        std::string conversion = "%";
        bool numberFlags = false;
        while (j < n && (format[j] == '-' || format[j] == '+' || format[j] == ' ' || format[j] == '0') && conversion.size() < 6) {
            numberFlags = numberFlags || format[j] != '-';
            conversion += format[j++];
        }
        size_t digits = 0;
        while (j < n && format[j] >= '0' && format[j] <= '9' && digits < 3) {
            conversion += format[j++];
            ++digits;
        }
        const char kind = j < n ? format[j] : '\0';
        const bool wantsNumber = kind == 'd' || kind == 'i';
        // '+', ' ' and '0' mean nothing to a text (and '0' is undefined there).
        const bool wantsText = kind == 's' && !numberFlags;
        const bool fits = digits <= 2 && next < args.size() &&
                          ((wantsNumber && !args[next].isText) || (wantsText && args[next].isText));
        if (!fits) {
            // Copied as it stands, the '%' first; the rest follows as plain characters.
            out += '%';
            ++i;
            continue;
        }
        const TipArg& arg = args[next++];
        char buffer[64];
        if (wantsNumber) {
            conversion += 'd';
            std::snprintf(buffer, sizeof buffer, conversion.c_str(), static_cast<int>(arg.number));
            out += buffer;
        } else {
            // The width pads a text; the text itself is copied whole, never cut by the buffer.
            conversion += 's';
            const int width = std::snprintf(nullptr, 0, conversion.c_str(), arg.text.c_str());
            if (width > 0) {
                std::string piece(static_cast<size_t>(width) + 1, '\0');
                std::snprintf(&piece[0], piece.size(), conversion.c_str(), arg.text.c_str());
                piece.resize(static_cast<size_t>(width));
                out += piece;
            }
        }
        i = j + 1;
    }
    return out;
}

} // namespace TipNS
