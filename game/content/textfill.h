#pragma once
// Filling values into a language text. Language texts come from files that translators and mods
// write, so they are never handed to printf as a format: each "%s" takes the next value (those
// beyond the values take nothing), "%%" is a percent sign, and any other '%' stays as it was
// written.
#include <string>
#include <vector>

std::string FillInText(const std::string& text, const std::vector<std::string>& values);
std::string FillInText(const std::string& text, const std::string& value);
