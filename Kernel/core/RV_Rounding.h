#pragma once
// Rounding to whole numbers and line counting.
#include <cstdint>
#include <string_view>

// Nearest integer, exact halves toward zero (2.5 -> 2, -2.5 -> -2, 2.6 -> 3). Values beyond the
// int32 range clamp to it; NaN gives 0.
int32_t RoundToInt(float value);

// Line feeds plus one: an empty text has one line, a final line feed adds an empty line.
int32_t CountLines(std::string_view text);
