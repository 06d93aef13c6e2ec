#pragma once
// The text tokenizer of the sound-state table's text form: lines, words, quoted strings, numbers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// Reads up to a line feed (not stored) or the end of the stream into buffer, then drops every
// carriage return and line feed at the end. A line longer than capacity - 1 is cut there (the
// rest of it is still consumed). Returns buffer; capacity must be at least 1.
char* ReadTextLine(char* buffer, size_t capacity, FILE* stream);
// The same over an in-memory text, which is advanced past the line.
char* ReadTextLine(char* buffer, size_t capacity, std::string_view& text);

// Copies the text up to the first blank or its end into out (cut to capacity - 1), then passes
// the blanks that follow. Returns the number of characters passed, word and blanks.
int32_t NextWord(char* out, size_t capacity, const char* text);

// 0 for an empty text; 1 when the text does not begin with '"' (out untouched). Otherwise copies
// what follows the quote up to the closing quote or the end into out (cut to capacity - 1),
// passes the closing quote and the blanks after it, and returns the number of characters passed.
int32_t QuotedString(char* out, size_t capacity, const char* text);

// "0x" then hexadecimal, anything else decimal ("017" is 17); reading stops at the first
// character that is no digit of the base. Overflow wraps modulo 2^32.
uint32_t ParseNumber(const char* text);
