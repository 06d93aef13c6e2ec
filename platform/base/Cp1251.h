#pragma once
// Windows-1251 <-> UTF-8 with our own table: engine text is Windows-1251 bytes, the outside world
// (file names, window title, dialogs, terminal, typed text) is UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The code point of a Windows-1251 byte. The one unassigned byte, 0x98, maps to U+0098 so that
// every byte survives a round trip.
uint32_t Cp1251ToCodepoint(unsigned char byte) noexcept;

// The Windows-1251 byte of a code point, or -1 when the code page has none.
int CodepointToCp1251(uint32_t cp) noexcept;

std::string Cp1251ToUtf8(std::string_view cp1251);

// Invalid UTF-8 sequences and characters outside the code page become `replacement`.
std::string Utf8ToCp1251(std::string_view utf8, char replacement = '?');

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes) noexcept;

} // namespace plat
