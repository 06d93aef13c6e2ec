// The demo's level series as the game reads it: every level of the three modes loads with its
// waiting balls inside the walls and apart, each mode grows harder from stage to stage, a puzzle
// can be built from the balls it gives and its hint spells its row, the level tables name texts
// that exist, and the first Strategy level carries the tutorial and no other level a trigger.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>

#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/resource/RV_TextServer.h"
#include "Kernel/scene/RV_DataObject.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_Trigger.h"
#include "content/Description.h"
#include "content/LevelSeries.h"
#include "game/level/RV_Level.h"
#include "game/players/RV_LevelTable.h"
#include "tests/support/ContentFixture.h"

namespace {

using content::SeriesMode;

// The field inside the walls, for a ball's centre, and the ball's size.
constexpr float kLeft = -220, kRight = 220, kFloor = -253, kTop = 130, kDiameter = 40;
constexpr float kTopWall = 150;
// The start forms' labels hold about this many characters a line, fewer in the bold font a
// lone combo hint is shown in.
constexpr size_t kLabelChars = 46;
constexpr size_t kBoldLabelChars = 32;

struct Demo {
    content::Description d = content::LoadDescription(VELMORIN_DEMO_DESCRIPTION);
    std::unique_ptr<content::testing::Fixture> fx = content::testing::MakePackFixture(d.content);
    std::unique_ptr<CRV_ResourceServers> servers =
        std::make_unique<CRV_ResourceServers>(nullptr, fx->io.get(), 1049);
    ResourceID ID(const std::string& name) const { return d.content.FindID(name); }
    // The type of the name's group; -1 for a name the content lacks.
    int32_t TypeOf(const std::string& name) const {
        const ResourceID id = ID(name);
        return id == RV_NONE_ID ? -1 : d.content.GetGroup(int(GroupOfID(id))).type;
    }
    std::string Name(ResourceID id) const {
        return d.content.GetGroup(int(GroupOfID(id))).entries.at(EntryOfID(id)).name;
    }
};

const Demo& TheDemo() {
    static const Demo demo;
    return demo;
}

std::unique_ptr<CRV_Level> Load(const std::string& name) {
    auto level = std::make_unique<CRV_Level>(nullptr);
    const ResourceID id = TheDemo().ID(name);
    EXPECT_NE(id, RV_NONE_ID) << name;
    if (id != RV_NONE_ID)
        level->LoadFrom(TheDemo().servers.get(), id);
    return level;
}

float FloatWord(const LevelRecord& r, int word) { return std::bit_cast<float>(r.block[size_t(word)]); }

// The round things waiting in the field when the level starts: every placed object of the
// playing section but the spawners.
std::vector<const LevelRecord*> Waiting(const CRV_Level& level) {
    std::vector<const LevelRecord*> out;
    for (const LevelRecord& r : level.Records(1))
        if (r.spawners.empty())
            out.push_back(&r);
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return lines;
}

const SeriesMode kModes[] = {SeriesMode::Strategy, SeriesMode::Arcade, SeriesMode::Puzzle};

TEST(LevelSeries, EveryLevelLoadsWithItsWaitingBallsInsideTheWallsAndApart) {
    for (SeriesMode mode : kModes)
        for (int n = 1; n <= content::kSeriesLevels; ++n) {
            const std::string name = content::SeriesLevelName(mode, n);
            SCOPED_TRACE(name);
            const auto level = Load(name);
            ASSERT_EQ(level->Records(0).size(), 1u) << "the field alone below the play";
            const auto balls = Waiting(*level);
            EXPECT_FALSE(balls.empty());
            for (size_t i = 0; i < balls.size(); ++i) {
                const float x = FloatWord(*balls[i], CRV_DataObject::W_POSITION);
                const float y = FloatWord(*balls[i], CRV_DataObject::W_POSITION + 1);
                EXPECT_TRUE(x >= kLeft && x <= kRight && y >= kFloor && y <= kTop)
                    << "at " << x << ", " << y;
                for (size_t k = 0; k < i; ++k) {
                    const float dx = x - FloatWord(*balls[k], CRV_DataObject::W_POSITION);
                    const float dy = y - FloatWord(*balls[k], CRV_DataObject::W_POSITION + 1);
                    EXPECT_GE(std::hypot(dx, dy), kDiameter) << "two balls overlap at " << x
                                                             << ", " << y;
                }
            }
            // A launcher's entries are descriptions by their IDs; its interval never draws below
            // zero (an unsigned wrap would stop it for good).
            for (const LevelRecord& r : level->Records(1)) {
                if (r.spawners.empty())
                    continue;
                // It launches inside the walls, below the top one.
                const float x = FloatWord(r, CRV_DataObject::W_POSITION);
                const float y = FloatWord(r, CRV_DataObject::W_POSITION + 1);
                EXPECT_TRUE(x >= kLeft && x <= kRight && y >= kFloor && y < kTopWall)
                    << "a launcher at " << x << ", " << y;
                EXPECT_GT(r.block[CRV_GameObject::W_SPAWNER_INTERVAL],
                          r.block[CRV_GameObject::W_SPAWNER_SPREAD]);
                for (const SpawnerEntry& e : r.spawners) {
                    ASSERT_LT(GroupOfID(e.nObjectID), TheDemo().d.content.Groups().size());
                    EXPECT_EQ(TheDemo().d.content.GetGroup(int(GroupOfID(e.nObjectID))).type, NT_OBJECT);
                    EXPECT_GT(e.nWeight, 0);
                    EXPECT_TRUE(e.nMultiplier >= 0 && e.nMultiplier <= 3) << e.nMultiplier;
                }
            }
        }
}

TEST(LevelSeries, EachModeGrowsHarderFromStageToStage) {
    for (SeriesMode mode : {SeriesMode::Strategy, SeriesMode::Arcade}) {
        SCOPED_TRACE(mode == SeriesMode::Strategy ? "Strategy" : "Arcade");
        int32_t lastTarget = 0, lastTime = 0;
        size_t lastBalls = 0, lastKinds = 0;
        double lastPace = 0;
        for (int n = 1; n <= content::kSeriesLevels; ++n) {
            SCOPED_TRACE(n);
            const auto level = Load(content::SeriesLevelName(mode, n));
            const CRV_LevelHeader& h = level->Header();
            EXPECT_GT(h.nScoreTarget, lastTarget) << "every level asks for more points";
            lastTarget = h.nScoreTarget;
            if (mode == SeriesMode::Strategy && n <= content::kLevelsPerStage) {
                EXPECT_EQ(h.nTimeLimit, 0) << "Strategy's first stage has no clock";
            } else {
                EXPECT_GT(h.nTimeLimit, 0);
                if (lastTime > 0) {
                    EXPECT_LE(h.nTimeLimit, lastTime) << "the clock never grows";
                }
                lastTime = h.nTimeLimit;
            }
            EXPECT_GE(h.nComboLength, 3);
            if ((n - 1) % content::kLevelsPerStage != 0)
                continue;
            // Stage starts: no fewer balls or kinds of balls, no slower launches.
            const auto balls = Waiting(*level);
            std::set<ResourceID> kinds;
            double pace = 0; // launches per second of all spawners
            for (const LevelRecord& r : level->Records(1)) {
                if (r.spawners.empty())
                    kinds.insert(ResourceID(r.block[CRV_GameObject::W_DESC_ID]));
                else if (r.block[CRV_GameObject::W_SPAWNER_INTERVAL] > 0)
                    pace += 1000.0 / r.block[CRV_GameObject::W_SPAWNER_INTERVAL];
            }
            EXPECT_GE(balls.size(), lastBalls);
            EXPECT_GE(kinds.size(), lastKinds);
            EXPECT_GE(pace, lastPace);
            lastBalls = balls.size();
            lastKinds = kinds.size();
            lastPace = pace;
        }
    }
}

// A puzzle's row lies on the floor ball against ball; the level gives at least as many balls of
// each kind as the row needs; its hint names the row's colours in order, in both languages.
TEST(LevelSeries, APuzzleCanBeBuiltFromItsBallsAndItsHintSpellsTheRow) {
    // The colour words of the ball descriptions the puzzles may use.
    const std::map<std::string, std::pair<std::string, std::string>> words = {
        {"Красный.god", {"красный", "red"}},      {"Оранжевый.god", {"оранжевый", "orange"}},
        {"Жёлтый.god", {"жёлтый", "yellow"}},     {"Зелёный.god", {"зелёный", "green"}},
        {"Голубой.god", {"голубой", "light blue"}}, {"Синий.god", {"синий", "blue"}},
        {"Фиолетовый.god", {"фиолетовый", "violet"}}, {"Розовый.god", {"розовый", "pink"}}};
    CRV_TextServer russian(TheDemo().fx->io.get(), 1049), english(TheDemo().fx->io.get(), 1033);
    size_t lastRow = 0;
    for (int n = 1; n <= content::kSeriesLevels; ++n) {
        SCOPED_TRACE(n);
        const auto level = Load(content::SeriesLevelName(SeriesMode::Puzzle, n));
        EXPECT_EQ(level->Header().nPuzzle, 1);
        ASSERT_NE(level->PuzzlePieces(), nullptr);
        const std::vector<PuzzlePiece>& row = *level->PuzzlePieces();
        ASSERT_GE(row.size(), 3u);
        EXPECT_LE(row.size(), 12u) << "wider than the floor";
        EXPECT_GE(row.size(), lastRow) << "a later puzzle is never shorter";
        lastRow = row.size();
        std::map<ResourceID, int> need, have;
        for (size_t k = 0; k < row.size(); ++k) {
            ++need[row[k].nObjectID];
            EXPECT_EQ(row[k].y, row[0].y);
            EXPECT_EQ(row[k].x - row[0].x, int32_t(kDiameter) * int32_t(k)) << "ball against ball";
        }
        for (const LevelRecord* r : Waiting(*level))
            ++have[ResourceID(r->block[CRV_GameObject::W_DESC_ID])];
        for (const auto& [id, count] : need)
            EXPECT_GE(have[id], count) << TheDemo().Name(id) << " is short";

        char hint[32], name[32];
        std::snprintf(hint, sizeof hint, "p_Level%02d.msg", n);
        std::snprintf(name, sizeof name, "p_LevelName%02d.msg", n);
        for (CRV_TextServer* texts : {&russian, &english}) {
            const bool ru = texts == &russian;
            const std::string h = texts->GetText(TheDemo().ID(hint));
            EXPECT_GT(std::string(texts->GetText(TheDemo().ID(name))).size(), 1u);
            std::string spelt;
            const auto lines = Lines(h);
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_LE(lines[i].size(), kLabelChars) << lines[i];
                if (i > 0)
                    spelt += (i > 1 ? ", " : "") + lines[i];
            }
            std::string expected;
            for (const PuzzlePiece& p : row) {
                const auto w = words.find(TheDemo().Name(p.nObjectID));
                ASSERT_NE(w, words.end()) << TheDemo().Name(p.nObjectID) << " has no colour word";
                expected += (expected.empty() ? "" : ", ") + (ru ? w->second.first : w->second.second);
            }
            EXPECT_EQ(spelt, expected);
        }
    }
}

TEST(LevelSeries, TheLevelTablesNameTextsThatExist) {
    CRV_TextServer russian(TheDemo().fx->io.get(), 1049), english(TheDemo().fx->io.get(), 1033);
    // The greetings of both modes, shown in the bold font.
    for (int g = 1; g <= 39; ++g) {
        char name[32];
        std::snprintf(name, sizeof name, "Greeting%02d.msg", g);
        for (CRV_TextServer* texts : {&russian, &english})
            EXPECT_LE(std::string(texts->GetText(TheDemo().ID(name))).size(), kBoldLabelChars)
                << name;
    }
    for (const char* table : {"Strategy.dat", "Arcade.dat"}) {
        SCOPED_TRACE(table);
        uint32_t entries[kRV_LevelsPerMode] = {};
        RV_LoadLevelTable(TheDemo().fx->io->GetNameServer(), TheDemo().fx->io.get(), table, entries);
        EXPECT_EQ(RV_LevelTableByte(entries[0], RV_LevelTableField::StartScreen), 3)
            << "the first level shows the combo hint alone";
        for (int i = 0; i < kRV_LevelsPerMode; ++i) {
            SCOPED_TRACE(i + 1);
            std::vector<std::string> names;
            char text[32];
            std::snprintf(text, sizeof text, "Combo%d.msg",
                          RV_LevelTableByte(entries[i], RV_LevelTableField::ComboHint));
            names.push_back(text);
            // An object's description, and below 14 its picture, which the start screen shows.
            constexpr int kPictured = 14;
            for (RV_LevelTableField f : {RV_LevelTableField::Object1, RV_LevelTableField::Object2})
                if (const int object = RV_LevelTableByte(entries[i], f)) {
                    std::snprintf(text, sizeof text, "Object%02d_def.msg", object);
                    names.push_back(text);
                    std::snprintf(text, sizeof text, "Object%d.tex", object);
                    if (object < kPictured) {
                        EXPECT_EQ(TheDemo().TypeOf(text), NT_TEXTURE) << text;
                    }
                }
            if (RV_LevelTableByte(entries[i], RV_LevelTableField::StartScreen) == 0) {
                EXPECT_GT(names.size(), 1u) << "the objects' start screen shows objects";
            }
            for (size_t k = 0; k < names.size(); ++k) {
                const ResourceID id = TheDemo().ID(names[k]);
                ASSERT_NE(id, RV_NONE_ID) << names[k];
                for (CRV_TextServer* texts : {&russian, &english})
                    for (const std::string& line : Lines(texts->GetText(id)))
                        EXPECT_LE(line.size(), k == 0 ? kBoldLabelChars : kLabelChars) << names[k];
            }
        }
    }
}

TEST(LevelSeries, OnlyTheFirstStrategyLevelRunsTheTutorial) {
    const Demo& demo = TheDemo();
    const ResourceID trigger = demo.ID("tTutorial.trg");
    ASSERT_NE(trigger, RV_NONE_ID);
    const std::string& bytes =
        demo.d.content.GetGroup(int(GroupOfID(trigger))).entries[EntryOfID(trigger)].bytes;
    CRV_Trigger t(nullptr);
    ASSERT_TRUE(t.Read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, nullptr));
    ASSERT_EQ(t.m_Conditions.size(), 1u);
    ASSERT_EQ(t.m_Conditions[0].params.size(), 2u);
    const int32_t tag = t.m_Conditions[0].params[0].nValue;
    const float threshold = std::bit_cast<float>(t.m_Conditions[0].params[1].nValue);
    EXPECT_LT(threshold, kRight) << "the ball can be dragged past the mark";

    for (SeriesMode mode : kModes)
        for (int n = 1; n <= content::kSeriesLevels; ++n) {
            const std::string name = content::SeriesLevelName(mode, n);
            SCOPED_TRACE(name);
            const auto level = Load(name);
            std::vector<const LevelRecord*> tagged;
            for (int s = 0; s < 3; ++s)
                for (const LevelRecord& r : level->Records(s))
                    if (r.block[CRV_GameObject::W_TAG] == tag)
                        tagged.push_back(&r);
            if (mode != SeriesMode::Strategy || n != 1) {
                // The reload works once a run: a trigger elsewhere would spend it.
                EXPECT_TRUE(level->m_TriggerIDs.empty());
                EXPECT_TRUE(level->m_FormIDs.empty());
                EXPECT_TRUE(tagged.empty());
                continue;
            }
            EXPECT_EQ(level->m_TriggerIDs, std::vector<ResourceID>{trigger});
            EXPECT_EQ(level->m_FormIDs, std::vector<ResourceID>{demo.ID("Tutorial1.frm")});
            ASSERT_EQ(tagged.size(), 1u) << "the comparison takes the first object of the tag";
            EXPECT_LT(FloatWord(*tagged[0], CRV_DataObject::W_POSITION), threshold)
                << "the tutorial would end before the player moves";
        }
    const auto next = Load("Tmp.lvl");
    EXPECT_EQ(next->m_FormIDs, std::vector<ResourceID>{demo.ID("Tutorial2.frm")})
        << "the tutorial's second page";
}

} // namespace
