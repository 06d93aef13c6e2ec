// The name table: look-ups, flat indexes, and the stored block (writer, reader, damaged input).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_NameServer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Opened in binary so that the bytes come back unchanged. A file that cannot be opened reads as an
// empty string, which then fails the caller's comparison.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The flat-index example: A (type 7, 3 entries), B (type 4, 2), C (type 7, 5).
void FillThreeGroups(CRV_NameServer& names) {
    // B sits between the two groups of type NT_OBJECT, so a flat index has to step over it.
    // Entries are named after their group and position: A0, A1, A2, B0 and so on.
    const struct {
        const char* name;
        int32_t type;
        int entries;
    } groups[] = {{"A", NT_OBJECT, 3}, {"B", NT_TEXT, 2}, {"C", NT_OBJECT, 5}};
    for (int g = 0; g < 3; ++g) {
        names.AddGroup(groups[g].name, nullptr, nullptr)->m_nType = groups[g].type;
        for (int e = 0; e < groups[g].entries; ++e)
            names.AddEntry((std::string(groups[g].name) + std::to_string(e)).c_str(), g, -1, 0);
    }
}

// Plain block bytes, written by hand.
struct Bytes {
    // Numbers are stored low byte first, so U16(0x0102) appends 02 01. Each method returns the
    // object itself, which lets a block be written as one chain in the order of its fields.
    std::vector<uint8_t> b;
    Bytes& U16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& Text(const char* s) {
        // The extra 1 copies the terminating zero, which is what ends a text in the block, so an
        // empty text still takes one byte.
        b.insert(b.end(), s, s + std::strlen(s) + 1);
        return *this;
    }
};

// One group "Forms" (second "x", directory "\Forms\", type 8, flag 2) with the entries
// "a.frm" (offset 0x100, size 0x20) and "Синий" (offset -1, size 0).
std::vector<uint8_t> SmallPlainBlock() {
    // The order is the group count, then for each group its three texts, type, flag and entry
    // count, then for each entry its name, offset and size. Offsets are stored XORed with
    // kOffsetMask, and as -1 has all bits set, it is stored as the mask's complement.
    Bytes p;
    p.U16(1).Text("Forms").Text("x").Text("\\Forms\\").U32(8).U32(2).U16(2);
    p.Text("a.frm").U32(0x100u ^ CRV_NameServer::kOffsetMask).U32(0x20);
    p.Text("Синий").U32(~CRV_NameServer::kOffsetMask).U32(0);
    return p.b;
}

// Loads stored bytes from a heap block of exactly their size, so that ASan sees any over-read.
void LoadExact(CRV_NameServer& names, const std::vector<uint8_t>& stored) {
    // Zero bytes also work: the first damaged case is a cut at 0, and a new array of length 0
    // still gives a non-null pointer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[stored.size()]);
    std::copy(stored.begin(), stored.end(), exact.get());
    names.LoadFromMemory(exact.get(), stored.size());
}

// The counts are compared with ASSERT before each loop, so an index valid in `a` is also valid in
// `b`. A failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectSameTables(const CRV_NameServer& a, const CRV_NameServer& b) {
    ASSERT_EQ(a.GetGroupCount(), b.GetGroupCount());
    for (int g = 0; g < a.GetGroupCount(); ++g) {
        const CRV_NameGroup* x = a.GetGroup(g);
        const CRV_NameGroup* y = b.GetGroup(g);
        EXPECT_EQ(x->m_szName, y->m_szName);
        EXPECT_EQ(x->m_szSecond, y->m_szSecond);
        EXPECT_EQ(x->m_szDirectory, y->m_szDirectory);
        EXPECT_EQ(x->m_nType, y->m_nType);
        EXPECT_EQ(x->m_nFlag, y->m_nFlag);
        ASSERT_EQ(x->GetEntryCount(), y->GetEntryCount()) << g;
        for (int e = 0; e < x->GetEntryCount(); ++e) {
            EXPECT_EQ(x->GetEntry(e)->m_szName, y->GetEntry(e)->m_szName);
            EXPECT_EQ(x->GetEntry(e)->m_nOffset, y->GetEntry(e)->m_nOffset);
            EXPECT_EQ(x->GetEntry(e)->m_nSize, y->GetEntry(e)->m_nSize);
        }
    }
}

} // namespace

// A flat index is an entry's position among the entries of all groups of the same type, in table
// order. For 0x20001, entry 1 of group C, the three entries of A count and B's two do not, giving
// 3 + 1 = 4.
TEST(NameServer, FlatIndexesCountPerType) {
    CRV_NameServer names;
    FillThreeGroups(names);
    EXPECT_EQ(names.CountByType(NT_OBJECT), 8);
    EXPECT_EQ(names.CountByType(NT_TEXT), 2);
    EXPECT_EQ(names.CountByType(NT_FORM), 0);

    const struct {
        ResourceID id;
        int32_t flat;
    } flats[] = {
        {0x00000, 0},     {0x00002, 2},  {0x10001, 1},  {0x20000, 3},  {0x20001, 4},
        {0x20004, 7},     {0x00003, -1}, {0x20005, -1}, {0x30000, -1}, // outside the table
        {RV_NONE_ID, -1},
    };
    for (const auto& c : flats)
        EXPECT_EQ(names.GetFlatIndex(c.id), c.flat) << std::hex << c.id;

    // The way back needs the type too, since a flat index alone is ambiguous: 1 is A1 among the
    // objects but B1 among the texts. Eight objects make 7 the last valid index, so 8 and -1 both
    // give none.
    const struct {
        int32_t flat, type;
        ResourceID id;
    } ids[] = {
        {0, NT_OBJECT, 0x00000},     {2, NT_OBJECT, 0x00002}, {3, NT_OBJECT, 0x20000},
        {4, NT_OBJECT, 0x20001},     {7, NT_OBJECT, 0x20004}, {8, NT_OBJECT, RV_NONE_ID},
        {-1, NT_OBJECT, RV_NONE_ID}, {1, NT_TEXT, 0x10001},   {0, NT_FORM, RV_NONE_ID},
    };
    for (const auto& c : ids)
        EXPECT_EQ(names.GetIDByFlatIndex(c.flat, c.type), c.id) << c.flat << "/" << c.type;
}

TEST(NameServer, NameLookupsAndTheMissLine) {
    TempDir dir;
    const fs::path logPath = fs::path(dir.Path()) / "Exception.log";
    CRV_NameServer names;
    names.AddGroup("G0", nullptr, nullptr);
    names.AddEntry("testLogo.lvl", 0, -1, 0); // 0x00000
    names.AddEntry("Dup", 0, -1, 0);          // 0x00001
    names.AddEntry("Синий.god", 0, -1, 0);    // 0x00002
    names.AddEntry("dup", 0, -1, 0);          // 0x00003
    names.AddGroup("G1", nullptr, nullptr);
    names.AddEntry("DUP", 1, -1, 0); // 0x10000
    names.AddEntry("Zz", 1, -1, 0);  // 0x10001

    // Three entries equal "dUp" when case is ignored, 0x00001, 0x00003 and 0x10000, and the lowest
    // ID wins. "None" and "(нет)" ask for no resource and a null name asks for nothing, so these
    // give none without an error line. "(НЕТ)" does not fold to "(нет)" and so counts as a miss.
    const struct {
        const char* name;
        ResourceID id;
        bool logged;
    } cases[] = {
        {"testLogo.lvl", 0x00000, false},
        {"TESTLOGO.LVL", 0x00000, false}, // Latin letters fold
        {"Синий.GOD", 0x00002, false},
        {"синий.god", RV_NONE_ID, true}, // Cyrillic letters do not
        {"СИНИЙ.god", RV_NONE_ID, true},
        {"dUp", 0x00001, false}, // the first of several equal names
        {"zZ", 0x10001, false},
        {"None", RV_NONE_ID, false},
        {"nONe", RV_NONE_ID, false},
        {"(нет)", RV_NONE_ID, false},
        {"(НЕТ)", RV_NONE_ID, true},
        {nullptr, RV_NONE_ID, false},
        {"", RV_NONE_ID, true},
        {"Missing %s %d", RV_NONE_ID, true}, // written verbatim, never a format
    };
    std::string expectedLog;
    {
        // Opening the log makes it the global g_pLog and closing it clears that pointer again. The
        // look-ups must run between the two for their error lines to reach the file.
        CRV_Log log(logPath.string(), std::nullopt);
        log.Open();
        ASSERT_EQ(g_pLog, &log);
        for (const auto& c : cases) {
            EXPECT_EQ(names.GetIDByName(c.name), c.id) << (c.name ? c.name : "(null)");
            // Adding c.name to a string is valid here because the case with a null name is not
            // marked as logged.
            if (c.logged)
                expectedLog += std::string("ERROR: CRV_NameServer::GetIDByName(") + c.name +
                               ") return 0xFFFFFFFF\n";
        }
        log.Close();
    }
    EXPECT_EQ(g_pLog, nullptr);
    std::string errors;
    // The log is read only after it was closed. Only lines starting with "ERROR:" are kept, so
    // other lines it may hold do not matter, while the order and number of the misses do.
    std::istringstream lines(ReadAll(logPath));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ERROR:", 0) == 0)
            errors += line + "\n";
    EXPECT_EQ(errors, expectedLog);

    // Without a log a miss is just none.
    EXPECT_EQ(names.GetIDByName("Missing"), RV_NONE_ID);
}

TEST(NameServer, NamesAndPathsByID) {
    CRV_NameServer names;
    names.AddGroup("Levels", nullptr, "");
    names.AddEntry("one.lvl", 0, -1, 0);
    names.AddGroup("Forms", "", "\\Forms\\");
    names.AddEntry("a.frm", 1, 10, 5);
    names.AddEntry("b.frm", 1, 15, 5);

    EXPECT_STREQ(names.GetNameByID(1, 1), "b.frm"); // entry first, then group
    EXPECT_STREQ(names.GetNameByID(0, 1), "a.frm");
    // Group 0 has a single entry, so entry 1 in it gives null, as does the absent group 2 on the
    // next line. Both halves at 0xFFFF form RV_NONE_ID, which has the name "None" instead.
    EXPECT_EQ(names.GetNameByID(1, 0), nullptr);
    EXPECT_EQ(names.GetNameByID(0, 2), nullptr);
    EXPECT_STREQ(names.GetNameByID(0xFFFF, 0xFFFF), "None");
    EXPECT_STREQ(names.GetName(RV_NONE_ID), "None");
    EXPECT_STREQ(names.GetName(0x10001), "b.frm");
    // For none, GetName returns the text "None" but GetNameCopy returns no value, so callers
    // cannot swap one for the other.
    EXPECT_EQ(names.GetNameCopy(RV_NONE_ID), std::nullopt);
    EXPECT_EQ(names.GetNameCopy(0x10000), "a.frm");
    // The path is the group's directory followed by the name, and the directory brings its own
    // backslashes. An empty directory gives the bare name.
    EXPECT_EQ(names.GetPath(0x10001), "\\Forms\\b.frm");
    EXPECT_EQ(names.GetPath(0x00000), "one.lvl");
    EXPECT_EQ(names.GetPath(0x00001), std::nullopt);
    EXPECT_EQ(names.GetEntry(0x10001).m_nOffset, 15);
    // Looking up none still returns an entry, one whose offset is -1, so the result can be used
    // without a check first.
    EXPECT_EQ(names.GetEntry(RV_NONE_ID).m_nOffset, -1);
    EXPECT_EQ(names.GetIDInGroup("b.frm", 1), 0x10001u);
    EXPECT_EQ(names.GetIDInGroup("B.FRM", 1), RV_NONE_ID); // exact within a group
    EXPECT_FALSE(names.GroupHasName(0, "a.frm"));
}

TEST(NameServer, StoredBlockMatchesTheHandWrittenLayout) {
    // Bit mapping: pair k's first bit becomes its second bit, then the byte is XORed with its
    // position.
    std::vector<uint8_t> singleBits;
    for (const auto& pair : CRV_NameServer::kBitPairs)
        singleBits.push_back(pair.first);
    // Byte k holds just the first bit of pair k, so each pair is tested alone and at a different
    // position. That shows both the bit moves and the XOR with the position.
    const std::vector<uint8_t> mapped = CRV_NameServer::Scramble(singleBits);
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(mapped[k], CRV_NameServer::kBitPairs[k].second ^ k) << k;

    const std::vector<uint8_t> plain = SmallPlainBlock();
    CRV_NameServer names;
    // Loading the hand-written bytes tests the reader without the writer. Saving the result at the
    // end then tests the writer against the same bytes, so a mistake shared by both cannot cancel
    // out.
    LoadExact(names, CRV_NameServer::Scramble(plain));
    ASSERT_EQ(names.GetGroupCount(), 1);
    const CRV_NameGroup* g = names.GetGroup(0);
    EXPECT_EQ(g->m_szName, "Forms");
    EXPECT_EQ(g->m_szSecond, "x");
    EXPECT_EQ(g->m_szDirectory, "\\Forms\\");
    EXPECT_EQ(g->m_nType, NT_FORM);
    EXPECT_EQ(g->m_nFlag, 2);
    ASSERT_EQ(g->GetEntryCount(), 2);
    EXPECT_EQ(g->GetEntry(0)->m_szName, "a.frm");
    EXPECT_EQ(g->GetEntry(0)->m_nOffset, 0x100);
    EXPECT_EQ(g->GetEntry(0)->m_nSize, 0x20);
    EXPECT_EQ(g->GetEntry(1)->m_szName, "\xD1\xE8\xED\xE8\xE9"); // Windows-1251 bytes
    EXPECT_EQ(g->GetEntry(1)->m_nOffset, -1);

    // The writer produces exactly the hand-written bytes.
    EXPECT_EQ(CRV_NameServer::Unscramble(names.SaveToBytes()), plain);
}

TEST(NameServer, SaveThenLoadGivesTheTableBack) {
    CRV_NameServer source;
    FillThreeGroups(source);
    source.GetGroup(1)->m_nFlag = 0;
    // Cyrillic in all three texts and a negative flag show that bytes above 0x7F and signs survive
    // the round trip.
    CRV_NameGroup* ru = source.AddGroup("Звуки", "второй", "\\Звуки\\");
    ru->m_nType = NT_SOUND;
    ru->m_nFlag = -7;
    source.AddEntry("Удар.wav", 3, -1, 0);
    source.AddEntry("x", 3, 0, 0);
    // The largest and the smallest 32-bit offsets, here and on the next line, must come back
    // exactly after the masking, as must a size of -1.
    source.AddEntry("y", 3, 0x7FFFFFFF, -1);
    source.AddEntry("z", 3, static_cast<int32_t>(0x80000000u), 123456);
    // A group with no entries at the end of the table, where the block stops right after an entry
    // count of 0.
    source.AddGroup("Empty", nullptr, nullptr);

    // In memory.
    {
        CRV_NameServer loaded;
        LoadExact(loaded, source.SaveToBytes());
        ExpectSameTables(source, loaded);
    }
    // Through a stream, with bytes after the block (a pack holds more than the table).
    {
        // The owner closes the temporary file even if an ASSERT leaves the test early, and a
        // tmpfile is deleted when it is closed.
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::tmpfile(), &std::fclose);
        ASSERT_TRUE(f);
        source.Save(f.get());
        std::fputs("trailing resource bytes", f.get());
        // Goes back to the start of the block; C also requires a reposition between writing and
        // reading the same stream. Load is given no length, so it has to cope with the trailing
        // bytes by itself.
        std::rewind(f.get());
        CRV_NameServer loaded;
        loaded.Load(f.get());
        ExpectSameTables(source, loaded);
    }
    // As a file of its own; LoadFromFile replaces what the table held.
    {
        TempDir dir;
        const std::string path = (fs::path(dir.Path()) / "names.bin").string();
        source.SaveToFile(path.c_str());
        CRV_NameServer loaded;
        // Fills the table first: if loading appended, there would be 3 + 5 = 8 groups instead of
        // the source's five.
        FillThreeGroups(loaded);
        loaded.LoadFromFile(path.c_str());
        ExpectSameTables(source, loaded);
    }
}

TEST(NameServer, DamagedBlocksThrowWithoutReadingPastThem) {
    const std::vector<uint8_t> good = SmallPlainBlock();
    // The cases hold plain bytes, which are easy to patch at known places. They are scrambled only
    // just before loading, so the reader meets the damage after it has decoded the block.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // Every cut of the block short of its end.
    for (size_t n = 0; n < good.size(); ++n)
        cases.push_back({"cut at " + std::to_string(n), {good.begin(), good.begin() + n}});
    auto patched = [&](const char* what, size_t at, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        cases.push_back({what, b});
    };
    patched("group count overruns", 0, {2, 0});
    patched("group count 0xFFFF", 0, {0xFF, 0xFF});
    // Skips the group count (2), "Forms" (6), "x" (2) and "\Forms\" (8), each text with its zero,
    // then type and flag (8), to reach 26. The first entry's name starts two bytes later, at 28. A
    // change to SmallPlainBlock must be followed here.
    const size_t entryCountAt = 2 + 6 + 2 + 8 + 8;
    patched("entry count overruns", entryCountAt, {3, 0});
    patched("entry count 0xFFFF", entryCountAt, {0xFF, 0xFF});
    // A zero over the "a" of "a.frm" leaves the first entry without a name, which the writer
    // refuses to store as well.
    patched("empty entry name", entryCountAt + 2, {0});
    {
        Bytes p; // the last text runs to the end of the block
        p.U16(1).Text("G").Text("").Text("").U32(0).U32(0).U16(1);
        p.b.insert(p.b.end(), {'n', 'a', 'm', 'e'});
        cases.push_back({"unterminated entry name", p.b});
        Bytes q;
        q.U16(1).b.insert(q.b.end(), {'G', 'r', 'o', 'u', 'p'});
        cases.push_back({"unterminated group name", q.b});
    }

    for (const auto& [what, plain] : cases) {
        CRV_NameServer names;
        // This group must still be the only one after each failed load, so a reader that cleared
        // or filled the table before it had checked the whole block would fail here.
        names.AddGroup("Kept", nullptr, nullptr);
        EXPECT_THROW(LoadExact(names, CRV_NameServer::Scramble(plain)), CRV_FatalExeption) << what;
        EXPECT_EQ(names.GetGroupCount(), 1) << what; // nothing half-loaded
    }

    // A file that cannot be opened: its path is the message.
    CRV_NameServer names;
    // A try block is used instead of EXPECT_THROW because the exception's message and report flag
    // are checked too. The message is tested for presence before it is dereferenced.
    try {
        names.LoadFromFile("/nonexistent/names.bin");
        FAIL() << "no throw";
    } catch (const CRV_FatalExeption& e) {
        ASSERT_TRUE(e.m_szMessage);
        EXPECT_EQ(*e.m_szMessage, "/nonexistent/names.bin");
        EXPECT_EQ(e.m_bReport, 0);
    }
}

TEST(NameServer, SaveRefusesWhatTheBlockCannotHold) {
    {
        CRV_NameServer big; // 70 entries of 1000 characters: over 65535 bytes
        big.AddGroup("Big", nullptr, nullptr);
        for (int i = 0; i < 70; ++i)
            big.AddEntry((std::to_string(i) + std::string(1000, 'x')).c_str(), 0, -1, 0);
        EXPECT_THROW(big.SaveToBytes(), CRV_FatalExeption);
        TempDir dir;
        const fs::path path = fs::path(dir.Path()) / "big.bin";
        // The size must be found too large before the file is created, or must leave no file
        // behind: the next line expects nothing at that path.
        EXPECT_THROW(big.SaveToFile(path.string().c_str()), CRV_FatalExeption);
        EXPECT_FALSE(fs::exists(path));
    }
    {
        CRV_NameServer unnamed;
        unnamed.AddGroup("G", nullptr, nullptr);
        unnamed.AddEntry("", 0, -1, 0);
        EXPECT_THROW(unnamed.SaveToBytes(), CRV_FatalExeption);
    }
    {
        CRV_NameServer many;
        for (int i = 0; i < 65534; ++i)
            ASSERT_NE(many.AddGroup("g", nullptr, nullptr), nullptr);
        // The table takes 65534 groups and answers the next one with null. The last valid index is
        // then 65533, so adding an entry to group 65534 gives null as well.
        EXPECT_EQ(many.AddGroup("g", nullptr, nullptr), nullptr);
        EXPECT_EQ(many.AddEntry("e", 65534, -1, 0), nullptr);
        // The names alone, "g" and its zero for each group, already take 65534 * 2 = 131068 bytes.
        EXPECT_THROW(many.SaveToBytes(), CRV_FatalExeption); // 65534 groups need > 65535 bytes
    }
}
