/*
 * Checks that values written through CRV_Registry come back with the right bytes and survive a
 * rebuild of the settings store from its file. The fixture installs a store for the whole process;
 * registry objects get only a root and a key, so they reach the store through that installation. A
 * test writes, calls Install again to play the next program run, then reads. Reads and writes need
 * a successful Open first, which the last test checks by leaving it out.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "Kernel/core/RV_Registry.h"
#include "tests/support/ContentFixture.h"
#include "platform/base/Files.h"
#include "platform/settings/SettingsStore.h"

namespace {

const char* const kKey = "Software\\Brenwick\\Velmorin\\";

// A settings store of its own in a temporary folder, installed for the process.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { Install(); }
    // A fresh store on the same file, as the next run of the program would read it.
    void Install() {
        // The installation refers to the store, so it is withdrawn before the next line destroys
        // that store. The new store is constructed before the assignment deletes the old one, so
        // both briefly exist on the same path.
        m_installed.reset();
        m_store = std::make_unique<plat::SettingsStore>(Path());
        m_installed.emplace(*m_store);
    }
    // The fixture does not create the velmorin folder itself. A test that writes the file by hand
    // has to create it first.
    std::string Path() const { return m_folder.Path() + "/velmorin/registry.ini"; }

    // Members are destroyed from the bottom up: first the installation, then the store, then the
    // folder that holds the store's file. Reordering them would leave the process pointing at a
    // dead store.
    content::testing::TempFolder m_folder;
    std::unique_ptr<plat::SettingsStore> m_store;
    std::optional<plat::ScopedService<plat::SettingsStore>> m_installed;
};

} // namespace

// A read succeeds when the stored bytes fit the variable, whatever their kind. They fill its low
// bytes and the rest keep their old value: the byte 0x12 read as a dword gives 0xAAAAAA12. "AB" is
// stored as 41 42 00, too long for a word but good for a dword, giving 0xAA004241. A read that
// fails leaves the variable alone.
TEST_F(RegistryTest, StoredKindAgainstReadKind) {
    // These values index names[] below, so both must keep the same order.
    enum Stored { Byte, Word, Dword, Str };
    enum Read { RByte, RWord, RDword };
    const struct {
        Stored stored;
        Read read;
        bool ok;
        uint32_t result; // the variable starts as 0xAAAAAAAA (or 0xAA.. of its width)
    } cases[] = {
        {Byte, RByte, true, 0x12},         {Byte, RWord, true, 0xAA12},
        {Byte, RDword, true, 0xAAAAAA12},  {Word, RByte, false, 0xAA},
        {Word, RWord, true, 0x3412},       {Word, RDword, true, 0xAAAA3412},
        {Dword, RByte, false, 0xAA},       {Dword, RWord, false, 0xAAAA},
        {Dword, RDword, true, 0x78563412}, {Str, RDword, true, 0xAA004241}, // "AB\0"
        {Str, RWord, false, 0xAAAA},
    };
    CRV_Registry reg(RV_HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(reg.Open());
    ASSERT_TRUE(reg.WriteByte("b", 0x12));
    ASSERT_TRUE(reg.WriteWord("w", 0x3412));
    ASSERT_TRUE(reg.WriteDword("d", 0x78563412));
    ASSERT_TRUE(reg.WriteString("s", "AB"));
    const char* names[] = {"b", "w", "d", "s"};
    for (const auto& c : cases) {
        const char* name = names[c.stored];
        uint8_t b = 0xAA;
        uint16_t w = 0xAAAA;
        uint32_t d = 0xAAAAAAAA;
        bool ok = false;
        uint32_t got = 0;
        switch (c.read) {
        case RByte:
            ok = reg.ReadByte(name, b), got = b;
            break;
        case RWord:
            ok = reg.ReadWord(name, w), got = w;
            break;
        case RDword:
            ok = reg.ReadDword(name, d), got = d;
            break;
        }
        EXPECT_EQ(ok, c.ok) << name << " read " << c.read;
        EXPECT_EQ(got, c.result) << name << " read " << c.read;
    }
    std::string text = "untouched";
    EXPECT_FALSE(reg.ReadString("missing", text));
    EXPECT_EQ(text, "untouched");
    // The dword 0x78563412 is stored lowest byte first, as 12 34 56 78, and comes back as four
    // characters although no zero ends it.
    ASSERT_TRUE(reg.ReadString("d", text)); // the type is not checked
    EXPECT_EQ(text, "\x12\x34\x56\x78");
}

TEST_F(RegistryTest, StringsKeepTheirBytesWithinTheBuffer) {
    CRV_Registry reg(RV_HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(reg.Open());
    std::string text;
    // The text imitates the file's own syntax: a line break, a section header and an assignment.
    // Written unescaped, it would turn into a FullScreen value on reload, which the ReadDword
    // below rules out.
    const std::string injected = "me@x.org\n[Software\\Brenwick\\Velmorin\\]\nFullScreen = bin:01";
    ASSERT_TRUE(reg.WriteString("Email", injected.c_str()));
    ASSERT_TRUE(reg.WriteString("Long", std::string(2047, 'x').c_str())); // 2048 bytes with zero
    // Writing has no such limit, so this succeeds; its 2049 bytes with the zero only make the
    // later read fail.
    ASSERT_TRUE(reg.WriteString("TooLong", std::string(2048, 'x').c_str()));
    // Goes straight to the store because WriteString takes a zero-ended string. The 2048 bytes fit
    // the buffer, but the last one gives way to the terminator, so 2047 come back.
    ASSERT_TRUE(m_store->SetValue(kKey, "NoZero", plat::SettingsStore::Kind::String,
                                  std::string(2048, 'y')));
    Install(); // read everything back from the file
    // The key here and "email" below differ in case from what was written: both names are matched
    // without regard to case.
    CRV_Registry again(RV_HKEY_CURRENT_USER, "software\\BRENWICK\\velmorin\\");
    ASSERT_TRUE(again.Open());
    ASSERT_TRUE(again.ReadString("email", text));
    EXPECT_EQ(text, injected);
    uint32_t fullScreen = 7;
    EXPECT_FALSE(again.ReadDword("FullScreen", fullScreen));
    ASSERT_TRUE(again.ReadString("Long", text));
    EXPECT_EQ(text.size(), 2047u);
    EXPECT_FALSE(again.ReadString("TooLong", text));
    ASSERT_TRUE(again.ReadString("NoZero", text));
    EXPECT_EQ(text, std::string(2047, 'y'));
}

// The writes alternate between two open objects. If each kept a private copy of the key and saved
// it whole, the flush through app would lose the volumes set through settings.
TEST_F(RegistryTest, ObjectsOnOneKeyKeepEachOthersValues) {
    CRV_Registry settings(RV_HKEY_CURRENT_USER, kKey);
    CRV_Registry app(RV_HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(settings.Open());
    ASSERT_TRUE(app.Open());
    EXPECT_TRUE(settings.WriteDword("MusicVolume", 100));
    EXPECT_TRUE(app.WriteDword("FullScreen", 1));
    EXPECT_TRUE(settings.WriteDword("SoundVolume", 50));
    EXPECT_TRUE(app.Flush());
    Install();
    CRV_Registry later(RV_HKEY_CURRENT_USER, kKey);
    ASSERT_TRUE(later.Open());
    for (const char* name : {"MusicVolume", "FullScreen", "SoundVolume"}) {
        uint32_t v = 0;
        EXPECT_TRUE(later.ReadDword(name, v)) << name;
    }
    // Exactly 0600 is expected: read and write for the owner, nothing for group or others.
    EXPECT_EQ(std::filesystem::status(Path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(later.DeleteKey());
    uint32_t v = 0;
    EXPECT_FALSE(later.ReadDword("MusicVolume", v));
}

TEST_F(RegistryTest, NothingWorksBeforeOpenAndADamagedFileGivesDefaults) {
    CRV_Registry reg(RV_HKEY_CURRENT_USER, kKey);
    uint32_t v = 5;
    std::string text;
    EXPECT_FALSE(reg.WriteDword("d", 1));
    EXPECT_FALSE(reg.WriteString("s", "x"));
    EXPECT_FALSE(reg.ReadDword("d", v));
    EXPECT_FALSE(reg.Flush());
    EXPECT_FALSE(reg.Close());

    std::filesystem::create_directories(m_folder.Path() + "/velmorin");
    // The header lacks its closing bracket, the value mixes a control byte and letters into its
    // digits, and stray bytes follow. Open must still succeed, with Brightness counting as
    // missing.
    std::ofstream(Path(), std::ios::binary)
        << "[" << kKey << "\nBrightness = bin:0\x01zz\n\xff\xfe";
    Install();
    ASSERT_TRUE(reg.Open());
    EXPECT_FALSE(reg.ReadDword("Brightness", v));
    EXPECT_EQ(v, 5u);
    EXPECT_TRUE(reg.WriteDword("Brightness", 3));
    // reg stays open across this call and is read without a new Open, so a pointer to the old
    // store kept since Open would dangle here.
    Install();
    EXPECT_TRUE(reg.ReadDword("Brightness", v));
    EXPECT_EQ(v, 3u);
    EXPECT_TRUE(reg.Close());
}
