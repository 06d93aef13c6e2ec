#include "content/LevelSeries.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "Kernel/scene/RV_DataObject.h"
#include "Kernel/scene/RV_GameObject.h"

namespace content {

namespace {

// ---- names the levels use ----
// Only names the content holds may stand here: a name it lacks makes the build fail. The tiers
// use the balls that are here; more join as their descriptions exist.

struct PaletteBall {
    const char* name;
    const char* russian; // the colour's word
    const char* english;
    const char* icon;    // its small picture in a puzzle's figure
};
// The ordinary balls in the order the tiers add their colours.
constexpr PaletteBall kPalette[] = {
    {"Синий.god", "синий", "blue", "FigureBall5.god"},
    {"Красный.god", "красный", "red", "FigureBall0.god"},
    {"Жёлтый.god", "жёлтый", "yellow", "FigureBall2.god"},
    {"Зелёный.god", "зелёный", "green", "FigureBall3.god"},
    {"Фиолетовый.god", "фиолетовый", "violet", "FigureBall6.god"},
    {"Оранжевый.god", "оранжевый", "orange", "FigureBall1.god"},
    {"Голубой.god", "голубой", "light blue", "FigureBall4.god"},
    {"Розовый.god", "розовый", "pink", "FigureBall7.god"},
};
constexpr int kPaletteSize = int(std::size(kPalette));

constexpr const char* kField = "Field.god";
constexpr const char* kSpawner = "Spawner.god";     // the invisible launcher of balls
constexpr const char* kObstacle = "Камень.god";     // a fixed stone the balls bounce off
constexpr const char* kFlower = "Flower.god";       // the falling flower, launched like a ball
constexpr const char* kSparkle = "Twinkle.god";     // a star of the sky that twinkles
constexpr const char* kEyes = "Eyes.god";           // eyes in the dark that blink now and then
constexpr const char* kGust = "Gust.god";           // a ring the wind carries along its path
constexpr const char* kGustRight = "GustRight.pth", *kGustLeft = "GustLeft.pth";
constexpr const char* kBarFrame = "BarFrame.god";   // drawn below each bar
constexpr const char* kScoreSign = "ScoreIcon.god"; // a star left of the score bar
constexpr const char* kClockSign = "TimeIcon.god";  // a clock face left of the clock
constexpr const char* kScoreBar = "ProgressBar.god"; // fills up to the score target
constexpr const char* kClock = "TimeBar.god";       // runs down the time limit
// The special balls, and the two-colour balls whose colours are both in play from the tier on
// that brings them (the palette above adds red 2nd, yellow 3rd, green 4th, violet 5th, orange
// 6th, light blue 7th, pink 8th).
constexpr const char* kMulticolour = "Цветной.god";
constexpr const char* kPairRedBlue = "Пара05.god";
constexpr const char* kPairYellowGreen = "Пара23.god";
constexpr const char* kPairRedOrange = "Пара01.god";
constexpr const char* kPairOrangeViolet = "Пара16.god";
constexpr const char* kPairLightBlueBlue = "Пара45.god";
constexpr const char* kPairVioletPink = "Пара67.god";
constexpr const char* kJoker = "Джокер.god";
constexpr const char* kStoneBall = "Каменный.god";
constexpr const char* kBomb = "Бомба.god";
constexpr const char* kShuriken = "Шурикен.god";
constexpr const char* kClockBall = "Часы.god";

// The tutorial on the first Strategy level: the marked ball, the trigger that watches it and the
// form that tells the player what to do.
// A blue ball of its own description, which no launcher makes: the trigger keeps watching the
// object it found when the level was built, and a launched ball that took over that object
// after the marked ball had died in a chain would turn the page wherever it rolled.
constexpr const char* kTutorialBall = "TutorialBall.god";
constexpr int32_t kTutorialTag = 1; // the tag the tutorial's comparison names
constexpr const char* kTutorialTrigger = "tTutorial.trg";
constexpr const char* kTutorialForm = "Tutorial1.frm";

// ---- the field (game units; the walls leave x in [-240, 240] and y in [-273, 150]) ----
constexpr float kBallDiameter = 40;
constexpr float kFloorY = -273 + kBallDiameter / 2;
constexpr int kRowSlots = 12; // balls lying side by side on the floor
constexpr float kFirstSlotX = -240 + kBallDiameter / 2;
// Where balls wait to fall when a level starts: columns a little wider than a ball, the upper
// rows of the field above the obstacles.
constexpr int kDropColumns = 10;
constexpr float kDropLeft = -198, kDropColumnStep = 44;
constexpr int kDropRows = 3;
constexpr float kDropTop = 110, kDropRowStep = 46;
constexpr int kDropJitter = 2; // units either way, so no two columns stack exactly alike

struct Placement {
    float x, y, angle; // angle in degrees for spawners, radians for obstacles
};
// Just under the top wall; one launcher drops straight down, two or three slant inwards.
constexpr Placement kSpawnerPlaces[3][3] = {
    {{0, 130, -90}},
    {{-160, 130, -60}, {160, 130, -120}},
    {{-160, 130, -60}, {0, 130, -90}, {160, 130, -120}},
};
// Stones (80 x 20) at least 60 units from the walls, below the waiting balls.
constexpr Placement kObstaclePlaces[] = {
    {-140, -70, 0.35f}, {140, -70, -0.35f}, {0, -140, 0}, {-100, -200, 0.3f}, {100, -200, -0.3f}};
// A flower now and then among the launches: so rare that the balls keep their pace.
constexpr int32_t kFlowerWeight = 1;
// The sky's twinkling stars above the play, where the balls seldom reach.
constexpr Placement kSparklePlaces[] = {{-205, 138, 0}, {-60, 144, 0}, {110, 136, 0}, {222, 128, 0}};
// Right of the score bar and level with it: clear of the clock above the bar and of the first
// level's tutorial page, which reaches down to the clock's height.
constexpr Placement kEyesPlace = {206, 178, 0};
// The later Arcade stages blow a wind through the upper field (screen pixels from the top
// left: the field's width, from its top wall down to its middle), to the right on odd levels
// and to the left on even ones, harder stage by stage; a gust ring shows which way.
constexpr int kWindFirstTier = 6;
constexpr int32_t kWindZoneX = 160, kWindZoneY = 150, kWindZoneWidth = 480, kWindZoneHeight = 150;
constexpr int32_t kWindForce = 60, kWindForceStep = 20;
constexpr Placement kGustRightPlace = {-220, 80, 0}, kGustLeftPlace = {220, 80, 0};
constexpr float kGustSpeed = 0.3f; // units per ms
// The interface band above the field: the score bar, and the clock above it.
constexpr Placement kScoreBarPlace = {0, 178, 0};
constexpr Placement kClockPlace = {0, 226, 0};
constexpr float kSignX = -178; // the signs stand left of their bars

// ---- featured objects of the start screen ----
constexpr int kFeatureBall = 1, kFeatureMulticolour = 2, kFeatureObstacle = 3,
              kFeatureMultiplier = 4, kFeaturePair = 5, kFeatureJoker = 6, kFeatureStoneBall = 7,
              kFeatureBomb = 8, kFeatureShuriken = 9, kFeatureClockBall = 10;
// Each text fits one line of the start screen's label.
const std::vector<FeaturedObject> kFeatured = {
    {kFeatureBall, "Шар: сцепляйте половинки одного цвета", "A ball: link halves of one colour"},
    {kFeatureMulticolour, "Цветной шар меняет цвет и каменеет",
     "The multicolour ball changes, then petrifies"},
    {kFeatureObstacle, "Камень: шары отскакивают от него", "A stone: the balls bounce off it"},
    {kFeatureMultiplier, "Множитель умножает очки цепочки", "A multiplier multiplies a chain's points"},
    {kFeaturePair, "Двухцветный шар: у половинок свой цвет",
     "A two-colour ball: each half its own colour"},
    {kFeatureJoker, "Джокер заменяет любой цвет", "The joker stands in for any colour"},
    {kFeatureStoneBall, "Каменный шар в цепочки не входит", "A stone ball never joins a chain"},
    {kFeatureBomb, "Бомба: двойной щелчок — и соседей нет",
     "A bomb: double-click it to clear around it"},
    {kFeatureShuriken, "Сюрикен: двойной щелчок режет шары",
     "A shuriken: double-click it to cut the balls"},
    {kFeatureClockBall, "Часы: двойной щелчок отмотает время",
     "A clock: double-click it to wind time back"},
};
constexpr int kComboHints = 6;

// ---- tiers: six levels each ----
struct SpecialBall {
    const char* name;
    int weight;
    int featured; // its number on the start screen
    bool waits;   // may lie in the field at the start (a bomb, shuriken or clock only flies in)
};

struct PlayTier {
    int colours;                      // palette colours in play (as many as the palette has)
    int multiplierWeight;             // per colour and multiplier code; 0: no multiplier balls
    int maxMultiplier;                // highest multiplier code (1: x2 ... 3: x4)
    int startBalls;                   // waiting to fall when the level begins
    int comboLength;
    int scoreTarget, scoreStep;       // the first level's target; each later level adds a step
    int timeLimit, timeStep;          // seconds; 0: no clock
    int spawners;
    int spawnInterval, spawnSpread;   // ms; a fifth of the interval varies either way
    int launchSpeed;
    int liveLimit;                    // balls on the field before the spawners wait
    int obstacles;
    int comboHint;
};

constexpr int kColourWeight = 10;

// Columns: colours, multiplier weight, highest multiplier, balls at the start, combo
// length, score target and step, time limit and step, spawners, interval and spread, launch
// speed, live limit, obstacles, combo hint.
// Strategy's first stage learns without a clock; from the second a generous one runs. Four
// colours from the start, few balls on the field before the launchers wait for the player's
// chains, and targets well above what the falling balls chain on their own: a level left alone
// does not win itself, one the player works at is won in about a minute.
const std::vector<PlayTier> kStrategyTiers = {
    {4, 0, 0, 8, 3, 110, 10, 0, 0, 1, 1500, 300, 20, 12, 0, 1},
    {4, 0, 0, 10, 3, 200, 15, 300, 2, 1, 1400, 280, 24, 14, 0, 2},
    {4, 0, 0, 12, 3, 300, 18, 280, 2, 1, 1300, 260, 28, 16, 1, 3},
    {5, 1, 1, 12, 3, 400, 20, 262, 2, 2, 2500, 500, 32, 36, 1, 5},
    {5, 1, 1, 14, 3, 520, 22, 245, 2, 2, 2300, 460, 36, 38, 2, 4},
    {6, 1, 2, 14, 3, 650, 25, 230, 2, 2, 2100, 420, 40, 40, 2, 3},
    {6, 1, 2, 16, 3, 790, 28, 215, 2, 2, 1900, 380, 44, 42, 3, 2},
    {7, 2, 3, 16, 3, 950, 30, 200, 2, 3, 2400, 480, 48, 44, 3, 4},
    {7, 2, 3, 18, 4, 1120, 32, 185, 2, 3, 2100, 420, 52, 46, 4, 6},
    {8, 2, 3, 18, 4, 1300, 35, 170, 2, 3, 1800, 360, 56, 48, 5, 6},
};

// The same columns; Arcade runs against the clock, with targets that the chains the falling
// balls make by themselves do not reach before it runs out.
const std::vector<PlayTier> kArcadeTiers = {
    {4, 0, 0, 10, 3, 360, 40, 180, 2, 1, 1400, 280, 30, 18, 0, 1},
    {4, 0, 0, 12, 3, 600, 48, 170, 2, 2, 1400, 280, 33, 42, 0, 2},
    {4, 1, 1, 12, 3, 880, 56, 160, 2, 2, 1300, 260, 36, 44, 1, 5},
    {5, 1, 1, 14, 3, 1200, 64, 150, 2, 2, 1200, 240, 39, 46, 1, 4},
    {5, 1, 2, 14, 3, 1560, 72, 140, 2, 3, 1400, 280, 42, 48, 2, 3},
    {6, 1, 2, 16, 3, 1960, 80, 130, 2, 3, 1300, 260, 45, 50, 2, 2},
    {6, 2, 2, 16, 3, 2400, 88, 120, 2, 3, 1200, 240, 48, 52, 3, 4},
    {7, 2, 3, 18, 3, 2880, 96, 110, 2, 3, 1000, 200, 51, 54, 3, 3},
    {7, 2, 3, 18, 3, 3400, 104, 100, 2, 3, 850, 170, 54, 56, 4, 2},
    {8, 2, 3, 20, 3, 3960, 112, 90, 2, 3, 700, 140, 57, 58, 5, 4},
};

// The special balls join the launchers' lists tier by tier and stay; a bomb, shuriken or clock
// only flies in, and the clock only where there is a clock to wind back.
struct SpecialJoin {
    int tier;
    SpecialBall ball;
    bool arcadeOnly;
};
const SpecialJoin kSpecialJoins[] = {
    {2, {kMulticolour, 3, kFeatureMulticolour, true}, false},
    {3, {kPairRedBlue, 3, kFeaturePair, true}, false},
    {3, {kClockBall, 1, kFeatureClockBall, false}, true},
    {4, {kPairYellowGreen, 3, kFeaturePair, true}, false},
    {4, {kJoker, 2, kFeatureJoker, true}, false},
    {5, {kStoneBall, 2, kFeatureStoneBall, true}, false},
    {6, {kPairRedOrange, 3, kFeaturePair, true}, false},
    {6, {kPairOrangeViolet, 3, kFeaturePair, true}, false},
    {6, {kBomb, 1, kFeatureBomb, false}, false},
    {7, {kPairLightBlueBlue, 3, kFeaturePair, true}, false},
    {7, {kShuriken, 1, kFeatureShuriken, false}, false},
    {9, {kPairVioletPink, 3, kFeaturePair, true}, false},
};

// Each puzzle's own name, six a stage: the stage's theme first, then its variations.
constexpr std::array<std::array<const char*, 2>, kSeriesLevels> kPuzzleNames = {{
    {"Первые шаги", "First steps"}, {"Два цвета", "Two colours"}, {"Бок о бок", "Side by side"},
    {"Третий лишний", "Odd one out"}, {"Рядок", "A little row"}, {"На старт", "On your marks"},
    {"Разминка", "Warm-up"}, {"Горка", "Little hill"}, {"Крыша", "Rooftop"},
    {"Ступенька", "Step up"}, {"Шатёр", "Tent"}, {"Стог", "Haystack"},
    {"Узор", "Pattern"}, {"Шашечки", "Chequers"}, {"Полоски", "Stripes"},
    {"Зигзаг", "Zigzag"}, {"Кружево", "Lace"}, {"Ёлочка", "Herringbone"},
    {"Мозаика", "Mosaic"}, {"Плитка", "Tiles"}, {"Витраж", "Stained glass"},
    {"Галька", "Pebbles"}, {"Паркет", "Parquet"}, {"Осколки", "Shards"},
    {"Радуга", "Rainbow"}, {"После дождя", "After the rain"}, {"Спектр", "Spectrum"},
    {"Палитра", "Palette"}, {"Сияние", "Aurora"}, {"Призма", "Prism"},
    {"Бусы", "Beads"}, {"Ожерелье", "Necklace"}, {"Браслет", "Bracelet"},
    {"Жемчуг", "Pearls"}, {"Кораллы", "Coral"}, {"Гирлянда", "Garland"},
    {"Орнамент", "Ornament"}, {"Вышивка", "Embroidery"}, {"Ковёр", "Carpet"},
    {"Фриз", "Frieze"}, {"Плетение", "Weave"}, {"Филигрань", "Filigree"},
    {"Лабиринт", "Maze"}, {"Развилка", "Crossroads"}, {"Тупик", "Dead end"},
    {"Серпантин", "Serpentine"}, {"Клубок", "Ball of yarn"}, {"Выход", "Way out"},
    {"Мастер", "Master"}, {"Умелец", "Craftsman"}, {"Тонкая работа", "Fine work"},
    {"Ювелир", "Jeweller"}, {"Зодчий", "Architect"}, {"Арка", "Arch"},
    {"Гроссмейстер", "Grandmaster"}, {"Башня", "Tower"}, {"Пирамида", "Pyramid"},
    {"Замок", "Castle"}, {"Вершина", "Summit"}, {"Корона", "Crown"},
}};
// A puzzle's figure: its bottom row grows by a ball every twelve puzzles; the first stage lays a
// row, the next ones two rows and the last five three.
constexpr int kPuzzleFirstLength = 3, kPuzzleLengthEvery = 12;
constexpr int kPuzzleFirstColours = 2;
// The characters a line of a puzzle's hint holds on its start screen.
constexpr size_t kHintLineChars = 40;
constexpr int kPuzzleTwoRowsFrom = 1, kPuzzleThreeRowsFrom = 5; // tiers
// A ball in a groove lies half a ball across and sqrt(3)/2 of a ball above the two it rests on.
constexpr int32_t kPuzzleHalfBall = 20, kPuzzleRowRise = 35;
constexpr int32_t kPuzzleTolerance = 4;
// The figure shown above the field while the puzzle is solved: balls of half size, its bottom
// row centred over the field.
constexpr float kFigureScale = 0.5f;
constexpr float kFigureFloorY = 190;
// The classic linear congruential generator: the same numbers on every machine and build.
class SeriesRandom {
public:
    explicit SeriesRandom(uint32_t seed) : m_state(seed) {}
    int Below(int n) {
        m_state = m_state * 214013u + 2531011u;
        return int((m_state >> 16) & 0x7FFF) % std::max(n, 1);
    }

private:
    uint32_t m_state;
};

uint32_t Seed(SeriesMode mode, int number) { return uint32_t(mode) * 1000u + uint32_t(number); }

void CheckNumber(int number) {
    if (number < 1 || number > kSeriesLevels)
        throw ContentError("a series level number is 1.." + std::to_string(kSeriesLevels) +
                           ", not " + std::to_string(number));
}

ResourceID Need(const Content& content, const char* name, const std::string& level) {
    const ResourceID id = content.FindID(name);
    if (id == RV_NONE_ID)
        throw ContentError(level + " names \"" + name + "\", which the content does not hold");
    return id;
}

const std::vector<PlayTier>& TiersOf(SeriesMode mode) {
    return mode == SeriesMode::Arcade ? kArcadeTiers : kStrategyTiers;
}

const PlayTier& TierOf(SeriesMode mode, int number) {
    return TiersOf(mode)[size_t((number - 1) / kLevelsPerStage)];
}

int ColoursOf(const PlayTier& tier) { return std::min(tier.colours, kPaletteSize); }

std::vector<SpecialBall> SpecialsOf(SeriesMode mode, int tier) {
    std::vector<SpecialBall> balls;
    for (const SpecialJoin& j : kSpecialJoins)
        if (j.tier <= tier && (!j.arcadeOnly || mode == SeriesMode::Arcade))
            balls.push_back(j.ball);
    return balls;
}

// The objects a tier brings that the one before it lacked, as featured numbers.
std::vector<int> NewFeatures(SeriesMode mode, int number) {
    const int tier = (number - 1) / kLevelsPerStage;
    if (tier == 0)
        return {kFeatureBall};
    const PlayTier& now = TiersOf(mode)[size_t(tier)];
    const PlayTier& before = TiersOf(mode)[size_t(tier - 1)];
    const std::vector<SpecialBall> had = SpecialsOf(mode, tier - 1);
    std::vector<int> added;
    for (const SpecialBall& s : SpecialsOf(mode, tier))
        if (std::none_of(had.begin(), had.end(),
                         [&](const SpecialBall& b) { return b.featured == s.featured; }) &&
            std::find(added.begin(), added.end(), s.featured) == added.end())
            added.push_back(s.featured);
    if (now.multiplierWeight > 0 && before.multiplierWeight == 0)
        added.push_back(kFeatureMultiplier);
    if (now.obstacles > 0 && before.obstacles == 0)
        added.push_back(kFeatureObstacle);
    return added;
}

LevelObjectSpec Placed(ResourceID id, float x, float y) { return LevelObjectSpec(id, x, y, 0); }

// The sky above the play: twinkling stars in every level; eyes that blink in Strategy and
// Puzzle, whose levels leave time to look around.
void AddDecorations(const Content& content, LevelSpec& level, SeriesMode mode,
                    const std::string& where) {
    auto& hud = level.sections[2];
    const ResourceID sparkle = Need(content, kSparkle, where);
    for (const Placement& p : kSparklePlaces)
        hud.push_back(Placed(sparkle, p.x, p.y));
    if (mode != SeriesMode::Arcade)
        hud.push_back(Placed(Need(content, kEyes, where), kEyesPlace.x, kEyesPlace.y));
}

// Ball slots in the upper field, in a shuffled order.
std::vector<std::pair<float, float>> DropSlots(SeriesRandom& random) {
    std::vector<std::pair<float, float>> slots;
    for (int r = 0; r < kDropRows; ++r)
        for (int c = 0; c < kDropColumns; ++c)
            slots.emplace_back(kDropLeft + kDropColumnStep * float(c) +
                                   float(random.Below(2 * kDropJitter + 1) - kDropJitter),
                               kDropTop - kDropRowStep * float(r));
    for (size_t i = slots.size(); i > 1; --i)
        std::swap(slots[i - 1], slots[size_t(random.Below(int(i)))]);
    return slots;
}

LevelObjectSpec Spawner(ResourceID id, const Placement& at, int32_t interval, int32_t spread,
                        int32_t speed, int32_t liveLimit) {
    LevelObjectSpec s = Placed(id, at.x, at.y);
    s.Word(CRV_GameObject::W_SPAWNER_INTERVAL, interval)
        .Float(CRV_GameObject::W_LAUNCH_ANGLE, at.angle)
        .Word(CRV_GameObject::W_LAUNCH_SPEED, speed)
        .Word(CRV_GameObject::W_SPAWNER_SPREAD, spread)
        .Word(CRV_GameObject::W_LIVE_LIMIT, liveLimit);
    return s;
}

LevelSpec PlayLevel(const Content& content, SeriesMode mode, int number) {
    const std::string where = SeriesLevelName(mode, number);
    const PlayTier& tier = TierOf(mode, number);
    const std::vector<SpecialBall> specials = SpecialsOf(mode, (number - 1) / kLevelsPerStage);
    const int step = (number - 1) % kLevelsPerStage;
    SeriesRandom random(Seed(mode, number));
    LevelSpec level;
    level.header.comboLength = uint8_t(tier.comboLength);
    level.header.scoreTarget = tier.scoreTarget + step * tier.scoreStep;
    level.header.timeLimit = tier.timeLimit > 0 ? tier.timeLimit - step * tier.timeStep : 0;

    // Drawn first, below everything: the field, as large as the picture.
    level.sections[0].push_back(Placed(Need(content, kField, where), 0, 0));

    std::vector<ResourceID> colours;
    for (int c = 0; c < ColoursOf(tier); ++c)
        colours.push_back(Need(content, kPalette[c].name, where));

    auto& play = level.sections[1];
    if (tier.obstacles > 0) {
        const ResourceID stone = Need(content, kObstacle, where);
        for (int i = 0; i < std::min<int>(tier.obstacles, int(std::size(kObstaclePlaces))); ++i) {
            const Placement& p = kObstaclePlaces[i];
            play.push_back(Placed(stone, p.x, p.y).Float(CRV_DataObject::W_ANGLES + 2, p.angle));
        }
    }
    {
        const ResourceID spawner = Need(content, kSpawner, where);
        std::vector<LevelSpawnerSpec> entries;
        for (ResourceID c : colours) {
            entries.push_back({c, kColourWeight, 0});
            for (int m = 1; tier.multiplierWeight > 0 && m <= tier.maxMultiplier; ++m)
                entries.push_back({c, tier.multiplierWeight, m});
        }
        for (const SpecialBall& s : specials)
            entries.push_back({Need(content, s.name, where), s.weight, 0});
        entries.push_back({Need(content, kFlower, where), kFlowerWeight, 0});
        const int launchers = std::clamp(tier.spawners, 1, int(std::size(kSpawnerPlaces)));
        for (int i = 0; i < launchers; ++i) {
            LevelObjectSpec& s = play.emplace_back(
                Spawner(spawner, kSpawnerPlaces[launchers - 1][i], tier.spawnInterval,
                        tier.spawnSpread, tier.launchSpeed, tier.liveLimit));
            s.spawners = entries;
        }
    }
    // The balls waiting to fall: the tier's colours and the special balls that may wait.
    std::vector<ResourceID> starting = colours;
    for (const SpecialBall& s : specials)
        if (s.waits)
            starting.push_back(Need(content, s.name, where));
    // The tutorial's ball lies alone at the start, so that no chain takes it before the player
    // has tried it.
    const bool tutorial = mode == SeriesMode::Strategy && number == 1;
    const auto slots = DropSlots(random);
    const int count = tutorial ? 0 : std::min<int>(tier.startBalls, int(slots.size()));
    for (int i = 0; i < count; ++i) {
        // Each kind once, so the player meets every ball of the tier; then any.
        const size_t kind = size_t(i) < starting.size() ? size_t(i)
                                                        : size_t(random.Below(int(starting.size())));
        play.push_back(Placed(starting[kind], slots[size_t(i)].first, slots[size_t(i)].second));
    }

    if (tutorial) {
        // The marked ball lies in the bottom left corner; the player drags it to the right wall.
        play.push_back(Placed(Need(content, kTutorialBall, where), kFirstSlotX, kFloorY)
                           .Word(CRV_GameObject::W_TAG, kTutorialTag));
        level.triggers.push_back(Need(content, kTutorialTrigger, where));
        level.forms.push_back(Need(content, kTutorialForm, where));
    }

    // Each bar above its frame with its sign, so that a player tells them apart; a level
    // without a clock shows none.
    auto& hud = level.sections[2];
    AddDecorations(content, level, mode, where);
    const int tierIndex = (number - 1) / kLevelsPerStage;
    if (mode == SeriesMode::Arcade && tierIndex >= kWindFirstTier) {
        const bool right = number % 2 == 1;
        const int32_t force = (kWindForce + kWindForceStep * (tierIndex - kWindFirstTier)) *
                              (right ? 1 : -1);
        level.zones.push_back(
            {kWindZoneX, kWindZoneY, kWindZoneWidth, kWindZoneHeight, {{force, 0}}});
        const Placement& at = right ? kGustRightPlace : kGustLeftPlace;
        hud.push_back(Placed(Need(content, kGust, where), at.x, at.y)
                          .Word(CRV_GameObject::W_PATH_ID,
                                int32_t(Need(content, right ? kGustRight : kGustLeft, where)))
                          .Float(CRV_GameObject::W_SPEED, kGustSpeed));
    }
    const ResourceID frame = Need(content, kBarFrame, where);
    hud.push_back(Placed(frame, kScoreBarPlace.x, kScoreBarPlace.y));
    hud.push_back(Placed(Need(content, kScoreBar, where), kScoreBarPlace.x, kScoreBarPlace.y));
    hud.push_back(Placed(Need(content, kScoreSign, where), kSignX, kScoreBarPlace.y));
    if (level.header.timeLimit > 0) {
        hud.push_back(Placed(frame, kClockPlace.x, kClockPlace.y));
        hud.push_back(Placed(Need(content, kClock, where), kClockPlace.x, kClockPlace.y));
        hud.push_back(Placed(Need(content, kClockSign, where), kSignX, kClockPlace.y));
    }
    return level;
}

LevelSpec PuzzleLevel(const Content& content, int number) {
    const std::string where = SeriesLevelName(SeriesMode::Puzzle, number);
    const PuzzleFigure figure = SeriesPuzzle(number);
    SeriesRandom random(Seed(SeriesMode::Puzzle, number) + 1);
    LevelSpec level;
    level.header.puzzle = 1;
    level.header.puzzleTolerance = kPuzzleTolerance;
    level.sections[0].push_back(Placed(Need(content, kField, where), 0, 0));
    AddDecorations(content, level, SeriesMode::Puzzle, where);

    // The target: the figure centred on the floor; only the offsets between the pieces count.
    int widest = 0;
    for (const PuzzleBall& b : figure.balls)
        widest = std::max(widest, b.slot);
    const float left = kFirstSlotX + kBallDiameter * float((kRowSlots - 1 - widest / 2) / 2);
    for (const PuzzleBall& b : figure.balls)
        level.pieces.push_back({Need(content, kPalette[b.colour].name, where),
                                int32_t(left) + PuzzleBallX(b), int32_t(kFloorY) + PuzzleBallY(b)});
    // The pieces and the extras wait to fall, mixed.
    std::vector<int> balls;
    for (const PuzzleBall& b : figure.balls)
        balls.push_back(b.colour);
    balls.insert(balls.end(), figure.extras.begin(), figure.extras.end());
    const auto slots = DropSlots(random);
    for (size_t i = 0; i < balls.size() && i < slots.size(); ++i)
        level.sections[1].push_back(Placed(Need(content, kPalette[balls[i]].name, where),
                                           slots[i].first, slots[i].second));
    // The figure stays in sight above the field while the player builds it.
    const float iconLeft = -kFigureScale * float(PuzzleBallX({0, widest, 0})) / 2;
    for (const PuzzleBall& b : figure.balls)
        level.sections[2].push_back(Placed(Need(content, kPalette[b.colour].icon, where),
                                           iconLeft + kFigureScale * float(PuzzleBallX(b)),
                                           kFigureFloorY + kFigureScale * float(PuzzleBallY(b))));
    return level;
}

} // namespace

SeriesMode ParseSeriesMode(const std::string& text, const std::string& where) {
    if (text == "Strategy")
        return SeriesMode::Strategy;
    if (text == "Arcade")
        return SeriesMode::Arcade;
    if (text == "Puzzle")
        return SeriesMode::Puzzle;
    throw ContentError(where + ": the series mode is Strategy, Arcade or Puzzle, not \"" + text +
                       "\"");
}

std::string SeriesLevelName(SeriesMode mode, int number) {
    static constexpr const char* kPatterns[] = {"s_Level%02d.lvl", "a_Levels%02d.lvl",
                                                "p_Level%02d.lvl"};
    char name[32];
    std::snprintf(name, sizeof name, kPatterns[int(mode)], number);
    return name;
}

LevelSpec BuildSeriesLevel(const Content& content, SeriesMode mode, int number) {
    CheckNumber(number);
    return mode == SeriesMode::Puzzle ? PuzzleLevel(content, number)
                                      : PlayLevel(content, mode, number);
}

std::vector<std::string> SeriesTableLines(SeriesMode mode) {
    if (mode == SeriesMode::Puzzle)
        throw ContentError("the Puzzle levels have no level table");
    // Start screens: 3 the combo hint alone, 2 a greeting and the hint, 0 also the objects.
    constexpr int kHintOnly = 3, kGreeting = 2, kWithObjects = 0;
    std::vector<std::string> lines;
    for (int number = 1; number <= kSeriesLevels; ++number) {
        const PlayTier& tier = TierOf(mode, number);
        const bool tierStart = (number - 1) % kLevelsPerStage == 0;
        const std::vector<int> added = tierStart ? NewFeatures(mode, number) : std::vector<int>();
        int form = kGreeting;
        if (number == 1)
            form = kHintOnly;
        else if (!added.empty())
            form = kWithObjects;
        const int first = added.empty() ? 0 : added[0];
        const int second = added.size() > 1 ? added[1] : 0;
        lines.push_back(std::to_string(form) + ";" + std::to_string(first) + ";" +
                        std::to_string(second) + ";" + std::to_string(tier.comboHint));
    }
    return lines;
}

const std::vector<FeaturedObject>& FeaturedObjects() { return kFeatured; }

int SeriesComboHints() { return kComboHints; }

namespace {

bool SameFigure(const PuzzleFigure& a, const PuzzleFigure& b) {
    return std::equal(a.balls.begin(), a.balls.end(), b.balls.begin(), b.balls.end(),
                      [](const PuzzleBall& x, const PuzzleBall& y) {
                          return x.colour == y.colour && x.slot == y.slot && x.row == y.row;
                      });
}

PuzzleFigure DrawPuzzle(int number, SeriesRandom& random) {
    const int tier = (number - 1) / kLevelsPerStage;
    const int length = kPuzzleFirstLength + (number - 1) / kPuzzleLengthEvery;
    const int colours = std::min(kPuzzleFirstColours + tier, kPaletteSize);
    const int rows = tier >= kPuzzleThreeRowsFrom ? 3 : tier >= kPuzzleTwoRowsFrom ? 2 : 1;
    PuzzleFigure figure;
    std::vector<int> below; // the slots of the row below
    for (int k = 0; k < length; ++k)
        below.push_back(2 * k);
    for (int row = 0; row < rows && !below.empty(); ++row) {
        std::vector<int> slots;
        if (row == 0) {
            slots = below;
        } else {
            // The grooves: between two neighbours of the row below. A run of them, shorter
            // than the row below.
            std::vector<int> grooves;
            for (size_t k = 1; k < below.size(); ++k)
                if (below[k] - below[k - 1] == 2)
                    grooves.push_back(below[k] - 1);
            if (grooves.empty())
                break;
            const int count = 1 + random.Below(int(grooves.size()));
            const int first = random.Below(int(grooves.size()) - count + 1);
            slots.assign(grooves.begin() + first, grooves.begin() + first + count);
        }
        for (int slot : slots)
            figure.balls.push_back({random.Below(colours), slot, row});
        below = slots;
    }
    // A figure of one colour is no pattern.
    if (std::all_of(figure.balls.begin(), figure.balls.end(),
                    [&](const PuzzleBall& b) { return b.colour == figure.balls[0].colour; }))
        figure.balls.back().colour = (figure.balls[0].colour + 1) % colours;
    for (int k = 0; k < tier; ++k)
        figure.extras.push_back(random.Below(colours));
    return figure;
}

// The whole series at once: a drawn figure that repeats an earlier one is drawn again.
const std::vector<PuzzleFigure>& AllPuzzles() {
    static const std::vector<PuzzleFigure> all = [] {
        std::vector<PuzzleFigure> figures;
        for (int number = 1; number <= kSeriesLevels; ++number) {
            SeriesRandom random(Seed(SeriesMode::Puzzle, number));
            PuzzleFigure figure = DrawPuzzle(number, random);
            while (std::any_of(figures.begin(), figures.end(),
                               [&](const PuzzleFigure& f) { return SameFigure(f, figure); }))
                figure = DrawPuzzle(number, random);
            figures.push_back(std::move(figure));
        }
        return figures;
    }();
    return all;
}

} // namespace

int PuzzleFigure::Rows() const {
    int rows = 0;
    for (const PuzzleBall& b : balls)
        rows = std::max(rows, b.row + 1);
    return rows;
}

PuzzleFigure SeriesPuzzle(int number) {
    CheckNumber(number);
    return AllPuzzles()[size_t(number - 1)];
}

int32_t PuzzleBallX(const PuzzleBall& ball) { return kPuzzleHalfBall * ball.slot; }
int32_t PuzzleBallY(const PuzzleBall& ball) { return kPuzzleRowRise * ball.row; }

std::vector<std::string> PuzzlePaletteNames() {
    std::vector<std::string> names;
    for (const PaletteBall& b : kPalette)
        names.push_back(b.name);
    return names;
}

std::vector<std::string> PuzzleIconNames() {
    std::vector<std::string> names;
    for (const PaletteBall& b : kPalette)
        names.push_back(b.icon);
    return names;
}

namespace {

int LanguageIndex(uint16_t language) {
    if (language == kRussian)
        return 0;
    if (language == kEnglish)
        return 1;
    throw ContentError("the series' texts are in Russian (1049) and English (1033), not " +
                       std::to_string(language));
}

} // namespace

std::string PuzzleName(int number, uint16_t language) {
    CheckNumber(number);
    const int lang = LanguageIndex(language);
    return std::string(lang == 0 ? "Головоломка " : "Puzzle ") + std::to_string(number) + ": " +
           kPuzzleNames[size_t(number - 1)][size_t(lang)];
}

std::string PuzzleHint(int number, uint16_t language) {
    const PuzzleFigure figure = SeriesPuzzle(number);
    const int lang = LanguageIndex(language);
    const int balls = int(figure.balls.size()), rows = figure.Rows();
    char lead[96];
    if (lang == 0)
        std::snprintf(lead, sizeof lead, "Шаров: %d, рядов: %d — как на рисунке вверху.", balls,
                      rows);
    else
        std::snprintf(lead, sizeof lead, "%d balls in %d %s, as shown above the field.", balls,
                      rows, rows == 1 ? "row" : "rows");
    // Then the figure row by row from the floor, each left to right: the colours alone tell one
    // puzzle's figure from every other's. A row's name goes with its first colour, and a colour's
    // words stay on one line.
    std::vector<std::string> items;
    for (int row = 0; row < rows; ++row) {
        std::string item = row == 0 ? (lang == 0 ? "На дне:" : "On the floor:")
                                    : (lang == 0 ? "ряд " : "row ") + std::to_string(row + 1) + ":";
        for (const PuzzleBall& b : figure.balls)
            if (b.row == row) {
                if (!item.empty())
                    item += " ";
                item += lang == 0 ? kPalette[b.colour].russian : kPalette[b.colour].english;
                items.push_back(item + ",");
                item.clear();
            }
        items.back().back() = row + 1 < rows ? ';' : '.';
    }
    std::string text = lead, line;
    for (const std::string& item : items) {
        if (!line.empty() && line.size() + 1 + item.size() > kHintLineChars) {
            text += "\n" + line;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
    }
    text += "\n" + line;
    return text;
}

} // namespace content
