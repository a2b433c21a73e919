// Free text functions used throughout the data model and the GUI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// printf-style formatting into a text of any length, always in the "C"
// locale; "" when memory cannot be obtained.
std::string stringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A copy with every character converted by tolower / toupper of the "C" locale.
std::string toLower(const std::string& text);
std::string toUpper(const std::string& text);

// True when a floating-point number ("%lf") starts the text; leading white
// space is allowed and anything after the number is ignored.
bool isNumber(const char* text);

// Position of the first element equal to the text (case-sensitive), -1 when none.
int32_t FindStringIndex(const std::vector<std::string>& list, const char* text);
