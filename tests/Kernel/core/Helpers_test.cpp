/*
 * Checks the engine's small helpers mostly with tables of inputs and expected results: modifier
 * bits from key and mouse messages, rounding, line counting, text splitting and number parsing.
 * The text readers write into buffers one byte longer than the capacity they are told, and a mark
 * in that extra byte shows any overrun. The last part runs the file scrambler on real files in a
 * folder made before each test and removed after it.
 */
#include "Kernel/core/RV_Helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(Modifiers, KeyAndMouseMessagesGiveTheEngineBits) {
    // The low word is the repeat count, 0x1E the scan code, and bit 29 (0x20000000) says that Alt
    // is held. Shift and Ctrl are not in lParam, so they are passed separately. Bits 30 and 31,
    // set on a release, must not add modifiers.
    struct KeyCase {
        intptr_t lParam;
        bool shift, ctrl;
        int32_t bits;
    } keys[] = {
        {0x001E0001, false, false, 0},
        {0x001E0001, true, false, RV_MOD_SHIFT},
        {0x201E0001, false, false, RV_MOD_ALT}, // context code: Alt held
        {0x201E0001, true, true, RV_MOD_SHIFT | RV_MOD_ALT | RV_MOD_CTRL},
        {static_cast<intptr_t>(0xC01E0001u), false, true, RV_MOD_CTRL}, // other high bits
    };
    for (const KeyCase& c : keys)
        EXPECT_EQ(GetKeyModifiers(c.lParam, c.shift, c.ctrl), c.bits) << std::hex << c.lParam;

    // Win32 MK_ values: LBUTTON 1, RBUTTON 2, SHIFT 4, CONTROL 8, MBUTTON 0x10.
    struct MouseCase {
        // Alt has no flag in wParam and comes as its own argument. All five known flags (0x1F)
        // together with Alt give the six engine bits 0x3F.
        uintptr_t wParam;
        bool alt;
        int32_t bits;
    } mice[] = {
        {0x00, false, 0},
        {0x01, false, RV_MOD_LBUTTON},
        {0x02, false, RV_MOD_RBUTTON},
        {0x04, false, RV_MOD_SHIFT},
        {0x08, false, RV_MOD_CTRL},
        {0x10, false, RV_MOD_MBUTTON},
        {0x00, true, RV_MOD_ALT},
        {0x1F, true, 0x3F},
        {0x60, false, 0}, // XBUTTON flags are not engine modifiers
    };
    for (const MouseCase& c : mice)
        EXPECT_EQ(GetMouseModifiers(c.wParam, c.alt), c.bits) << std::hex << c.wParam;
}

// Exact halves drop toward zero on both sides, so 2.5 gives 2 and -2.5 gives -2, where std::round
// would give 3 and -3. 2147483520 and 2147483648 are neighbouring floats: the first must convert
// exactly and the second clamp, since 2^31 does not fit. NaN gives 0.
TEST(RoundToInt, HalvesGoTowardZeroAndTheRangeClamps) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        float in;
        int32_t out;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 0},
        {-0.5f, 0},
        {0.51f, 1},
        {-1.49f, -1},
        {2.5f, 2},
        {-2.5f, -2},
        {3.5f, 3}, // not to even
        {2.6f, 3},
        {-2.6f, -3},
        {1e10f, kMax},
        {-1e10f, kMin},
        {2147483520.0f, 2147483520}, // the largest float below 2^31
        {2147483648.0f, kMax},
        {-2147483648.0f, kMin},
        {std::numeric_limits<float>::infinity(), kMax},
        {-std::numeric_limits<float>::infinity(), kMin},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
}

// Only line feeds count: "a\r\nb\n\n" has three and so four lines. Empty text is still one line.
TEST(CountLines, CountsLineFeedsPlusOne) {
    EXPECT_EQ(CountLines(""), 1);
    EXPECT_EQ(CountLines("one"), 1);
    EXPECT_EQ(CountLines("one\n"), 2);
    EXPECT_EQ(CountLines("a\r\nb\n\n"), 4);
}

TEST(Tokenizer, ReadTextLineFromTextAndFile) {
    // The capacity includes the terminator, so 4 leaves room for three characters. Carriage
    // returns just before the line feed are dropped, while one inside a line stays. Reading past
    // the end gives empty lines.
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
        // The extra byte past the capacity holds a mark that must survive each read.
        std::vector<char> buf(c.capacity + 1, '#');
        std::string_view text = c.stream;
        // The same stream goes through a file as well. tmpfile opens in binary mode, so the
        // carriage returns reach the reader unchanged.
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(c.stream.data(), 1, c.stream.size(), f);
        std::rewind(f);
        for (const std::string& line : c.lines) {
            // Each call moves the view, or the file position, past the line it read, which is why
            // the same arguments give the next line.
            EXPECT_EQ(ReadTextLine(buf.data(), c.capacity, text), line);
            EXPECT_EQ(ReadTextLine(buf.data(), c.capacity, f), line);
            EXPECT_EQ(buf[c.capacity], '#'); // nothing written past the capacity
        }
        std::fclose(f);
    }
}

TEST(Tokenizer, NextWordAndQuotedString) {
    // The result counts the characters passed, with the spaces after the word: "abc  def" gives 3
    // + 2 = 5. A word cut to fit is still passed whole, so "abcdef g" gives 7 though only "abc" is
    // stored. Quotes count too: "a b" in quotes and two spaces make 7. Text that does not begin
    // with a quote passes one character and leaves the output alone.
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
        // The preset "?" tells an output left untouched from one set to an empty string.
        out[0] = '?';
        out[1] = '\0';
        const int32_t passed = c.quoted ? QuotedString(out.data(), c.capacity, c.text)
                                        : NextWord(out.data(), c.capacity, c.text);
        EXPECT_EQ(passed, c.passed);
        EXPECT_STREQ(out.data(), c.out);
        EXPECT_EQ(out[c.capacity], '#');
    }
}

TEST(Tokenizer, ParseNumberIsDecimalUnlessHex) {
    // A leading zero does not mean octal, so "017" is 17. Parsing stops at the first character
    // that is not a digit of the base: "12ab" gives 12, "0x1g" gives 1, and "-5" gives 0 because
    // the minus already stops it.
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

// A fresh folder under the system's temp folder, removed afterwards.
class Scrambler : public testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps runs at the same time out of each other's folders.
        m_dir = fs::temp_directory_path() /
                ("velmorin-scrambler-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir);
    }
    // GoogleTest also calls this after a failed ASSERT, so the folder goes away then too.
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(const char* name) const { return (m_dir / name).string(); }

    static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<uint8_t> Get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }

    fs::path m_dir;
};

TEST_F(Scrambler, DecodeGivesBackWhatEncodeTookForAnySize) {
    // A fixed seed, so the random sizes and contents are the same on each run.
    std::mt19937 rng(20240611);
    std::vector<size_t> sizes = {0,   1,   2,    127,  128,  129, 255,
                                 256, 257, 4095, 4096, 70001}; // the last spans several read chunks
    for (int k = 0; k < 24; ++k)
        sizes.push_back(std::uniform_int_distribution<size_t>(0, 4096)(rng));
    const std::string plain = Path("plain"), coded = Path("coded"), back = Path("back");
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size);
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(rng());
        Put(plain, data);
        ASSERT_TRUE(EncodeFile(plain.c_str(), coded.c_str()));
        const std::vector<uint8_t> scrambled = Get(coded);
        // Holds for an empty file too: no bytes in, no bytes out, and both calls still succeed.
        ASSERT_EQ(scrambled.size(), 2 * size);
        if (size >= 64) {
            EXPECT_NE(std::vector<uint8_t>(scrambled.begin(), scrambled.begin() + 64),
                      std::vector<uint8_t>(data.begin(), data.begin() + 64));
        }
        ASSERT_TRUE(DecodeFile(coded.c_str(), back.c_str()));
        EXPECT_EQ(Get(back), data);
    }
}

TEST_F(Scrambler, EachOutputByteIsXoredWithItsIndex) {
    // A zero byte has no bits to keep or move, so only the index shows: 0, 1, 2, ... 255, 0, ...
    const std::string plain = Path("zeros"), coded = Path("coded");
    // Long enough for the index to pass 255, which shows that it wraps to 0 and does not stop
    // there.
    Put(plain, std::vector<uint8_t>(300, 0));
    ASSERT_TRUE(EncodeFile(plain.c_str(), coded.c_str()));
    const std::vector<uint8_t> scrambled = Get(coded);
    ASSERT_EQ(scrambled.size(), 600u);
    for (size_t j = 0; j < scrambled.size(); ++j)
        ASSERT_EQ(scrambled[j], j % 256) << j;
}

TEST_F(Scrambler, AnUnpairedLastByteIsIgnored) {
    const std::string plain = Path("plain"), coded = Path("coded"), back = Path("back");
    Put(plain, {'a', 'b', 'c'});
    ASSERT_TRUE(EncodeFile(plain.c_str(), coded.c_str()));
    std::vector<uint8_t> odd = Get(coded);
    // Makes seven coded bytes; the three full pairs must still decode to the three letters.
    odd.push_back(0x5A);
    Put(coded, odd);
    ASSERT_TRUE(DecodeFile(coded.c_str(), back.c_str()));
    EXPECT_EQ(Get(back), (std::vector<uint8_t>{'a', 'b', 'c'}));

    // With no full pair, decoding succeeds and replaces the earlier output with an empty file.
    Put(coded, {0x77});
    ASSERT_TRUE(DecodeFile(coded.c_str(), back.c_str()));
    EXPECT_TRUE(Get(back).empty());
}

TEST_F(Scrambler, FailuresLeaveTheOutputAsItWas) {
    const std::string missing = Path("missing"), out = Path("out");
    Put(out, {1, 2, 3});
    // The same existing output is given to both calls, so either one emptying it would show in the
    // comparison below.
    EXPECT_FALSE(EncodeFile(missing.c_str(), out.c_str()));
    EXPECT_FALSE(DecodeFile(missing.c_str(), out.c_str()));
    EXPECT_EQ(Get(out), (std::vector<uint8_t>{1, 2, 3}));

    const std::string plain = Path("plain"), nowhere = Path("no-such-folder/out");
    Put(plain, {9});
    EXPECT_FALSE(EncodeFile(plain.c_str(), nowhere.c_str()));
    EXPECT_FALSE(fs::exists(nowhere));
    // The folder may hold just "out" and "plain"; the failed call must not leave a file of its
    // own.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}

} // namespace
