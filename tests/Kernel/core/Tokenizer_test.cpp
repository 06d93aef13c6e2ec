/*
 * Tables for the helpers that cut lines, words and quoted strings into fixed buffers and parse
 * numbers. Buffers are one byte larger than the capacity passed in, and a '#' in that last byte
 * reveals a write past the end.
 */
#include "Kernel/core/RV_Tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A line ends at a line feed, and carriage returns directly before it are dropped while one
// further inside stays. The capacity includes the terminating zero, so 3 leaves room for "ab".
// Reading past the end gives an empty line.
TEST(Tokenizer, ReadTextLineFromTextAndFile) {
    struct Case {
        std::string stream;
        size_t capacity;
        std::vector<std::string> lines; // read one after another
    } cases[] = {
        {"abc\r\nnext", 64, {"abc", "next", ""}},
        {"\r\r\n\nx", 64, {"", "", "x"}},
        {"a\rb\r\r\n", 64, {"a\rb"}},
        {"", 64, {"", ""}},
        {"abcdefg\nxy\n", 4, {"abc", "xy", ""}}, // cut, the rest of the line skipped
        {"ab\r\n", 3, {"ab"}},
        {"abc\r\n", 3, {"ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.stream << "\" capacity " << c.capacity);
        std::vector<char> buf(c.capacity + 1, '#');
        // ReadTextLine moves this view past the line it read, as the other overload moves the file
        // position, so it is set up once for the whole list of lines.
        std::string_view text = c.stream;
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(c.stream.data(), 1, c.stream.size(), f);
        // Besides going back to the start, C requires a repositioning call between writing a
        // stream and reading it.
        std::rewind(f);
        for (const std::string& line : c.lines) {
            EXPECT_EQ(ReadTextLine(buf.data(), c.capacity, text), line);
            EXPECT_EQ(ReadTextLine(buf.data(), c.capacity, f), line);
            EXPECT_EQ(buf[c.capacity], '#'); // nothing written past the capacity
        }
        std::fclose(f);
    }
}

// The result counts the characters passed, including blanks after the word: "abc  def" gives 5.
// Truncation does not change it, so "abcdef g" passes 7 though only "abc" is stored. Leading
// blanks are not skipped but end an empty word. QuotedString passes one character and writes
// nothing when the text does not start with a quote.
TEST(Tokenizer, NextWordAndQuotedString) {
    struct Case {
        bool quoted;
        const char* text;
        size_t capacity;
        int32_t passed;
        const char* out; // "?" = left untouched
    } cases[] = {
        {false, "abc  def", 64, 5, "abc"},
        {false, "abc", 64, 3, "abc"},
        {false, "", 64, 0, ""},
        {false, "  x", 64, 2, ""},
        {false, "abcdef g", 4, 7, "abc"},
        {true, "", 64, 0, "?"},
        {true, "abc \"x\"", 64, 1, "?"},
        {true, "\"a b\"  c", 64, 7, "a b"},
        {true, "\"open to the end", 64, 16, "open to the end"},
        {true, "\"\"", 64, 2, ""},
        {true, "\"abcdef\" g", 4, 9, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.quoted ? "quoted " : "word ") << '"' << c.text << '"');
        std::vector<char> out(c.capacity + 1, '#');
        // Presetting "?" tells an untouched buffer from one that received an empty string.
        out[0] = '?';
        out[1] = '\0';
        const int32_t passed = c.quoted ? QuotedString(out.data(), c.capacity, c.text)
                                        : NextWord(out.data(), c.capacity, c.text);
        EXPECT_EQ(passed, c.passed);
        EXPECT_STREQ(out.data(), c.out);
        EXPECT_EQ(out[c.capacity], '#');
    }
}

// A leading zero does not mean octal, so "017" is 17. Parsing stops at the first character that is
// no digit of the base, and no digits at all, as in "-5", gives 0.
TEST(Tokenizer, ParseNumberIsDecimalUnlessHex) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"0x1F", 31},        {"0xff", 255},       {"017", 17},       {"100 7", 100},
        {"12ab", 12},        {"0x", 0},           {"", 0},           {"-5", 0},
        {"0xFFFFFFFF", ~0u}, {"4294967295", ~0u}, {"4294967296", 0}, // wraps modulo 2^32
        {"0x1g", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
}

} // namespace
