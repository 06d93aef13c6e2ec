/*
 * Checks that a reader and two writers of little-endian bytes agree on one layout, and that
 * reading past the end is harmless. The reader holds a position and a failure mark: a good read
 * moves the position, while one that crosses the end sets the mark, leaves the position alone and
 * yields zero or an empty view. kBytes joins both halves, since the reader must decode it and the
 * writer must reproduce it exactly.
 */
#include "platform/base/ByteReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hand-written little-endian bytes: u8 0x7F, u16 0x1234, u32 0xA1B2C3D4, i32 -2, f32 1.5, "RIFF".
const std::string kBytes("\x7F"
                         "\x34\x12"
                         "\xD4\xC3\xB2\xA1"
                         "\xFE\xFF\xFF\xFF"
                         "\x00\x00\xC0\x3F"
                         "RIFF",
                         19);

TEST(ByteReader, ReadsEveryFieldInRange) {
    plat::ByteReader in(kBytes);
    EXPECT_EQ(in.U8(), 0x7F);
    EXPECT_EQ(in.U16(), 0x1234);
    EXPECT_EQ(in.U32(), 0xA1B2C3D4u);
    EXPECT_EQ(in.I32(), -2);
    EXPECT_EQ(in.F32(), 1.5f);
    EXPECT_TRUE(in.Tag("RIFF"));
    EXPECT_TRUE(in);
    EXPECT_EQ(in.Tell(), kBytes.size());
    EXPECT_EQ(in.Remaining(), 0u);
}

// Each read of a given width starting `left` bytes before the end.
struct ShortCase {
    const char* what;
    size_t left; // bytes remaining before the read
    size_t width;
};

class ByteReaderShort : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ByteReaderShort, ACrossingReadTakesNothingAndStaysFailed) {
    const ShortCase c = GetParam();
    const std::string bytes(10, '\x55');
    plat::ByteReader in(bytes);
    ASSERT_TRUE(in.Skip(bytes.size() - c.left));
    // Starts nonzero so that the zero checked below must come from the failed read itself.
    uint32_t got = 1;
    std::vector<uint8_t> raw(16, 0xEE); // a read of c.width never comes to copy
    switch (c.width) {
    case 1:
        got = in.U8();
        break;
    case 2:
        got = in.U16();
        break;
    case 4:
        got = in.U32();
        break;
    default:
        EXPECT_FALSE(in.Bytes(raw.data(), c.width));
        EXPECT_EQ(raw, std::vector<uint8_t>(16, 0xEE)) << "nothing copied";
        // Bytes reports failure through its bool, so this only satisfies the shared zero check.
        got = 0;
    }
    EXPECT_EQ(got, 0u) << c.what;
    EXPECT_FALSE(in) << c.what;
    EXPECT_EQ(in.Tell(), bytes.size() - c.left) << c.what << ": the position stays";
    // The mark stays: a read that would fit now fails too.
    EXPECT_EQ(in.U8(), 0) << c.what;
    // Empty because of the mark, not the position: with 3 bytes left, those 3 are withheld too.
    EXPECT_TRUE(in.Rest().empty()) << c.what;
}

// In each case left is smaller than width. Widths 1, 2 and 4 pick the integer reads; 6 and the
// huge one go to Bytes.
INSTANTIATE_TEST_SUITE_P(Widths, ByteReaderShort,
                         ::testing::Values(ShortCase{"u8 at the end", 0, 1},
                                           ShortCase{"u16 one byte short", 1, 2},
                                           ShortCase{"u32 three bytes short", 3, 4},
                                           ShortCase{"u32 at the end", 0, 4},
                                           ShortCase{"array past the end", 5, 6},
                                           ShortCase{"huge array", 10, SIZE_MAX / 2}));

TEST(ByteReader, TakeTagSeekAndSkipAreBounded) {
    plat::ByteReader in(kBytes);
    EXPECT_TRUE(in.Seek(kBytes.size() - 4));
    EXPECT_FALSE(in.Tag("RIFX")); // read, but not the tag
    EXPECT_TRUE(in) << "a wrong tag is no short read";
    EXPECT_TRUE(in.Seek(kBytes.size()));
    // Take(0) and the failed Take(1) both return an empty view, so only the reader's own state
    // tells them apart.
    EXPECT_TRUE(in.Take(0).empty());
    EXPECT_TRUE(in);
    EXPECT_TRUE(in.Take(1).empty());
    EXPECT_FALSE(in);

    // A fresh reader for each failure, because the mark left by the one before would make the next
    // check pass for the wrong reason.
    plat::ByteReader seek(kBytes);
    EXPECT_FALSE(seek.Seek(kBytes.size() + 1));
    EXPECT_FALSE(seek);
    plat::ByteReader skip(kBytes);
    EXPECT_TRUE(skip.Skip(3));
    // From position 3, skipping 19 would need 22 bytes of 19.
    EXPECT_FALSE(skip.Skip(kBytes.size()));
    EXPECT_EQ(skip.Tell(), 3u);

    plat::ByteReader none;
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(none.U8(), 0);
    EXPECT_FALSE(none);
}

TEST(ByteReader, ArrayAndRestViewTheBytes) {
    plat::ByteReader in(kBytes);
    const auto head = in.Array<3>();
    EXPECT_EQ(head[0], 0x7F);
    EXPECT_EQ(head[2], 0x12);
    const std::span<const uint8_t> rest = in.Rest();
    EXPECT_EQ(rest.size(), kBytes.size() - 3);
    EXPECT_EQ(rest[0], 0xD4);
    EXPECT_EQ(in.Tell(), 3u) << "Rest does not move";
}

TEST(ByteWriter, WritesTheHandWrittenBytesAndReadsThemBack) {
    plat::ByteWriter w;
    w.U8(0x7F).U16(0x1234).U32(0xA1B2C3D4u).I32(-2).F32(1.5f).Bytes("RIFF");
    EXPECT_EQ(w.Data(), kBytes);

    plat::ByteVectorWriter v;
    v.String("ab").Zeros(2).I16(-1).U32(0);
    // String adds a terminating zero, so the layout is 3 + 2 + 2 bytes and the U32 placeholder
    // starts at offset 7.
    v.PutU32At(7, 0x01020304u);
    const std::vector<uint8_t> want = {'a', 'b', 0, 0, 0, 0xFF, 0xFF, 4, 3, 2, 1};
    EXPECT_EQ(v.Data(), want);

    plat::ByteReader in(std::span<const uint8_t>(v.Data()));
    // The explicit length 3 makes the terminating zero part of the tag; the U16 after it reads the
    // two padding zeros.
    EXPECT_TRUE(in.Tag(std::string_view("ab\0", 3)));
    EXPECT_EQ(in.U16(), 0);
    EXPECT_EQ(in.I16(), -1);
    EXPECT_EQ(in.U32(), 0x01020304u);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_TRUE(in);
}

} // namespace
