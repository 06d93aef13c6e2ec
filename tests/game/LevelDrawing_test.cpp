// What a level shows, headless: the demo's first Strategy level is played for a while on the
// recording device, and every visible object of its lists must be drawn where it is, as large as
// its scale makes it and in a colour that shows (a material, lit by the white ambient light).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Kernel/core/RV_Log.h"
#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_Program.h"
#include "platform/audio/Audio.h"
#include "platform/render/Mat4.h"
#include "platform/render/null/NullRenderDevice.h"
#include "tests/game/support/GameFrameFixture.h"
#include "tests/game/support/TestSupport.h"

namespace {

constexpr float kScreenW = 800, kScreenH = 600;
// The built-in quad is 100 units wide; an object's scale sizes it.
constexpr float kQuadSide = 100;

struct ScreenRect {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    float CentreX() const { return (left + right) / 2; }
    float CentreY() const { return (top + bottom) / 2; }
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
};

// The pixels a recorded draw covers: its vertices through world x view x projection, the
// perspective divide and the 800 x 600 viewport (row 0 at the top).
ScreenRect Covered(const plat::NullDrawRecord& d) {
    ScreenRect r;
    const plat::DeviceState& s = d.state;
    if (!s.stream || !s.stride)
        return r;
    const plat::Mat4 m = s.world * s.view * s.projection;
    const uint32_t count = s.stream->Size() / s.stride;
    for (uint32_t i = 0; i < count; ++i) {
        plat::Vec3 p;
        std::memcpy(&p, s.stream->Data() + size_t(i) * s.stride, sizeof p);
        float h[4];
        plat::TransformHomogeneous(p, m, h);
        const float x = (h[0] / h[3] + 1) * kScreenW / 2, y = (1 - h[1] / h[3]) * kScreenH / 2;
        r.left = std::min(r.left, x), r.right = std::max(r.right, x);
        r.top = std::min(r.top, y), r.bottom = std::max(r.bottom, y);
    }
    return r;
}

class LevelDrawing : public GameFrameFixture {
protected:
    void SetUp() override {
        GameFrameFixture::SetUp();
        WritePack(content::BuildPack(content::LoadDescription(VELMORIN_DEMO_DESCRIPTION).content));
    }

    // Every visible object of every list against the draws of the last frame; one line per
    // object that is not drawn where and as it should be.
    std::vector<std::string> Misdrawn(const plat::NullRenderDevice& device, float tolerance) {
        std::vector<std::string> problems;
        CRV_NameServer& names = *m_frame->GetNameServer();
        for (int32_t l = 0; l < m_frame->GetObjectListCount(); ++l) {
            CRV_ObjectList* list = m_frame->GetObjectList(l);
            for (size_t i = 0; list && i < list->GetCount(); ++i) {
                CRV_GameObject* o = list->GetAt(i);
                if (!o || !o->IsVisible() || !o->m_pMesh)
                    continue;
                ++m_checked;
                const char* name = names.GetName(o->GetBlockInt(CRV_GameObject::W_DESC_ID));
                std::ostringstream what;
                what << (name ? name : "?") << " at (" << o->GetWorldPosition().x << ", "
                     << o->GetWorldPosition().y << ")";
                if (!o->m_pMaterial) {
                    problems.push_back(what.str() + " has no material: it shows black and clear");
                    continue;
                }
                const plat::Vec3 p = o->GetWorldPosition();
                const float x = p.x + kScreenW / 2, y = kScreenH / 2 - p.y;
                const float w = o->m_vScale.x * kQuadSide, h = o->m_vScale.y * kQuadSide;
                // The object's draw is under its own world matrix (a child at its parent's place
                // shares it) in its own material.
                const float alpha = o->m_pMaterial->material.diffuse.a;
                const plat::NullDrawRecord* found = nullptr;
                for (const plat::NullDrawRecord& d : device.draws)
                    if (d.state.world == o->m_matWorld &&
                        (!found || std::fabs(d.color.a - alpha) < std::fabs(found->color.a - alpha)))
                        found = &d;
                if (!found) {
                    problems.push_back(what.str() + " is not drawn");
                    continue;
                }
                const ScreenRect r = Covered(*found);
                if (std::fabs(r.CentreX() - x) > tolerance || std::fabs(r.CentreY() - y) > tolerance ||
                    std::fabs(r.Width() - w) > tolerance || std::fabs(r.Height() - h) > tolerance) {
                    what << " is drawn " << r.Width() << " x " << r.Height() << " at pixel ("
                         << r.CentreX() << ", " << r.CentreY() << "), not " << w << " x " << h
                         << " at (" << x << ", " << y << ")";
                    problems.push_back(what.str());
                    continue;
                }
                const plat::ColorValue c = found->color;
                if (std::fabs(c.a - alpha) > 1e-4f || std::max({c.r, c.g, c.b}) <= 0) {
                    what << " is drawn in the colour (" << c.r << ", " << c.g << ", " << c.b
                         << ", " << c.a << "), its material's alpha being " << alpha;
                    problems.push_back(what.str());
                }
            }
        }
        return problems;
    }

    size_t m_checked = 0;
};

TEST_F(LevelDrawing, EveryObjectOfTheFirstLevelIsDrawnWhereItIsAndShows) {
    // The device as the application makes it, on the recording backend.
    m_frame->CreateDevice();
    m_frame->SetupRenderStates();
    m_frame->Init();
    m_frame->Start();
    auto* device = dynamic_cast<plat::NullRenderDevice*>(m_frame->m_pDevice);
    ASSERT_NE(device, nullptr);
    CRV_NameServer& names = *m_frame->GetNameServer();

    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel, false);
    auto frame = [&] {
        device->ClearRecords();
        m_frame->Update(1, 10);
    };
    // Behind the start form the level stands as built.
    frame();
    {
        SCOPED_TRACE("behind the start form");
        EXPECT_EQ(Misdrawn(*device, 0.5f), std::vector<std::string>());
    }
    const CRV_CommandHandler start =
        m_frame->GetCommandServer()->GetHandler(names.GetIDByName("ClickStartLevel"));
    ASSERT_TRUE(start);
    start(nullptr);
    // Long enough for every ball's birth to end and for the balls to fall.
    for (int i = 0; i < 60; ++i)
        frame();
    {
        SCOPED_TRACE("in play");
        EXPECT_EQ(Misdrawn(*device, 0.5f), std::vector<std::string>());
    }
    // A ball of our own is born, then bursts: its ripple and its particles show where they fly.
    CRV_GameObject* victim = m_frame->GetGameObjectServer()->CreateObject(
        names.GetIDByName("Красный.god"), nullptr, nullptr);
    ASSERT_NE(victim, nullptr);
    victim->SetPosition({0, 0, 0});
    for (int i = 0; i < 20; ++i)
        frame();
    {
        SCOPED_TRACE("a ball of our own");
        EXPECT_EQ(Misdrawn(*device, 0.5f), std::vector<std::string>());
    }
    victim->m_nState = 5;
    for (int i = 0; i < 3; ++i)
        frame();
    {
        SCOPED_TRACE("a ball bursting");
        EXPECT_EQ(Misdrawn(*device, 0.5f), std::vector<std::string>());
        size_t effects = 0;
        CRV_ObjectList* prizes = m_frame->GetObjectList(m_frame->m_nPrizeNation);
        for (size_t i = 0; prizes && i < prizes->GetCount(); ++i)
            effects += prizes->GetAt(i)->IsVisible() ? 1 : 0;
        EXPECT_GE(effects, 5u) << "the ripple and the particles";
    }
    // A device reset sets the level's camera up in perspective: the plane of play must look the
    // same, to a pixel.
    m_frame->SetWindowed();
    g_bPaused = 0;
    frame();
    {
        SCOPED_TRACE("after a device reset");
        EXPECT_EQ(Misdrawn(*device, 1.0f), std::vector<std::string>());
    }
    EXPECT_GE(m_checked, 5u * 5) << "the field and some balls, five times";
}

} // namespace
