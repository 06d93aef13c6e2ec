// The interface automats on a scene of fixture content with the recording device: the loading
// bar, the score bar that wins the level, the level clock that loses it, and the points popup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Kernel/forms/RV_Labels.h"
#include "content/FormWriters.h"
#include "game/automats/RV_InterfaceAutomats.h"
#include "tests/support/SceneFixture.h"

namespace {

// One recorded call to the host's sound methods: play is true for a start and false for a stop.
// The order in the vector is the order of the calls.
struct SoundCall {
    bool play;
    ResourceID event;
};

// A host made of plain fields. The methods that return references hand out the fields themselves,
// so an automat writes straight into them, and a test can read or change the game state between
// two frames. Sounds and forms are not played or opened, just recorded.
class TestInterfaceHost : public CRV_InterfaceHost {
public:
    int32_t& LevelScore() override { return score; }
    int32_t& LevelTimeMs() override { return clock; }
    uint8_t& TimeRewind() override { return rewind; }
    int32_t& TimeRewindTarget() override { return rewindTarget; }
    uint8_t& TargetReached() override { return targetReached; }
    uint8_t& LevelWon() override { return won; }
    uint8_t& LevelLost() override { return lost; }
    uint32_t GetScoreTarget() override { return scoreTarget; }
    uint32_t GetTimeLimitSeconds() override { return limitSeconds; }
    // The array holds raw pointers to forms and owns none of them, so a form has to be taken out
    // before it is destroyed.
    CRV_PtrArray<CRV_Sprite*>* GetOverlays() override { return &overlays; }
    CRV_NameServer* GetNameServer() override { return names; }
    void ShowForm(ResourceID id) override { shown.push_back(id); }
    // The frame host, input state and command server are null here, so the automats have to get
    // through these tests without them.
    CRV_FrameHost* GetFrameHost() override { return nullptr; }
    CRV_ResourceServers* GetResourceServers() override { return servers; }
    CRV_InputState* GetInputState() override { return nullptr; }
    CRV_CommandServer* GetCommandServer() override { return nullptr; }
    void PlayLevelSound(ResourceID event) override { sounds.push_back({true, event}); }
    void StopLevelSound(ResourceID event) override { sounds.push_back({false, event}); }

    int Count(bool play) const {
        int n = 0;
        for (const SoundCall& s : sounds)
            n += s.play == play;
        return n;
    }

    int32_t score = 0, clock = 0, rewindTarget = 0;
    uint8_t rewind = 0, targetReached = 0, won = 0, lost = 0;
    // Defaults for the tests that don't care; the others overwrite them before the first frame.
    uint32_t scoreTarget = 1000, limitSeconds = 60;
    CRV_PtrArray<CRV_Sprite*> overlays{10, 1};
    // Both are filled in by InterfaceScene, because what they point to exists once the scene has
    // been built.
    CRV_NameServer* names = nullptr;
    CRV_ResourceServers* servers = nullptr;
    std::vector<ResourceID> shown;
    std::vector<SoundCall> sounds;
};

// The content that the scene is built from: one description for each automat, plus variants for
// the edge cases. An id must exist before a description refers to it, so the entries for nations,
// automats and materials come first, and the highlight precedes the score bar that mounts it.
struct InterfaceContent : SceneContent {
    int forms, events;
    ResourceID nation, aLoading, aProgress, aTime, aPopup;
    ResourceID loadingBar, scoreBar, clockBar, flatClockBar, highlight, digit, material;
    ResourceID loadingForm, popupForm, warning;

    explicit InterfaceContent(bool withPopupForm = true) {
        nation = c.AddEntry(nations, "InterfaceNation");
        aLoading = c.AddEntry(automats, "LoadingAutomat");
        aProgress = c.AddEntry(automats, "ProgressBarAutomat");
        aTime = c.AddEntry(automats, "TimeAutomat");
        aPopup = c.AddEntry(automats, "CombaScoreAutomat");
        material = c.AddEntry(materials, "Glow.mat", "m");
        forms = c.AddGroup("Forms", NT_FORM, "\\Forms\\");
        events = c.AddGroup("SoundEvents", 12);
        // The clock tests compare each recorded sound with this id.
        warning = c.AddEntry(events, "sИстекаетВремя");

        highlight = Describe("Highlight.god", RV_NONE_ID, 3, 0.2f, RV_NONE_ID, material);
        // A description's width is the full length of its bar, in units of the 100-wide quad: 5
        // makes a bar 500 wide and 3 one of 300.
        loadingBar = Describe("LoadingBar.god", aLoading, 5, 0.36f);
        scoreBar = Describe("ProgressBar.god", aProgress, 3, 0.2f, highlight);
        clockBar = Describe("TimeBar.god", aTime, 3, 0.2f);
        // Zero width, for the test that the clock works without a picture.
        flatClockBar = Describe("FlatTimeBar.god", aTime, 0, 0.2f);
        digit = Describe("Digit.god", aPopup, 1, 0.4f);

        // An empty form is enough: the tests look at which id was asked for, not at what the form
        // shows.
        CRV_Form loading(nullptr, nullptr, nullptr);
        loadingForm = content::AddForm(c, forms, "Loading.frm", loading);
        // Leaving the form out gives content in which the popup automat finds nothing to show.
        if (withPopupForm) {
            CRV_Form popup(nullptr, nullptr, nullptr);
            *popup.GetWidth() = 100;
            *popup.GetHeight() = 40;
            for (int i = 0; i < 2; ++i) {
                auto label = std::make_unique<CRV_StringLabel>(&popup, nullptr, nullptr);
                // The first label lies at (2, 2) and the second at (0, 0), so the same text
                // appears twice, slightly offset.
                label->SetPosition({float(2 - 2 * i), float(2 - 2 * i), 0});
                *label->GetWidth() = 100;
                *label->GetHeight() = 40;
                // The popup owns the label from here on; the local pointer is empty afterwards.
                popup.AddChild(std::move(label));
            }
            // The form is a local of this block, so its labels must be in place before it is
            // added. What remains afterwards is the id.
            popupForm = content::AddForm(c, forms, "CombaScore.frm", popup);
        }
    }
    // Builds a description from the values the tests vary. A child is mounted when an id is given
    // for it; without one the object has no children.
    ResourceID Describe(const std::string& name, ResourceID automat, float width, float height,
                        ResourceID child = RV_NONE_ID, ResourceID withMaterial = RV_NONE_ID) {
        CRV_GameObjectDesc d;
        d.m_Header.nAutomatID = automat;
        d.m_Header.nMaterialID = withMaterial;
        d.m_Header.nNationID = nation;
        d.m_Header.nDrawMode = 3;
        d.m_Header.vSize[0] = width;
        d.m_Header.vSize[1] = height;
        d.m_Header.vSize[2] = 1;
        // RV_NONE_ID stands for no child and must not become a mount record.
        if (child != RV_NONE_ID) {
            MountRecord m;
            m.nID = child;
            d.m_Children.push_back(m);
        }
        return content::AddDescription(c, objects, name, d);
    }
};

// The vertex's position and texture coordinates.
struct QuadVertex {
    float x, y, z, u, v;
};
QuadVertex VertexOf(const CRV_GameObject* o, int i) {
    QuadVertex q{};
    // The buffer is raw bytes, so the vertex is copied out rather than read through a cast
    // pointer. 20 bytes are the five floats of QuadVertex, and i must stay within the quad's four
    // vertices.
    std::memcpy(&q, o->m_pMesh->pVertices->Data() + 20 * i, sizeof q);
    return q;
}

// One game state behind the four automats, as the frame's members are behind them.
class SharedHost : public CRV_InterfaceHost {
public:
    // Each automat takes ownership of its host through a unique_ptr, so one TestInterfaceHost
    // can't be handed to all four. Each gets a wrapper of its own, and the wrappers forward to the
    // same state.
    explicit SharedHost(TestInterfaceHost& state) : s(state) {}
    int32_t& LevelScore() override { return s.LevelScore(); }
    int32_t& LevelTimeMs() override { return s.LevelTimeMs(); }
    uint8_t& TimeRewind() override { return s.TimeRewind(); }
    int32_t& TimeRewindTarget() override { return s.TimeRewindTarget(); }
    uint8_t& TargetReached() override { return s.TargetReached(); }
    uint8_t& LevelWon() override { return s.LevelWon(); }
    uint8_t& LevelLost() override { return s.LevelLost(); }
    uint32_t GetScoreTarget() override { return s.GetScoreTarget(); }
    uint32_t GetTimeLimitSeconds() override { return s.GetTimeLimitSeconds(); }
    CRV_PtrArray<CRV_Sprite*>* GetOverlays() override { return s.GetOverlays(); }
    CRV_NameServer* GetNameServer() override { return s.GetNameServer(); }
    void ShowForm(ResourceID id) override { s.ShowForm(id); }
    CRV_FrameHost* GetFrameHost() override { return s.GetFrameHost(); }
    CRV_ResourceServers* GetResourceServers() override { return s.GetResourceServers(); }
    CRV_InputState* GetInputState() override { return s.GetInputState(); }
    CRV_CommandServer* GetCommandServer() override { return s.GetCommandServer(); }
    void PlayLevelSound(ResourceID event) override { s.PlayLevelSound(event); }
    void StopLevelSound(ResourceID event) override { s.StopLevelSound(event); }

private:
    // Held by reference: the state must outlive every automat that owns a wrapper.
    TestInterfaceHost& s;
};

// Puts content, scene, host state and the four automats together in the order in which they need
// one another. A test then sets the host's fields, calls Create, runs one Frame for the birth and
// further frames for the live behaviour.
struct InterfaceScene {
    explicit InterfaceScene(bool withPopupForm = true) : content(withPopupForm) {
        scene = std::make_unique<Scene>(content.c, true);
        scene->host.graphics.AddMaterial(content.material, 1.0f);
        // Set before the automats are built, so that a lookup made in a constructor would already
        // find the servers.
        h.names = &scene->fx->names;
        h.servers = scene->servers.get();
        CRV_SceneHost* frame = &scene->host;
        loading = std::make_unique<CRV_LoadingAutomat>(frame, std::make_unique<SharedHost>(h));
        progress =
            std::make_unique<CRV_ProgressBarAutomat>(frame, std::make_unique<SharedHost>(h));
        clock = std::make_unique<CRV_TimeAutomat>(frame, std::make_unique<SharedHost>(h));
        popup = std::make_unique<CRV_CombaScoreAutomat>(frame, std::make_unique<SharedHost>(h));
        // The scene gets plain pointers; the unique_ptr members below keep the ownership.
        scene->host.automats = {loading.get(), progress.get(), clock.get(), popup.get()};
    }
    // The objects must go while their automats and the host still exist. Members are destroyed in
    // reverse order, which would take the automats first, and clearing the list still has work for
    // them, such as taking popup forms off the overlays.
    ~InterfaceScene() { scene->List(0).Clear(); }

    // Returns null if the server creates nothing. As in a level build, the position is set after
    // the automat has been attached, so at attach the object is not yet in its place.
    CRV_GameObject* Create(ResourceID id, float x = 0, float y = 0) {
        CRV_GameObject* o = scene->server->CreateObject(id, nullptr, nullptr);
        if (o)
            o->SetPosition({x, y, 0});
        return o;
    }
    void Frame(float ms) { scene->List(0).UpdateAll(ms); }

    // The order of these members matters: the scene is built from the content, and the automats
    // refer to both the scene and h, so they are declared last and destroyed first.
    InterfaceContent content;
    TestInterfaceHost h;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<CRV_LoadingAutomat> loading;
    std::unique_ptr<CRV_ProgressBarAutomat> progress;
    std::unique_ptr<CRV_TimeAutomat> clock;
    std::unique_ptr<CRV_CombaScoreAutomat> popup;
};

// Valid for objects run by one of the bar automats; the cast is not checked.
BarData* BarOf(CRV_GameObject* o) { return static_cast<BarData*>(o->m_pAutomatData.get()); }

// The left edge of a bar of full length `full` whose centre was at `startX` stays put.
float LeftEdge(const CRV_GameObject* o) { return o->GetPosition().x - 50 * o->m_vScale.x; }

} // namespace

TEST(InterfaceBars, EachBarGetsItsOwnQuadAndStartsEmpty) {
    InterfaceScene s;
    struct Case {
        const char* name;
        ResourceID id;
        float full;
    } cases[] = {{"loading", s.content.loadingBar, 5},
                 {"score", s.content.scoreBar, 3},
                 {"clock", s.content.clockBar, 3}};
    const MeshRecord& shared = s.scene->host.graphics.quad;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRV_GameObject* o = s.Create(c.id, 40, 100);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->m_nState, STATE_BIRTH);
        EXPECT_EQ(o->m_vScale.x, 0.0f);
        EXPECT_FLOAT_EQ(o->m_vScale.y, c.id == s.content.loadingBar ? 0.36f : 0.2f);
        EXPECT_FLOAT_EQ(BarOf(o)->fFull, c.full);
        ASSERT_TRUE(o->m_pMesh && o->m_pMesh->pVertices && o->m_pMesh->pIndices);
        // The bar rewrites the texture coordinates of its vertices as it grows. In the shared quad
        // that would change the picture of every other object drawn with it.
        EXPECT_NE(o->m_pMesh->pVertices, shared.pVertices);
        EXPECT_EQ(o->m_pMesh->nFaceCount, 2u);
        EXPECT_EQ(o->m_pMesh->nVertexCount, 4u);
        EXPECT_EQ(o->m_pMesh->nStride, 20u);
        EXPECT_EQ(o->m_pMesh->nFVF, plat::kFvfXyz | plat::kFvfTex1);
        // The distance from the centre to a corner: the square root of 50 * 50 + 50 * 50.
        EXPECT_FLOAT_EQ(o->m_pMesh->fRadius, std::sqrt(5000.0f));
        // Top left, bottom left, bottom right, top right, with v growing downwards. Vertices 2 and
        // 3 are the right edge, the one whose u follows the bar's length.
        const QuadVertex want[4] = {
            {-50, 50, 0, 0, 0}, {-50, -50, 0, 0, 1}, {50, -50, 0, 1, 1}, {50, 50, 0, 1, 0}};
        for (int i = 0; i < 4; ++i) {
            const QuadVertex v = VertexOf(o, i);
            // A comparison of bytes, which works because five floats leave no padding; it would
            // also tell -0 from 0.
            EXPECT_EQ(std::memcmp(&v, &want[i], sizeof v), 0) << "vertex " << i;
        }
        const uint8_t* ix = o->m_pMesh->pIndices->Data();
        // Two triangles that share the diagonal from vertex 0 to vertex 2.
        const uint16_t wantIx[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_EQ(std::memcmp(ix, wantIx, sizeof wantIx), 0);
        // The start x is read again at birth: the level build places the object after attach.
        o->SetPosition({-120, 100, 0});
        s.Frame(16);
        EXPECT_EQ(o->m_nState, STATE_LIVE);
        EXPECT_FLOAT_EQ(BarOf(o)->fStartX, -120);
    }
}

TEST(InterfaceBars, WithoutADeviceABarHasNoQuadAndStillRuns) {
    InterfaceScene s;
    // Cleared after the scene is built and before the bar is created, since the quad is made
    // during creation.
    g_pDevice = nullptr;
    CRV_GameObject* o = s.Create(s.content.loadingBar);
    EXPECT_FALSE(o->m_pMesh);
    for (int i = 0; i < 200; ++i)
        s.Frame(16);
    // The first of the 200 frames is the birth and adds nothing, which leaves 199 frames of 16 ms:
    // 3.184 units at one unit per second.
    EXPECT_NEAR(o->m_vScale.x, 199 * 0.016f, 1e-3f);
    for (int i = 0; i < 200; ++i)
        s.Frame(16);
    // Now 398 or more live frames have passed, over 6.3 seconds, so the 5-unit bar is full, held
    // at 5, and has asked for its form a single time.
    EXPECT_EQ(o->m_nState, STATE_DONE);
    EXPECT_FLOAT_EQ(o->m_vScale.x, 5);
    EXPECT_EQ(s.h.shown.size(), 1u);
    EXPECT_FALSE(o->m_pMesh);
}

TEST(InterfaceBars, LoadingBarFillsInItsLengthInSecondsAndOpensTheFormOnce) {
    // Frame times that divide 5000 ms and ones that don't, so that neither the end nor the left
    // edge may depend on hitting the full length exactly.
    for (float ms : {16.0f, 33.0f, 100.0f, 7.3f}) {
        SCOPED_TRACE(ms);
        InterfaceScene s;
        CRV_GameObject* o = s.Create(s.content.loadingBar, 0, -168);
        s.Frame(ms); // birth
        // Half of the full width to the left of the start: 0 - 50 * 5.
        const float left = -250;
        float elapsed = 0;
        while (o->m_nState == STATE_LIVE && elapsed < 10000) {
            s.Frame(ms);
            elapsed += ms;
            const float shown = o->m_vScale.x;
            ASSERT_NEAR(shown, std::min(elapsed * 0.001f, 5.0f), 1e-3f);
            // The quad scales about its centre, so the automat has to move the object as it grows.
            // At length 2 the centre must be at -150, because -150 - 50 * 2 is -250 again.
            ASSERT_NEAR(LeftEdge(o), left, 1e-3f);
            // The picture is shown unstretched: its left part, as far as the bar reaches.
            ASSERT_NEAR(VertexOf(o, 2).u, shown / 5, 1e-5f);
            ASSERT_NEAR(VertexOf(o, 3).u, shown / 5, 1e-5f);
            ASSERT_EQ(VertexOf(o, 1).v, 1.0f);
            ASSERT_EQ(VertexOf(o, 2).v, 1.0f);
            ASSERT_EQ(VertexOf(o, 3).v, 0.0f);
            // The form may be asked for on the frame that ends the filling, but on none before it.
            if (o->m_nState == STATE_LIVE) {
                ASSERT_TRUE(s.h.shown.empty());
            }
        }
        EXPECT_EQ(o->m_nState, STATE_DONE);
        // One frame of slack on both sides: the end can fall between two frames, and sums of 7.3
        // are not exact.
        EXPECT_GE(elapsed, 5000 - ms);
        EXPECT_LE(elapsed, 5000 + ms);
        ASSERT_EQ(s.h.shown.size(), 1u);
        EXPECT_EQ(s.h.shown[0], s.content.loadingForm);
        for (int i = 0; i < 20; ++i)
            s.Frame(ms);
        EXPECT_EQ(s.h.shown.size(), 1u);
        EXPECT_FLOAT_EQ(o->m_vScale.x, 5);
        // At full length the centre is back where the object was placed.
        EXPECT_NEAR(o->GetPosition().x, 0, 1e-3f);
    }
}

// A point is worth 3 / 1000 = 0.003 of length, and the bar climbs by 0.016 in a 16-ms frame.
// Winning depends on the climbing bar, while targetReached depends on the score itself, so the two
// can differ.
TEST(InterfaceBars, ScoreBarClimbsToTheScoreAndWinsAtItsFullLength) {
    struct Case {
        const char* name;
        int32_t score;
        // All three winning cases give 188: after 187 frames the bar has advanced to at most 187 *
        // 0.016 = 2.992, short of 2.999, and the next advance passes it.
        int wonFrame;       // the live frame on which the level is won; 0 never
        // A score of 995 wins the level although this stays false.
        bool reached;       // the exact score test
        float restsAt;      // where the bar ends
        // At exactly 1000 the bar rests at 3.0 and stays live; at 1200, whose length would be 3.6,
        // it is held at 3.0 and is done.
        int32_t state;
    } cases[] = {
        // 995 of 1000: the bar rests at 2.985, and the next frame's advance reaches 2.999.
        {"short of the target", 995, 188, false, 2.985f, STATE_LIVE},
        {"above the target", 1200, 188, true, 3.0f, STATE_DONE},
        {"exactly the target", 1000, 188, true, 3.0f, STATE_LIVE},
        {"half", 500, 0, false, 1.5f, STATE_LIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceScene s;
        TestInterfaceHost& h = s.h;
        h.scoreTarget = 1000;
        h.score = c.score;
        CRV_GameObject* o = s.Create(s.content.scoreBar, 0, 170);
        CRV_GameObject* glow = o->GetChild(0);
        ASSERT_TRUE(glow && glow->m_pMaterial);
        s.Frame(16); // birth: the highlight starts dark
        EXPECT_EQ(glow->m_pMaterial->material.diffuse.a, 0.0f);
        int wonAt = 0;
        for (int frame = 1; frame <= 300; ++frame) {
            // Taken before the update, to tell below whether this frame's advance was a full step
            // or the last one.
            const float before = BarOf(o)->fCurrent;
            s.Frame(16);
            // Keeps the first winning frame; won stays set on the frames after it.
            if (h.won && !wonAt)
                wonAt = frame;
            ASSERT_NEAR(LeftEdge(o), -150, 1e-3f);
            const float alpha = glow->m_pMaterial->material.diffuse.a;
            // True while a whole step still ends short of the length the score is worth. The 0.001
            // of margin leaves out the frame of arrival, where rounding could decide either way.
            if (before + 0.016f < c.score * 0.003f - 0.001f) {
                ASSERT_EQ(alpha, 1.0f) << frame; // lit while the bar climbs
            }
        }
        EXPECT_EQ(wonAt, c.wonFrame);
        EXPECT_EQ(h.targetReached != 0, c.reached);
        EXPECT_NEAR(o->m_vScale.x, c.restsAt, 1e-3f);
        EXPECT_EQ(o->m_nState, c.state);
        // A bar that is done no longer has to fade its highlight, so the darkness is checked on
        // live bars alone.
        if (c.state == STATE_LIVE) {
            EXPECT_EQ(glow->m_pMaterial->material.diffuse.a, 0.0f); // faded out at rest
        }
    }
}

TEST(InterfaceBars, HighlightFadesAtRestAndLightsAgainWhenTheScoreGrows) {
    InterfaceScene s;
    TestInterfaceHost& h = s.h;
    h.score = 100;
    CRV_GameObject* o = s.Create(s.content.scoreBar, 0, 170);
    CRV_GameObject* glow = o->GetChild(0);
    // One birth frame and 29 live ones. 100 points are worth 0.3, and 0.3 / 0.016 is 18.75, so the
    // 19th live frame arrives and 11 frames of fading follow, 0.08 each.
    for (int i = 0; i < 30; ++i)
        s.Frame(16);
    ASSERT_NEAR(o->m_vScale.x, 0.3f, 1e-4f);
    // A reference into the material, so it shows the new value after each of the frames below.
    float& alpha = glow->m_pMaterial->material.diffuse.a;
    // At rest from the 19th live frame on, fading 0.005 per ms.
    EXPECT_NEAR(alpha, 1.0f - 11 * 0.08f, 1e-4f);
    s.Frame(10);
    EXPECT_NEAR(alpha, 1.0f - 11 * 0.08f - 0.05f, 1e-4f);
    // The bar now has 0.6 to reach. The light returns to full at once instead of fading in, and
    // the bar goes on from 0.3 by one ordinary step.
    h.score = 200;
    s.Frame(16);
    EXPECT_EQ(alpha, 1.0f);
    EXPECT_NEAR(o->m_vScale.x, 0.316f, 1e-4f);
}

// Any score has reached a target of 0, which stops the clock; the bar has nothing to measure and
// never wins the level.
TEST(InterfaceBars, WithoutAScoreTargetTheBarStaysEmptyAndWinsNothing) {
    // A negative score counts as having reached the target too, down to the smallest value.
    for (int32_t score : {0, 50, INT32_MIN}) {
        SCOPED_TRACE(score);
        InterfaceScene s;
        TestInterfaceHost& h = s.h;
        h.scoreTarget = 0;
        h.score = score;
        CRV_GameObject* o = s.Create(s.content.scoreBar);
        // Created to see the other effect of the flag: the clock must stand still once it is set.
        s.Create(s.content.clockBar);
        s.Frame(16); // birth
        s.Frame(16);
        EXPECT_EQ(h.targetReached, 1);
        const int32_t clock = h.clock;
        for (int i = 0; i < 100; ++i)
            s.Frame(16);
        EXPECT_EQ(h.won, 0);
        EXPECT_EQ(h.targetReached, 1);
        // The clock may count one frame before it sees the flag, depending on which of the two
        // objects is updated first.
        EXPECT_LE(clock, 16);
        EXPECT_EQ(h.clock, clock);
        EXPECT_EQ(o->m_vScale.x, 0.0f);
        // Dividing by a target of 0 would give an infinity or a NaN, which would spread from the
        // length to the position.
        EXPECT_TRUE(std::isfinite(o->m_vScale.x));
        EXPECT_TRUE(std::isfinite(o->GetPosition().x));
    }
}

TEST(InterfaceClock, CountsWholeMillisecondsAndLosesAtTheLimit) {
    InterfaceScene s;
    TestInterfaceHost& h = s.h;
    h.limitSeconds = 20;
    CRV_GameObject* o = s.Create(s.content.clockBar, 0, 220);
    s.Frame(16.9f); // birth
    EXPECT_TRUE(o->IsVisible());
    s.Frame(16.9f);
    s.Frame(16.9f);
    // The fraction of each frame is dropped, not saved up: two live frames of 16.9 ms count 16
    // each, and the birth frame counts nothing.
    EXPECT_EQ(h.clock, 32);
    // The length is the clock's share of the limit: 32 of 20000 ms of a 3-unit bar.
    EXPECT_NEAR(o->m_vScale.x, 32 * 3.0f / 20000, 1e-6f);
    EXPECT_NEAR(LeftEdge(o), -150, 1e-3f);

    // Reaching the limit is not yet past it.
    h.clock = 19984;
    s.Frame(16);
    EXPECT_EQ(h.clock, 20000);
    EXPECT_EQ(h.lost, 0);
    EXPECT_EQ(o->m_nState, STATE_LIVE);
    EXPECT_FLOAT_EQ(o->m_vScale.x, 3);
    // This frame would take the clock to 20016. That is past the limit, so the level is lost and
    // the clock is put back to the limit.
    s.Frame(16);
    EXPECT_EQ(h.lost, 1);
    EXPECT_EQ(h.clock, 20000);
    EXPECT_EQ(o->m_nState, STATE_DONE);
    EXPECT_FLOAT_EQ(o->m_vScale.x, 3);
    EXPECT_NEAR(LeftEdge(o), -150, 1e-3f);
    ASSERT_FALSE(h.sounds.empty());
    // The last call must be a stop, or the warning would go on sounding after the loss.
    EXPECT_FALSE(h.sounds.back().play);
    EXPECT_EQ(h.sounds.back().event, s.content.warning);
    // Done: the bar stops and the clock with it.
    s.Frame(16);
    EXPECT_EQ(h.clock, 20000);
}

// The level is lost by the clock, not by its picture: a clock drawn 0 wide still loses the level
// once the time has passed the limit, and its bar stays empty.
TEST(InterfaceClock, AClockOfNoLengthStillLosesTheLevel) {
    InterfaceScene s;
    TestInterfaceHost& h = s.h;
    h.limitSeconds = 1;
    CRV_GameObject* o = s.Create(s.content.flatClockBar);
    // 70 frames are enough: the 63rd live frame would reach 1008 ms, past the limit of 1000.
    for (int i = 0; i < 70 && !h.lost; ++i)
        s.Frame(16);
    EXPECT_EQ(h.lost, 1);
    EXPECT_EQ(h.clock, 1000);
    EXPECT_FLOAT_EQ(o->m_vScale.x, 0);
    ASSERT_FALSE(h.sounds.empty());
    EXPECT_FALSE(h.sounds.back().play);
}

// A header's limit in seconds whose milliseconds pass 32 bits (a damaged or careless level, a
// negative number read unsigned) must not wrap into a limit of a few seconds.
TEST(InterfaceClock, AHugeLimitNeverWrapsIntoAnEarlyLoss) {
    // Multiplied by 1000 in 32 bits, the first limit would be 704 ms, and the second would read as
    // -1000 when signed.
    for (uint32_t seconds : {4294968u, 4294967295u}) {
        SCOPED_TRACE(seconds);
        InterfaceScene s;
        TestInterfaceHost& h = s.h;
        h.limitSeconds = seconds; // 4294968000 ms is 704 ms in 32 bits
        CRV_GameObject* o = s.Create(s.content.clockBar);
        // 99 live frames make 1584 ms, well past the 704 of a wrapped limit, so a wrap would show
        // up as a loss here.
        for (int i = 0; i < 100; ++i)
            s.Frame(16);
        EXPECT_EQ(h.lost, 0);
        EXPECT_EQ(h.clock, 99 * 16);
        EXPECT_EQ(h.Count(true), 0);
        EXPECT_EQ(o->m_nState, STATE_LIVE);
        EXPECT_LT(o->m_vScale.x, 0.001f);
    }
}

TEST(InterfaceClock, WarnsOnceWhenFewerThanTenSecondsAreLeft) {
    struct Case {
        const char* name;
        int32_t clockBefore;
        // With 11000 ms left a stop is sent although nothing is playing. With exactly 10000 left
        // neither call is made, and with 9999 the warning starts.
        int plays, stops; // on the frame that takes the clock 16 ms on
    } cases[] = {
        {"eleven seconds left", 20000 - 11016, 0, 1},
        {"exactly ten seconds left after the frame", 20000 - 10016, 0, 0},
        {"just under ten seconds", 20000 - 10015, 1, 0},
        {"five seconds", 15000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceScene s;
        TestInterfaceHost& h = s.h;
        h.limitSeconds = 20;
        s.Create(s.content.clockBar);
        s.Frame(16); // birth
        h.clock = c.clockBefore;
        // Drops whatever the birth frame recorded, so that the counts belong to the one frame
        // under test.
        h.sounds.clear();
        s.Frame(16);
        EXPECT_EQ(h.Count(true), c.plays);
        EXPECT_EQ(h.Count(false), c.stops);
        for (const SoundCall& call : h.sounds)
            EXPECT_EQ(call.event, s.content.warning);
        // The warning starts only once while it lasts; a win stops it for good.
        s.Frame(16);
        s.Frame(16);
        // Three frames have run since the sounds were cleared, and the warning may have started on
        // one of them at most.
        EXPECT_LE(h.Count(true), 1);
        if (c.plays) {
            h.won = 1;
            h.sounds.clear();
            s.Frame(16);
            s.Frame(16);
            // Time is still short, yet after the win no frame may start the warning again.
            EXPECT_EQ(h.Count(true), 0);
            EXPECT_GE(h.Count(false), 1);
        }
    }
}

TEST(InterfaceClock, RewindStopsAtTheTargetAndReArmsTheWarning) {
    InterfaceScene s;
    TestInterfaceHost& h = s.h;
    h.limitSeconds = 20;
    s.Create(s.content.clockBar);
    s.Frame(16);
    h.clock = 18000;
    s.Frame(16);
    // The clock is at 18016 with 1984 ms left, so the warning is playing when the rewind begins.
    ASSERT_EQ(h.Count(true), 1);
    // A time ball: back by a quarter of the limit at a tenth of the limit per second.
    h.rewind = 1;
    h.rewindTarget = 8008;
    h.sounds.clear();
    int frames = 0;
    while (h.rewind && frames < 1000) {
        const int32_t before = h.clock;
        s.Frame(16);
        ++frames;
        EXPECT_GE(h.clock, h.rewindTarget);
        // The last step is cut short at the target, so the full 32 ms are expected while the
        // rewind goes on: a tenth of 20000 ms per second is 2 per ms, times 16.
        if (h.rewind) {
            EXPECT_EQ(h.clock, before - 32);
        }
    }
    EXPECT_EQ(h.clock, 8008);
    // The distance divided by the step, rounded up: 10008 / 32 is 312.75, so the 313th frame
    // covers the remaining 24 ms.
    EXPECT_EQ(frames, (18016 - 8008 + 31) / 32);
    // Rewound past ten seconds left: the warning stopped and is armed again.
    EXPECT_GE(h.Count(false), 1);
    EXPECT_EQ(h.Count(true), 0);
    h.sounds.clear();
    // Runs forward from 8008 until the warning starts again. The clock moves in steps of 16, so
    // the start falls within one step of ten seconds left: at 10008, with 9992 to go.
    while (h.Count(true) == 0 && h.clock < 20000)
        s.Frame(16);
    EXPECT_EQ(h.Count(true), 1);
    EXPECT_LT(20000 - h.clock, 10000);
    EXPECT_GE(20000 - h.clock, 10000 - 16);
}

// A rewind whose step truncates to nothing (no limit, a short limit with short frames) still
// moves the clock back a millisecond a frame, so it ends at the target and the clock runs again.
TEST(InterfaceClock, RewindEndsAtTheTargetWhateverTheLimitAndTheFrames) {
    struct Case {
        const char* name;
        uint32_t limitSeconds;
        float frameMs;
        int32_t from, target;
        // Limit in seconds * 0.1 * frame time, truncated, but at least 1. For example 20 * 0.1 *
        // 16.9 is 33.8, which gives 33, while 5 * 0.1 * 1.5 is 0.75, which is raised from 0 to 1.
        int32_t step; // ms back on each rewinding frame
    } cases[] = {
        {"no limit", 0, 16, 500, 200, 1},
        {"a short limit, short frames", 5, 1.5f, 300, 100, 1},
        {"a short limit, just under a millisecond a frame", 9, 1.1f, 250, 240, 1},
        {"a normal limit", 60, 16, 5000, 1000, 96},
        {"a normal limit, uneven frames", 20, 16.9f, 9000, 4000, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceScene s;
        TestInterfaceHost& h = s.h;
        h.limitSeconds = c.limitSeconds;
        s.Create(s.content.clockBar);
        s.Frame(c.frameMs); // birth
        h.clock = c.from;
        h.rewind = 1;
        h.rewindTarget = c.target;
        // A frame that takes no time moves nothing.
        s.Frame(0);
        EXPECT_EQ(h.clock, c.from);
        EXPECT_EQ(h.rewind, 1);
        // One more than the whole steps. If they don't divide evenly, the extra frame covers the
        // rest: 4000 / 96 gives 41 and so 42. If they do, as 300 / 1, the clock stands on the
        // target after 300 frames and the 301st ends the rewind.
        const int expected = (c.from - c.target) / c.step + 1;
        int frames = 0;
        // The margin of 10 frames ends the loop if the rewind never does, and the count below then
        // fails.
        while (h.rewind && frames < expected + 10) {
            const int32_t before = h.clock;
            s.Frame(c.frameMs);
            ++frames;
            ASSERT_GE(h.clock, c.target);
            if (h.rewind) {
                ASSERT_EQ(h.clock, before - c.step) << frames;
            }
        }
        EXPECT_EQ(h.rewind, 0);
        EXPECT_EQ(h.clock, c.target);
        EXPECT_EQ(frames, expected);
        // Over: the clock runs forward again.
        s.Frame(c.frameMs);
        // A limit of 0 doesn't stop or lose the clock here: it counts on like the others, by the
        // whole milliseconds of the frame.
        EXPECT_EQ(h.clock, c.target + int32_t(c.frameMs));
    }
}

// A win or a reached target stops the counting forward, but a rewind takes precedence over both.
// With a limit of 60 seconds it goes back 6 ms per ms, 96 in this frame.
TEST(InterfaceClock, StandsAfterAWinOrTheTargetButStillRewinds) {
    struct Case {
        const char* name;
        uint8_t won, lost, reached, rewind;
        int32_t after; // the clock after one 16-ms frame from 5000
    } cases[] = {
        {"running", 0, 0, 0, 0, 5016},
        {"won", 1, 0, 0, 0, 5000},
        {"target reached", 0, 0, 1, 0, 5000},
        {"won, rewinding", 1, 0, 0, 1, 5000 - 96},
        {"target reached, rewinding", 0, 0, 1, 1, 5000 - 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceScene s;
        TestInterfaceHost& h = s.h;
        h.limitSeconds = 60;
        s.Create(s.content.clockBar);
        s.Frame(16);
        h.clock = 5000;
        h.won = c.won, h.lost = c.lost, h.targetReached = c.reached, h.rewind = c.rewind;
        // Far enough below 5000 that the step is not cut short.
        h.rewindTarget = 0;
        h.sounds.clear();
        s.Frame(16);
        EXPECT_EQ(h.clock, c.after);
    }
}

TEST(InterfacePopup, ShowsThePointsAndTheMultiplierAboveOne) {
    struct Case {
        int32_t points, multiplier;
        const char* text;
    } cases[] = {{20, 3, "20x3"}, {20, 1, "20"}, {20, 0, "20"}, {5, -2, "5"}, {150, 2, "150x2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[100];
        // Formats into the caller's buffer without needing an automat. The multiplier is written
        // from 2 up; 1, 0 and negative ones leave the points alone.
        CRV_CombaScoreAutomat::FormatPoints(text, c.points, c.multiplier);
        EXPECT_STREQ(text, c.text);
    }
    // On the popup's own form: both labels show the text.
    InterfaceScene s;
    CRV_GameObject* o = s.Create(s.content.digit, 60, -100);
    // Points and multiplier are given after creation and before the first frame, the way a caller
    // has to do it, since the labels are checked after that frame.
    o->m_nPopupPoints = 20;
    o->m_nPopupMultiplier = 3;
    auto* form = static_cast<CRV_Form*>(o->m_pPopupForm);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetFormID(), s.content.popupForm);
    // The form exists and is switched on at creation, but it is looked for among the overlays
    // after the first frame.
    EXPECT_TRUE(form->m_bFormVisible);
    EXPECT_TRUE(form->m_bFormActive);
    s.Frame(10);
    TestInterfaceHost& h = s.h;
    ASSERT_EQ(h.overlays.GetCount(), 1);
    EXPECT_EQ(h.overlays.GetAt(0), form);
    for (int i = 0; i < 2; ++i)
        EXPECT_STREQ(static_cast<CRV_StringLabel*>(form->GetChild(i))->m_pStringVar, "20x3");
}

TEST(InterfacePopup, FliesToTheScoreDisplayFadesAndRetires) {
    InterfaceScene s;
    TestInterfaceHost& h = s.h;
    const float x0 = 150, y0 = -60;
    CRV_GameObject* o = s.Create(s.content.digit, x0, y0);
    o->m_nPopupPoints = 15;
    auto* form = static_cast<CRV_Form*>(o->m_pPopupForm);
    ASSERT_NE(form, nullptr);
    s.Frame(10); // birth: at the object's client pixel from the first frame drawn
    EXPECT_FLOAT_EQ(form->GetPosition().x, x0 + 400);
    // The scene has its origin in the middle with y up, the client area has it at the top left
    // with y down: (150, -60) becomes (550, 360).
    EXPECT_FLOAT_EQ(form->GetPosition().y, 300 - y0);
    // A second popup, born a little later, outlives the first.
    CRV_GameObject* other = s.Create(s.content.digit, -200, 0);
    auto* otherForm = static_cast<CRV_Form*>(other->m_pPopupForm);
    int frames = 0;
    while (o->IsActive() && frames < 1000) {
        s.Frame(10);
        ++frames;
        const plat::Vec3 p = o->GetPosition();
        // On the straight line from where it was born to (-50, 185).
        const float off = ((p.x - x0) * (185 - y0) - (p.y - y0) * (-50 - x0)) /
                          std::hypot(185 - y0, -50 - x0);
        // The cross product divided by the line's length is the distance from the line, so this
        // holds the popup to its path whatever its speed.
        ASSERT_NEAR(off, 0, 0.001f) << frames;
        if (frames == 1) {
            ASSERT_EQ(h.overlays.GetCount(), 2);
        }
        ASSERT_FLOAT_EQ(form->GetPosition().x, p.x + 400);
        ASSERT_FLOAT_EQ(form->GetPosition().y, 300 - p.y);
        // The fade is 0.1 per ms, one step of alpha for each 10-ms frame, so the 255 are used up
        // on frame 255.
        const float alpha = 255 - frames * 1.0f;
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(form->GetChild(i)->GetAlpha(), uint8_t(std::max(0.0f, std::trunc(alpha))));
    }
    EXPECT_EQ(frames, 255); // 2.55 s
    // The fade ends the flight, not the arrival: 0.09 per ms for 2550 ms covers 229.5 of the 245
    // up to the display.
    EXPECT_NEAR(o->GetPosition().y - y0, 229.5f, 0.01f);
    EXPECT_FALSE(o->IsVisible());
    // Off the overlays; the other popup's form takes its place.
    ASSERT_EQ(h.overlays.GetCount(), 1);
    EXPECT_EQ(h.overlays.GetAt(0), otherForm);
    // The retired popup keeps its form until the level is cleared.
    EXPECT_EQ(o->m_pPopupForm, form);
    // Clears the second popup while it is still flying, which must take its form off the overlays
    // too.
    s.scene->List(0).Clear();
    EXPECT_EQ(h.overlays.GetCount(), 0);
}

TEST(InterfacePopup, ALevelClearedMidFlightLeavesNoFormBehind) {
    InterfaceScene s;
    TestInterfaceHost& h = s.h;
    s.Create(s.content.digit, 0, 0);
    s.Frame(10);
    s.Frame(10);
    ASSERT_EQ(h.overlays.GetCount(), 1);
    // The overlays hold plain pointers, so a form that stayed listed after its object was gone
    // would be drawn from freed memory.
    s.scene->List(0).Clear();
    EXPECT_EQ(h.overlays.GetCount(), 0);
}

TEST(InterfacePopup, WithoutItsFormAPopupStillFliesAndRetires) {
    InterfaceScene s(false);
    TestInterfaceHost& h = s.h;
    CRV_GameObject* o = s.Create(s.content.digit, 0, 0);
    // Null is the expected state here, and every later step of the popup has to cope with it.
    EXPECT_EQ(o->m_pPopupForm, nullptr);
    // More than the birth frame and the 255 frames of a flight, so the popup must have retired by
    // the same fade even with no labels to show it.
    for (int i = 0; i < 300; ++i)
        s.Frame(10);
    EXPECT_FALSE(o->IsActive());
    EXPECT_EQ(h.overlays.GetCount(), 0);
}
