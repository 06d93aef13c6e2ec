// The demo's levels as the game reads them, for what they hold besides the balls: the wind of
// the later Arcade stages with the gust that travels its path, flowers among every launcher's
// picks, the sky's decorations, and the tutorial's second page with a record that starts hidden.
#include <gtest/gtest.h>

#include <bit>

#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_DataObject.h"
#include "Kernel/scene/RV_GameObject.h"
#include "content/Description.h"
#include "content/LevelSeries.h"
#include "game/level/RV_Level.h"
#include "tests/support/ContentFixture.h"

namespace {

using content::SeriesMode;

// A single bit of a record's flags word, tested with a mask, so the other flags in the word do not
// matter.
constexpr uint32_t kStartHidden = 0x04;
// Levels count from 1, so Arcade levels 1 to 36 must hold no wind.
constexpr int kWindFirstLevel = 37; // the seventh Arcade stage

// Member order matters: the fixture is built from the description, and the servers from the
// fixture's io. Destruction runs in reverse, so the servers go before the io they were given.
struct Demo {
    content::Description d = content::LoadDescription(VELMORIN_DEMO_DESCRIPTION);
    std::unique_ptr<content::testing::Fixture> fx = content::testing::MakePackFixture(d.content);
    std::unique_ptr<CRV_ResourceServers> servers =
        std::make_unique<CRV_ResourceServers>(nullptr, fx->io.get(), 1049);
    ResourceID ID(const std::string& name) const { return d.content.FindID(name); }
};

// Built on the first call and shared by every test here, so the pack is made only once.
const Demo& TheDemo() {
    static const Demo demo;
    return demo;
}

// An unknown name fails the test but still yields a level, unloaded and never null, so callers may
// dereference the result.
std::unique_ptr<CRV_Level> Load(const std::string& name) {
    auto level = std::make_unique<CRV_Level>(nullptr);
    const ResourceID id = TheDemo().ID(name);
    EXPECT_NE(id, RV_NONE_ID) << name;
    if (id != RV_NONE_ID)
        level->LoadFrom(TheDemo().servers.get(), id);
    return level;
}

// The records of every section whose description is `name`.
std::vector<const LevelRecord*> RecordsOf(const CRV_Level& level, const std::string& name) {
    // These pointers reach into the level's own records, so the level must outlive the result.
    std::vector<const LevelRecord*> out;
    // Section 0 holds the field, 1 the objects in play and 2 what is shown above them, such as the
    // sky's decorations.
    for (int s = 0; s < 3; ++s)
        for (const LevelRecord& r : level.Records(s))
            if (ResourceID(r.block[CRV_GameObject::W_DESC_ID]) == TheDemo().ID(name))
                out.push_back(&r);
    return out;
}

} // namespace

TEST(LevelFeatures, TheLaterArcadeStagesBlowAWindThatAGustShows) {
    for (SeriesMode mode : {SeriesMode::Strategy, SeriesMode::Arcade, SeriesMode::Puzzle})
        for (int n = 1; n <= content::kSeriesLevels; ++n) {
            const std::string name = content::SeriesLevelName(mode, n);
            SCOPED_TRACE(name);
            const auto level = Load(name);
            const auto gusts = RecordsOf(*level, "Gust.god");
            // Strategy 40 and Arcade 36 both stop here; Arcade 37 goes on to the wind checks.
            if (mode != SeriesMode::Arcade || n < kWindFirstLevel) {
                EXPECT_TRUE(level->ForceZones().empty());
                EXPECT_TRUE(gusts.empty());
                continue;
            }
            // Fatal, unlike the checks around it, because element 0 is read next.
            ASSERT_EQ(level->ForceZones().size(), 1u);
            const ForceZone& z = level->ForceZones()[0];
            // Over the upper field, inside the screen, blowing sideways only.
            EXPECT_TRUE(z.x >= 0 && z.y >= 0 && z.x + z.width <= 800 && z.y + z.height <= 600);
            ASSERT_EQ(z.forces.size(), 1u);
            // The sign picks the expected path below, where a zero force would pass for a wind to
            // the left.
            EXPECT_NE(z.forces[0][0], 0.0f);
            EXPECT_EQ(z.forces[0][1], 0.0f);
            // The gust travels the path that goes the wind's way.
            ASSERT_EQ(gusts.size(), 1u);
            const ResourceID path = ResourceID(gusts[0]->block[CRV_GameObject::W_PATH_ID]);
            EXPECT_EQ(path, TheDemo().ID(z.forces[0][0] > 0 ? "GustRight.pth" : "GustLeft.pth"));
            // Block words are integers, and this one carries a float's bits: 1.0 is stored as
            // 1065353216, so a plain conversion would give a wrong speed.
            EXPECT_GT(std::bit_cast<float>(gusts[0]->block[CRV_GameObject::W_SPEED]), 0.0f);
        }
    // Neighbouring wind levels blow opposite ways.
    const auto first = Load(content::SeriesLevelName(SeriesMode::Arcade, kWindFirstLevel));
    const auto second = Load(content::SeriesLevelName(SeriesMode::Arcade, kWindFirstLevel + 1));
    ASSERT_FALSE(first->ForceZones().empty() || second->ForceZones().empty());
    // The product is negative only when the signs differ: 2 and -3 give -6, while two winds to the
    // left give a positive number.
    EXPECT_LT(first->ForceZones()[0].forces[0][0] * second->ForceZones()[0].forces[0][0], 0.0f);
}

TEST(LevelFeatures, EveryLauncherMayPickAFlowerAndTheSkyTwinkles) {
    for (SeriesMode mode : {SeriesMode::Strategy, SeriesMode::Arcade, SeriesMode::Puzzle})
        for (int n = 1; n <= content::kSeriesLevels; ++n) {
            const std::string name = content::SeriesLevelName(mode, n);
            SCOPED_TRACE(name);
            const auto level = Load(name);
            EXPECT_FALSE(RecordsOf(*level, "Twinkle.god").empty());
            EXPECT_EQ(RecordsOf(*level, "Eyes.god").size(), mode == SeriesMode::Arcade ? 0u : 1u);
            for (const LevelRecord& r : level->Records(1)) {
                // A record without spawner entries is a placed object, not a launcher.
                if (r.spawners.empty())
                    continue;
                int flowers = 0, total = 0;
                for (const SpawnerEntry& e : r.spawners) {
                    total += e.nWeight;
                    flowers += e.nObjectID == TheDemo().ID("Flower.god") ? e.nWeight : 0;
                }
                EXPECT_GT(flowers, 0) << "a launcher without flowers";
                // Flowers must stay strictly under a twentieth of the weight: a weight of 1 passes
                // in a total of 21 and fails in 20. Multiplying avoids the rounding of an integer
                // division.
                EXPECT_LT(flowers * 20, total) << "flowers crowd out the balls";
            }
        }
}

TEST(LevelFeatures, TheTutorialsSecondPageHoldsARecordThatStartsHidden) {
    const auto page = Load("Tmp.lvl");
    const auto eyes = RecordsOf(*page, "Eyes.god");
    ASSERT_EQ(eyes.size(), 1u);
    EXPECT_TRUE(uint32_t(eyes[0]->block[CRV_GameObject::W_FLAGS]) & kStartHidden);
    // The field must lack the bit, so the page does not start with its background hidden as well.
    for (const LevelRecord* r : RecordsOf(*page, "Field.god"))
        EXPECT_FALSE(uint32_t(r->block[CRV_GameObject::W_FLAGS]) & kStartHidden);
}
