/*
 * Holds two constant tables that FindMissingNames walks: one of single names, one of numbered
 * families written as a pattern and a range. Each row carries what the check needs, namely the
 * text to find, the group type to expect and a note on the user for the report. The rows do not
 * drive the game's own lookups, so a name newly used in code is checked only once a row is added
 * here. A name may stand in both tables, as the first level of each mode does, and is then
 * reported through its single row.
 */
#pragma once
// Every resource name the game's code looks up by its text, in one table: start-up checks each
// against the pack's name table (one ERROR line per missing name), and the content builder's
// check uses the same table, so content and code cannot drift apart unseen. Data only: nothing
// here needs more than the standard library.
#include <cstdint>
#include <string_view>

// What a looked-up name must be: the type of its name-table group (the values of CRV_NameType),
// or 0 when the code does not care.
struct RV_LookedUpName {
    // FindName folds the case of ASCII letters only, so the Cyrillic names are matched byte for
    // byte. Their literals must therefore reach the program in the pack's encoding, or they would
    // be reported missing although the pack holds them. The view points at a string literal and
    // owns nothing.
    std::string_view name; // Windows-1251
    // The type belongs to the group that holds the name, not to the entry itself. A name found in
    // a group of another type is reported as a problem of its own, with both numbers, while a name
    // found nowhere is reported missing whatever stands here.
    int32_t type;
    // Goes into the problem text in brackets, as in "Digit.god is missing (start-up, win
    // sequence)", so that the reader of the log knows which part of the game is affected. The
    // check decides nothing by it.
    std::string_view user; // who looks it up
};

// A name the code builds from a pattern and a number from `first` to `last`. A consecutive family
// is reached as the first name's ID plus an offset, so its IDs must follow each other.
struct RV_LookedUpFamily {
    // Used as a printf format with a single int32_t argument, so a second conversion would read an
    // argument that is not passed. The finished name must fit in 63 characters, because
    // FindMissingNames builds it in a 64-byte buffer and a longer one would be cut and then not
    // found. The width matters: with 1, "ls%d" gives ls1, while "Greeting%02d.msg" gives
    // Greeting01.msg.
    std::string_view pattern; // one %d or %02d
    // Also the base for the order check: number i is expected at the first name's ID plus (i -
    // first), so a family that starts at 1 has its number 5 at offset 4.
    int32_t first;
    // The last number is included, so 1 to 60 stands for sixty names. A value below `first` would
    // make the loop run zero times, and the family would pass without a single lookup.
    int32_t last;
    int32_t type;
    std::string_view user;
    // Off unless a row sets it: the hall rows and the stage buttons and labels are checked for
    // presence and type only, and their IDs may lie in any order.
    bool consecutive = false;
};

namespace rv_names {
// Turns off the type comparison only; a name marked with it must still exist. The level, path,
// .dat and sound rows below use it.
constexpr int32_t kAny = 0;
// This and the numbers below repeat values of CRV_NameType, because this header includes nothing
// beyond the standard library. They must be kept equal to that enumeration by hand: if one
// drifted, each row using it would be reported as being in a group of the wrong type.
constexpr int32_t kAutomat = 6;
constexpr int32_t kObject = 7;
constexpr int32_t kForm = 8;
constexpr int32_t kNation = 11;
constexpr int32_t kVariable = 13;
constexpr int32_t kTexture = 22;
constexpr int32_t kText = 4;
} // namespace rv_names

// The order of rows sets only the order of the reported problems, since each name is searched for
// by its text. Single rows are not compared with one another, so a name entered twice here would
// also be reported twice when it is missing.
inline constexpr RV_LookedUpName g_aLookedUpNames[] = {
    // start-up
    {"CreateEnemyChekingData.dat", rv_names::kAny, "start-up: nation lists"},
    {"SoundState.dat", rv_names::kAny, "start-up: sound-state table"},
    {"Digit.god", rv_names::kObject, "start-up, win sequence"},
    {"a_Levels01.lvl", rv_names::kAny, "first Arcade level"},
    {"Ball1Nation", rv_names::kNation, "start-up"},
    {"BallNation", rv_names::kNation, "ordinary balls"},
    {"Fitil.god", rv_names::kObject, "start-up"},
    {"ColorAutomat", rv_names::kAutomat, "start-up"},
    {"Цветной.god", rv_names::kObject, "start-up"},
    {"testInterface.lvl", rv_names::kAny, "main menu level"},
    {"testLoading.lvl", rv_names::kAny, "loading level"},
    {"testLogo.lvl", rv_names::kAny, "logo level"},
    {"PrizeNation", rv_names::kNation, "start-up"},
    {"p_Level01.lvl", rv_names::kAny, "first Puzzle level"},
    {"StoneNation", rv_names::kNation, "start-up"},
    {"s_Level01.lvl", rv_names::kAny, "first Strategy level"},
    // level switching and frames
    {"Cursor.god", rv_names::kObject, "level switch: cursor"},
    {"MainScreen.frm", rv_names::kForm, "main menu"},
    {"Logo.frm", rv_names::kForm, "logo screen"},
    {"PauseForm.frm", rv_names::kForm, "pause"},
    {"OptionsForm.frm", rv_names::kForm, "options preview"},
    {"StatisticForm.frm", rv_names::kForm, "level end"},
    {"EndPuzzle.frm", rv_names::kForm, "puzzle level end"},
    {"EndLevelsFormS.frm", rv_names::kForm, "last Strategy level"},
    {"EndLevelsFormA.frm", rv_names::kForm, "last Arcade level"},
    {"StartLevelForm1s.frm", rv_names::kForm, "Strategy level start"},
    {"StartLevelForm1a.frm", rv_names::kForm, "Arcade level start"},
    {"StartLevelForm.frm", rv_names::kForm, "level start"},
    {"StartLevelForm2.frm", rv_names::kForm, "level start"},
    {"StartLevelFormP1.frm", rv_names::kForm, "first Puzzle level start"},
    {"StartLevelFormP.frm", rv_names::kForm, "Puzzle level start"},
    {"Autorization.frm", rv_names::kForm, "main menu without players"},
    {"EditName.frm", rv_names::kForm, "main menu without players"},
    // the rules, the level's structure and its interface
    {"CombaScore.frm", rv_names::kForm, "points popup"},
    {"Loading.frm", rv_names::kForm, "loading bar full"},
    {"sИстекаетВремя", rv_names::kAny, "level clock: ten seconds left"},
    {"sКомба", rv_names::kAny, "combo sound"},
    {"sСборкаЗадания", rv_names::kAny, "puzzle assembled sound"},
    {"Flower.god", rv_names::kObject, "flower birth sound"},
    {"FlowerKrug.god", rv_names::kObject, "landing flower's ring"},
    {"FlowerPath1.pth", rv_names::kAny, "flower landing path"},
    {"FlowerPath2.pth", rv_names::kAny, "flower landing path"},
    {"FlowerPath3.pth", rv_names::kAny, "flower landing path"},
    {"sНачалоУровня", rv_names::kAny, "level start sound"},
    {"sСмерть", rv_names::kAny, "win sequence sound"},
    {"sПобеда", rv_names::kAny, "win sequence sound"},
    {"sПоражение", rv_names::kAny, "defeat sequence sound"},
    {"Синий.god", rv_names::kObject, "win sequence sound"},
    {"Greeting01.msg", rv_names::kText, "level start greeting"},
    {"Strategy.dat", rv_names::kAny, "start-up: Strategy level table"},
    {"Arcade.dat", rv_names::kAny, "start-up: Arcade level table"},
    // balls and what they make
    {"Каменный.god", rv_names::kObject, "petrified balls, knock sound"},
    {"Бомба.god", rv_names::kObject, "spawner birth sound"},
    {"Шурикен.god", rv_names::kObject, "spawner birth sound"},
    {"volna.god", rv_names::kObject, "ball death ripple"},
    {"BallStar.god", rv_names::kObject, "ball death particles"},
    {"BallsGlow.god", rv_names::kObject, "held ball glow"},
    {"BallArrow.god", rv_names::kObject, "hint arrows"},
    {"X2.god", rv_names::kObject, "multiplier overlay"},
    {"X3.god", rv_names::kObject, "multiplier overlay"},
    {"X4.god", rv_names::kObject, "multiplier overlay"},
    {"BombExplosion.god", rv_names::kObject, "bomb detonation"},
    {"Звезда.god", rv_names::kObject, "shuriken stars"},
    {"_Time.god", rv_names::kObject, "time ball death"},
    {"sСтуканье", rv_names::kAny, "ball knock sound"},
    {"sОкаменение", rv_names::kAny, "petrify sound"},
    {"sДействие", rv_names::kAny, "special ball sound"},
    {"sПревращение", rv_names::kAny, "multicolour ball sound"},
    {"sРождение", rv_names::kAny, "spawner birth sound"},
    {"p_Level01.msg", rv_names::kText, "Puzzle level hint"},
    {"p_LevelName01.msg", rv_names::kText, "Puzzle level name"},
    // the end forms' score line and the player list's hints, which the game writes itself
    {"GameScoreHint.msg", rv_names::kText, "end forms: the words before the score"},
    {"ScoreLine", rv_names::kVariable, "end forms: the score line"},
    {"PlayersHint.msg", rv_names::kText, "player list: its hint"},
    {"PlayersHintEmpty.msg", rv_names::kText, "player list: its hint while no player exists"},
    // sign-up and the online hall of fame: the form's texts and its boxes
    {"Text_Reg_Title.msg", rv_names::kText, "sign-up form and online boxes: caption"},
    {"Text_Unable_to_connect.msg", rv_names::kText, "online boxes: no server reached"},
    {"Text_Reg_1.msg", rv_names::kText, "sign-up form"},
    {"Text_Reg_2.msg", rv_names::kText, "sign-up form"},
    {"Text_Reg_3.msg", rv_names::kText, "sign-up form"},
    {"Text_First_name.msg", rv_names::kText, "sign-up form"},
    {"Text_Last_name.msg", rv_names::kText, "sign-up form"},
    {"Text_E_mail.msg", rv_names::kText, "sign-up form"},
    {"Text_City.msg", rv_names::kText, "sign-up form"},
    {"Text_Country.msg", rv_names::kText, "sign-up form"},
    {"Text_But_Register_Now.msg", rv_names::kText, "sign-up form"},
    {"Text_But_Do_not_register_now.msg", rv_names::kText, "sign-up form"},
    {"Text_Fill_in_the.msg", rv_names::kText, "sign-up form: a field to fill in (one %s)"},
    {"Text_Congratulations.msg", rv_names::kText, "sign-up form: signed up"},
    // named variables
    {"GameScore", rv_names::kVariable, "variables"},
    {"TempString", rv_names::kVariable, "variables"},
    {"ScrollerVar", rv_names::kVariable, "variables"},
    {"CheckBoxVar", rv_names::kVariable, "variables"},
    {"CheckFullScreen", rv_names::kVariable, "variables"},
    {"CheckArrows", rv_names::kVariable, "variables"},
    {"EnableSound", rv_names::kVariable, "variables"},
    {"EnableMusic", rv_names::kVariable, "variables"},
    {"ListBoxVar", rv_names::kVariable, "variables"},
    {"LevelTime", rv_names::kVariable, "variables"},
    {"TotalGameTime", rv_names::kVariable, "variables"},
    {"StartListPosVar", rv_names::kVariable, "variables"},
    {"EndListPosVar", rv_names::kVariable, "variables"},
    {"MinSoundVolume", rv_names::kVariable, "variables"},
    {"MaxSoundVolume", rv_names::kVariable, "variables"},
    {"CurrentSoundVolume", rv_names::kVariable, "variables"},
    {"MinMusicVolume", rv_names::kVariable, "variables"},
    {"MaxMusicVolume", rv_names::kVariable, "variables"},
    {"CurrentMusicVolume", rv_names::kVariable, "variables"},
    {"MinBrightness", rv_names::kVariable, "variables"},
    {"MaxBrightness", rv_names::kVariable, "variables"},
    {"CurrentBrightness", rv_names::kVariable, "variables"},
    {"LevelNameStr", rv_names::kVariable, "variables"},
    {"LevelHintStr", rv_names::kVariable, "variables"},
    {"CombaHintStr", rv_names::kVariable, "variables"},
    {"Object1Str", rv_names::kVariable, "variables"},
    {"Object2Str", rv_names::kVariable, "variables"},
    {"CurrentUser", rv_names::kVariable, "variables"},
    {"AutScrollEnd", rv_names::kVariable, "variables"},
    {"AutScrollStart", rv_names::kVariable, "variables"},
    {"AutScrollVar", rv_names::kVariable, "variables"},
    {"LevelNumber", rv_names::kVariable, "variables"},
    {"ShowPost", rv_names::kVariable, "variables"},
    {"Registration", rv_names::kVariable, "variables"},
    {"EnableGameMenu", rv_names::kVariable, "variables"},
    {"IsSoundCard", rv_names::kVariable, "variables"},
    {"FileVersion", rv_names::kVariable, "variables"},
    {"ReloadAllowed", rv_names::kVariable, "variables"},
    // automats, in registration order
    {"BallAutomat", rv_names::kAutomat, "automats"},
    {"TimeAutomat", rv_names::kAutomat, "automats"},
    {"VolnaAutomat", rv_names::kAutomat, "automats"},
    {"ClockAutomat", rv_names::kAutomat, "automats"},
    {"TimeBallAutomat", rv_names::kAutomat, "automats"},
    {"ColorStarAutomat", rv_names::kAutomat, "automats"},
    {"BallStarAutomat", rv_names::kAutomat, "automats"},
    {"ExplosionAutomat", rv_names::kAutomat, "automats"},
    {"BombAutomat", rv_names::kAutomat, "automats"},
    {"StoneAutomat", rv_names::kAutomat, "automats"},
    {"SpawnAutomat", rv_names::kAutomat, "automats"},
    {"ProgressBarAutomat", rv_names::kAutomat, "automats"},
    {"CombaScoreAutomat", rv_names::kAutomat, "automats"},
    {"ShurikenAutomat", rv_names::kAutomat, "automats"},
    {"StarAutomat", rv_names::kAutomat, "automats"},
    {"BlickAutomat", rv_names::kAutomat, "automats"},
    {"FlowerAutomat", rv_names::kAutomat, "automats"},
    {"FlowerKrugAutomat", rv_names::kAutomat, "automats"},
    {"LoadingAutomat", rv_names::kAutomat, "automats"},
    {"SmokeAutomat", rv_names::kAutomat, "automats"},
    {"BallArrowAutomat", rv_names::kAutomat, "automats"},
    {"EyeAutomat", rv_names::kAutomat, "automats"},
};

// The ranges follow from the offsets the code adds. Greetings end at 39 because Arcade's highest
// is 1 + 20 + 18; number 20 lies between the two modes' ranges but must exist all the same, or the
// IDs after it would shift. For levels, stage 3 begins at offset 6 * (3 - 1) = 12, which is level
// 13, and stage 9 at offset 48, which is level 49. Extending a mode past 60 levels means raising
// `last` in its level row, and for Puzzle in the hint and name rows too.
inline constexpr RV_LookedUpFamily g_aLookedUpFamilies[] = {
    {"n%d", 1, 10, rv_names::kVariable, "hall of fame rows"},
    {"l%d", 1, 10, rv_names::kVariable, "hall of fame rows"},
    {"s%d", 1, 10, rv_names::kVariable, "hall of fame rows"},
    {"sel%d", 1, 10, rv_names::kVariable, "hall of fame rows"},
    {"enableStage%d", 1, 9, rv_names::kVariable, "stage buttons"},
    {"ls%d", 1, 9, rv_names::kVariable, "stage labels"},
    {"u%d", 1, 10, rv_names::kVariable, "hall of fame rows"},
    // Greetings: Strategy takes 01 + 0..18, Arcade 01 + 20 + 0..18, by consecutive IDs.
    {"Greeting%02d.msg", 1, 39, rv_names::kText, "level start greeting", true},
    // The stages start at the mode's first level + 6 (n - 1) and the next-level command adds 1:
    // every level of a mode is reached by its offset from the first.
    {"s_Level%02d.lvl", 1, 60, rv_names::kAny, "Strategy stages and next level", true},
    {"a_Levels%02d.lvl", 1, 60, rv_names::kAny, "Arcade stages and next level", true},
    {"p_Level%02d.lvl", 1, 60, rv_names::kAny, "Puzzle stages and next level", true},
    {"p_Level%02d.msg", 1, 60, rv_names::kText, "Puzzle level hint", true},
    {"p_LevelName%02d.msg", 1, 60, rv_names::kText, "Puzzle level name", true},
};
