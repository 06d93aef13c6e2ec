/*
 * Exercises CRV_BinaryServer on small generated resource trees, packed or loose. BeginRead returns
 * a Reader that stands for one open resource: reads go to the latest one begun, and when it ends
 * the one before it resumes along with its side file. Writing is ended explicitly by EndWrite,
 * which is also where a failure of buffered data appears. Misuse and bad data must raise a fatal
 * error, and the tests compare its text exactly.
 */
#include <cstring>
#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "Kernel/resource/RV_BinaryServer.h"
#include "tests/support/ContentFixture.h"
#include "tests/support/ResourceTestHelpers.h"

using content::ByteWriter;
using content::Content;

namespace {

// The shape of a block for ReadBlock and WriteBlock. size counts the whole block in bytes, itself
// included: 8 for size and type alone, up to 24 for the full struct.
struct Record {
    int32_t size;
    int32_t type;
    int32_t payload[4];
};

} // namespace

TEST(BinaryServer, BlockSizesAreCheckedAgainstTheRecord) {
    // The failing rows separate the checks. "capacity + 1" really has its 25 bytes (4 + 4 + 17),
    // so only the 24-byte limit of Record can refuse it, while "truncated" fits the record but
    // promises 16 bytes and holds 12.
    const struct {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"size 8", ByteWriter().I32(8).I32(77).Take(), true},
        {"full record", ByteWriter().I32(24).I32(77).I32(1).I32(2).I32(3).I32(4).Take(), true},
        {"size 4", ByteWriter().I32(4).I32(77).Take(), false},
        {"capacity + 1", ByteWriter().I32(25).I32(77).Bytes(std::string(17, 'x')).Take(), false},
        {"size -1", ByteWriter().I32(-1).I32(77).Take(), false},
        {"truncated", ByteWriter().I32(16).I32(77).I32(1).Take(), false},
        {"no size word", std::string("\x08\x00", 2), false},
    };
    Content c;
    const int g = c.AddGroup("Records", 50, "\\Records\\");
    for (const auto& k : cases)
        c.AddEntry(g, k.what, k.bytes);
    c.AddEntry(g, "after", std::string(64, '\x55')); // must never be read into a record
    auto fx = content::testing::MakePackFixture(c);
    CRV_BinaryServer bin(fx->io.get());
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The case index serves as the entry index, so the entries must be added in table order
        // and to the first group.
        const CRV_BinaryServer::Reader read = bin.BeginRead(MakeResourceID(0, uint32_t(i)));
        ASSERT_TRUE(read);
        Record r;
        std::memset(&r, 0xEE, sizeof r);
        bool report = false;
        const std::string msg = FatalMessage([&] { bin.ReadBlock(r); }, &report);
        if (cases[i].ok) {
            EXPECT_EQ(msg, "<no throw>") << cases[i].what;
            EXPECT_EQ(r.size, static_cast<int32_t>(cases[i].bytes.size()));
            EXPECT_EQ(r.type, 77);
        } else {
            EXPECT_EQ(msg, std::string("Ошибка при чтении из файла ") + cases[i].what);
            EXPECT_TRUE(report);
        }
        // This value would mean that bytes of the entry "after" had been copied into the record.
        EXPECT_NE(r.payload[3], 0x55555555) << cases[i].what;
    }
}

TEST(BinaryServer, ReadsStopAtTheResourceEndInBothModes) {
    Content c;
    const int g = c.AddGroup("Data", 50, "\\Data\\");
    c.AddEntry(g, "a.bin", ByteWriter().I32(1).Take());
    const ResourceID middle =
        c.AddEntry(g, "middle.bin", ByteWriter().I32(0x01020304).U16(7).Take());
    c.AddEntry(g, "c.bin", ByteWriter().I32(3).I32(4).Take());
    for (bool pack : {true, false}) {
        auto fx =
            pack ? content::testing::MakePackFixture(c) : content::testing::MakeLooseFixture(c);
        CRV_BinaryServer bin(fx->io.get());
        const CRV_BinaryServer::Reader read = bin.BeginRead(middle);
        ASSERT_TRUE(read);
        int32_t v = 0;
        uint16_t w = 0;
        bin.Read32(v);
        bin.Read16(w);
        EXPECT_EQ(v, 0x01020304);
        EXPECT_EQ(w, 7);
        // The resource has 4 + 2 = 6 bytes, all read by now. A further read must fail instead of
        // running on into the bytes of c.bin.
        EXPECT_EQ(FatalMessage([&] { bin.Read16(w); }), "Ошибка при чтении из файла middle.bin")
            << (pack ? "pack" : "loose");
        // Two opens in a row leave the shared pack usable.
        const CRV_BinaryServer::Reader again = bin.BeginRead(middle);
        ASSERT_TRUE(again);
        // Opened while the two earlier readers are still alive; 3 is the first word of c.bin, so
        // the read position belongs to the newest reader.
        const CRV_BinaryServer::Reader next = bin.BeginRead(MakeResourceID(0, 2));
        ASSERT_TRUE(next);
        bin.Read32(v);
        EXPECT_EQ(v, 3);
    }
}

TEST(BinaryServer, AFailedOpenLeavesNoStream) {
    Content c;
    const int g = c.AddGroup("Data", 50, "\\Data\\");
    const ResourceID a = c.AddEntry(g, "a.bin", ByteWriter().I32(5).I32(6).Take());
    auto fx = content::testing::MakePackFixture(c);
    CRV_BinaryServer bin(fx->io.get());
    int32_t v = 0;
    EXPECT_EQ(FatalMessage([&] { bin.Read32(v); }),
              "Попытка чтения из неоткрытого для чтения файла None");
    const CRV_BinaryServer::Reader read = bin.BeginRead(a);
    ASSERT_TRUE(read);
    // The reader of a.bin is still alive here. The failed open must hide it, or the next Read32
    // would quietly return 5 from the wrong resource.
    const CRV_BinaryServer::Reader none = bin.BeginRead(RV_NONE_ID);
    EXPECT_FALSE(none);
    EXPECT_EQ(bin.GetCurrentID(), RV_NONE_ID);
    EXPECT_EQ(FatalMessage([&] { bin.Read32(v); }),
              "Попытка чтения из неоткрытого для чтения файла None");
    const CRV_BinaryServer::Reader unknown = bin.BeginRead(0x00050000);
    EXPECT_FALSE(unknown);
    Record r{};
    EXPECT_EQ(FatalMessage([&] { bin.ReadBlock(r); }),
              "Попытка чтения из неоткрытого для чтения файла None");
}

// A resource read while another is being read: each read keeps its own position and side file,
// and both are closed however the reading ends.
TEST(BinaryServer, NestedReadsKeepTheOuterPositionAndSideFile) {
    Content c;
    const int g = c.AddGroup("Data", 50, "\\Data\\");
    const ResourceID outer = c.AddEntry(g, "outer.bin", ByteWriter().I32(1).I32(2).Take());
    const ResourceID inner = c.AddEntry(g, "inner.bin", ByteWriter().I32(7).Take());
    auto fx = content::testing::MakeLooseFixture(c);
    CRV_IDNameServer side(fx->io.get(), &fx->names);
    // Each side file names the other resource.
    for (const auto& [from, to] : {std::pair{outer, inner}, std::pair{inner, outer}}) {
        // Close comes before the next OpenWrite, and its result is checked because it tells
        // whether the record was written.
        ASSERT_TRUE(side.OpenWrite(from));
        side.WriteIDName(to);
        ASSERT_TRUE(side.Close());
    }
    CRV_BinaryServer bin(fx->io.get());
    int32_t v = 0;
    ResourceID name = RV_NONE_ID;
    {
        const CRV_BinaryServer::Reader read = bin.BeginRead(outer);
        ASSERT_TRUE(read);
        ASSERT_TRUE(bin.OpenSideFile(&side, outer));
        bin.Read32(v);
        EXPECT_EQ(v, 1);
        {
            const CRV_BinaryServer::Reader nested = bin.BeginRead(inner);
            ASSERT_TRUE(bin.OpenSideFile(&side, inner));
            bin.Read32(v);
            EXPECT_EQ(v, 7);
            // The side files point at each other, so reading the wrong one would return the wrong
            // ID: the inner file gives outer, and the outer file gives inner once the nested reads
            // are over.
            EXPECT_EQ(side.ReadIDName(name), outer);
        }
        {
            // A nested open that fails reads nothing, not even the outer resource's bytes.
            const CRV_BinaryServer::Reader missing = bin.BeginRead(RV_NONE_ID);
            EXPECT_FALSE(missing);
            EXPECT_EQ(FatalMessage([&] { bin.Read32(v); }),
                      "Попытка чтения из неоткрытого для чтения файла None");
        }
        EXPECT_EQ(bin.GetCurrentID(), outer);
        // outer.bin holds 1 and 2. Getting 2 shows that neither the nested read nor the failed
        // open moved the outer position.
        bin.Read32(v);
        EXPECT_EQ(v, 2);
        EXPECT_EQ(side.ReadIDName(name), inner);
    }
    EXPECT_FALSE(bin.IsReadOpen());
    EXPECT_FALSE(side.IsOpen());
    EXPECT_FALSE(bin.OpenSideFile(&side, outer)) << "no read to own the side file";

    // A reader given a new read ends the old one with its side file.
    {
        CRV_BinaryServer::Reader read = bin.BeginRead(outer);
        ASSERT_TRUE(bin.OpenSideFile(&side, outer));
        read = bin.BeginRead(inner);
        EXPECT_FALSE(side.IsOpen());
        bin.Read32(v);
        EXPECT_EQ(v, 7);
        // Ends the read before the Reader goes out of scope.
        read.End();
        EXPECT_FALSE(bin.IsReadOpen());
    }

    // inner.bin has only 4 bytes, so the second Read32 throws while the Reader is alive. Leaving
    // the lambda destroys it, and that must close both the resource and its side file.
    EXPECT_EQ(FatalMessage([&] {
                  const CRV_BinaryServer::Reader read = bin.BeginRead(inner);
                  bin.OpenSideFile(&side, inner);
                  bin.Read32(v);
                  bin.Read32(v);
              }),
              "Ошибка при чтении из файла inner.bin");
    EXPECT_FALSE(bin.IsReadOpen());
    EXPECT_FALSE(side.IsOpen());
}

TEST(BinaryServer, WrittenRecordsReadBack) {
    Content c;
    const int g = c.AddGroup("Data", 50, "\\Data\\");
    const ResourceID id = c.AddEntry(g, "out.bin");
    auto fx = content::testing::MakeLooseFixture(c);
    CRV_BinaryServer bin(fx->io.get());

    int32_t v = 1;
    EXPECT_EQ(FatalMessage([&] { bin.Write32(v); }),
              "Попытка записи в неоткрытый для записи файл None");
    // Unlike the message of Write32, this one has no resource name at its end.
    EXPECT_EQ(FatalMessage([&] { bin.WriteString("x"); }),
              "Попытка записи в неоткрытый для записи файл");
    EXPECT_FALSE(bin.BeginWrite(RV_NONE_ID));

    ASSERT_TRUE(bin.BeginWrite(id));
    // A size of 16 covers size, type and two payload words (4 + 4 + 8), so the last two words are
    // not written.
    const Record out{16, 9, {1, 2, 0, 0}};
    bin.Write32(int32_t(-2));
    bin.Write16(uint16_t(0xBEEF));
    bin.WriteBlock(out);
    bin.WriteString("end");
    Record tooBig{};
    // One byte more than Record holds. The file comparison below also proves that the refused
    // block left no bytes behind.
    tooBig.size = 25;
    EXPECT_EQ(FatalMessage([&] { bin.WriteBlock(tooBig); }), "Ошибка при записи в файл out.bin");
    // Must come before the file is compared, since written data can stay in the stream's buffer
    // until then.
    bin.EndWrite();

    EXPECT_EQ(plat::ReadWholeFile(fx->folder.Path() + "/SRC_Resource/Data/out.bin"),
              ByteWriter().I32(-2).U16(0xBEEF).I32(16).I32(9).I32(1).I32(2).String("end").Take());
    const CRV_BinaryServer::Reader read = bin.BeginRead(id);
    ASSERT_TRUE(read);
    int32_t a = 0;
    uint16_t b = 0;
    Record in{};
    // Values carry no type tags in the file, so they must be read in the order and widths in which
    // they were written.
    bin.Read32(a);
    bin.Read16(b);
    bin.ReadBlock(in);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 0xBEEF);
    EXPECT_EQ(in.size, 16);
    EXPECT_EQ(in.payload[1], 2);
}

TEST(BinaryServer, AWriteTheDiskCannotHoldIsFatal) {
    Content c;
    const int g = c.AddGroup("Data", 50, "\\Data\\");
    const ResourceID id = c.AddEntry(g, "out.bin");
    auto fx = content::testing::MakeLooseFixture(c);
    const std::string path = fx->folder.Path() + "/SRC_Resource/Data/out.bin";
    // The existing file has to go first, because create_symlink fails if the path is taken.
    // /dev/full can be opened, but writes to it fail as if the disk were full.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/full", path);
    CRV_BinaryServer bin(fx->io.get());
    ASSERT_TRUE(bin.BeginWrite(id));
    bin.Write32(int32_t(1)); // buffered: the full disk shows when the stream is flushed
    bin.WriteString("text");
    EXPECT_EQ(FatalMessage([&] { bin.EndWrite(); }), "Ошибка при записи в файл out.bin");
    // The stream counts as closed even though the flush failed, so the second EndWrite must not
    // throw again.
    EXPECT_FALSE(bin.IsWriteOpen());
    bin.EndWrite(); // nothing left to close
}
