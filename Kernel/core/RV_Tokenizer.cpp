/*
 * Splits text into lines, words, quoted strings and numbers, writing into buffers the caller
 * supplies. Both line readers share one loop and differ only in where the next byte comes from,
 * and they advance their source themselves. NextWord and QuotedString instead return a distance,
 * which the caller adds to its text pointer before the next call.
 */
#include "Kernel/core/RV_Tokenizer.h"

namespace {

// Reads one line through next() (a byte, or -1 at the end) into buffer, cut to capacity - 1.
template <class NextByte> char* ReadLineWith(char* buffer, size_t capacity, NextByte next) {
    // With no room even for the zero, nothing is read and the source stays where it was.
    if (capacity == 0)
        return buffer;
    size_t n = 0;
    for (int c = next(); c >= 0 && c != '\n'; c = next())
        if (n + 1 < capacity)
            buffer[n++] = static_cast<char>(c);
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n'))
        --n;
    buffer[n] = '\0';
    return buffer;
}

// Copies [from, from + length) into out, cut to capacity - 1 and terminated.
void CopyCut(char* out, size_t capacity, const char* from, size_t length) {
    if (capacity == 0)
        return;
    // One place is kept for the zero: capacity 4 and length 5 copy 3 characters.
    const size_t n = length < capacity - 1 ? length : capacity - 1;
    for (size_t i = 0; i < n; ++i)
        out[i] = from[i];
    out[n] = '\0';
}

size_t SkipBlanks(const char* text, size_t at) {
    while (text[at] == ' ')
        ++at;
    return at;
}

} // namespace

char* ReadTextLine(char* buffer, size_t capacity, FILE* stream) {
    return ReadLineWith(buffer, capacity, [stream] {
        const int c = std::fgetc(stream);
        return c == EOF ? -1 : c;
    });
}

char* ReadTextLine(char* buffer, size_t capacity, std::string_view& text) {
    return ReadLineWith(buffer, capacity, [&text] {
        if (text.empty())
            return -1;
        // Without the unsigned cast, a byte above 0x7F could turn negative where char is signed
        // and end the line as if the text were over.
        const int c = static_cast<unsigned char>(text.front());
        text.remove_prefix(1);
        return c;
    });
}

int32_t NextWord(char* out, size_t capacity, const char* text) {
    size_t end = 0;
    while (text[end] != '\0' && text[end] != ' ')
        ++end;
    CopyCut(out, capacity, text, end);
    // The distance is measured in the source, not in the cut copy: "door  12" returns 6 even when
    // out holds only "do".
    return static_cast<int32_t>(SkipBlanks(text, end));
}

int32_t QuotedString(char* out, size_t capacity, const char* text) {
    if (text[0] == '\0')
        return 0;
    if (text[0] != '"')
        return 1;
    size_t end = 1;
    while (text[end] != '\0' && text[end] != '"')
        ++end;
    CopyCut(out, capacity, text + 1, end - 1);
    // An unclosed string stops on the terminator, which must not be passed. For "ab" in quotes,
    // then a blank and x, end goes from 3 to 4 here and the result is 5.
    if (text[end] == '"')
        ++end;
    return static_cast<int32_t>(SkipBlanks(text, end));
}

uint32_t ParseNumber(const char* text) {
    uint32_t value = 0;
    // Only a lower-case x selects hexadecimal; "0X1F" is read as decimal and stops at the X,
    // giving 0.
    if (text[0] == '0' && text[1] == 'x') {
        for (const char* p = text + 2;; ++p) {
            uint32_t digit;
            if (*p >= '0' && *p <= '9')
                digit = static_cast<uint32_t>(*p - '0');
            else if (*p >= 'a' && *p <= 'f')
                digit = static_cast<uint32_t>(*p - 'a' + 10);
            else if (*p >= 'A' && *p <= 'F')
                digit = static_cast<uint32_t>(*p - 'A' + 10);
            else
                break;
            // "0x1F" goes 1, then 1 * 16 + 15 = 31; a bare "0x" gives 0.
            value = value * 16u + digit;
        }
        return value;
    }
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    return value;
}
