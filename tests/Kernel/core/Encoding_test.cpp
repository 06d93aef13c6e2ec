// Engine literals must be Windows-1251 bytes in the binary: names in packs are compared bytewise.
#include <gtest/gtest.h>

#include <cstring>

TEST(Encoding, CyrillicLiteralsAreWindows1251) {
    const char* none = "(нет)";
    ASSERT_EQ(std::strlen(none), 5u);
    EXPECT_EQ(std::memcmp(none, "(\xED\xE5\xF2)", 5), 0);
}
