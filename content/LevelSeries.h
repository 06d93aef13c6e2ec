#pragma once
// The demo's level series: 60 Strategy, 60 Arcade and 60 Puzzle levels made from tier tables,
// six levels to a stage, each tier harder than the one before (more colours, faster spawners,
// shorter clocks, obstacles, special balls), and what belongs to them: the level tables
// ("Strategy.dat", "Arcade.dat") that tell the level-start screen what to show, and the names
// and hints of the puzzles. Everything is deterministic: one description always gives the same
// bytes.
//
// Levels name their objects; the series asks the content for each name's ID when it builds a
// level (after every entry of the description has its ID) and refuses a name the content lacks.
//
// The description uses it through three generated sources:
//   { "name": "s_Level07.lvl",     "series_level": { "mode": "Strategy", "number": 7 } }
//   { "name": "Strategy.dat",      "series_table": "Strategy" }
//   { "name": "p_Level07.msg",     "series_text": { "puzzle_hint": 7 } }
//   { "name": "p_LevelName07.msg", "series_text": { "puzzle_name": 7 } }
//   { "name": "Object03_def.msg",  "series_text": { "object": 3 } }
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBuilder.h"
#include "content/LevelWriter.h"

namespace content {

enum class SeriesMode { Strategy, Arcade, Puzzle };

constexpr int kSeriesLevels = 60; // per mode, on consecutive IDs from the mode's first level
constexpr int kLevelsPerStage = 6;

// "Strategy", "Arcade" or "Puzzle"; ContentError for anything else.
SeriesMode ParseSeriesMode(const std::string& text, const std::string& where);
// "s_Level07.lvl", "a_Levels07.lvl", "p_Level07.lvl" for number 7 (1..60).
std::string SeriesLevelName(SeriesMode mode, int number);

// The level `number` (1..60) of the mode. ContentError for a number out of range or a name the
// content lacks.
LevelSpec BuildSeriesLevel(const Content& content, SeriesMode mode, int number);

// The level table of Strategy or Arcade: 60 lines "start form;object 1;object 2;combo hint".
// ContentError for Puzzle, which has none.
std::vector<std::string> SeriesTableLines(SeriesMode mode);

// The start screen's featured objects: their numbers in the level tables and the description
// texts "Object%02d_def.msg" that go with them.
struct FeaturedObject {
    int number;
    const char* russian; // Windows-1251
    const char* english;
};
const std::vector<FeaturedObject>& FeaturedObjects();
// The combo hints "Combo%d.msg" the tables name run from 1 to this number.
int SeriesComboHints();

// A puzzle's target: balls lying on the floor side by side, and from the second stage rows above
// them, each upper ball resting in the groove between two balls of the row below; extra balls
// lie about to mislead.
struct PuzzleBall {
    int colour; // palette index
    int slot;   // half a ball's width from the figure's left end: even in rows 0, 2, odd in row 1
    int row;    // 0 on the floor
};
struct PuzzleFigure {
    std::vector<PuzzleBall> balls; // row by row from the floor, each row left to right
    std::vector<int> extras;
    int Rows() const;
};
// Every puzzle of the series differs from every other one.
PuzzleFigure SeriesPuzzle(int number);
// Where a figure's ball lies relative to the left ball of its bottom row, in game units (y up).
int32_t PuzzleBallX(const PuzzleBall& ball);
int32_t PuzzleBallY(const PuzzleBall& ball);
// The ball descriptions of the puzzle palette, in palette order.
std::vector<std::string> PuzzlePaletteNames();
// The small pictures of the palette's balls that show a puzzle's figure above the field while
// it is solved, in palette order.
std::vector<std::string> PuzzleIconNames();

constexpr uint16_t kRussian = 1049;
constexpr uint16_t kEnglish = 1033;
// A puzzle's name ("p_LevelName%02d.msg") and hint ("p_Level%02d.msg") in Windows-1251; the hint
// points at the figure shown above the field, says how many balls and rows it has and names
// their colours row by row, so that no two puzzles share a name or a hint.
// ContentError for another language or a number out of range.
std::string PuzzleName(int number, uint16_t language);
std::string PuzzleHint(int number, uint16_t language);

} // namespace content
