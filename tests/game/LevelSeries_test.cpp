// The demo's level series as the game reads it: every level of the three modes loads with its
// waiting balls inside the walls and apart, each mode grows harder from stage to stage, every
// puzzle is a figure of its own, built from the balls it gives and shown while it is solved,
// the level tables name texts that exist, and the first Strategy level carries the tutorial and
// no other level a trigger.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/resource/RV_TextServer.h"
#include "Kernel/scene/RV_DataObject.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_Trigger.h"
#include "content/Description.h"
#include "content/LevelSeries.h"
#include "Kernel/forms/RV_Labels.h"
#include "content/TextFit.h"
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

struct LoadedSeriesDemo {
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
    const std::string& Bytes(ResourceID id) const {
        return d.content.GetGroup(int(GroupOfID(id))).entries.at(EntryOfID(id)).bytes;
    }
};

const LoadedSeriesDemo& SeriesDemo() {
    static const LoadedSeriesDemo demo;
    return demo;
}

std::unique_ptr<CRV_Level> SeriesLoad(const std::string& name) {
    auto level = std::make_unique<CRV_Level>(nullptr);
    const ResourceID id = SeriesDemo().ID(name);
    EXPECT_NE(id, RV_NONE_ID) << name;
    if (id != RV_NONE_ID)
        level->LoadFrom(SeriesDemo().servers.get(), id);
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

// A text label of a form, measured as the engine measures its text.
struct MeasuredLabel {
    content::FormChild box;
    std::optional<content::FontMetrics> font;
    // Empty when the text's lines lie inside the label, else what sticks out.
    std::string Overflow(const std::string& text) const {
        if (!font)
            return "the label has no font";
        const std::vector<std::string> lines = Lines(text);
        if (int(lines.size()) * font->lineHeight > box.height)
            return std::to_string(lines.size()) + " lines, " + std::to_string(box.height) + " px";
        for (const std::string& line : lines)
            if (font->Width(line) > box.width)
                return "\"" + line + "\" is " + std::to_string(font->Width(line)) + " px wide";
        return std::string();
    }
};

// A puzzle's start screen: the labels the level switch gives the puzzle's name and hint.
struct StartScreen {
    static constexpr size_t kHintChild = 3, kNameChild = 4;
    MeasuredLabel name, hint;
    explicit StartScreen(const std::string& form) {
        const ResourceID id = SeriesDemo().ID(form);
        EXPECT_NE(id, RV_NONE_ID) << form;
        const auto layout = id == RV_NONE_ID ? std::nullopt
                                             : content::ReadFormLayout(SeriesDemo().Bytes(id));
        EXPECT_TRUE(layout && layout->children.size() > kNameChild) << form;
        if (!layout || layout->children.size() <= kNameChild)
            return;
        auto measured = [&](size_t child) {
            const content::FormChild& c = layout->children[child];
            const ResourceID fontID = ResourceID(c.Word(CRV_TextLabel::W_FONT));
            return MeasuredLabel{c, fontID == RV_NONE_ID
                                        ? std::nullopt
                                        : content::ReadFontMetrics(SeriesDemo().Bytes(fontID))};
        };
        name = measured(kNameChild);
        hint = measured(kHintChild);
    }
};

TEST(LevelSeries, EveryLevelLoadsWithItsWaitingBallsInsideTheWallsAndApart) {
    for (SeriesMode mode : kModes)
        for (int n = 1; n <= content::kSeriesLevels; ++n) {
            const std::string name = content::SeriesLevelName(mode, n);
            SCOPED_TRACE(name);
            const auto level = SeriesLoad(name);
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
                    ASSERT_LT(GroupOfID(e.nObjectID), SeriesDemo().d.content.Groups().size());
                    EXPECT_EQ(SeriesDemo().d.content.GetGroup(int(GroupOfID(e.nObjectID))).type,
                              NT_OBJECT);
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
            const auto level = SeriesLoad(content::SeriesLevelName(mode, n));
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

// A puzzle's figure stands on the floor: its lowest row ball against ball, each ball above resting
// in the groove of two balls of the row below. The level gives at least as many balls of each
// kind as the figure needs and shows the figure above the field, ball for ball at half size in
// the same colours; its hint counts the balls and rows, in both languages. No two puzzles ask for
// the same figure, and from the second stage on the figures have more than one row. No two share
// a name or a hint, and both fit their labels on the start screen.
TEST(LevelSeries, EveryPuzzleIsItsOwnFigureBuiltFromItsBallsAndShownWhileItIsSolved) {
    constexpr int32_t kHalf = 20, kRise = 35; // a ball in a groove, rounded to whole units
    constexpr int32_t kTolerance = 4;          // the puzzle rule's, strict
    const std::vector<std::string> balls = content::PuzzlePaletteNames();
    const std::vector<std::string> icons = content::PuzzleIconNames();
    ASSERT_EQ(balls.size(), icons.size());
    std::map<ResourceID, ResourceID> iconOf;
    for (size_t i = 0; i < balls.size(); ++i)
        iconOf[SeriesDemo().ID(balls[i])] = SeriesDemo().ID(icons[i]);
    CRV_TextServer russian(SeriesDemo().fx->io.get(), 1049),
        english(SeriesDemo().fx->io.get(), 1033);
    // Each figure as its pieces' kinds and offsets from the anchor, sorted.
    std::vector<std::set<std::tuple<ResourceID, int32_t, int32_t>>> figures;
    const StartScreen firstScreen("StartLevelFormP1.frm"), laterScreens("StartLevelFormP.frm");
    std::set<std::string> names[2], hints[2]; // Russian, English
    for (int n = 1; n <= content::kSeriesLevels; ++n) {
        SCOPED_TRACE(n);
        const auto level = SeriesLoad(content::SeriesLevelName(SeriesMode::Puzzle, n));
        EXPECT_EQ(level->Header().nPuzzle, 1);
        ASSERT_NE(level->PuzzlePieces(), nullptr);
        const std::vector<PuzzlePiece>& pieces = *level->PuzzlePieces();
        ASSERT_GE(pieces.size(), 3u);
        int32_t floor = pieces[0].y;
        for (const PuzzlePiece& p : pieces)
            floor = std::min(floor, p.y);
        std::map<int32_t, std::vector<int32_t>> rows; // y -> x, left to right
        for (const PuzzlePiece& p : pieces)
            rows[p.y].push_back(p.x);
        for (auto& [y, xs] : rows) {
            std::sort(xs.begin(), xs.end());
            EXPECT_EQ((y - floor) % kRise, 0) << "a row between rows at " << y;
            if (y == floor) {
                for (size_t k = 1; k < xs.size(); ++k)
                    EXPECT_EQ(xs[k] - xs[k - 1], 2 * kHalf) << "the floor row ball against ball";
                continue;
            }
            const auto below = rows.find(y - kRise);
            ASSERT_NE(below, rows.end()) << "a row above nothing at " << y;
            for (int32_t x : xs) {
                const auto& under = below->second;
                EXPECT_TRUE(std::count(under.begin(), under.end(), x - kHalf) &&
                            std::count(under.begin(), under.end(), x + kHalf))
                    << "the ball at " << x << ", " << y << " rests on nothing";
            }
        }
        EXPECT_LE(rows.begin()->second.size(), 12u) << "wider than the floor";
        EXPECT_EQ(rows.size() == 1, n <= content::kLevelsPerStage)
            << "one row in the first stage only; " << rows.size() << " rows";
        if (n > content::kSeriesLevels - content::kLevelsPerStage) {
            EXPECT_GE(rows.size(), 3u) << "the last stage builds high";
        }

        std::map<ResourceID, int> need, have;
        for (const PuzzlePiece& p : pieces)
            ++need[p.nObjectID];
        for (const LevelRecord* r : Waiting(*level))
            ++have[ResourceID(r->block[CRV_GameObject::W_DESC_ID])];
        for (const auto& [id, count] : need)
            EXPECT_GE(have[id], count) << SeriesDemo().Name(id) << " is short";

        // The figure in sight: one icon per piece, of its colour, at half its offsets.
        std::multiset<std::tuple<ResourceID, int32_t, int32_t>> shown, wanted;
        float iconX0 = 0, iconY0 = 0;
        std::set<ResourceID> iconIDs;
        for (const auto& [ball, icon] : iconOf)
            iconIDs.insert(icon);
        for (const LevelRecord& r : level->Records(2)) {
            const ResourceID id = ResourceID(r.block[CRV_GameObject::W_DESC_ID]);
            if (!iconIDs.count(id))
                continue; // the sky's decorations share the list
            const float x = FloatWord(r, CRV_DataObject::W_POSITION);
            const float y = FloatWord(r, CRV_DataObject::W_POSITION + 1);
            EXPECT_GT(y, kTopWall) << "the figure covers the field";
            if (shown.empty()) {
                iconX0 = x;
                iconY0 = y;
            }
            shown.insert({id, int32_t(std::lround((x - iconX0) * 2)),
                          int32_t(std::lround((y - iconY0) * 2))});
        }
        std::set<std::tuple<ResourceID, int32_t, int32_t>> figure;
        for (const PuzzlePiece& p : pieces) {
            wanted.insert({iconOf[p.nObjectID], p.x - pieces[0].x, p.y - pieces[0].y});
            figure.insert({p.nObjectID, p.x - pieces[0].x, p.y - pieces[0].y});
        }
        EXPECT_EQ(shown, wanted);
        for (size_t k = 0; k < figures.size(); ++k)
            EXPECT_NE(figures[k], figure) << "the figure of puzzle " << k + 1 << " again";
        figures.push_back(figure);
        // The anchor's offsets must tell the pieces apart within the rule's tolerance: two
        // pieces of one kind closer than that would let one ball count twice.
        for (size_t a = 0; a < pieces.size(); ++a)
            for (size_t b = 0; b < a; ++b)
                EXPECT_FALSE(std::abs(pieces[a].x - pieces[b].x) < kTolerance &&
                             std::abs(pieces[a].y - pieces[b].y) < kTolerance);

        // Its own name and hint, each inside its label of the start screen it is shown on.
        char hint[32], name[32];
        std::snprintf(hint, sizeof hint, "p_Level%02d.msg", n);
        std::snprintf(name, sizeof name, "p_LevelName%02d.msg", n);
        const StartScreen& screen = n == 1 ? firstScreen : laterScreens;
        for (size_t lang = 0; lang < 2; ++lang) {
            CRV_TextServer* texts = lang == 0 ? &russian : &english;
            const std::string h = texts->GetText(SeriesDemo().ID(hint));
            const std::string title = texts->GetText(SeriesDemo().ID(name));
            EXPECT_GT(title.size(), 1u);
            EXPECT_EQ(screen.name.Overflow(title), "") << title;
            EXPECT_EQ(screen.hint.Overflow(h), "") << h;
            EXPECT_NE(h.find(std::to_string(pieces.size())), std::string::npos) << h;
            EXPECT_NE(h.find(std::to_string(rows.size())), std::string::npos) << h;
            EXPECT_TRUE(names[lang].insert(title).second) << "the name again: " << title;
            EXPECT_TRUE(hints[lang].insert(h).second) << "the hint again: " << h;
        }
    }
}

TEST(LevelSeries, TheLevelTablesNameTextsThatExist) {
    CRV_TextServer russian(SeriesDemo().fx->io.get(), 1049),
        english(SeriesDemo().fx->io.get(), 1033);
    // The greetings of both modes, shown in the bold font.
    for (int g = 1; g <= 39; ++g) {
        char name[32];
        std::snprintf(name, sizeof name, "Greeting%02d.msg", g);
        for (CRV_TextServer* texts : {&russian, &english})
            EXPECT_LE(std::string(texts->GetText(SeriesDemo().ID(name))).size(), kBoldLabelChars)
                << name;
    }
    // The objects' start screen shows an object's line in its third and sixth controls, text
    // labels of one width and font: each line fits that width in that font.
    constexpr size_t kObjectLine = 3;
    const ResourceID objectsForm = SeriesDemo().ID("StartLevelForm2.frm");
    ASSERT_NE(objectsForm, RV_NONE_ID);
    const auto layout = content::ReadFormLayout(SeriesDemo().Bytes(objectsForm));
    ASSERT_TRUE(layout && layout->children.size() > kObjectLine);
    const content::FormChild& objectLine = layout->children[kObjectLine];
    const ResourceID objectFont = ResourceID(objectLine.Word(CRV_TextLabel::W_FONT));
    ASSERT_NE(objectFont, RV_NONE_ID);
    const auto metrics = content::ReadFontMetrics(SeriesDemo().Bytes(objectFont));
    ASSERT_TRUE(metrics);
    for (const char* table : {"Strategy.dat", "Arcade.dat"}) {
        SCOPED_TRACE(table);
        uint32_t entries[kRV_LevelsPerMode] = {};
        RV_LoadLevelTable(SeriesDemo().fx->io->GetNameServer(), SeriesDemo().fx->io.get(), table,
                          entries);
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
                        EXPECT_EQ(SeriesDemo().TypeOf(text), NT_TEXTURE) << text;
                    }
                }
            if (RV_LevelTableByte(entries[i], RV_LevelTableField::StartScreen) == 0) {
                EXPECT_GT(names.size(), 1u) << "the objects' start screen shows objects";
            }
            for (size_t k = 0; k < names.size(); ++k) {
                const ResourceID id = SeriesDemo().ID(names[k]);
                ASSERT_NE(id, RV_NONE_ID) << names[k];
                for (CRV_TextServer* texts : {&russian, &english})
                    for (const std::string& line : Lines(texts->GetText(id))) {
                        EXPECT_LE(line.size(), k == 0 ? kBoldLabelChars : kLabelChars) << names[k];
                        if (k > 0) {
                            EXPECT_LE(metrics->Width(line), objectLine.width) << names[k];
                        }
                    }
            }
        }
    }
}

TEST(LevelSeries, OnlyTheFirstStrategyLevelRunsTheTutorial) {
    const LoadedSeriesDemo& demo = SeriesDemo();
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
            const auto level = SeriesLoad(name);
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
    const auto next = SeriesLoad("Tmp.lvl");
    EXPECT_EQ(next->m_FormIDs, std::vector<ResourceID>{demo.ID("Tutorial2.frm")})
        << "the tutorial's second page";
}

} // namespace
