#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/converter/DisplayText.h"
#include "tools/converter/OggSource.h"
#include "tests/converter/Support.h"

namespace tollvane {
namespace {

struct SeekCase {
    std::int64_t start;
    std::int64_t offset;
    int origin;
    int result;
    std::int64_t position;
};

TEST(MemOggSource, SeekStaysInsideTheData) {
    const SeekCase cases[] = {
        {5, 3, SEEK_SET, 0, 3},  {5, -4, SEEK_SET, 0, 0},        {5, 11, SEEK_SET, 0, 10},
        {5, 2, SEEK_CUR, 0, 7},  {5, -2, SEEK_CUR, 0, 3},        {5, -9, SEEK_CUR, 0, 0},
        {5, 9, SEEK_CUR, 0, 10}, {5, 0, SEEK_END, 0, 10},        {5, -3, SEEK_END, 0, 7},
        {5, 4, SEEK_END, 0, 10}, {5, INT64_MIN, SEEK_CUR, 0, 0}, {5, INT64_MAX, SEEK_CUR, 0, 10},
        {5, 1, 7, -1, 5}, // an unknown origin is refused and moves nothing
    };
    const std::uint8_t data[10] = {};
    for (const SeekCase& c : cases) {
        MemOggSource src{data, 10, c.start};
        EXPECT_EQ(VorbisSeek(&src, c.offset, c.origin), c.result) << c.offset << " " << c.origin;
        EXPECT_EQ(VorbisTell(&src), c.position) << c.offset << " " << c.origin;
    }
}

TEST(MemOggSource, ReadCountsWholeItemsLikeFread) {
    const std::uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
    MemOggSource src{data, 7, 0};
    std::uint8_t out[8] = {};
    EXPECT_EQ(VorbisRead(out, 2, 2, &src), 2u);
    EXPECT_EQ(VorbisTell(&src), 4);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(VorbisRead(out, 2, 5, &src), 1u); // 3 bytes left: one whole item
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(VorbisRead(out, 1, 5, &src), 1u);
    EXPECT_EQ(VorbisRead(out, 1, 5, &src), 0u); // at the end
    EXPECT_EQ(VorbisClose(&src), 1);
}

// Read from disk through its buffer, a file gives what the same bytes in memory give, for any
// mix of reads and seeks across the buffer's edges, and no more than it held when it opened.
TEST(FileOggSource, ReadsAndSeeksAsTheSameBytesInMemory) {
    test::TempDir dir;
    test::Bytes bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    }
    const std::string path = (dir / "a.ogg").string();
    test::WriteBytes(path, bytes);
    FileOggSource file;
    ASSERT_TRUE(file.Open(path));
    MemOggSource memory{bytes.data(), static_cast<std::int64_t>(bytes.size()), 0};

    // Grown after it opened: the added bytes are not read.
    {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("more", f);
        std::fclose(f);
    }
    const struct {
        std::int64_t seek; // applied with `origin` before the read, unless origin is -1
        int origin;
        std::size_t itemSize;
        std::size_t items;
    } steps[] = {
        {0, -1, 1, 100},        {0, -1, 1, 65536},      {0, -1, 3, 1000},  // across the edge
        {-5000, SEEK_CUR, 1, 9000}, {150000, SEEK_SET, 7, 10000},          // to the end
        {-10, SEEK_END, 4, 10}, {0, SEEK_END, 1, 10},   {-70000, SEEK_END, 1, 200000},
        {10, SEEK_SET, 65536, 2}, {-1, SEEK_SET, 1, 1}, {999999, SEEK_CUR, 1, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.seek << " from " << step.origin << ", "
                                          << step.items << " of " << step.itemSize);
        if (step.origin >= 0) {
            ASSERT_EQ(FileOggSeek(&file, step.seek, step.origin),
                      VorbisSeek(&memory, step.seek, step.origin));
        }
        test::Bytes fromFile(step.itemSize * step.items);
        test::Bytes fromMemory(fromFile.size());
        const std::size_t got = FileOggRead(fromFile.data(), step.itemSize, step.items, &file);
        ASSERT_EQ(got, VorbisRead(fromMemory.data(), step.itemSize, step.items, &memory));
        EXPECT_EQ(fromFile, fromMemory);
        EXPECT_EQ(FileOggTell(&file), VorbisTell(&memory));
    }
    EXPECT_FALSE(file.ReadFailed());

    FileOggSource empty;
    test::WriteText(dir / "empty.ogg", "");
    ASSERT_TRUE(empty.Open((dir / "empty.ogg").string()));
    std::uint8_t byte = 0;
    EXPECT_EQ(FileOggRead(&byte, 1, 1, &empty), 0u);
    EXPECT_FALSE(FileOggSource().Open((dir / "missing.ogg").string()));
}

// What is not a regular file is refused before anything is read: a device may never end, and a
// pipe with no writer would hold the open for ever.
TEST(FileOggSource, RefusesWhatIsNotARegularFileAtOnce) {
    test::TempDir dir;
    const std::string fifo = (dir / "fifo.ogg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string cases[] = {dir.path().string(), "/dev/zero", fifo};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        FileOggSource source;
        auto read = std::async(std::launch::async, [&] { return source.Open(path); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "still reading after 5 s";
            // Release an open that waits for a writer, so that the test can end.
            const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) {
                ::close(w);
            }
        }
        EXPECT_FALSE(read.get());
    }
}

TEST(DisplayText, ShowsUtf8AsItIsAndWindows1251AsUtf8) {
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"music/a.ogg", "music/a.ogg"},
        {"\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.ogg",
         "\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.ogg"},
        // "Песня" in Windows-1251, and its special letters Ё and №.
        {"\xcf\xe5\xf1\xed\xff.ogg", "\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.ogg"},
        {"\xa8\xb9", "\xd0\x81\xe2\x84\x96"},
        // Control characters cannot reach a terminal or break a one-line display.
        {"a\x1b[2Jb\nc\x7f", "a?[2Jb?c?"},
        {"\xc2\x9b"
         "31m",
         "?31m"},
        // Invalid UTF-8 (an overlong form) is read as Windows-1251.
        {"\xc0\xaf", "\xd0\x90\xd0\x87"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToDisplayText(c.bytes), c.shown) << c.bytes;
    }
}

} // namespace
} // namespace tollvane
