// The demo's balls with their spawn lists in the real main frame (null backends): the
// multicolour ball throws coloured sparks, each with the ball as its owner, as long as it lives;
// the stone ball raises its puffs of dust once, when its birth ends; the about form's balls
// cycle through their colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "tests/game/support/GameFrameFixture.h"

namespace {

constexpr int kBirthFrames = 13; // a ball grows to its size in 13 steps

const std::string& DemoPack() {
    static const std::string pack =
        content::BuildPack(content::LoadDescription(VELMORIN_DEMO_DESCRIPTION).content);
    return pack;
}

class DemoEffects : public GameFrameFixture {
protected:
    void SetUp() override {
        setenv("VELMORIN_DATA_DIR", m_dir.Path().c_str(), 1);
        GameFrameFixture::SetUp();
        if (HasFatalFailure())
            return;
        WritePack(DemoPack());
        m_frame->Init();
        m_frame->Start();
        // The main menu: nothing launches there, and the scene runs unpaused.
        m_frame->LoadLevel(ID("testInterface.lvl"), true);
    }
    void TearDown() override {
        GameFrameFixture::TearDown();
        unsetenv("VELMORIN_DATA_DIR");
    }
    ResourceID ID(const char* name) { return m_frame->GetNameServer()->GetIDByName(name); }
    CRV_GameObject* Create(const char* name) {
        CRV_GameObject* o = m_frame->GetGameObjectServer()->CreateObject(ID(name), nullptr, nullptr);
        EXPECT_TRUE(o) << name;
        return o;
    }
    // Every object of the description, in any list.
    std::vector<CRV_GameObject*> ObjectsOf(const char* name) {
        std::vector<CRV_GameObject*> out;
        const ResourceID id = ID(name);
        for (int32_t i = 0; i < m_frame->GetObjectListCount(); ++i)
            if (const CRV_ObjectList* list = m_frame->GetObjectList(i))
                for (size_t k = 0; k < list->GetCount(); ++k)
                    if (CRV_GameObject* o = list->GetAt(k);
                        o && ResourceID(o->GetBlockWord(CRV_GameObject::W_DESC_ID)) == id)
                        out.push_back(o);
        return out;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            m_frame->Update(1, 20);
    }
};

TEST_F(DemoEffects, TheMulticolourBallThrowsColouredSparksWhileItLives) {
    CRV_GameObject* ball = Create("Цветной.god");
    ASSERT_TRUE(ball);
    Frames(kBirthFrames);
    EXPECT_TRUE(ObjectsOf("ColourStar.god").empty()) << "no sparks while it is being born";
    Frames(25); // half a second of life
    const auto sparks = ObjectsOf("ColourStar.god");
    EXPECT_GE(sparks.size(), 2u);
    for (CRV_GameObject* s : sparks) {
        EXPECT_EQ(s->m_pSpawner, ball) << "a spark takes its colour from its owner";
        EXPECT_LT(std::hypot(s->GetPosition().x - ball->GetPosition().x,
                             s->GetPosition().y - ball->GetPosition().y),
                  80.0f);
    }
}

TEST_F(DemoEffects, TheStoneBallRaisesDustOnceWhenItsBirthEnds) {
    CRV_GameObject* ball = Create("Каменный.god");
    ASSERT_TRUE(ball);
    Frames(kBirthFrames - 2);
    EXPECT_TRUE(ObjectsOf("Smoke.god").empty()) << "no dust before the birth ends";
    Frames(4);
    const auto puffs = ObjectsOf("Smoke.god");
    EXPECT_EQ(puffs.size(), 3u);
    for (CRV_GameObject* p : puffs)
        EXPECT_EQ(p->m_pSpawner, ball);
    Frames(25);
    EXPECT_EQ(ObjectsOf("Smoke.god").size(), 3u) << "the dust rises once, not while it lies";
}

TEST_F(DemoEffects, TheAboutFormsBallsCycleTheirColours) {
    CRV_Form* about = m_frame->GetFormManager()->ShowForm(ID("About.frm"), true, false);
    ASSERT_TRUE(about);
    std::vector<CRV_Control*> balls;
    for (int i = 0; i < about->GetChildCount(); ++i)
        if (about->GetChild(i)->GetControlType() == CT_ANIMATED_PICTURE)
            balls.push_back(about->GetChild(i));
    ASSERT_EQ(balls.size(), 2u);
    // Eight colours in two seconds, the second ball the other way round.
    std::set<int32_t> first, second;
    for (int i = 0; i < 100; ++i) {
        Frames(1);
        first.insert(balls[0]->m_nFrame);
        second.insert(balls[1]->m_nFrame);
    }
    EXPECT_EQ(first.size(), 8u);
    EXPECT_EQ(second.size(), 8u);
}

} // namespace
