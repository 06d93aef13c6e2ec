#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "Kernel/resource/RV_TextServer.h"
#include "tests/support/ContentFixture.h"
#include "platform/base/Paths.h"

using content::Content;

namespace {

// A path as one shell word, whatever it holds.
std::string Quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool HasProblem(const std::vector<std::string>& problems, const std::string& part) {
    for (const auto& p : problems)
        if (p.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(ContentChecks, WhatTheEngineReliesOn) {
    const struct {
        const char* what;
        std::function<void(Content&)> make;
        const char* problem; // null: no problem
    } cases[] = {
        {"sound", [](Content&) {}, nullptr},
        {"long name", [](Content& c) { c.AddEntry(0, std::string(512, 'a')); }, "511 bytes"},
        {"511 bytes", [](Content& c) { c.AddEntry(0, std::string(511, 'a')); }, nullptr},
        {"repeat", [](Content& c) { c.AddEntry(0, "EXIT"); }, "repeats"},
        {"none", [](Content& c) { c.AddEntry(0, "none"); }, "the ID none"},
        {"directory", [](Content& c) { c.AddGroup("G", 50, "Dir"); }, "directory must be"},
        {"escape", [](Content& c) { c.AddGroup("G", 50, "\\..\\"); }, "leaves"},
        {"loose without directory", [](Content& c) { c.AddEntry(0, "x", "", true); },
         "needs a group directory"},
        {"table limit",
         [](Content& c) {
             for (int i = 0; i < 200; ++i)
                 c.AddEntry(0, std::string(400, 'a') + std::to_string(i));
         },
         "cannot be stored"},
        {"entry count",
         [](Content& c) {
             for (int i = 1; i < 65535; ++i) // with "Exit": 65535 entries, one past the table's
                 c.AddEntry(0, "e" + std::to_string(i));
         },
         "more than 65534 entries"},
    };
    for (const auto& k : cases) {
        Content c;
        const int g = c.AddGroup("Commands", NT_COMMAND);
        c.AddEntry(g, "Exit");
        k.make(c);
        const auto problems = content::CheckContent(c);
        if (k.problem)
            EXPECT_TRUE(HasProblem(problems, k.problem)) << k.what;
        else
            EXPECT_TRUE(problems.empty()) << k.what << ": " << problems.front();
    }
}

TEST(ContentChecks, FixedAndConsecutiveIDs) {
    Content c;
    for (int g = 0; g < 0x1F; ++g)
        c.AddGroup("G" + std::to_string(g), 50);
    c.GetGroup(0x11).type = NT_COMMAND;
    for (int i = 0; i < 9; ++i) // one short of the ten built-in commands
        c.AddEntry(0x11, "Cmd" + std::to_string(i));
    c.GetGroup(0x1E).type = NT_TRIGGER_KIND;
    c.AddEntry(0x1E, "Kind0");
    c.AddEntry(0x1E, "Kind1");
    c.AddEntry(3, "Level01");
    c.AddEntry(3, "Spacer");
    c.AddEntry(3, "Level02");
    c.AddEntry(3, "Level03");
    content::Rules rules = content::EngineRules();
    rules.consecutive = {{"Level02", "Level03"}, {"Level01", "Level02"}};
    const auto problems = content::CheckContent(c, rules);
    EXPECT_TRUE(HasProblem(problems, "the built-in commands at 0x110000: group 17 has only 9"));
    EXPECT_FALSE(HasProblem(problems, "trigger kinds"));
    EXPECT_TRUE(HasProblem(problems, "a form at 0x30002: group 3 (G3) has type 50, not 8"));
    EXPECT_FALSE(HasProblem(problems, "\"Level03\""));
    EXPECT_TRUE(HasProblem(problems, "\"Level02\" 0x30002 does not follow 0x30000"));
    EXPECT_THROW(content::BuildPack([] {
                     Content bad;
                     bad.AddGroup("G", 50);
                     bad.AddEntry(0, "");
                     return bad;
                 }()),
                 content::ContentError);
}

TEST(ContentDescription, BrokenDescriptionsAreRefusedWithTheirReason) {
    const struct {
        const char* json;
        const char* reason;
    } cases[] = {
        {R"({"groups": [)", "not JSON"},
        {R"([1, 2])", "not a JSON object"},
        {R"({"groups": [{"name": "G", "type": "NT_BOGUS"}]})", "unknown type"},
        {R"({"groups": [{"name": "G", "type": 4294967297}]})", "type 4294967297"},
        {R"({"groups": [{"name": "G", "type": 4, "flag": -2147483649}]})", "flag"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a.msg", "text": [[70000, "x"]]}]}]})",
         "language 70000"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a.msg", "text": [[-1, "x"]]}]}]})",
         "language -1"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a.msg", "text": [[1033.5, "x"]]}]}]})",
         "language 1033.5"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a", "hex": "0"}]}]})",
         "odd number of hex digits"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a", "hex": "00", "string": "x"}]}]})",
         "more than one source"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a", "string": "\u4e2d"}]}]})",
         "Windows-1251 lacks"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a", "file": "missing.bin"}]}]})",
         "cannot read"},
    };
    for (const auto& c : cases) {
        try {
            content::ParseDescription(c.json, "/nonexistent");
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const content::ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << e.what() << " (expected " << c.reason << ")";
        }
    }
    // The largest values that fit are kept as they are.
    const auto d = content::ParseDescription(
        R"({"groups": [{"name": "G", "type": -1, "flag": 2147483647, "entries": [
            {"name": "a.msg", "text": [[65535, "x"]]}]}]})",
        "/nonexistent");
    EXPECT_EQ(d.content.GetGroup(0).type, -1);
    EXPECT_EQ(d.content.GetGroup(0).flag, 2147483647);
    EXPECT_EQ(d.content.GetGroup(0).entries[0].bytes, content::BuildMsg({{65535, "x"}}));
}

TEST(ContentTool, DescriptionToPackReadByTheEngine) {
    content::testing::TempFolder folder;
    const std::string description = folder.Path() + "/content.json";
    std::ofstream(folder.Path() + "/blob.bin", std::ios::binary) << std::string("\x01\x00\x02", 3);
    // The description is UTF-8 whatever the engine's literals are.
    const char8_t* json = u8R"({
      "engine_ids": false,
      "groups": [
        {"name": "Texts", "type": "NT_TEXT", "directory": "\\Texts\\", "entries": [
          {"name": "Привет.msg", "text": [[1049, "Привет"], [1033, "Hello"]]},
          {"name": "Loose.msg", "text": [[1033, "loose"]], "loose": true, "side_names": ["None"]}]},
        {"name": "Data", "type": 50, "directory": "\\Data\\", "entries": [
          {"name": "blob.bin", "file": "blob.bin"},
          {"name": "hex.bin", "hex": "ff 00"},
          {"name": "Exit"}]}]})";
    std::ofstream(description) << reinterpret_cast<const char*>(json);
    const std::string out = folder.Path() + "/game";
    ASSERT_EQ(std::system((std::string(VELMORIN_CONTENT_TOOL) + " " + Quoted(description) +
                           " --out " + Quoted(out))
                              .c_str()),
              0);

    CRV_NameServer names;
    std::shared_ptr<plat::ReadOnlyFile> pack;
    ASSERT_EQ(CRV_IOManager::OpenPack(out + "/RESOURCE/Resource.tdf", names, pack),
              RV_PackOpenResult::Ok);
    CRV_IOManager io(pack, &names, nullptr, out);
    CRV_TextServer texts(&io, 1049);
    EXPECT_STREQ(texts.GetText(names.GetIDByName("Привет.MSG")), "Привет"); // Latin case only
    EXPECT_STREQ(texts.GetText(names.GetIDByName("Loose.msg")), "loose");
    EXPECT_EQ(plat::ReadWholeFile(out + "/SRC_Resource/Texts/Loose.msg.hde"),
              std::string("None") + std::string(508, '\0'));
    auto blob = io.OpenRead(names.GetIDByName("blob.bin"));
    EXPECT_EQ(blob.ReadAll(), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(io.OpenRead(names.GetIDByName("hex.bin")).ReadAll(), std::string("\xff\0", 2));
    EXPECT_EQ(io.GetFileSize(names.GetIDByName("hex.bin")), 2);
    EXPECT_EQ(io.GetFileSize(names.GetIDByName("Exit")), 0);
    EXPECT_EQ(names.GetGroup(0)->GetEntry(1)->m_nOffset, -1);

    // The same description as a loose tree, read without a pack.
    const std::string tree = folder.Path() + "/tree";
    ASSERT_EQ(std::system((std::string(VELMORIN_CONTENT_TOOL) + " " + Quoted(description) +
                           " --all-loose --out " + Quoted(tree))
                              .c_str()),
              0);
    CRV_NameServer looseNames;
    content::FillNameTable(content::LoadDescription(description).content, looseNames, false);
    CRV_IOManager looseIO(nullptr, &looseNames, nullptr, tree);
    CRV_TextServer looseTexts(&looseIO, 1033);
    EXPECT_STREQ(looseTexts.GetText(0), "Hello");

    // Broken descriptions fail with a message and write nothing.
    std::ofstream(description) << R"({"groups": [{"name": "G", "type": "NT_BOGUS"}]})";
    EXPECT_NE(std::system((std::string(VELMORIN_CONTENT_TOOL) + " " + Quoted(description) +
                           " --out " + Quoted(folder.Path() + "/bad") + " 2>/dev/null")
                              .c_str()),
              0);
    EXPECT_FALSE(plat::FileExists(folder.Path() + "/bad/RESOURCE/Resource.tdf"));
}
