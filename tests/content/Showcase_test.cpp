// What the demo shows a player: every kind of form control, a form drawn through its texture, a
// spawn list, a force zone, a level object on a path and one that starts hidden, and an object of
// every behaviour the game registers. The check is tried on a small description that has them
// all and on copies that each lack one; then on the demo itself. The description's spawn lists
// and level fields are written where the engine reads them.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/Description.h"
#include "content/Showcase.h"
#include "game/RV_LookedUpNames.h"

namespace {

// What a case leaves out of the small description.
struct Without {
    // Empty leaves nothing out, because no control type has an empty name.
    std::string control;   // a control type left out of the form
    bool rtt = true;       // the form drawn through its texture
    bool spawns = true;    // a description with a spawn list
    bool zone = true;      // the level's force zone
    bool path = true;      // the level object on a path
    bool hidden = true;    // the level object that starts hidden
    std::string automat;   // an automat no description names
};

// The type names as a description spells them. The test form holds one of each, so leaving one out
// removes that kind from the whole content.
const char* const kControls[] = {"button",        "picture",      "text_label",
                                 "number_label",  "check_box",    "slider",
                                 "edit_box",      "message_label", "font_label",
                                 "animated_picture", "string_label", "list_box"};

// Taken from the game's own table of looked-up names, so an automat added there is demanded of the
// small description without a change here.
std::vector<std::string> Automats() {
    std::vector<std::string> names;
    for (const RV_LookedUpName& n : g_aLookedUpNames)
        if (n.type == rv_names::kAutomat)
            names.emplace_back(n.name);
    return names;
}

// Builds the JSON text by hand. Each optional piece brings its own comma, so the text stays valid
// whichever part is left out.
std::string ShowcaseDescription(const Without& w) {
    std::string automats, objects;
    for (const std::string& a : Automats()) {
        // The automat's own entry stays even when w.automat names it. Only the object that refers
        // to it goes, so the case tests use by an object and not mere presence.
        automats += std::string(automats.empty() ? "" : ", ") + "{\"name\": \"" + a + "\"}";
        // The comma can lead without a check because Plain.god always comes first in the Objects
        // group.
        if (a != w.automat)
            objects += ", {\"name\": \"" + a + ".god\", \"object\": {\"automat\": \"" + a + "\"}}";
    }
    std::string controls;
    for (const char* c : kControls)
        if (c != w.control)
            controls += std::string(controls.empty() ? "" : ", ") + "{\"type\": \"" + c + "\"}";
    // This plain object is always there, so the optional ones can start with a comma, and a level
    // without them still has an object that neither travels nor hides.
    std::string level = "{\"object\": \"Plain.god\", \"at\": [0, 0, 0]}";
    if (w.path)
        level += ", {\"object\": \"Plain.god\", \"path\": \"Line.pth\", \"speed\": 0.1}";
    if (w.hidden)
        level += ", {\"object\": \"Plain.god\", \"hidden\": true}";
    // Backslashes are escaped twice, once for C++ and once for JSON: four in the source are two in
    // the JSON and one in the directory.
    return std::string("{\"engine_ids\": false, \"groups\": [") +
           "{\"name\": \"Automats\", \"type\": \"NT_AUTOMAT\", \"entries\": [" + automats + "]}," +
           "{\"name\": \"Objects\", \"type\": \"NT_OBJECT\", \"directory\": \"\\\\Objects\\\\\", "
           "\"entries\": [{\"name\": \"Plain.god\", \"object\": {" +
           (w.spawns ? "\"spawns\": [{\"object\": \"Plain.god\"}]" : "") + "}}" + objects + "]}," +
           "{\"name\": \"Forms\", \"type\": \"NT_FORM\", \"directory\": \"\\\\Forms\\\\\", "
           "\"entries\": [{\"name\": \"All.frm\", \"form\": {\"width\": 100, \"height\": 100, "
           "\"render_to_texture\": " + (w.rtt ? "true" : "false") + ", \"controls\": [" + controls +
           "]}}]}," +
           "{\"name\": \"Paths\", \"type\": \"NT_PATH\", \"directory\": \"\\\\Paths\\\\\", "
           "\"entries\": [{\"name\": \"Line.pth\", \"path\": {\"points\": [[0, 0], [10, 0]]}}]}," +
           "{\"name\": \"Levels\", \"type\": 5, \"directory\": \"\\\\Levels\\\\\", \"entries\": "
           "[{\"name\": \"One.lvl\", \"level\": {\"objects\": [" + level + "]" +
           (w.zone ? ", \"zones\": [{\"x\": 0, \"y\": 0, \"width\": 10, \"height\": 10, "
                     "\"forces\": [[5, 0]]}]"
                   : "") +
           "}}]}]}";
}

std::vector<std::string> Missing(const Without& w) {
    return content::MissingShowcase(content::ParseDescription(ShowcaseDescription(w), ".").content);
}

// Reads an unaligned little-endian word, or gives 0 when it would run past the end, so a short
// record fails a comparison instead of reading outside the string. An expected value of 0
// therefore proves nothing about the size, which the tests check separately. For a 16-bit field
// the caller masks the result with 0xFFFF.
uint32_t ShowcaseWord(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// The result refers into c, so the caller must keep the content in a variable for as long as it
// uses the entry.
const content::Entry& EntryOf(const content::Content& c, const std::string& name) {
    const ResourceID id = c.FindID(name);
    EXPECT_NE(id, RV_NONE_ID) << name;
    return c.GetGroup(int(GroupOfID(id))).entries.at(EntryOfID(id));
}

} // namespace

TEST(Showcase, NamesWhatADescriptionLacks) {
    // With nothing left out the list must be empty, which shows that the small description is
    // complete and that each report below comes from the omission.
    EXPECT_EQ(Missing({}), std::vector<std::string>{});
    struct Case {
        const char* what;
        std::function<void(Without&)> leaveOut;
        std::string reported;
    };
    // Makes a case's function from a control type. Only the pointer is captured, which is enough
    // for string literals.
    const auto noControl = [](const char* type) { return [=](Without& w) { w.control = type; }; };
    const std::vector<Case> cases = {
        {"render to texture", [](Without& w) { w.rtt = false; }, "no form is drawn through its own texture"},
        {"spawn list", [](Without& w) { w.spawns = false; }, "no object description has a spawn list"},
        {"zone", [](Without& w) { w.zone = false; }, "no level has a force zone"},
        {"path", [](Without& w) { w.path = false; }, "no level object travels a path"},
        {"hidden", [](Without& w) { w.hidden = false; }, "no level object starts hidden"},
        {"automat", [](Without& w) { w.automat = "EyeAutomat"; },
         "no object description names the automat EyeAutomat"},
        {"slider", noControl("slider"), "no form holds any slider"},
        {"message label", noControl("message_label"), "no form holds any message label"},
        {"font label", noControl("font_label"), "no form holds any font label"},
        {"animated picture", noControl("animated_picture"), "no form holds any animated picture"},
        {"list box", noControl("list_box"), "no form holds any list box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Without for each case keeps omissions from adding up.
        Without w;
        c.leaveOut(w);
        // The whole list is compared, so leaving out one part must give its own line and no other.
        EXPECT_EQ(Missing(w), std::vector<std::string>{c.reported});
    }
}

TEST(Showcase, TheDemoShowsEveryPart) {
    // The demo is loaded from its real file, so removing the last example of any part from it
    // fails here by name.
    const content::Description demo = content::LoadDescription(VELMORIN_DEMO_DESCRIPTION);
    EXPECT_EQ(content::MissingShowcase(demo.content), std::vector<std::string>{});
}

// A spawn record where the engine reads it (80 bytes after the 120-byte header when the
// description has no texture slots): a spread given makes its value random.
TEST(Showcase, ASpawnListEntryLandsInTheRecordTheEngineReads) {
    // Ball.god has one spawn in each list. The first sets most fields and the second only attach,
    // so the second shows the defaults.
    const std::string json =
        "{\"engine_ids\": false, \"groups\": [{\"name\": \"Objects\", \"type\": \"NT_OBJECT\", "
        "\"entries\": [{\"name\": \"Puff.god\", \"object\": {}}, {\"name\": \"Ball.god\", "
        "\"object\": {\"spawns\": [{\"object\": \"Puff.god\", \"offset\": [1, -14, 0], "
        "\"position_spread\": 10, \"interval\": 90, \"interval_spread\": 40, \"count\": 3}], "
        "\"spawns2\": [{\"object\": \"Puff.god\", \"attach\": true}]}}]}]}";
    const content::Content c = content::ParseDescription(json, ".").content;
    const std::string& god = EntryOf(c, "Ball.god").bytes;
    // A header of 120 bytes and two records of 80 make 280. The exact size also guarantees that
    // the reads below stay inside the record.
    ASSERT_EQ(god.size(), 120u + 2 * 80u);
    // The counts are 16-bit fields, so the upper half of the word belongs to what follows and is
    // masked off.
    EXPECT_EQ(ShowcaseWord(god, 84) & 0xFFFF, 1u) << "spawn list 1 count";
    EXPECT_EQ(ShowcaseWord(god, 88) & 0xFFFF, 1u) << "spawn list 2 count";
    const size_t s = 120;
    // The record opens with its own size.
    EXPECT_EQ(ShowcaseWord(god, s), 80u);
    EXPECT_EQ(ShowcaseWord(god, s + 8), c.FindID("Puff.god"));
    // The floats are copied out by their bytes. The offset's y, -14, is at s + 16, and the
    // position spread is at s + 24, past z.
    float y = 0, spread = 0;
    std::memcpy(&y, god.data() + s + 16, 4);
    std::memcpy(&spread, god.data() + s + 24, 4);
    EXPECT_EQ(y, -14.0f);
    EXPECT_EQ(spread, 10.0f);
    EXPECT_EQ(uint8_t(god[s + 28]), 1) << "random position";
    EXPECT_EQ(uint8_t(god[s + 48]), 0) << "no random angle without a spread";
    // Interval and spread are neighbouring 16-bit fields at s + 50 and s + 52. Unmasked, the first
    // read would give 90 + 40 * 65536 = 2621530.
    EXPECT_EQ(ShowcaseWord(god, s + 50) & 0xFFFF, 90u) << "interval";
    EXPECT_EQ(ShowcaseWord(god, s + 52) & 0xFFFF, 40u) << "interval spread";
    EXPECT_EQ(uint8_t(god[s + 54]), 1) << "random interval";
    EXPECT_EQ(ShowcaseWord(god, s + 68), 3u) << "count";
    EXPECT_EQ(uint8_t(god[s + 77]), 0) << "not attached";
    // The records of both lists lie back to back, first list first, so the second begins at 120 +
    // 80 = 200.
    const size_t s2 = s + 80;
    EXPECT_EQ(ShowcaseWord(god, s2 + 68), 1u) << "one a firing unless told";
    EXPECT_EQ(uint8_t(god[s2 + 77]), 1) << "attached";
    // The side file names the spawned descriptions after the header's names.
    const auto& side = EntryOf(c, "Ball.god").sideNames;
    // Both spawns name the same description and both names are kept: the side file has one name
    // for each record, so merging equal names would shift the ones after them. The size is checked
    // first because side.size() - 2 would wrap around on a shorter list.
    ASSERT_GE(side.size(), 2u);
    EXPECT_EQ(side[side.size() - 2], "Puff.god");
    EXPECT_EQ(side.back(), "Puff.god");
}

// Each case spoils one field, and parsing must stop with an error that says which. Cases with an
// unknown name show that references are resolved during parsing, not left to a later check.
TEST(Showcase, BrokenSpawnsAndLevelFieldsAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::string object, level, reason;
    };
    // object and level are the insides of JSON braces, so an empty string gives an empty but valid
    // object or level.
    const Case cases[] = {
        {"unknown spawn field", "\"spawns\": [{\"object\": \"A.god\", \"every\": 5}]", "",
         "a spawn has no \"every\""},
        {"spawn without object", "\"spawns\": [{\"count\": 2}]", "", "\"object\""},
        {"spawn of a name the content lacks", "\"spawns\": [{\"object\": \"Nope.god\"}]", "",
         "Nope.god"},
        {"hidden not a flag", "", "\"objects\": [{\"object\": \"A.god\", \"hidden\": 1}]",
         "\"hidden\" is true or false"},
        {"force not a pair", "", "\"zones\": [{\"forces\": [[1, 2, 3]]}]", "a zone's force is [x, y]"},
        {"force not whole", "", "\"zones\": [{\"forces\": [[1.5, 0]]}]", "whole numbers"},
        {"path of a name the content lacks", "",
         "\"objects\": [{\"object\": \"A.god\", \"path\": \"Nope.pth\"}]", "Nope.pth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json =
            "{\"engine_ids\": false, \"groups\": [{\"name\": \"Objects\", \"type\": \"NT_OBJECT\", "
            "\"entries\": [{\"name\": \"A.god\", \"object\": {" + c.object + "}}]}, "
            "{\"name\": \"Levels\", \"type\": 5, \"entries\": [{\"name\": \"L.lvl\", \"level\": {" +
            c.level + "}}]}]}";
        try {
            // The parsed result is dropped, as only the exception matters. An exception of another
            // type is not caught here and fails the test.
            content::ParseDescription(json, ".");
            ADD_FAILURE() << "accepted";
        } catch (const content::ContentError& e) {
            // Only part of the message is compared, so the text around the reason may change
            // freely.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// A level's objects and zones where the level reader takes them: the object records (128 bytes
// after the 92-byte header and the 44-byte grid), then the empty sections and ID lists, then the
// zones with their forces.
TEST(Showcase, ALevelsPathHiddenObjectAndZoneLandWhereTheLevelReaderReadsThem) {
    const std::string json =
        "{\"engine_ids\": false, \"groups\": [{\"name\": \"Objects\", \"type\": \"NT_OBJECT\", "
        "\"entries\": [{\"name\": \"A.god\", \"object\": {}}]}, {\"name\": \"Paths\", \"type\": "
        "\"NT_PATH\", \"entries\": [{\"name\": \"P.pth\", \"path\": {\"points\": [[0, 0], [5, 0]]}}]}, "
        "{\"name\": \"Levels\", \"type\": 5, \"entries\": [{\"name\": \"L.lvl\", \"level\": {"
        "\"objects\": [{\"object\": \"A.god\", \"path\": \"P.pth\", \"speed\": 0.25}, "
        "{\"object\": \"A.god\", \"hidden\": true}], "
        "\"zones\": [{\"x\": 160, \"y\": 150, \"width\": 480, \"height\": 150, "
        "\"forces\": [[60, 0], [-5, 7]]}]}}]}]}";
    // The content is kept in a variable because lvl refers to bytes inside it.
    const content::Content c = content::ParseDescription(json, ".").content;
    const std::string& lvl = EntryOf(c, "L.lvl").bytes;
    const size_t records = 92 + 44;
    // The section starts at 92 + 44 = 136 with a 16-bit count, so the first record is at 138 and
    // the second at 138 + 128 = 266. Everything after the count is therefore off a four-byte
    // boundary.
    ASSERT_EQ(ShowcaseWord(lvl, records) & 0xFFFF, 2u) << "objects in the first section";
    const size_t first = records + 2, second = first + 128;
    // Fields are given as word numbers within a record: word 15 of the first is at 138 + 60 = 198.
    EXPECT_EQ(ShowcaseWord(lvl, first + 15 * 4), c.FindID("P.pth")) << "the path";
    float speed = 0;
    std::memcpy(&speed, lvl.data() + first + 16 * 4, 4);
    EXPECT_EQ(speed, 0.25f);
    // Hidden is the bit of value 4 in word 18. The mask leaves the other flags out of the
    // comparison.
    EXPECT_EQ(ShowcaseWord(lvl, first + 18 * 4) & 4u, 0u) << "the first starts shown";
    // An object without a path must hold RV_NONE_ID, because 0 could be read as an ID.
    EXPECT_EQ(ShowcaseWord(lvl, second + 15 * 4), uint32_t(RV_NONE_ID)) << "no path";
    EXPECT_EQ(ShowcaseWord(lvl, second + 18 * 4) & 4u, 4u) << "the second starts hidden";
    // Two empty sections and four empty ID lists, then one zone of two forces.
    const size_t zones = second + 128 + 2 * 2 + 4 * 2;
    // Each empty section or list still takes a two-byte count, so the zones start at 266 + 128 + 4
    // + 8 = 406. A section written without its count would move this one.
    ASSERT_EQ(ShowcaseWord(lvl, zones) & 0xFFFF, 1u);
    const uint32_t rect[4] = {160, 150, 480, 150};
    // The rectangle follows the zone count: four words from 408 to 424, in the order x, y, width,
    // height.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ShowcaseWord(lvl, zones + 2 + 4 * size_t(k)), rect[k]) << "zone word " << k;
    // The force count is at 2 + 16 = 18 from the start of the zones, and the pairs follow at 20,
    // eight bytes each.
    ASSERT_EQ(ShowcaseWord(lvl, zones + 18) & 0xFFFF, 2u) << "forces";
    EXPECT_EQ(int32_t(ShowcaseWord(lvl, zones + 20)), 60);
    EXPECT_EQ(int32_t(ShowcaseWord(lvl, zones + 24)), 0);
    // The cast restores the sign: as an unsigned word, -5 reads as 4294967291.
    EXPECT_EQ(int32_t(ShowcaseWord(lvl, zones + 28)), -5);
    EXPECT_EQ(int32_t(ShowcaseWord(lvl, zones + 32)), 7);
    // Two forces end at 20 + 2 * 8 = 36, and the last two bytes are the empty piece count, 444 in
    // all. The exact size shows that nothing else was written after the zones.
    EXPECT_EQ(lvl.size(), zones + 36 + 2) << "then no puzzle pieces";
}
