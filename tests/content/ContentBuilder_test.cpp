/*
 * Checks how game content gets from a JSON description or hand-built groups into a pack and a
 * loose file tree, and that the engine's own readers get the same data back. A description is
 * parsed into content plus rules, the content is checked, and the writers then produce the output.
 * Problems surface in three ways: the checker returns a list of texts, the parser and writers
 * throw ContentError, and the command-line tool exits with a non-zero status. Most refusals are
 * matched by a piece of their message, so rewording a message means changing the tables here. Each
 * test makes its own content and folders and shares no state with the others.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "Kernel/resource/RV_IDNameServer.h"
#include "Kernel/resource/RV_TextServer.h"
#include "tests/support/ContentFixture.h"
#include "tests/support/TempDir.h"
#include "platform/base/Paths.h"

using content::Content;

namespace {

// A path as one shell word, whatever it holds.
std::string Quoted(const std::string& path) {
    // Inside single quotes the shell takes every character literally except the quote itself. An
    // apostrophe therefore closes the word, adds an escaped quote and opens the word again: a'b
    // becomes 'a'\''b'.
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Looks for part anywhere in any of the texts, so a case passes even when the checker reports
// other problems as well.
bool HasProblem(const std::vector<std::string>& problems, const std::string& part) {
    for (const auto& p : problems)
        if (p.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Each row applies one change to a small valid content and names the problem that change must
// cause. Rows come in pairs around a limit where there is one, such as names of 511 and 512 bytes.
TEST(ContentChecks, WhatTheEngineReliesOn) {
    const struct {
        const char* what;
        // Runs after the loop has added the "Commands" group with its entry "Exit". Index 0 in
        // these functions is therefore that group, and the first group a row adds gets index 1.
        std::function<void(Content&)> make;
        // A piece of the expected message, matched with case.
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
             // Each name is 401 to 403 bytes, within the limit for one name, and 200 entries are
             // far below the entry limit. Only the total can be refused: 10 * 401 + 90 * 402 + 100
             // * 403 = 80490 bytes of names.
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
        {"zero byte", [](Content& c) { c.AddEntry(0, std::string("Ex\0it2", 6)); }, "zero byte"},
        {"nameless group", [](Content& c) { c.AddGroup("", 50); }, "the group has no name"},
        {"none in Russian", [](Content& c) { c.AddEntry(0, "(нет)"); }, "the ID none"},
        // Side names: the records are 512 bytes, and each name must resolve when read back.
        {"side name of 511 bytes",
         [](Content& c) {
             // This entry exists so that the side name of 511 capital letters below has something
             // to resolve to.
             c.AddEntry(0, std::string(511, 's'));
             // Resolving ignores Latin case: the capitals find the entry above and "exit" finds
             // "Exit". "None" and its Russian form need no entry, because they stand for the ID
             // none.
             c.AddEntry(0, "a", "", false, {std::string(511, 'S'), "exit", "None", "(нет)"});
         },
         nullptr},
        {"side name of 512 bytes",
         [](Content& c) { c.AddEntry(0, "a", "", false, {std::string(512, 's')}); },
         "side-file name is too long"},
        {"side name with a zero byte",
         [](Content& c) { c.AddEntry(0, "a", "", false, {std::string("Exit\0", 5)}); },
         "side-file name holds a zero byte"},
        {"side name not in the content",
         [](Content& c) { c.AddEntry(0, "a", "", false, {"Exit", "Elsewhere"}); },
         "\"Elsewhere\" is not a name of the content"},
        // Every file of the loose tree is written by one entry only, folded as the engine finds
        // files (ASCII case ignored, '/' and '\\' alike).
        {"one file from two folders",
         [](Content& c) {
             c.AddEntry(c.AddGroup("A", 50, "\\A\\"), "b\\c");
             c.AddEntry(c.AddGroup("AB", 50, "\\a\\B\\"), "C");
         },
         "are the same file"},
        {"an entry on a replaced-extension side file",
         [](Content& c) {
             // For objects the side file takes the place of the extension, so Blue.god with a side
             // name also writes Blue.hde. The entry BLUE.hde folds to the same file.
             const int g = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
             c.AddEntry(g, "Blue.god", "", false, {"None"});
             c.AddEntry(g, "BLUE.hde");
         },
         "the side file of \"Blue.god\""},
        {"an entry on an appended side file",
         [](Content& c) {
             // For texts the extension .hde is added after the whole name: x.msg writes x.msg.hde,
             // which X.MSG.hde would overwrite.
             const int g = c.AddGroup("Texts", NT_TEXT, "\\Texts\\");
             c.AddEntry(g, "x.msg", "", false, {"None"});
             c.AddEntry(g, "X.MSG.hde");
         },
         "are the same file"},
        {"side files of distinct entries",
         [](Content& c) {
             // The two entries differ only in extension, and replacing it gives Blue.hde for both.
             const int g = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
             c.AddEntry(g, "Blue.god", "", false, {"None"});
             c.AddEntry(g, "Blue.tex", "", false, {"None"});
         },
         "the side file of \"Blue.tex\" and the side file of \"Blue.god\""},
        {"no side file, no clash",
         [](Content& c) {
             // Neither entry has side names, so no side file is written for Blue.god and the name
             // Blue.hde is free for an ordinary entry.
             const int g = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
             c.AddEntry(g, "Blue.god");
             c.AddEntry(g, "Blue.hde");
         },
         nullptr},
        {"a file where a folder must be",
         [](Content& c) {
             // With case folded, x would have to be a file and a folder at once in the directory
             // \D\.
             const int g = c.AddGroup("D", 50, "\\D\\");
             c.AddEntry(g, "x");
             c.AddEntry(g, "X\\y");
         },
         "\"x\" is a file where \"X\\y\" needs a folder"},
        {"dot", [](Content& c) { c.AddEntry(c.AddGroup("D", 50, "\\D\\"), "."); }, "is a folder"},
        {"trailing backslash",
         [](Content& c) { c.AddEntry(c.AddGroup("D", 50, "\\D\\"), "x\\"); },
         "is a folder"},
        {"dot at the end", [](Content& c) { c.AddEntry(0, "x/."); }, "is a folder"},
    };
    // A fresh content for every row keeps one row's change from reaching the next.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Content c;
        const int g = c.AddGroup("Commands", NT_COMMAND);
        c.AddEntry(g, "Exit");
        k.make(c);
        // Called without rules, so the engine's fixed IDs are not demanded here. A content with a
        // single command in group 0 passes, as the "sound" row shows.
        const auto problems = content::CheckContent(c);
        // A row without a problem demands an empty list, which is stricter than the search for one
        // message. The front() in the failure text is evaluated only when the check fails, and
        // then the list has an element.
        if (k.problem)
            EXPECT_TRUE(HasProblem(problems, k.problem)) << testing::PrintToString(problems);
        else
            EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

TEST(ContentChecks, TheLooseTreeWriterRefusesWhatItCannotStore) {
    // A side name that does not fit its 512-byte record, even when the content was not checked.
    Content c;
    const int g = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
    c.AddEntry(g, "Blue.god", "", false, {"None"});
    // The name is swapped in after AddEntry and CheckContent is not called, so the writer itself
    // must notice that 600 bytes do not fit.
    c.GetGroup(g).entries[0].sideNames[0] = std::string(600, 'x');
    content::testing::TempFolder folder;
    // The entry is not marked loose, so the whole tree is asked for to bring it to the writer.
    EXPECT_THROW(content::WriteLooseTree(c, folder.Path(), content::LooseScope::All),
                 content::ContentError);
    // The refusal must come before the side file is created, not after a cut or partial record has
    // been written.
    EXPECT_FALSE(plat::FileExists(folder.Path() + "/SRC_Resource/Objects/Blue.hde"));
}

// An ID holds the group index in its upper 16 bits and the entry index in the lower 16, so 0x30002
// is entry 2 of group 3. The test places entries at IDs the engine's rules care about and checks
// which rules complain.
TEST(ContentChecks, FixedAndConsecutiveIDs) {
    Content c;
    // Creates groups 0 to 0x1E, so that 0x11 and 0x1E exist at the indexes the rules look at.
    // Groups that must have a special type are retyped below.
    for (int g = 0; g < 0x1F; ++g)
        c.AddGroup("G" + std::to_string(g), 50);
    c.GetGroup(0x11).type = NT_COMMAND;
    for (int i = 0; i < 9; ++i) // one short of the ten built-in commands
        c.AddEntry(0x11, "Cmd" + std::to_string(i));
    // Two kinds are enough for this rule, which is why the test expects no message about trigger
    // kinds.
    c.GetGroup(0x1E).type = NT_TRIGGER_KIND;
    c.AddEntry(0x1E, "Kind0");
    c.AddEntry(0x1E, "Kind1");
    // The order of these four lines sets the IDs: Level01 is 0x30000, Spacer 0x30001, Level02
    // 0x30002 and Level03 0x30003.
    c.AddEntry(3, "Level01");
    c.AddEntry(3, "Spacer");
    c.AddEntry(3, "Level02");
    c.AddEntry(3, "Level03");
    content::Rules rules = content::EngineRules();
    // Replaces only the consecutive pairs and keeps the engine's fixed IDs. Level03 follows
    // Level02 directly, so the first pair holds. Level02 should be 0x30001 after Level01 but is
    // 0x30002 because of Spacer, so the second pair fails.
    rules.consecutive = {{"Level02", "Level03"}, {"Level01", "Level02"}};
    const auto problems = content::CheckContent(c, rules);
    EXPECT_TRUE(HasProblem(problems, "the built-in commands at 0x110000: group 17 has only 9"));
    EXPECT_FALSE(HasProblem(problems, "trigger kinds"));
    // Group 3 was left at type 50, while the rule wants a form, type 8, at that ID.
    EXPECT_TRUE(HasProblem(problems, "a form at 0x30002: group 3 (G3) has type 50, not 8"));
    EXPECT_FALSE(HasProblem(problems, "\"Level03\""));
    EXPECT_TRUE(HasProblem(problems, "\"Level02\" 0x30002 does not follow 0x30000"));
    // BuildPack gets content on which the test has not called CheckContent. The empty entry name
    // alone must make it throw instead of returning a pack.
    EXPECT_THROW(content::BuildPack([] {
                     Content bad;
                     bad.AddGroup("G", 50);
                     bad.AddEntry(0, "");
                     return bad;
                 }()),
                 content::ContentError);
}

// Numbers are tried just outside what their field can hold. The type 4294967297 is 2^32 + 1 and
// would turn into 1 if cut to 32 bits, and the flag -2147483649 is one below the smallest 32-bit
// integer. A language must be a whole number from 0 to 65535.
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
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a", "file": "/nonexistent-absolute/x.bin"}]}]})",
         "cannot read /nonexistent-absolute/x.bin"},
        // A NUL would cut the texts the engine keeps zero-terminated.
        {R"({"groups": [{"name": "G\u0000x", "type": 4}]})", "NUL character"},
        {R"({"groups": [{"name": "G", "second": "s\u0000", "type": 4}]})", "NUL character"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [{"name": "a\u0000"}]}]})",
         "NUL character"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a.msg", "text": [[1033, "\u0000\u4e2d"]]}]}]})",
         "NUL character"},
        {R"({"groups": [{"name": "G", "type": 4, "entries": [
            {"name": "a", "side_names": ["x\u0000"]}]}]})",
         "NUL character"},
    };
    // ADD_FAILURE records a failure without throwing, so an accepted description does not end up
    // in the catch block. Any exception other than ContentError fails the test too.
    for (const auto& c : cases) {
        try {
            // The second argument is the folder that relative "file" entries start from. It does
            // not exist, so "missing.bin" cannot be read on any machine.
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
    // A negative type is kept as long as it fits 32 bits; only values that would be changed by
    // storing them are refused.
    EXPECT_EQ(d.content.GetGroup(0).type, -1);
    EXPECT_EQ(d.content.GetGroup(0).flag, 2147483647);
    // Comparing with BuildMsg shows that language 65535 was stored unchanged, without spelling out
    // the message format here.
    EXPECT_EQ(d.content.GetGroup(0).entries[0].bytes, content::BuildMsg({{65535, "x"}}));
}

// Only the object entry names side files, yet every entry must carry the rule of its group's type.
// Code that adds side names later can then rely on it.
TEST(ContentDescription, SideFilesFollowTheRuleOfTheGroupType) {
    const auto d = content::ParseDescription(
        R"({"groups": [
          {"name": "O", "type": "NT_OBJECT", "entries": [{"name": "a.god", "side_names": ["None"]}]},
          {"name": "T", "type": "NT_TEXTURE", "entries": [{"name": "a.tex"}]},
          {"name": "M", "type": "NT_MATERIAL", "entries": [{"name": "a.mat"}]},
          {"name": "S", "type": "NT_FONT", "entries": [{"name": "a.fnt"}]},
          {"name": "W", "type": "NT_WEAPON", "entries": [{"name": "a.wpn"}]}]})",
        "/nonexistent");
    // In the order of the groups above: object, texture and material replace the extension, font
    // and weapon append to the name.
    const content::SidePath expected[] = {
        content::SidePath::ReplacesExtension, content::SidePath::ReplacesExtension,
        content::SidePath::ReplacesExtension, content::SidePath::Appended,
        content::SidePath::Appended};
    for (int g = 0; g < 5; ++g) {
        SCOPED_TRACE(d.content.GetGroup(g).name);
        EXPECT_EQ(d.content.GetGroup(g).entries[0].sidePath, expected[g]);
    }
}

// IDs are positions, so entries a part adds to an existing group must go to the end of that group.
// A group the main description lacks goes after all of its groups.
TEST(ContentDescription, PartsAddToGroupsOfTheSameNameAndKeepTheirIDsContiguous) {
    TempDir dir;
    // The stream is a temporary that ends with the statement, so the file is flushed and closed
    // before a description refers to it.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.Path() + "/" + name) << text;
    };
    write("Balls.json", R"({"consecutive": [["b.msg", "c.msg"]], "groups": [
        {"name": "T", "type": "NT_TEXT", "entries": [{"name": "b.msg"}, {"name": "c.msg"}]},
        {"name": "O", "type": "NT_OBJECT", "entries": [{"name": "x.god"}]}]})");
    write("Clash.json", R"({"groups": [{"name": "T", "type": "NT_OBJECT", "entries": []}]})");
    write("Broken.json", R"({"groups": [)");
    // Stops inside the open "parts" array. Each use below appends a part name and the closing
    // brackets, so all cases share the same main groups.
    const std::string main = R"({"groups": [{"name": "T", "type": "NT_TEXT", "entries": [{"name": "a.msg"}]},
                                            {"name": "F", "type": "NT_FORM", "entries": []}],
                                 "parts": [)";

    const auto d = content::ParseDescription(main + R"("Balls.json"]})", dir.Path());
    // T is merged with the main one, F stays in second place and O is appended, which makes three
    // groups and not four.
    ASSERT_EQ(d.content.Groups().size(), 3u);
    // The part's entries follow the group's own, before the next group begins.
    const auto& texts = d.content.GetGroup(0).entries;
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].name, "a.msg");
    EXPECT_EQ(texts[2].name, "c.msg");
    EXPECT_EQ(d.content.GetGroup(1).name, "F");
    EXPECT_EQ(d.content.GetGroup(2).name, "O");
    // Takes over only the consecutive pairs, since this tiny content does not hold the entries the
    // engine's fixed IDs ask for. The pair from the part must hold in the merged group, where
    // b.msg is entry 1 and c.msg entry 2.
    content::Rules partRules;
    partRules.consecutive = d.rules.consecutive;
    ASSERT_EQ(partRules.consecutive.size(), 1u);
    EXPECT_TRUE(content::CheckContent(d.content, partRules).empty());

    const struct {
        const char* parts;
        const char* reason;
    } refused[] = {
        {R"("Clash.json"])", "another type"},
        {R"("Broken.json"])", "not JSON"},
        {R"("Missing.json"])", "cannot read"},
        {R"("../Balls.json"])", "beside the description"},
    };
    // The reason tells the cases apart: a missing part gives "cannot read", while a path that
    // leaves the folder is refused for its form.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.parts);
        try {
            content::ParseDescription(main + c.parts + "}", dir.Path());
            ADD_FAILURE() << "accepted";
        } catch (const content::ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

namespace {

// Runs the tool; returns its exit status and what it printed on stdout.
std::pair<int, std::string> RunTool(const std::string& args, const std::string& folder) {
    // std::system hands back only a status, so the output goes through a file in folder, which
    // must exist already. Each run overwrites the file of the run before.
    const std::string out = folder + "/tool.out";
    // The arguments go to the shell as they are, so callers wrap paths in Quoted. What std::system
    // returns depends on the platform, so the tests compare it only with zero. Error output is
    // dropped.
    const int status = std::system(
        (std::string(VELMORIN_CONTENT_TOOL) + " " + args + " >" + Quoted(out) + " 2>/dev/null")
            .c_str());
    return {status, plat::ReadWholeFile(out).value_or("")};
}

} // namespace

TEST(ContentTool, DescriptionToPackReadByTheEngine) {
    content::testing::TempFolder folder;
    const std::string description = folder.Path() + "/content.json";
    // The explicit length 3 keeps the zero byte, at which a plain literal would end. It shows that
    // file contents are copied as binary data.
    std::ofstream(folder.Path() + "/blob.bin", std::ios::binary) << std::string("\x01\x00\x02", 3);
    // The description is UTF-8 whatever the engine's literals are; a "file" may be absolute.
    const std::string json = std::string(reinterpret_cast<const char*>(u8R"({
      "engine_ids": false,
      "groups": [
        {"name": "Texts", "type": "NT_TEXT", "directory": "\\Texts\\", "entries": [
          {"name": "Привет.msg", "text": [[1049, "Привет"], [1033, "Hello"]]},
          {"name": "Loose.msg", "text": [[1033, "loose"]], "loose": true, "side_names": ["None"]}]},
        {"name": "Objects", "type": "NT_OBJECT", "directory": "\\Objects\\", "entries": [
          {"name": "Blue.god", "hex": "00", "loose": true, "side_names": ["hex.bin", "None"]}]},
        {"name": "Data", "type": 50, "directory": "\\Data\\", "entries": [
          {"name": "blob.bin", "file": "BLOB"},
          {"name": "hex.bin", "hex": "ff 00"},
          {"name": "Exit"}]}]})"));
    // Puts the absolute path of the file in place of the four letters BLOB. The search minds case,
    // so the entry name "blob.bin" in front of it is not hit.
    std::ofstream(description) << json.substr(0, json.find("BLOB")) << folder.Path() << "/blob.bin"
                               << json.substr(json.find("BLOB") + 4);
    const std::string out = folder.Path() + "/game";
    const auto [status, printed] = RunTool(Quoted(description) + " --out " + Quoted(out), folder.Path());
    ASSERT_EQ(status, 0);
    // The four files are the two loose entries, Loose.msg and Blue.god, and their side files
    // Loose.msg.hde and Blue.hde. The other entries are only in the pack.
    EXPECT_EQ(printed, "velmorin-content: wrote " + out + "/RESOURCE/Resource.tdf (" +
                           std::to_string(std::filesystem::file_size(out + "/RESOURCE/Resource.tdf")) +
                           " bytes) and 4 files under " + out + "/SRC_Resource\n");

    CRV_NameServer names;
    std::shared_ptr<plat::ReadOnlyFile> pack;
    ASSERT_EQ(CRV_IOManager::OpenPack(out + "/RESOURCE/Resource.tdf", names, pack),
              RV_PackOpenResult::Ok);
    // The last argument is the output folder, from which the manager reads the loose entries that
    // the pack only names.
    CRV_IOManager io(pack, &names, nullptr, out);
    CRV_TextServer texts(&io, 1049);
    EXPECT_STREQ(texts.GetText(names.GetIDByName("Привет.MSG")), "Привет"); // Latin case only
    // The server asks for language 1049, but this entry has only a 1033 text, so the text that
    // exists is returned.
    EXPECT_STREQ(texts.GetText(names.GetIDByName("Loose.msg")), "loose");
    // One side name fills one record of 512 bytes: the 4 letters of "None" and 508 zeros.
    EXPECT_EQ(plat::ReadWholeFile(out + "/SRC_Resource/Texts/Loose.msg.hde"),
              std::string("None") + std::string(508, '\0'));
    auto blob = io.OpenRead(names.GetIDByName("blob.bin"));
    EXPECT_EQ(blob.ReadAll(), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(io.OpenRead(names.GetIDByName("hex.bin")).ReadAll(), std::string("\xff\0", 2));
    EXPECT_EQ(io.GetFileSize(names.GetIDByName("hex.bin")), 2);
    // An entry without a source is valid: it has a name and an ID but no bytes.
    EXPECT_EQ(io.GetFileSize(names.GetIDByName("Exit")), 0);
    // Entry 1 of group 0 is Loose.msg. An offset of -1 marks an entry whose bytes are not in the
    // pack.
    EXPECT_EQ(names.GetGroup(0)->GetEntry(1)->m_nOffset, -1);

    // The same description in the development form: the engine opens its name table and reads
    // every entry from the tree, and a description's side file by the engine's own rule.
    const std::string tree = folder.Path() + "/tree";
    ASSERT_EQ(RunTool(Quoted(description) + " --all-loose --out " + Quoted(tree), folder.Path()).first, 0);
    CRV_NameServer looseNames;
    std::shared_ptr<plat::ReadOnlyFile> table;
    ASSERT_EQ(CRV_IOManager::OpenPack(tree + "/RESOURCE/Resource.tdf", looseNames, table),
              RV_PackOpenResult::Ok);
    const std::string tableBytes = plat::ReadWholeFile(tree + "/RESOURCE/Resource.tdf").value();
    EXPECT_EQ(tableBytes.substr(4, 4), std::string("\x08\0\0\0", 4)); // no resource bytes
    for (int g = 0; g < 3; ++g)
        for (int e = 0; e < looseNames.GetGroup(g)->GetEntryCount(); ++e)
            EXPECT_EQ(looseNames.GetGroup(g)->GetEntry(e)->m_nOffset, -1);
    CRV_IOManager looseIO(table, &looseNames, nullptr, tree);
    CRV_TextServer looseTexts(&looseIO, 1033);
    // ID 0 is the first entry of the first group, the greeting, now read in language 1033.
    EXPECT_STREQ(looseTexts.GetText(0), "Hello");
    EXPECT_EQ(looseIO.OpenRead(looseNames.GetIDByName("blob.bin")).ReadAll(),
              std::string("\x01\x00\x02", 3));
    // With no pack file at all, only the name table in memory and the tree are left to read from.
    CRV_IOManager devIO(nullptr, &looseNames, nullptr, tree);
    CRV_IDNameServer side(&devIO, &looseNames);
    ASSERT_TRUE(side.OpenReadReplacingExtension(looseNames.GetIDByName("Blue.god")));
    // The names come back one per call in the order of the description, so the two reads below
    // must not be swapped.
    ResourceID first = 0, second = 0;
    EXPECT_EQ(side.ReadIDName(first), looseNames.GetIDByName("hex.bin"));
    EXPECT_EQ(side.ReadIDName(second), RV_NONE_ID);
    side.Close();

    // Broken descriptions fail with a message and write nothing.
    std::ofstream(description) << R"({"groups": [{"name": "G", "type": "NT_BOGUS"}]})";
    // The stream above has replaced the good description, so this run meets the unknown type. It
    // writes to a folder of its own, so a leftover from the earlier runs cannot hide or fake a
    // result.
    EXPECT_NE(RunTool(Quoted(description) + " --out " + Quoted(folder.Path() + "/bad"),
                      folder.Path())
                  .first,
              0);
    EXPECT_FALSE(plat::FileExists(folder.Path() + "/bad/RESOURCE/Resource.tdf"));
}

TEST(ContentTool, AFailedBuildLeavesThePreviousOutputWhole) {
    content::testing::TempFolder folder;
    const std::string out = folder.Path() + "/game";
    Content good;
    const int g = good.AddGroup("Data", 50, "\\Data\\");
    good.AddEntry(g, "old.bin", "old", true);
    good.AddEntry(g, "packed.bin", "packed");
    // Leaves one entry in the loose tree and one in the pack, so that both halves of the output
    // can be compared after a failed build.
    content::WriteOutput(good, out, content::OutputForm::Pack);
    const auto pack = plat::ReadWholeFile(out + "/RESOURCE/Resource.tdf");
    ASSERT_TRUE(pack);

    // A component longer than the file system allows fails the loose tree after the pack is
    // built: neither the pack nor the tree of the previous output may change.
    Content bad = good;
    // Changed bytes make a half-replaced tree visible: old.bin would then read "new".
    bad.GetGroup(g).entries[0].bytes = "new";
    // 300 bytes are within the 511 allowed for an entry name, so the content check has no
    // objection and the failure comes only when the file is created.
    bad.AddEntry(g, std::string(300, 'n'), "x", true);
    for (const auto form : {content::OutputForm::Pack, content::OutputForm::Development}) {
        EXPECT_THROW(content::WriteOutput(bad, out, form), content::ContentError);
        EXPECT_EQ(plat::ReadWholeFile(out + "/RESOURCE/Resource.tdf"), pack);
        EXPECT_EQ(plat::ReadWholeFile(out + "/SRC_Resource/Data/old.bin"), "old");
        // Lists the output folder to show that the failed build left no temporary files or folders
        // beside the two real ones.
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(out))
            left.push_back(e.path().filename().string());
        // A directory iterator gives names in no particular order, so they are sorted before
        // comparing.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"RESOURCE", "SRC_Resource"}));
    }

    // A successful build replaces the tree: nothing of the previous one stays.
    Content next;
    next.AddEntry(next.AddGroup("Other", 50, "\\Other\\"), "new.bin", "new", true);
    content::WriteOutput(next, out, content::OutputForm::Pack);
    EXPECT_FALSE(plat::FileExists(out + "/SRC_Resource/Data/old.bin"));
    EXPECT_EQ(plat::ReadWholeFile(out + "/SRC_Resource/Other/new.bin"), "new");
}

TEST(ContentTool, HelpAndTheShippedExample) {
    content::testing::TempFolder folder;
    const auto [status, help] = RunTool("--help", folder.Path());
    EXPECT_EQ(status, 0);
    for (const char* part : {"usage:", "--all-loose", "\"groups\"", "\"side_names\"", "\"text\""})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    // Running without a description and running with an unknown option must both fail, so that a
    // script notices a wrong call.
    EXPECT_NE(RunTool("", folder.Path()).first, 0);
    EXPECT_NE(RunTool("--bogus x.json", folder.Path()).first, 0);

    // The example passes the default checks (the engine's fixed IDs) and builds.
    EXPECT_EQ(RunTool(Quoted(VELMORIN_CONTENT_EXAMPLE) + " --check", folder.Path()).first, 0);
    const auto d = content::LoadDescription(VELMORIN_CONTENT_EXAMPLE);
    content::Rules partRules;
    partRules.consecutive = d.rules.consecutive;
    ASSERT_EQ(partRules.consecutive.size(), 1u);
    EXPECT_TRUE(content::CheckContent(d.content, partRules).empty());
    // The example keeps the engine's fixed IDs switched on, so the --check run above really tested
    // them.
    EXPECT_FALSE(d.rules.fixed.empty());
    EXPECT_EQ(RunTool(Quoted(VELMORIN_CONTENT_EXAMPLE) + " --out " + Quoted(folder.Path() + "/x"),
                      folder.Path())
                  .first,
              0);
}

// Files the game opens by path (its music, the sign-up picture) are written into the program
// folder beside the pack; the pack's own folder is found whatever the letter case.
TEST(ContentTool, ProgramFilesGoIntoTheProgramFolder) {
    content::testing::TempFolder folder;
    const content::Description d = content::ParseDescription(
        R"({"engine_ids": false, "groups": [{"name": "Music", "type": "NT_MUSIC",
            "directory": "\\Music\\", "entries": [
              {"name": "Menu.wav", "hex": "52 49 46 46", "program_file": "Resource\\Music\\Menu.wav"},
              {"name": "Other.bin", "hex": "01", "program_file": "Extra\\Other.bin"},
              {"name": "Plain.bin", "hex": "02"}]}]})",
        "/nonexistent");
    const std::string out = folder.Path() + "/game";
    const content::OutputSummary written =
        content::WriteOutput(d.content, out, content::OutputForm::Pack);
    // Three entries are written but only two name a program file; Plain.bin is not counted.
    EXPECT_EQ(written.programFiles, 2u);
    // The description says "Resource", yet the file must land in the existing RESOURCE folder. The
    // four hex bytes 52 49 46 46 spell RIFF.
    EXPECT_EQ(plat::ReadWholeFile(out + "/RESOURCE/Music/Menu.wav"), std::string("RIFF"));
    EXPECT_EQ(plat::ReadWholeFile(out + "/Extra/Other.bin"), std::string("\x01"));
    EXPECT_FALSE(std::filesystem::exists(out + "/Resource")) << "no second pack folder";
    // The engine finds it by the path the game gives.
    EXPECT_TRUE(plat::EngineToDiskPath(out, "Resource\\Music\\Menu.wav").has_value());

    // The refused forms are a step up, a leading backslash, a forward slash, a drive, an empty
    // component, a path into the loose tree, the pack itself in other letters, and an empty path.
    // The last two folders belong to the writer, whose own files would be overwritten.
    for (const char* bad : {"..\\x.bin", "\\abs.bin", "a/b.bin", "C:\\x.bin", "Resource\\\\x",
                            "SRC_Resource\\Music\\x.wav", "resource\\resource.tdf", ""}) {
        SCOPED_TRACE(bad);
        std::string json = R"({"engine_ids": false, "groups": [{"name": "G", "type": 50,
            "entries": [{"name": "x", "hex": "00", "program_file": "PATH"}]}]})";
        // JSON needs each backslash doubled. Without this, ..\x.bin would fail as bad JSON and the
        // path rule would not be reached.
        std::string escaped;
        for (const char* c = bad; *c; ++c)
            escaped += *c == '\\' ? std::string("\\\\") : std::string(1, *c);
        // The search minds case, so it finds the placeholder and not the key "program_file"; 4 is
        // the placeholder's length.
        json.replace(json.find("PATH"), 4, escaped);
        try {
            content::ParseDescription(json, "/nonexistent");
            ADD_FAILURE() << "accepted";
        } catch (const content::ContentError& e) {
            EXPECT_NE(std::string(e.what()).find("a program file is"), std::string::npos)
                << e.what();
        }
    }
}
