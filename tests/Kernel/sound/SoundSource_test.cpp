// Sources and decoders over generated WAVE and Ogg Vorbis files.
#include <cstring>

#include <gtest/gtest.h>

#include "Kernel/sound/RV_SoundSource.h"
#include "tests/Kernel/sound/SoundTestSupport.h"
#include "platform/base/Files.h"

namespace {

using namespace soundtest;

// The string is moved into the file object, so a test can pass a temporary and keep only the
// returned pointer, or hand it straight to a source.
std::shared_ptr<plat::ReadOnlyFile> Memory(std::string bytes) {
    return plat::ReadOnlyFile::FromMemory(std::move(bytes));
}

// Each row seeks to start from the beginning, then applies one more seek and compares the
// resulting position. The region is 100 bytes long, so 100 is the end and the highest position a
// seek may reach. Whence 0 counts from the beginning, 1 from the current position and 2 from the
// end; other values leave the position alone.
TEST(FileSource, SeekClampsToTheRegionForEveryWhence) {
    struct Case {
        uint32_t start;
        uint32_t offset;
        int whence;
        uint32_t expected;
    };
    // Offsets are unsigned, so a step back works by wrapping: 5 + uint32_t(-3) gives 2. A step
    // before the beginning wraps to a huge number and lands at the end, not at 0: 5 + uint32_t(-6)
    // is 0xFFFFFFFF, which clamps to 100.
    const Case cases[] = {
        {5, 0, 0, 0},
        {5, 99, 0, 99},
        {5, 100, 0, 100},
        {5, 250, 0, 100},
        {5, 10, 1, 15},
        {5, 95, 1, 100},
        {5, 96, 1, 100},
        {5, uint32_t(-3), 1, 2},
        {5, uint32_t(-6), 1, 100},
        {5, 0, 2, 100},
        {5, uint32_t(-10), 2, 90},
        {5, uint32_t(-100), 2, 0},
        {5, uint32_t(-101), 2, 100},
        {5, 1, 2, 100},
        {5, 7, 3, 5},
        {5, 7, -1, 5},
    };
    for (const Case& c : cases) {
        CRV_FileSource s;
        // The region sits at bytes 100 to 199 of a 300-byte file, so there is data on both sides
        // and positions have to be relative to the region, not to the file.
        ASSERT_TRUE(s.OpenRegion(Memory(std::string(300, 'x')), 100, 100));
        s.Seek(c.start, 0);
        EXPECT_EQ(s.Seek(c.offset, c.whence), 0u);
        EXPECT_EQ(s.GetPosition(), c.expected)
            << "start " << c.start << " offset " << int32_t(c.offset) << " whence " << c.whence;
    }
}

// Three resources with different fill bytes lie side by side in one pack. Any read that strays
// outside the middle one would bring back an 'A' or a 'C', or a count larger than 777.
TEST(FileSource, AMiddleResourceNeverReadsItsNeighbours) {
    content::Content c;
    const int g = c.AddGroup("Sounds", NT_SOUND, "\\Sounds\\");
    c.AddEntry(g, "a.wav", std::string(1000, 'A'));
    const ResourceID b = c.AddEntry(g, "b.wav", std::string(777, 'B'));
    c.AddEntry(g, "c.wav", std::string(1000, 'C'));
    PackHub hub(c);

    CRV_FileSource s;
    ASSERT_TRUE(s.OpenResource(b));
    EXPECT_EQ(s.GetSize(), 777u);
    std::vector<char> buf(4000);
    // The rows depend on their order, because every pass leaves the position at 777. So {100, 1}
    // starts from 777 and clamps back to it, while {-1, 1} goes to 776 and reads exactly one byte.
    // The -50 from the end gives 727 and 50 bytes; the -5000 wraps and clamps to 777, which gives
    // none.
    const std::pair<uint32_t, int> seeks[] = {
        {0, 0},   {700, 0},         {5000, 0}, {uint32_t(-50), 2}, {uint32_t(-5000), 2},
        {100, 1}, {uint32_t(-1), 1}};
    for (const auto& [offset, whence] : seeks) {
        s.Seek(offset, whence);
        const uint32_t before = s.GetPosition();
        const uint32_t got = s.Read(buf.data(), uint32_t(buf.size()));
        EXPECT_EQ(got, 777u - before);
        EXPECT_EQ(std::string(buf.data(), got), std::string(got, 'B'));
        EXPECT_EQ(s.Read(buf.data(), 10), 0u); // at the end
    }
    // An unknown ID or no hub is a failed open, never some other descriptor.
    EXPECT_FALSE(s.OpenResource(MakeResourceID(g, 9)));
    EXPECT_FALSE(s.IsOpen());
    // OpenResource finds the hub through this global, so the same ID that opened above must now
    // fail.
    g_pResourceServers = nullptr;
    EXPECT_FALSE(s.OpenResource(b));
}

std::string WithChunk(const std::string& wave, const std::string& chunk, bool beforeData) {
    // "fmt " is 8 + 16 bytes from offset 12; "data" starts at 36.
    std::string out = wave;
    // The sizes already in the file are left as they were; only the bytes move. Offset 36 puts the
    // chunk exactly between the format and the data.
    out.insert(beforeData ? 36 : out.size(), chunk);
    return out;
}

TEST(WaveDecoder, ReadsEightBitMonoAndSixteenBitStereo) {
    const std::string pcm8 = "\x80\x81\x7F\x00\xFF";
    const std::vector<int16_t> stereo = {1, -1, 300, -300, 32767, -32768};
    struct Case {
        std::string file;
        RV_WaveFormat format;
        std::string data;
    };
    // The expected format lists tag, channels, sample rate, bytes per second, bytes per frame,
    // bits and extra size. For the stereo row a frame is 2 channels * 2 bytes = 4, and 22050 * 4 =
    // 88200.
    const Case cases[] = {
        {content::BuildWave(1, 11025, 8, pcm8), {1, 1, 11025, 11025, 1, 8, 0}, pcm8},
        {Wave16(2, 22050, stereo), {1, 2, 22050, 88200, 4, 16, 0}, content::Pcm16(stereo)},
    };
    for (const Case& c : cases) {
        CRV_FileSource s;
        ASSERT_TRUE(s.OpenRegion(Memory(c.file), 0, c.file.size()));
        CRV_WaveDecoder d;
        ASSERT_TRUE(d.Open(&s));
        EXPECT_EQ(d.GetFormat(), c.format);
        EXPECT_EQ(d.GetDataSize(), c.data.size());
        EXPECT_EQ(d.GetDataOffset(), 44u);
        std::string got(100, '\0');
        // The read asks for more than the file holds, so the returned count has to be the true
        // length. Read fills the 100-byte buffer before resize cuts it down.
        got.resize(d.Read(got.data(), 100));
        EXPECT_EQ(got, c.data);
        d.Rewind();
        EXPECT_EQ(d.Read(got.data(), 1), 1u);
        EXPECT_EQ(got[0], c.data[0]);
    }
}

TEST(WaveDecoder, HeaderCases) {
    const std::string plain = content::BuildWave(1, 8000, 8, "abcdef");
    // Builds a file whose format chunk claims n bytes: 16 fixed ones here plus the tail, so the
    // tail must be n - 16 bytes long. The RIFF size is written as 0, and rows built this way are
    // still expected to open, so the decoder must not rely on it.
    auto fmtChunk = [](uint16_t tag, uint32_t n, const std::string& tail) {
        content::ByteWriter w;
        w.Bytes("RIFF").U32(0).Bytes("WAVE").Bytes("fmt ").U32(n);
        w.U16(tag).U16(1).U32(8000).U32(8000).U16(1).U16(8);
        w.Bytes(tail);
        // RIFF chunks start on even offsets. An odd length is followed by a pad byte that the
        // length does not count, so with n = 17 the data chunk begins 18 bytes after the format
        // body starts.
        if (n & 1)
            w.U8(0);
        w.Bytes("data").U32(6).Bytes("abcdef");
        return w.Take();
    };
    // The explicit length is needed because the bytes contain zeros, at which a plain C string
    // would end.
    const std::string pcmGuid("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71",
                              16);
    const std::string floatGuid("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71",
                                16);
    // These 8 bytes and a 16-byte GUID make a tail of 24, which with the fixed 16 gives the 40
    // passed as n.
    const std::string ext = std::string("\x16\x00\x08\x00\x04\x00\x00\x00", 8);
    std::string shortFmt = plain;
    // Byte 16 is the low byte of the format length, after 12 bytes of RIFF header and the 4-byte
    // chunk name.
    shortFmt[16] = 14;
    std::string lyingData = plain;
    // Bytes 40 and 41 are the low half of the data length. It now claims 65535 bytes where 6
    // follow, and the decoder must report the 6 that exist.
    lyingData[40] = '\xFF';
    lyingData[41] = '\xFF';
    struct Case {
        const char* what;
        std::string file;
        bool opens;
        uint32_t dataSize;
    };
    // The data chunk has to follow the format directly: a LIST chunk between them refuses the
    // file, while one after the data is ignored. An extensible header is judged by its GUID, so
    // the PCM one opens and the float one does not.
    const Case cases[] = {
        {"plain", plain, true, 6},
        {"LIST chunk before data", WithChunk(plain, std::string("LIST\x04\0\0\0info", 12), true),
         false, 0},
        {"LIST chunk after data", WithChunk(plain, std::string("LIST\x04\0\0\0info", 12), false),
         true, 6},
        {"format chunk below 16 bytes", shortFmt, false, 0},
        {"18-byte format", fmtChunk(1, 18, std::string(2, '\0')), true, 6},
        {"odd format length with its pad byte", fmtChunk(1, 17, std::string(1, '\0')), true, 6},
        {"extensible PCM", fmtChunk(0xFFFE, 40, ext + pcmGuid), true, 6},
        {"extensible float", fmtChunk(0xFFFE, 40, ext + floatGuid), false, 0},
        {"ADPCM", fmtChunk(2, 16, ""), false, 0},
        {"data length past the end", lyingData, true, 6},
        {"no RIFF", "RIFX" + plain.substr(4), false, 0},
        {"truncated", plain.substr(0, 30), false, 0},
    };
    for (const Case& c : cases) {
        CRV_FileSource s;
        ASSERT_TRUE(s.OpenRegion(Memory(c.file), 0, c.file.size()));
        CRV_WaveDecoder d;
        EXPECT_EQ(d.Open(&s), c.opens) << c.what;
        EXPECT_EQ(d.GetDataSize(), c.dataSize) << c.what;
        // A refused file must leave the format at its default and the size at 0, so a caller
        // cannot pick up half-read header values.
        if (!c.opens) {
            EXPECT_EQ(d.GetFormat(), RV_WaveFormat{}) << c.what;
            continue;
        }
        // A stream reads the samples and nothing after them.
        std::string got(64, '\0');
        got.resize(d.Read(got.data(), 64));
        EXPECT_EQ(got, "abcdef") << c.what;
    }
}

TEST(OggDecoder, StereoThousandFramesDecodeToFourThousandBytes) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 1000; ++i) {
        // A ramp of 50 steps up to 49 * 400 = 19600, with the second channel its mirror image.
        samples.push_back(int16_t((i % 50) * 400));
        samples.push_back(int16_t(-(i % 50) * 400));
    }
    const std::string ogg = content::BuildOgg(samples, 2, 22050);
    CRV_FileSource s;
    ASSERT_TRUE(s.OpenRegion(Memory(ogg), 0, ogg.size()));
    CRV_WaveDecoder wave;
    // The Ogg decoder opens the same source right after this refusal, so it has to cope with
    // wherever the attempt left the position.
    EXPECT_FALSE(wave.Open(&s));
    CRV_OggDecoder d;
    ASSERT_TRUE(d.Open(&s));
    // 1000 frames * 2 channels * 2 bytes = 4000. The size is that of the decoded samples, not of
    // the Ogg file.
    EXPECT_EQ(d.GetDataSize(), 4000u);
    EXPECT_EQ(d.GetFormat(), (RV_WaveFormat{1, 2, 22050, 88200, 4, 16, 0}));
    std::vector<uint8_t> out(5000);
    EXPECT_EQ(d.Read(out.data(), 5000), 4000u);
    EXPECT_EQ(d.Read(out.data(), 5000), 0u);
    d.Rewind();
    EXPECT_EQ(d.Read(out.data(), 5000), 4000u);
    // Opening again (how a stream that cannot seek rewinds) starts over.
    ASSERT_TRUE(d.Open(&s));
    EXPECT_EQ(d.Read(out.data(), 1000), 1000u);
}

// The pages of an Ogg stream: header (27 bytes), segment table, then the segments.
std::vector<std::string> OggPages(const std::string& ogg) {
    std::vector<std::string> pages;
    size_t at = 0;
    while (at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0) {
        // The casts to uint8_t matter, since a plain char may be signed and a segment length such
        // as 255 would be added as -1. Segments of 255 and 10 bytes make a page of 27 + 2 + 265 =
        // 294.
        const size_t segments = uint8_t(ogg[at + 26]);
        size_t length = 27 + segments;
        for (size_t k = 0; k < segments && at + 27 + k < ogg.size(); ++k)
            length += uint8_t(ogg[at + 27 + k]);
        pages.push_back(ogg.substr(at, length));
        at += length;
    }
    // If the last page claims more than is left, or other bytes stand between pages, the walk does
    // not finish exactly at the end and this check fails.
    EXPECT_EQ(at, ogg.size());
    return pages;
}

TEST(OggDecoder, AMissingPageIsSkippedAndTheRestStillDecodes) {
    // Noise-like samples keep the pages full, so the stream has many of them.
    std::vector<int16_t> samples(40000);
    // A fixed seed gives the same samples, and so the same pages, on every run.
    uint32_t seed = 12345;
    for (int16_t& v : samples) {
        seed = seed * 214013u + 2531011u;
        v = int16_t(int((seed >> 16) & 0x7FFF) - 16384);
    }
    const std::string ogg = content::BuildOgg(samples, 1, 8000);
    const std::vector<std::string> pages = OggPages(ogg);
    ASSERT_GE(pages.size(), 6u);
    // One audio page from the middle goes; the headers (the first pages) stay.
    const size_t gone = pages.size() / 2;
    std::string holed;
    for (size_t i = 0; i < pages.size(); ++i)
        if (i != gone)
            holed += pages[i];
    CRV_FileSource s;
    ASSERT_TRUE(s.OpenRegion(Memory(holed), 0, holed.size()));
    CRV_OggDecoder d;
    ASSERT_TRUE(d.Open(&s));
    const uint32_t full = 2 * uint32_t(samples.size());
    std::vector<uint8_t> out(2 * size_t(full));
    uint32_t total = 0;
    // A count below 4096 is taken as the end of the stream. A decoder that stopped or returned
    // short at the hole would leave the loop there and miss the lower bound below.
    while (total + 4096u <= out.size()) {
        const uint32_t got = d.Read(out.data() + total, 4096);
        total += got;
        if (got < 4096)
            break;
    }
    // Past the hole the reading goes on to the end, short by the samples of the page that went.
    // A page's granule position (bytes 6 to 13) is the sample count at its end.
    auto granule = [](const std::string& page) {
        uint64_t g = 0;
        // The field is little-endian, so bytes are taken from the highest down. The low four of
        // its eight are enough for 40000 samples.
        for (int k = 9; k >= 6; --k)
            g = (g << 8) | uint8_t(page[size_t(k)]);
        return g;
    };
    const uint64_t lost = granule(pages[gone]) - granule(pages[gone - 1]);
    const uint64_t before = granule(pages[gone - 1]);
    const uint64_t lastPage = granule(pages.back()) - granule(pages[pages.size() - 2]);
    // Samples are 16-bit mono, hence the factor of 2. The lower bound asks only for what precedes
    // the hole plus the last page's worth, as packets next to the hole may be lost too. If the
    // missing page covered 4000 samples, the upper bound would be 80000 - 8000 = 72000 bytes.
    EXPECT_GE(total, 2 * (before + lastPage));
    EXPECT_LE(total, full - 2 * lost);
}

TEST(OggDecoder, ADamagedPageGivesBoundedOutputAndNoCrash) {
    std::vector<int16_t> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((i * 37) % 20000 - 10000);
    const std::string ogg = content::BuildOgg(samples, 1, 8000);
    // Damage falls a third of the way in, in the middle and at the tail. The last start leaves
    // only 40 bytes to change, which is why the inner loop also checks the size.
    for (const size_t at : {ogg.size() / 3, ogg.size() / 2, ogg.size() - 40}) {
        std::string bad = ogg;
        for (size_t k = at; k < at + 64 && k < bad.size(); ++k)
            bad[k] = char(bad[k] ^ 0x5A);
        CRV_FileSource s;
        ASSERT_TRUE(s.OpenRegion(Memory(bad), 0, bad.size()));
        CRV_OggDecoder d;
        // Refusing the damaged file is an accepted outcome; the bound applies only when it opens.
        if (!d.Open(&s))
            continue;
        // Room for twice the stated length: a decoder running past it would show, not overrun.
        std::vector<uint8_t> out(2 * size_t(d.GetDataSize()) + 4096, 0xEE);
        uint32_t total = 0;
        while (total + 4096u <= out.size()) {
            const uint32_t got = d.Read(out.data() + total, 4096);
            total += got;
            if (got < 4096)
                break;
        }
        EXPECT_LE(total, d.GetDataSize() + 4096u);
    }
    // Not Ogg at all.
    CRV_FileSource s;
    ASSERT_TRUE(s.OpenRegion(Memory("OggS but nothing more"), 0, 21));
    CRV_OggDecoder d;
    EXPECT_FALSE(d.Open(&s));
    uint8_t b[4];
    // Reading from a decoder whose Open failed must return 0 and not touch a missing stream.
    EXPECT_EQ(d.Read(b, 4), 0u);
}

} // namespace
