/*
 * Drives objects along curved paths and checks where each step puts them, then checks the stored
 * form of a path and the server that reads it. The helper's travellers belong to no server, so
 * Travel has just the object's own fields to work on: it reads speed, flags, origin and segment
 * index, and writes back position, angle, speed and progress. Because progress lives in the object
 * and not in the path, one traveller carries its state from call to call. The server test works on
 * real files in a temporary folder and changes one between two requests.
 */
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "tests/support/ResourceTestHelpers.h"
#include "tests/support/SceneFixture.h"
#include "Kernel/core/RV_TextFormat.h"

namespace {

// The three null arguments leave the object without outside support, which Travel does not need.
// The flags go straight into the object's data block, where Travel looks for its facing bits.
std::unique_ptr<CRV_GameObject> Traveller(float speed, uint32_t flags = 0) {
    auto o = std::make_unique<CRV_GameObject>(nullptr, nullptr, nullptr);
    o->SetSpeed(speed);
    o->SetBlockWord(CRV_GameObject::W_FLAGS, flags);
    return o;
}

// Gives a view and no copy, so the string must outlive the span. Load takes bytes while Write
// returns a string.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace

// Speed times time is 0.05 * 20 = 1 unit per call, so the call count doubles as the distance
// covered. Positions are offset by the path origin: after 7 calls x is 307 and y is still 200.
TEST(PathTravel, StraightPathOneUnitPerCallUntilTheEnd) {
    auto path = content::MakePath({{0, 0}, {100, 0}});
    EXPECT_NEAR(path->Nodes()[0].fSegmentLength, 100, 1e-3);
    auto o = Traveller(0.05f);
    o->m_fPathOriginX = 300;
    o->m_fPathOriginY = 200;
    o->m_vPivot = {0, 0, 0};
    int calls = 0;
    while (path->Travel(o.get(), 20)) {
        ++calls;
        ASSERT_NEAR(o->GetPosition().x, 300 + calls, 0.01) << calls;
        ASSERT_FLOAT_EQ(o->GetPosition().y, 200);
        // Stops a loop that would otherwise run on if Travel failed to report the end.
        ASSERT_LT(calls, 200);
    }
    // Rounding in the summed steps decides whether the call that lands on 100 still counts as
    // travel, so both 99 and 100 are accepted.
    EXPECT_GE(calls, 99);
    EXPECT_LE(calls, 100);
    // The call that ended the travel left the progress as it was.
    EXPECT_NEAR(o->GetPosition().x, 300 + calls, 0.01);
    EXPECT_NEAR(o->m_fPathDist, calls, 0.01);
    EXPECT_NEAR(o->m_fPathSumArc, calls, 0.01);
    EXPECT_FLOAT_EQ(o->GetSpeed(), 0.05f);
}

TEST(PathTravel, CurvedPathKeepsTheArcSpeed) {
    auto path = content::MakePath({{0, 0}, {100, 60}, {200, -20}, {260, 80}});
    ASSERT_GT(path->Nodes()[1].fOutSlope * path->Nodes()[1].fOutSlope, 0); // really curved
    auto o = Traveller(0.05f);
    plat::Vec3 last = o->GetPosition();
    // The first call stays outside the loop because the object starts at its own default position.
    // Only from here on is the distance between two positions a step along the curve.
    ASSERT_TRUE(path->Travel(o.get(), 20));
    last = o->GetPosition();
    int calls = 1;
    while (path->Travel(o.get(), 20)) {
        const plat::Vec3 p = o->GetPosition();
        const float step = std::hypot(p.x - last.x, p.y - last.y);
        // The straight distance between two points is slightly shorter than the arc between them,
        // and a step may cross a node, hence the 2 percent tolerance. A step that ignored the
        // slope would come out too long on steep parts.
        ASSERT_NEAR(step, 1.0f, 0.02f) << "call " << calls << " segment " << o->m_nPathSegment;
        last = p;
        ++calls;
    }
    EXPECT_EQ(o->m_nPathSegment, 2);
    EXPECT_NEAR(float(calls), path->GetTotalLength(), path->GetTotalLength() * 0.01f);
    // It ends at the last node.
    EXPECT_NEAR(last.x, 260, 1.5f);
    EXPECT_NEAR(last.y, 80, 1.5f);
}

TEST(PathTravel, FacingFlags) {
    auto path = content::MakePath({{0, 0}, {100, 100}});
    const float quarter = std::numbers::pi_v<float> / 4;
    // Value 2 turns the object to the path direction, here 45 degrees, and value 1 adds a half
    // turn to that. Value 1 alone changes nothing, so the 0.7 set beforehand stays. The half turn
    // is exactly 3.14 and not pi: the tolerance of 1e-5 tells the two apart.
    struct Case {
        uint32_t flags;
        float angle;
    } cases[] = {{0, 0.7f}, {1, 0.7f}, {2, quarter}, {3, quarter + 3.14f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        auto o = Traveller(0.05f, k.flags);
        o->SetAngles({0, 0, 0.7f});
        ASSERT_TRUE(path->Travel(o.get(), 20));
        EXPECT_NEAR(o->GetAngles().z, k.angle, 1e-5);
        EXPECT_NEAR(o->GetPosition().x, std::sqrt(0.5f), 1e-4);
    }
    // On a curve the facing follows the slope: atan(k) plus the chord direction.
    CRV_Path curved;
    // The slopes are written by hand after UpdateTangents, which would overwrite them, and before
    // ComputeLengths, which measures the curve they describe. The chord lies along x, so its
    // direction adds 0 to the angle.
    curved.Nodes().resize(2);
    curved.Nodes()[1].x = 100;
    curved.UpdateTangents(0);
    curved.UpdateTangents(1);
    curved.Nodes()[0].fOutSlope = 1;
    curved.Nodes()[1].fInSlope = -1;
    curved.ComputeLengths();
    // The step is only 0.0001 units, so the object is still at the start of the curve, where the
    // slope is 1.
    auto o = Traveller(0.0001f, 2);
    ASSERT_TRUE(curved.Travel(o.get(), 1));
    EXPECT_NEAR(o->GetAngles().z, std::atan(1.0f), 1e-3);
}

TEST(PathTravel, SpeedRule) {
    // The new speed is v + (w * w - v * v) / (2 * D) * dt, where w is the wanted share of v at the
    // next node and D is what remains of the segment. With v = 0.05, 50 percent and D = 100 it
    // becomes 0.0498125. D = 0 would divide by zero, so that case takes w directly, and a negative
    // or NaN result becomes 0.
    struct Case {
        const char* what;
        float percent, dist2, speed, dt, want;
    } cases[] = {
        {"half speed wanted", 50, 0, 0.05f, 20,
         0.05f + (0.25f * 0.0025f - 0.0025f) / (2 * 100) * 20},
        {"second progress shortens D", 50, 60, 0.05f, 20,
         0.05f + (0.25f * 0.0025f - 0.0025f) / (2 * 40) * 20},
        {"nothing left of the segment: the target speed", 50, 100, 0.05f, 20, 0.025f},
        {"would run backwards: stopped", 0, 0, 0.05f, 1e6f, 0},
        {"no speed", 100, 0, std::nanf(""), 20, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto path = content::MakePath({{0, 0}, {100, 0}});
        path->Nodes()[1].fSpeedPercent = k.percent;
        auto o = Traveller(k.speed);
        o->m_fPathDist2 = k.dist2;
        path->Travel(o.get(), k.dt);
        EXPECT_NEAR(o->GetSpeed(), k.want, 1e-7);
        EXPECT_FALSE(std::isnan(o->GetPosition().x));
    }
}

TEST(PathTravel, DegeneratePathsEndTheTravel) {
    auto o = Traveller(0.05f);
    CRV_Path empty;
    EXPECT_FALSE(empty.Travel(o.get(), 20));
    auto single = content::MakePath({{0, 0}});
    EXPECT_FALSE(single->Travel(o.get(), 20));
    auto two = content::MakePath({{0, 0}, {100, 0}});
    o->m_nPathSegment = 1; // past the last segment (a path read again may have shrunk)
    EXPECT_FALSE(two->Travel(o.get(), 20));
    o->m_nPathSegment = -3;
    EXPECT_FALSE(two->Travel(o.get(), 20));

    // Coincident nodes: the empty segment is passed over.
    auto repeated = content::MakePath({{0, 0}, {0, 0}, {100, 0}});
    // A new traveller is needed because the first one was left with a segment index of -3.
    auto t = Traveller(0.05f);
    // Segment 0 has length 0, so the whole unit is spent on segment 1 within the same call.
    // Dividing by the empty length would give NaN, which the last check would catch.
    ASSERT_TRUE(repeated->Travel(t.get(), 20));
    EXPECT_EQ(t->m_nPathSegment, 1);
    EXPECT_NEAR(t->GetPosition().x, 1, 1e-4);
    EXPECT_FALSE(std::isnan(t->GetPosition().y));
}

TEST(PathResource, WriteLoadRoundTripAndStoredLayout) {
    auto path = content::MakePath({{0, 0}, {100, 50}, {200, 0}});
    const std::string bytes = path->Write();
    // A 10-byte header comes before 40 bytes per node, so three nodes take 130 bytes. The header
    // holds the magic at 0, the node count at 4 and the total length at 6. Within a node, x is at
    // 0 and the chord direction at 36.
    ASSERT_EQ(bytes.size(), 10u + 3 * 40);
    EXPECT_EQ(bytes.substr(0, 4), "PATH");
    EXPECT_EQ(bytes[4], 3);
    float x1 = 0, dir0 = 0, total = 0;
    // Copied out because these offsets are not aligned for a float.
    std::memcpy(&total, bytes.data() + 6, 4);
    std::memcpy(&x1, bytes.data() + 10 + 40, 4);
    std::memcpy(&dir0, bytes.data() + 10 + 36, 4);
    EXPECT_FLOAT_EQ(x1, 100);
    EXPECT_NEAR(dir0, std::atan2(50.0f, 100.0f), 1e-6);
    EXPECT_NEAR(total, path->Nodes()[0].fSegmentLength + path->Nodes()[1].fSegmentLength, 1e-3);
    // The middle node's tangent is the bisector: the curve leaves as it arrives.
    const PathNode& mid = path->Nodes()[1];
    // In and out angles are relative to different chords: the in angle to the chord arriving from
    // the previous node, the out angle to the node's own chord. Only the sums can be compared.
    EXPECT_NEAR(mid.fChordDirection + mid.fOutAngle,
                path->Nodes()[0].fChordDirection + mid.fInAngle, 1e-5);

    CRV_Path copy;
    ASSERT_TRUE(copy.Load(Bytes(bytes)));
    EXPECT_EQ(copy.Write(), bytes);

    // Refusals leave the path as it was.
    struct Case {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"header only, short", bytes.substr(0, 8)},
        {"wrong magic", "ORDR" + bytes.substr(4)},
        {"fewer nodes than counted", bytes.substr(0, bytes.size() - 1)},
    };
    for (const Case& k : bad) {
        SCOPED_TRACE(k.what);
        EXPECT_FALSE(copy.Load(Bytes(k.bytes)));
        EXPECT_EQ(copy.Nodes().size(), 3u);
    }
}

TEST(PathResource, UpdateTangentsAfterAMove) {
    auto path = content::MakePath({{0, 0}, {100, 0}, {200, 0}});
    const float before2 = path->Nodes()[2].fChordDirection - 0 + path->Nodes()[2].fInAngle;
    path->Nodes()[1].y = 100;
    path->UpdateTangents(1);
    const auto& n = path->Nodes();
    // Moving node 1 also changes the chord that starts at node 0, so UpdateTangents has to refresh
    // the previous node as well.
    EXPECT_NEAR(n[0].fChordLength, std::hypot(100.0f, 100.0f), 1e-3);
    EXPECT_NEAR(n[1].fChordDirection, -std::numbers::pi_v<float> / 4, 1e-5);
    // The moved node's tangent is horizontal (the bisector of +45 and -45 degrees).
    EXPECT_NEAR(n[0].fChordDirection + n[1].fInAngle, 0, 1e-5);
    // The tangent is level while the arriving chord climbs at 45 degrees, so the in angle is -45
    // degrees and the slope -1.
    EXPECT_NEAR(n[1].fInSlope, std::tan(n[1].fInAngle), 1e-5);
    // The neighbours keep their tangent directions: node 0 still leaves along x.
    EXPECT_NEAR(n[0].fChordDirection + n[0].fOutAngle, 0, 1e-5);
    // The last chord now falls at 45 degrees, so the in angle of node 2 must grow by the same
    // amount for its absolute direction to hold.
    EXPECT_NEAR(n[1].fChordDirection + n[2].fInAngle, before2, 1e-5);
}

TEST(PathServer, ReReadOnEveryRequestAndFailures) {
    SceneContent s;
    auto p1 = content::MakePath({{0, 0}, {100, 0}});
    const ResourceID id = content::AddPath(s.c, s.paths, "Fly.pth", *p1);
    const ResourceID bad = s.c.AddEntry(s.paths, "Bad.pth", "ORDR\0\0", false);
    const ResourceID empty = s.c.AddEntry(s.paths, "Empty.pth", "");
    // Two nodes need 90 bytes, so 60 bytes end inside the second one: the header is good but the
    // data runs out.
    const ResourceID shortID = s.c.AddEntry(s.paths, "Short.pth", p1->Write().substr(0, 60));
    const ResourceID nation = s.c.AddEntry(s.nations, "N");
    auto fx = content::testing::MakeLooseFixture(s.c);
    CRV_PathServer server(fx->io.get(), &fx->names);

    CRV_Path* a = server.GetPath(id);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Nodes().size(), 2u);
    // The resource changes on disk: the same object comes back with the new nodes.
    auto p2 = content::MakePath({{0, 0}, {50, 0}, {90, 10}});
    // The stream is a temporary, so it closes and flushes at the end of this statement, before the
    // next request reads the file.
    std::ofstream(fx->folder.Path() + "/SRC_Resource/Paths/Fly.pth", std::ios::binary)
        << p2->Write();
    // Callers may hold on to the pointer, but its nodes are replaced by a later request for the
    // same ID.
    EXPECT_EQ(server.GetPath(id), a);
    EXPECT_EQ(a->Nodes().size(), 3u);

    EXPECT_EQ(server.GetPath(RV_NONE_ID), nullptr);
    EXPECT_EQ(server.GetPath(nation), nullptr);
    // A server made without a name table places no ID.
    EXPECT_EQ(CRV_PathServer(fx->io.get(), nullptr).GetPath(id), nullptr);
    // A wrong magic and a cut file give the same message, while an empty file has its own, which
    // names the ID. An unknown ID or one from another group is no fatal error and just gives null.
    EXPECT_EQ(FatalMessage([&] { server.GetPath(bad); }), "Ошибка чтения файла");
    EXPECT_EQ(FatalMessage([&] { server.GetPath(shortID); }), "Ошибка чтения файла");
    EXPECT_EQ(FatalMessage([&] { server.GetPath(empty); }),
              FormatString("File Size is Zero PathID=%d\n", int(empty)));
}
