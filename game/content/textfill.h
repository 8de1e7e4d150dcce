#pragma once
// Filling values into a language text. Language texts come from files that translators and mods
// write, so they are never handed to printf as a format: each "%s" takes the next value (those
// beyond the values take nothing), "%%" is a percent sign, and any other '%' stays as it was
// written.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

std::string FillInText(const std::string& text, const std::vector<std::string>& values);
std::string FillInText(const std::string& text, const std::string& value);
// The same into out, whose storage is reused: for lines filled many times a second. No value may
// view out's own storage.
void FillInTextInto(std::string& out, std::string_view text, std::initializer_list<std::string_view> values);
// The same written at out, which has room for FilledTextMost bytes (the text and every value);
// returns the filled length. For texts framed in place, such as chat lines said to many sessions.
size_t FilledTextMost(std::string_view text, std::initializer_list<std::string_view> values);
size_t FillInTextAt(char* out, std::string_view text, std::initializer_list<std::string_view> values);
// The same for texts that show numbers: each "%d", "%i" or "%s" takes the next number written in
// decimal (those beyond the numbers take nothing), "%%" is a percent sign, and any other '%' stays
// as it was written; widths, lengths and other conversions are never read.
std::string FillInNumbers(const std::string& text, const std::vector<long long>& numbers);

// A value for FillInValues: a text, a whole number or a real number.
class TextValue {
public:
    enum class Kind { TEXT, INTEGER, REAL };
    TextValue(std::string text) : m_kind(Kind::TEXT), m_text(std::move(text)) {}
    TextValue(const char* text) : m_kind(Kind::TEXT), m_text(text ? text : "") {}
    TextValue(int value) : m_kind(Kind::INTEGER), m_integer(value) {}
    TextValue(long long value) : m_kind(Kind::INTEGER), m_integer(value) {}
    TextValue(double value) : m_kind(Kind::REAL), m_real(value) {}
    Kind GetKind() const { return m_kind; }
    // The value written as a conversion with the precision (-1: none given) asks: a text as it
    // is, a whole number in decimal whatever the conversion, a real number with that many
    // decimals (at most 17), or in its shortest exact form without a precision unless the
    // conversion is "%f" (six decimals). Always in the C locale.
    std::string Write(char conversion, int precision) const;

private:
    Kind m_kind;
    std::string m_text;
    long long m_integer = 0;
    double m_real = 0.0;
};

// The same for texts whose values differ in kind: "%s", "%d", "%i", "%u", "%f", "%g", "%e" and
// "%.Nf" (N of one or two digits) each take the next value, written by the value's own kind (a
// text never reaches a number's conversion as a pointer, a number never a text's); "%%" is a
// percent sign, a conversion beyond the values takes nothing, and anything else ("%n", widths,
// flags, a trailing '%') stays as it was written.
std::string FillInValues(const std::string& text, const std::vector<TextValue>& values);
