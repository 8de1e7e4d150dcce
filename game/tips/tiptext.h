#pragma once
// The texts of the floating tips come from the language files, which anyone can edit: they are
// printf-style formats, but only the conversions a tip expects apply. FormatTipText walks the
// format; "%%" is a percent sign; a conversion that matches the next expected argument ('d' or
// 'i' for a number, 's' for a text, each with at most the flags "-+ 0" and a width of at most two
// digits) is filled in; anything else -- a conversion of another kind, one past the expected
// arguments, a '*', a precision, a length modifier, a lone '%' at the end -- is copied as it
// stands. No format can read an argument that is not there or write anywhere.
#include <cstdint>
#include <string>
#include <vector>

namespace TipNS {

struct TipArg {
    bool isText = false;
    int32_t number = 0;
    std::string text;
    static TipArg Number(int32_t n)
    {
        TipArg a;
        a.number = n;
        return a;
    }
    static TipArg Text(std::string s)
    {
        TipArg a;
        a.isText = true;
        a.text = std::move(s);
        return a;
    }
};

std::string FormatTipText(const std::string& format, const std::vector<TipArg>& args);

} // namespace TipNS
