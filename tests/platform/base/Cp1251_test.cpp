#include "platform/base/AsciiCase.h"
#include "platform/base/Cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace {

// The system's converter, as an independent reference for our own table.
std::string IconvCp1251ToUtf8(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    EXPECT_NE(cd, (iconv_t)-1);
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* pin = in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t r = iconv(cd, &pin, &inLeft, &pout, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return {};
    return std::string(out, sizeof out - outLeft);
}

TEST(Cp1251, EveryByteMatchesTheSystemTableAndRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = plat::Cp1251ToUtf8(one);
        EXPECT_TRUE(plat::IsValidUtf8(utf8)) << b;
        EXPECT_EQ(plat::Utf8ToCp1251(utf8), one) << "byte " << b;
        const std::string ref = IconvCp1251ToUtf8(static_cast<unsigned char>(b));
        if (b != 0x98) { // unassigned in the code page; we keep it as U+0098
            EXPECT_EQ(utf8, ref) << "byte " << b;
        }
    }
}

TEST(Cp1251, Utf8ToCp1251ReplacesWhatTheCodePageLacks) {
    struct Case {
        const char* utf8;
        const char* cp1251;
    } cases[] = {
        {"(нет)", "(\xED\xE5\xF2)"},
        {"Ёж №5", "\xA8\xE6 \xB9"
                  "5"},
        {"日本", "??"},          // outside the code page
        {"a\xC3(b", "a?(b"},     // broken sequence
        {"\xED\xA0\x80", "???"}, // a UTF-16 surrogate is not a character
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
}

TEST(AsciiCase, FoldsLatinOnly) {
    EXPECT_TRUE(plat::AsciiEqualNoCase("NoNe", "none"));
    EXPECT_FALSE(plat::AsciiEqualNoCase("\xCD\xE5\xF2", "\xED\xE5\xF2")); // "Нет" vs "нет"
    EXPECT_FALSE(plat::AsciiEqualNoCase("abc", "abcd"));
    EXPECT_LT(plat::AsciiCompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(plat::AsciiCompareNoCase("\xE0", "z"), 0); // bytes compare unsigned
}

} // namespace
