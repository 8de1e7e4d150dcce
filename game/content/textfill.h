#pragma once
// Filling values into a language text. Language texts come from files that translators and mods
// write, so they are never handed to printf as a format: each "%s" takes the next value (those
// beyond the values take nothing), "%%" is a percent sign, and any other '%' stays as it was
// written.
#include <string>
#include <vector>

std::string FillInText(const std::string& text, const std::vector<std::string>& values);
std::string FillInText(const std::string& text, const std::string& value);
// The same for texts that show numbers: each "%d", "%i" or "%s" takes the next number written in
// decimal (those beyond the numbers take nothing), "%%" is a percent sign, and any other '%' stays
// as it was written; widths, lengths and other conversions are never read.
std::string FillInNumbers(const std::string& text, const std::vector<long long>& numbers);
