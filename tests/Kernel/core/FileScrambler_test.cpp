/*
 * Checks file scrambling through real files in a temporary folder: encoding writes two bytes for
 * each plain byte, and decoding joins the pairs again. The tests cover the round trip, the index
 * mixed into the output, an odd number of coded bytes, and failures, which must not touch an
 * existing output.
 */
#include "Kernel/core/RV_FileScrambler.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so the tests do not share a folder object.
class Scrambler : public testing::Test {
protected:
    std::string Path(const char* name) const { return m_dir / name; }

    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the code under test opens the file.
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened reads as empty, so tests check the result of the call before
    // the contents.
    static std::vector<uint8_t> Get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }

    TempDir m_dir;
};

TEST_F(Scrambler, DecodeGivesBackWhatEncodeTookForAnySize) {
    // The fixed seed repeats the same sizes and bytes on every run, so a failure can be
    // reproduced.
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
        // Every byte becomes two: 70001 plain bytes give 140002 coded ones.
        ASSERT_EQ(scrambled.size(), 2 * size);
        // Very short data could match its scrambled form by chance; 64 bytes make that negligible.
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
    // 300 bytes give 600 coded ones, so the index wraps twice: byte 256 is 0 again and byte 599 is
    // 87.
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
    // Six coded bytes make three pairs; the seventh has no partner.
    odd.push_back(0x5A);
    Put(coded, odd);
    ASSERT_TRUE(DecodeFile(coded.c_str(), back.c_str()));
    EXPECT_EQ(Get(back), (std::vector<uint8_t>{'a', 'b', 'c'}));

    // A lone byte holds no pair, yet decoding succeeds. The output still held three bytes from
    // before, so an empty result shows that it was replaced.
    Put(coded, {0x77});
    ASSERT_TRUE(DecodeFile(coded.c_str(), back.c_str()));
    EXPECT_TRUE(Get(back).empty());
}

TEST_F(Scrambler, FailuresLeaveTheOutputAsItWas) {
    const std::string missing = Path("missing"), out = Path("out");
    Put(out, {1, 2, 3});
    // A missing input has to be noticed before the output is opened for writing, which would empty
    // it.
    EXPECT_FALSE(EncodeFile(missing.c_str(), out.c_str()));
    EXPECT_FALSE(DecodeFile(missing.c_str(), out.c_str()));
    EXPECT_EQ(Get(out), (std::vector<uint8_t>{1, 2, 3}));

    const std::string plain = Path("plain"), nowhere = Path("no-such-folder/out");
    Put(plain, {9});
    EXPECT_FALSE(EncodeFile(plain.c_str(), nowhere.c_str()));
    EXPECT_FALSE(fs::exists(nowhere));
    // Only the two files put here may remain, so a leftover temporary file would fail the test.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 2);
}

} // namespace
