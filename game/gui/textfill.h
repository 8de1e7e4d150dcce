#pragma once
// Filling a value into a language text. Language texts come from files that translators and mods
// write, so they are never handed to printf as a format: the first "%s" takes the value, later
// ones take nothing, "%%" is a percent sign, and any other '%' stays as it was written.
#include <string>

std::string FillInText(const std::string& text, const std::string& value);
