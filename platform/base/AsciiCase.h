#pragma once
// Case folding for engine names: only the Latin letters A..Z fold; every other byte (Windows-1251
// Cyrillic included) compares exactly. Never locale-dependent.
#include <string>
#include <string_view>

namespace plat {

constexpr char AsciiToLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// <0, 0 or >0, as strcmp, on the folded bytes (compared as unsigned).
int AsciiCompareNoCase(std::string_view a, std::string_view b) noexcept;

inline bool AsciiEqualNoCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && AsciiCompareNoCase(a, b) == 0;
}

std::string AsciiLowerCopy(std::string_view s);

} // namespace plat
