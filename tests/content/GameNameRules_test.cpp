// The content check with the game's rules: a content that holds every name the game looks up, in
// order and in both languages, passes; each way of breaking it is reported by its own line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "content/ContentBuilder.h"
#include "content/GameNameRules.h"

namespace {

using content::MsgText;

// One way of spoiling the fixture. A default Tweak changes nothing: an empty function is not
// called and an empty list adds nothing.
struct Tweak {
    // Changes the bytes or the name of an entry as it is added; false leaves it out.
    std::function<bool(std::string& name, int32_t& type, std::string& bytes)> entry;
    // Names added at once, in this order, before the rest (to put a family out of order).
    std::vector<std::string> first;
};

std::string BothLanguages() { return content::BuildMsg({{1049, "Текст"}, {1033, "Text"}}); }

// Adds the names in three passes: the tweak's own list, the consecutive families, then the
// remaining required names. Order matters because an entry's place in its group follows from when
// it was added, and the rules check the order of the families.
content::Content Fixture(const content::Rules& rules, const Tweak& tweak) {
    content::Content c;
    // Maps a type to its group's index. A group is made when the first entry of its type arrives,
    // so a type whose entries are all left out gets no group.
    std::map<int32_t, int> groups;
    auto add = [&](std::string name, int32_t type) {
        // Only texts need a real body, as the rules read their languages. The untouched fixture
        // passes with one byte for everything else.
        std::string bytes = type == NT_TEXT ? BothLanguages() : std::string("x");
        // This runs before the group is chosen, so a tweak that changes the type moves the entry
        // into a group of the new type.
        if (tweak.entry && !tweak.entry(name, type, bytes))
            return;
        if (!groups.count(type))
            groups[type] = c.AddGroup("G" + std::to_string(type), type, "\\G" + std::to_string(type) + "\\");
        c.AddEntry(groups[type], name, bytes);
    };
    // For a name required more than once, emplace keeps the first type. The at() calls below throw
    // for a name that is in no required rule, so a family or a tweak may list only required names.
    std::map<std::string, int32_t> typeOf;
    for (const content::RequiredName& r : rules.required)
        typeOf.emplace(r.name, r.type);
    for (const std::string& name : tweak.first)
        add(name, typeOf.at(name));
    // Names already placed are skipped, since a family member is usually also met in the required
    // list. A name the tweak left out is not found by FindID, so it may come up again, and the
    // tweak then refuses it again.
    auto addOnce = [&](const std::string& name) {
        if (std::find(tweak.first.begin(), tweak.first.end(), name) == tweak.first.end() &&
            c.FindID(name) == RV_NONE_ID)
            add(name, typeOf.at(name));
    };
    // The families in their order first, as a description lists them.
    for (const auto& list : rules.consecutive)
        for (const std::string& name : list)
            addOnce(name);
    for (const content::RequiredName& r : rules.required)
        addOnce(r.name);
    return c;
}

TEST(GameNameRules, EachBrokenRuleIsReportedByItsOwnLine) {
    content::Rules rules;
    content::AddGameNameRules(rules);
    // The unspoiled content must give no problems at all; otherwise a line found in the cases
    // below could come from the fixture and not from the tweak.
    EXPECT_EQ(content::CheckContent(Fixture(rules, {}), rules), std::vector<std::string>())
        << "a content with every name in order and in both languages";

    // Limits a change to one name. For other names the left side of the || is already true, so the
    // entry is kept and change is not called.
    auto only = [](const std::string& which, auto change) {
        return [which, change](std::string& name, int32_t& type, std::string& bytes) {
            return name != which || change(name, type, bytes);
        };
    };
    // The line is only the start of the expected message, so a case can leave out the wording
    // after it, as the Arcade case does by giving just the quoted name.
    const struct {
        const char* what;
        Tweak tweak;
        std::string line;
    } cases[] = {
        {"a level of Strategy stage 2 is missing",
         {only("s_Level07.lvl", [](auto&, auto&, auto&) { return false; }), {}},
         "\"s_Level07.lvl\" is missing (Strategy stages and next level)"},
        {"the last Puzzle level is missing",
         {only("p_Level60.lvl", [](auto&, auto&, auto&) { return false; }), {}},
         "\"p_Level60.lvl\" is missing (Puzzle stages and next level)"},
        {"Arcade levels out of order",
         {nullptr, {"a_Levels01.lvl", "a_Levels02.lvl", "a_Levels04.lvl", "a_Levels03.lvl"}},
         "\"a_Levels03.lvl\""},
        {"a puzzle name in Russian only",
         {only("p_LevelName05.msg",
               [](auto&, auto&, std::string& bytes) {
                   bytes = content::BuildMsg({{1049, "Пять"}});
                   return true;
               }),
          {}},
         "\"p_LevelName05.msg\": no text in language 1033"},
        {"an empty English greeting",
         {only("Greeting07.msg",
               [](auto&, auto&, std::string& bytes) {
                   // The English text is present but empty, and must be reported just like one
                   // that is absent.
                   bytes = content::BuildMsg({{1049, "Вперёд"}, {1033, ""}});
                   return true;
               }),
          {}},
         "\"Greeting07.msg\": no text in language 1033"},
        {"a text that is no text resource",
         {only("p_Level03.msg",
               [](auto&, auto&, std::string& bytes) {
                   // One byte past a well-formed resource is enough for it to be refused as a
                   // text.
                   bytes = BothLanguages() + "!";
                   return true;
               }),
          {}},
         "\"p_Level03.msg\": not a text resource"},
        {"a form in a group of another type",
         {only("MainScreen.frm",
               [](auto&, int32_t& type, auto&) {
                   // The name can still be found, so the report must be about the type and not
                   // about a missing entry.
                   type = 0;
                   return true;
               }),
          {}},
         "\"MainScreen.frm\" is in a group of type 0, not 8 (main menu)"},
        {"the level tables are missing",
         {only("Strategy.dat", [](auto&, auto&, auto&) { return false; }), {}},
         "\"Strategy.dat\" is missing (start-up: Strategy level table)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto problems = content::CheckContent(Fixture(rules, c.tweak), rules);
        // rfind with position 0 matches only at the start of a problem. Exactly one must match, so
        // a doubled report fails, while other problems caused by the same tweak are allowed.
        EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                                [&](const std::string& p) { return p.rfind(c.line, 0) == 0; }),
                  1)
            << ::testing::PrintToString(problems);
    }
}

} // namespace
