#pragma once
// Small free functions the engine shares: modifier bits of key and mouse messages, rounding,
// line counting, the text tokenizer of the sound-state table's text form, and the file
// scrambler (obfuscation only: it protects nothing).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// Modifier bits handed to the frame's key and mouse handlers.
enum RV_Modifier : int32_t {
    RV_MOD_SHIFT = 0x01,
    RV_MOD_ALT = 0x02,
    RV_MOD_CTRL = 0x04,
    RV_MOD_LBUTTON = 0x08,
    RV_MOD_RBUTTON = 0x10,
    RV_MOD_MBUTTON = 0x20,
};

// Modifiers of a key message: Shift and Ctrl from the key states when the message was queued,
// Alt from bit 29 (the context code) of its lParam.
int32_t GetKeyModifiers(intptr_t lParam, bool shiftDown, bool ctrlDown);
// Modifiers of a mouse message: Shift, Ctrl and the buttons from the MK_ flags of its wParam,
// Alt from the key state when the message was queued.
int32_t GetMouseModifiers(uintptr_t wParam, bool altDown);

// Nearest integer, exact halves toward zero (2.5 -> 2, -2.5 -> -2, 2.6 -> 3). Values beyond the
// int32 range clamp to it; NaN gives 0.
int32_t RoundToInt(float value);

// Line feeds plus one: an empty text has one line, a final line feed adds an empty line.
int32_t CountLines(std::string_view text);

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

// Writes a scrambled copy of the input, twice its size. Returns false when the input cannot be
// read or the output cannot be written; the output is then left as it was.
bool EncodeFile(const char* inputPath, const char* outputPath);
// The inverse: the output is half the input's size; an unpaired last byte is ignored.
bool DecodeFile(const char* inputPath, const char* outputPath);
