#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "Kernel/resource/RV_IDNameServer.h"
#include "tests/support/ContentFixture.h"
#include "platform/base/Cp1251.h"
#include "platform/base/Paths.h"
#include "tests/support/ResourceTestHelpers.h"

using content::Content;

namespace {

struct Sample {
    Content c;
    ResourceID record, target, other;
    Sample() {
        const int g = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
        record = c.AddEntry(g, "Синий.god", "rec");
        target = c.AddEntry(g, "Target.god", "t");
    }
};

// A 511-byte name cannot be a file on disk, so it goes into the table after the tree is written.
std::unique_ptr<content::testing::Fixture> MakeFixture(Sample& s) {
    auto fx = content::testing::MakeLooseFixture(s.c);
    fx->names.AddEntry(std::string(511, 'n').c_str(), 0, -1, 0);
    s.other = 2;
    return fx;
}

std::string SidePath(const content::testing::Fixture& fx, const char* name) {
    return fx.folder.Path() + "/SRC_Resource/Objects/" + plat::Cp1251ToUtf8(name) + ".hde";
}

} // namespace

TEST(IDNameServer, SideFilesRoundTripAndFollowRenames) {
    Sample s;
    auto fx = MakeFixture(s);
    {
        CRV_IDNameServer side(fx->io.get(), &fx->names);
        ASSERT_TRUE(side.OpenWrite(s.record));
        side.WriteIDName(s.target);
        side.WriteIDName(RV_NONE_ID);
        side.WriteIDName(s.other); // 511 bytes and one zero
        EXPECT_TRUE(side.Close());
    }
    const auto bytes = plat::ReadWholeFile(SidePath(*fx, "Синий.god"));
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 1536u);
    EXPECT_EQ(bytes->substr(512, 5), std::string("None\0", 5));
    EXPECT_EQ(bytes->substr(1024, 512), std::string(511, 'n') + '\0');

    // The target moves to another position and another name in a new table.
    CRV_NameServer renamed;
    renamed.AddGroup("Objects", nullptr, "\\Objects\\")->m_nType = NT_OBJECT;
    renamed.AddEntry("Spare.god", 0, -1, 0);
    renamed.AddEntry(std::string(511, 'n').c_str(), 0, -1, 0);
    renamed.AddEntry("Синий.god", 0, -1, 0);
    renamed.AddEntry("Renamed.god", 0, -1, 0);
    CRV_IOManager io(nullptr, &renamed, nullptr, fx->folder.Path());
    ScopedLog log;
    CRV_IDNameServer side(&io, &renamed);
    ASSERT_TRUE(side.OpenRead(2));
    ResourceID a = 0, b = 0, c = 0;
    EXPECT_EQ(side.ReadIDName(a), RV_NONE_ID); // "Target.god" is gone
    side.ReadIDName(b);
    side.ReadIDName(c);
    EXPECT_EQ(b, RV_NONE_ID);
    EXPECT_EQ(c, 1u);
    EXPECT_EQ(log.Count("GetIDByName"), 1); // only the miss, not "None"
    EXPECT_EQ(FatalMessage([&] { side.ReadIDName(a); }), "Ошибка при чтении из файла ");
}

TEST(IDNameServer, MissingSideFilesAndOverlongNamesAreFatal) {
    Sample s;
    auto fx = MakeFixture(s);
    CRV_IDNameServer side(fx->io.get(), &fx->names);
    ResourceID id = 0;
    EXPECT_EQ(FatalMessage([&] { side.ReadIDName(id); }),
              "Попытка чтения из неоткрытого для чтения файла");
    // After an open that found no side file, the failure names the file it looked for.
    EXPECT_FALSE(side.OpenRead(s.target));
    EXPECT_EQ(FatalMessage([&] { side.ReadIDName(id); }),
              "Попытка чтения из неоткрытого для чтения файла " +
                  plat::Utf8ToCp1251(SidePath(*fx, "Target.god")));
    EXPECT_EQ(FatalMessage([&] { side.WriteIDName(s.target); }),
              "Попытка записи в неоткрытый для записи файл");
    EXPECT_FALSE(side.OpenRead(RV_NONE_ID));
    EXPECT_FALSE(side.Close());

    CRV_NameServer names;
    names.AddGroup("G", nullptr, "\\G\\");
    names.AddEntry(std::string(512, 'x').c_str(), 0, -1, 0);
    names.AddEntry("rec", 0, -1, 0);
    CRV_IOManager io(nullptr, &names, nullptr, fx->folder.Path());
    CRV_IDNameServer longNames(&io, &names);
    std::filesystem::create_directories(fx->folder.Path() + "/SRC_Resource/G");
    ASSERT_TRUE(longNames.OpenWrite(1));
    EXPECT_EQ(FatalMessage([&] { longNames.WriteIDName(0); }), "Ошибка при записи в файл ");
    // A name that would leave the tree opens nothing, and the side file opened before is closed:
    // no record may go to (or come from) the wrong resource.
    names.AddEntry("..\\escape", 0, -1, 0);
    EXPECT_FALSE(longNames.OpenRead(2));
    EXPECT_EQ(FatalMessage([&] { longNames.WriteIDName(1); }),
              "Попытка записи в неоткрытый для записи файл");
    ASSERT_TRUE(longNames.OpenWrite(1));
    EXPECT_FALSE(longNames.OpenWrite(2));
    EXPECT_FALSE(longNames.IsOpen());

    // A record without a terminator is cut at byte 511.
    ASSERT_TRUE(plat::ReplaceFileAtomically(SidePath(*fx, "Target.god"), std::string(512, 'n')));
    ASSERT_TRUE(side.OpenRead(s.target));
    EXPECT_EQ(side.ReadIDName(id), s.other);
    // The destructor closes what is still open (checked by the sanitizer build's leak check).
}

TEST(IDNameServer, PackModeTouchesNoSideFile) {
    Sample s;
    s.c.GetGroup(0).entries[0].loose = true;
    auto fx = content::testing::MakePackFixture(s.c);
    ASSERT_TRUE(plat::FileExists(fx->folder.Path() + "/SRC_Resource/Objects/" +
                                 plat::Cp1251ToUtf8("Синий.god")));
    CRV_IDNameServer side(fx->io.get(), &fx->names);
    EXPECT_FALSE(side.OpenWrite(s.record));
    EXPECT_FALSE(side.OpenRead(s.record));
    EXPECT_FALSE(std::filesystem::exists(SidePath(*fx, "Синий.god")));
}

TEST(IDNameServer, WritesThatCannotCompleteAreFatalAndIrregularFilesAreNotRead) {
    Sample s;
    auto fx = MakeFixture(s);
    const std::string sidePath = SidePath(*fx, "Синий.god");
    CRV_IDNameServer side(fx->io.get(), &fx->names);

    // An ID the table does not hold has no name: writing "None" would drop the reference.
    ASSERT_TRUE(side.OpenWrite(s.record));
    EXPECT_EQ(FatalMessage([&] { side.WriteIDName(MakeResourceID(0, 7)); }),
              "Ошибка при записи в файл ");
    EXPECT_EQ(FatalMessage([&] { side.WriteIDName(MakeResourceID(9, 0)); }),
              "Ошибка при записи в файл ");
    side.Close();

    // A full disk: the buffered record is refused only when the file is closed.
    std::filesystem::remove(sidePath);
    std::filesystem::create_symlink("/dev/full", sidePath);
    ASSERT_TRUE(side.OpenWrite(s.record));
    side.WriteIDName(s.target);
    EXPECT_EQ(FatalMessage([&] { side.Close(); }), "Ошибка при записи в файл ");
    EXPECT_FALSE(side.IsOpen());

    // A FIFO or a folder where the side file should be is not opened (a FIFO would block).
    std::filesystem::remove(sidePath);
    ASSERT_EQ(std::system(("mkfifo '" + sidePath + "'").c_str()), 0);
    EXPECT_FALSE(side.OpenRead(s.record));
    std::filesystem::remove(sidePath);
    std::filesystem::create_directory(SidePath(*fx, "Target"));
    ASSERT_TRUE(fx->names.AddEntry("Target.tex", 0, -1, 0));
    EXPECT_FALSE(side.OpenReadReplacingExtension(MakeResourceID(0, 3)));
}
