/*
 * Checks how the IO manager opens a resource pack and how it finds an entry's bytes, either inside
 * the pack or as a loose file under SRC_Resource. The tests go from the pack's byte layout,
 * through the result codes of OpenPack, to readers, handles, sizes and paths looked up by
 * ResourceID. Fixtures built from one small sample stand in for the game folder, so the expected
 * offsets can be worked out by hand. Where an open must fail fatally, FatalMessage captures the
 * text to compare.
 */
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "Kernel/resource/RV_IOManager.h"
#include "tests/support/ContentFixture.h"
#include "tests/support/ResourceTestHelpers.h"

namespace fs = std::filesystem;
using content::Content;

namespace {

// Asks for up to n bytes and shrinks the string to the count the reader returned. Passing an n far
// above an entry's size, such as 100, therefore shows where the reader stops.
std::string Read(plat::ResourceReader& r, size_t n) {
    std::string s(n, '\0');
    s.resize(r.Read(s.data(), n));
    return s;
}

// Three pack entries and one loose (offset -1) entry.
struct IOSample {
    Content c;
    ResourceID first, middle, last, loose;
    IOSample() {
        const int g = c.AddGroup("Data", 50, "\\Data\\");
        first = c.AddEntry(g, "first.bin", "AAAA");
        middle = c.AddEntry(g, "middle.bin", "BBBBBB");
        // Added between two pack entries on purpose: it takes an ID but no pack bytes, so
        // "last.bin" still follows "middle.bin" directly.
        loose = c.AddEntry(g, "Loose.bin", "LLL", true);
        last = c.AddEntry(g, "last.bin", "CC");
    }
};

// Builds the value from the highest byte down, so the bytes 14 00 00 00 give 20. The cast to
// uint8_t keeps a char of 0x80 or more from being sign-extended over the other bits. The caller
// must leave four bytes from `at` on.
uint32_t LE32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

} // namespace

TEST(IOManager, PackHeaderAndOffsetsMatchTheLayoutByHand) {
    IOSample s;
    const std::string pack = content::BuildPack(s.c);
    // "GRES", the table's offset, then the pack entries back to back from offset 8.
    EXPECT_EQ(pack.substr(0, 4), "GRES");
    // The table starts at 20: an 8-byte header, then 4, 6 and 2 bytes of entries. The three bytes
    // of the loose entry are not counted.
    EXPECT_EQ(LE32(pack, 4), 8u + 4 + 6 + 2);
    EXPECT_EQ(pack.substr(8, 12), "AAAABBBBBBCC");

    // A pack put together by hand (the table from the name table's own writer) opens and reads.
    CRV_NameServer table;
    table.AddGroup("G", nullptr, "\\G\\")->m_nType = 50;
    // "xxx" fills bytes 8 to 10 and "yy" bytes 11 and 12, which puts the table at 13, the 0x0d in
    // the header below.
    table.AddEntry("x", 0, 8, 3);
    table.AddEntry("y", 0, 11, 2);
    const auto block = table.SaveToBytes();
    // The mixed-case signature must be accepted as well. The length 4 is passed because the offset
    // holds zero bytes, at which a plain C string would end.
    std::string bytes = std::string("gReS") + std::string("\x0d\x00\x00\x00", 4) + "xxxyy";
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
    const auto mp = content::testing::OpenMemoryPack(bytes);
    ASSERT_TRUE(mp);
    // ID 0x1 is group 0 in the high half and entry 1 in the low half, that is "y".
    auto y = mp->io->OpenRead(0x1);
    EXPECT_EQ(Read(y, 10), "yy");
}

TEST(IOManager, DamagedPacksAreRefused) {
    IOSample s;
    const std::string good = content::BuildPack(s.c);
    // Overwrites bytes in a copy and keeps its length, so a case differs from the good pack only
    // at the patched place.
    auto patched = [&](size_t at, std::string with) {
        std::string b = good;
        b.replace(at, with.size(), with);
        return b;
    };
    CRV_NameServer outside;
    outside.AddGroup("G", nullptr, nullptr);
    outside.AddEntry("x", 0, 6, 100000); // runs past the end of the pack
    const auto block = outside.SaveToBytes();
    std::string past = std::string("GRES\x09\x00\x00\x00", 8) + "z";
    past.append(reinterpret_cast<const char*>(block.data()), block.size());
    // The table follows the 8-byte header and the single "z", so its offset is 9, which fits in
    // the one byte set here.
    past[4] = static_cast<char>(past.size() - block.size());

    // A wrong or absent signature is told apart from damage after it: six bytes of a good pack
    // still carry "GRES" but only half of the offset, so that case is Corrupted. The good pack at
    // the end shows that the refusals come from the changes.
    const struct {
        const char* what;
        std::string bytes;
        RV_PackOpenResult expected;
    } cases[] = {
        {"empty", "", RV_PackOpenResult::BadSignature},
        {"signature", patched(0, "GREZ"), RV_PackOpenResult::BadSignature},
        {"header cut", good.substr(0, 6), RV_PackOpenResult::Corrupted},
        {"table offset past the end", patched(4, std::string("\xff\xff\x00\x00", 4)),
         RV_PackOpenResult::Corrupted},
        {"table cut", good.substr(0, good.size() - 3), RV_PackOpenResult::Corrupted},
        {"entry outside the pack", past, RV_PackOpenResult::Corrupted},
        {"good", good, RV_PackOpenResult::Ok},
    };
    for (const auto& c : cases) {
        CRV_NameServer names;
        EXPECT_EQ(CRV_IOManager::OpenPack(plat::ReadOnlyFile::FromMemory(c.bytes), names),
                  c.expected)
            << c.what;
        // A refused pack must leave the caller's name table empty, even when the fault is found in
        // the table's own entries.
        if (c.expected != RV_PackOpenResult::Ok) {
            EXPECT_EQ(names.GetGroupCount(), 0) << c.what;
        }
    }
    CRV_NameServer names;
    std::shared_ptr<plat::ReadOnlyFile> pack;
    EXPECT_EQ(CRV_IOManager::OpenPack("/nonexistent/Resource.tdf", names, pack),
              RV_PackOpenResult::CannotOpen);
}

// Both readers sit on the same file object and differ only in their base. The later entry is read
// first, so a reader that relied on the shared file position would return the wrong bytes.
TEST(IOManager, PackModeOpensShareThePackAtEachOffset) {
    IOSample s;
    auto fx = content::testing::MakePackFixture(s.c);
    auto a = fx->io->OpenRead(s.first);
    auto b = fx->io->OpenRead(s.middle);
    EXPECT_EQ(a.File(), fx->pack.get());
    EXPECT_EQ(b.File(), fx->pack.get());
    EXPECT_EQ(a.Base(), 8u);
    EXPECT_EQ(b.Base(), 12u);
    EXPECT_EQ(Read(b, 100), "BBBBBB"); // never the neighbour's bytes
    EXPECT_EQ(Read(a, 100), "AAAA");
    EXPECT_EQ(fx->io->GetFileSize(s.middle), 6);
    EXPECT_EQ(fx->io->GetFullPath(s.middle), std::nullopt);
}

TEST(IOManager, LooseEntriesOfAPackComeFromTheTreeWithTheTableSize) {
    IOSample s;
    auto fx = content::testing::MakePackFixture(s.c);
    const std::string path = fx->folder.Path() + "/SRC_Resource/Data/Loose.bin";
    // The temporary stream closes at the end of this statement, so the added bytes are on disk
    // before the entry is opened.
    std::ofstream(path, std::ios::app) << "+more"; // the file now differs from the table
    auto r = fx->io->OpenRead(s.loose);
    EXPECT_NE(r.File(), fx->pack.get());
    EXPECT_EQ(Read(r, 100), "LLL+more");
    // The size still comes from the name table, 3, although the file now holds 8 bytes and the
    // reader returns them all.
    EXPECT_EQ(fx->io->GetFileSize(s.loose), 3);
    EXPECT_EQ(fx->io->GetFullPath(s.loose), std::nullopt); // null in pack mode, even here
}

TEST(IOManager, NoneAndUnknownIDs) {
    IOSample s;
    auto fx = content::testing::MakePackFixture(s.c);
    // Besides none, one ID names a group that does not exist (7) and one an entry past the end of
    // group 0 (9, where the group has four). Look-ups and opens for reading answer these quietly,
    // without a fatal error.
    for (ResourceID id : {RV_NONE_ID, ResourceID(0x00070000), ResourceID(0x00000009)}) {
        EXPECT_EQ(fx->io->GetFileSize(id), 0);
        EXPECT_FALSE(fx->io->OpenRead(id));
        int64_t offset = -5, size = -5;
        EXPECT_EQ(fx->io->OpenHandle(id, offset, size), nullptr);
        EXPECT_EQ(fx->io->GetPackOffset(id), -1);
    }
    EXPECT_EQ(fx->io->GetFullPath(RV_NONE_ID), "None");
    // Writing treats the two kinds of bad ID differently: none gives a null file, while an ID
    // absent from the table is fatal. The message prints the ID in decimal, 0x70000 being 458752.
    EXPECT_EQ(fx->io->OpenWrite(RV_NONE_ID), nullptr);
    bool report = false;
    EXPECT_EQ(FatalMessage([&] { fx->io->OpenWrite(0x00070000); }, &report),
              "Попытка записи файла по идентификатору 458752,\n не найденному в таблице имён");
    EXPECT_TRUE(report);
}

TEST(IOManager, AMissingOrIrregularLooseFileIsFatalWithItsDisplayName) {
    // A FIFO would block an open for reading until a writer comes: it must be refused at once.
    const struct {
        const char* what;
        std::function<void(const std::string&)> replace;
    } cases[] = {
        {"missing", [](const std::string&) {}},
        {"folder", [](const std::string& path) { fs::create_directory(path); }},
        {"fifo",
         [](const std::string& path) {
             // The quotes keep a temporary path with spaces in one shell argument. ASSERT_EQ is
             // allowed here because the lambda returns void, but a failure leaves only the lambda,
             // not the test.
             ASSERT_EQ(std::system(("mkfifo '" + path + "'").c_str()), 0);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a fresh sample and fixture, because the one before has removed or
        // replaced its loose file.
        IOSample s;
        auto fx = content::testing::MakePackFixture(s.c);
        const std::string path = fx->folder.Path() + "/SRC_Resource/Data/Loose.bin";
        fs::remove(path);
        k.replace(path);
        const std::string expected = "Невозможно открыть файл RESOURCE\\Data\\Loose.bin для чтения.";
        bool report = false;
        EXPECT_EQ(FatalMessage([&] { fx->io->OpenRead(s.loose); }, &report), expected);
        EXPECT_TRUE(report);
        EXPECT_EQ(fx->io->GetFileSize(s.loose), 3); // the table's size; the file is not opened
        int64_t offset, size;
        EXPECT_EQ(FatalMessage([&] { fx->io->OpenHandle(s.loose, offset, size); }), expected);
    }
}

TEST(IOManager, LooseTreeIsFoundIgnoringCaseAndWritesGoThere) {
    IOSample s;
    auto fx = content::testing::MakeLooseFixture(s.c);
    // The table still says "\Data\" while the folder is now "DATA", so on a case-sensitive file
    // system an exact path would miss. GetFullPath must return the spelling found on disk.
    fs::rename(fx->folder.Path() + "/SRC_Resource/Data", fx->folder.Path() + "/SRC_Resource/DATA");
    auto r = fx->io->OpenRead(s.middle);
    EXPECT_EQ(Read(r, 100), "BBBBBB");
    EXPECT_EQ(fx->io->GetFileSize(s.middle), 6);
    EXPECT_EQ(fx->io->GetFullPath(s.middle), fx->folder.Path() + "/SRC_Resource/DATA/middle.bin");

    FILE* out = fx->io->OpenWrite(s.first);
    ASSERT_NE(out, nullptr);
    std::fputs("new", out);
    // The caller closes the file, and must do so before the check, since buffered text may not be
    // on disk until then. "new" alone, without the last "A" of the old "AAAA", shows that opening
    // for writing truncates.
    std::fclose(out);
    EXPECT_EQ(plat::ReadWholeFile(fx->folder.Path() + "/SRC_Resource/DATA/first.bin"), "new");
}

// One group directory climbs with "..", the other names a drive. For both, GetFullPath gives no
// path, and opening for reading or writing must end in a fatal error. The null pack makes the
// manager work from the loose tree.
TEST(IOManager, LoosePathsNeverLeaveTheTree) {
    content::testing::TempFolder folder;
    CRV_NameServer names;
    names.AddGroup("Up", nullptr, "\\..\\..\\")->m_nType = 50;
    names.AddEntry("secret", 0, -1, 0);
    names.AddGroup("Drive", nullptr, "C:\\")->m_nType = 50;
    names.AddEntry("x", 1, -1, 0);
    CRV_IOManager io(nullptr, &names, nullptr, folder.Path() + "/game");
    for (ResourceID id : {ResourceID(0), ResourceID(0x10000)}) {
        EXPECT_EQ(io.GetFullPath(id), std::nullopt);
        EXPECT_NE(FatalMessage([&] { io.OpenRead(id); }), "<no throw>");
        EXPECT_NE(FatalMessage([&] { io.OpenWrite(id); }), "<no throw>");
    }
}

TEST(IOManager, HandlesReadTheirRangeWhileTheMainReaderMoves) {
    IOSample s;
    auto fx = content::testing::MakePackFixture(s.c);
    int64_t offset = 0, size = 0;
    auto handle = fx->io->OpenHandle(s.middle, offset, size);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle.get(), fx->pack.get()); // a file of its own
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(size, 6);
    std::string fromThread;
    // The worker seeks and reads through its own file while the main thread keeps opening and
    // reading another entry of the same pack. A shared file position would mix "BBBBBB" with "CC".
    std::thread worker([&] {
        plat::ResourceReader r(handle, static_cast<uint64_t>(offset), static_cast<uint64_t>(size));
        for (int i = 0; i < 200; ++i) {
            r.Seek(0);
            fromThread = Read(r, 100);
        }
    });
    // The checks in this loop are EXPECT, not ASSERT: leaving the test early would destroy a
    // thread that is still joinable, which ends the whole program.
    for (int i = 0; i < 200; ++i) {
        auto r = fx->io->OpenRead(s.last);
        EXPECT_EQ(Read(r, 100), "CC");
    }
    // Only the worker writes fromThread, so it may be read here only after the join. It then holds
    // the result of the last of the 200 rounds.
    worker.join();
    EXPECT_EQ(fromThread, "BBBBBB");

    // A loose file has no pack in front of it, so its range starts at 0 and runs for the table's
    // size.
    auto looseHandle = fx->io->OpenHandle(s.loose, offset, size);
    ASSERT_NE(looseHandle, nullptr);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(size, 3);
}

TEST(IOManager, DisplayNames) {
    // With SRC_Resource in the path, the part after it is kept and its slashes become backslashes.
    // Without it, only the last component remains, so "dir\name" and "name" display alike.
    const struct {
        const char* path;
        const char* display;
    } cases[] = {
        {"/opt/game\\SRC_Resource\\Forms\\main.frm", "RESOURCE\\Forms\\main.frm"},
        {"/opt/game/SRC_Resource/Forms/main.frm", "RESOURCE\\Forms\\main.frm"},
        {"dir\\name", "RESOURCE\\name"},
        {"name", "RESOURCE\\name"},
        {"", "RESOURCE\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRV_IOManager::MakeDisplayName(c.path), c.display) << c.path;
}
