// A ball the player still holds when the level ends, on the real window and GL device with the
// demo content: the first puzzle's last piece is carried into the figure and kept held while the
// puzzle is solved and its end form opens; the ball is drawn as a ball all the while, never
// washed out inside a square.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Kernel/scene/RV_Automat.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "game/level/RV_Level.h"
#include "tests/game/support/DisplayFrame.h"

namespace {

// Game units (origin at the picture's centre, y up) to the picture's pixels.
int HeldPixelX(float x) { return int(std::lround(x + 400)); }
int HeldPixelY(float y) { return int(std::lround(300 - y)); }

// A light grey: the three channels close together and bright. The night sky's stars are too,
// but they are a few pixels each.
bool IsLightGrey(uint32_t p) {
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    return std::min({r, g, b}) >= 90 && std::max({r, g, b}) - std::min({r, g, b}) <= 40;
}
// A ball's own colour: bright and strongly coloured.
bool IsBallColour(uint32_t p) {
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    return std::max({r, g, b}) >= 120 && std::max({r, g, b}) - std::min({r, g, b}) >= 90;
}

class HeldBall : public DisplayFrameFixture {
protected:
    bool FramesUntil(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < int(seconds * kFramesPerSecond) && !done(); ++i)
            Frame();
        return done();
    }
    std::vector<CRV_GameObject*> LiveBalls() {
        std::vector<CRV_GameObject*> out;
        CRV_ObjectList* list = m_frame->GetObjectList(m_frame->m_nBallNation);
        for (size_t i = 0; list && i < list->GetCount(); ++i) {
            CRV_GameObject* o = list->GetAt(i);
            if (o->IsActive() && o->IsVisible() && o->m_nState == STATE_LIVE && o->m_pDesc)
                out.push_back(o);
        }
        return out;
    }
    // Takes the ball by its middle and carries it to (x, y) of game space in small steps, over
    // the balls on the floor; it stays held.
    void Carry(const CRV_GameObject* ball, float x, float y) {
        const plat::Vec3 at = ball->GetPosition();
        PointerTo(HeldPixelX(at.x), HeldPixelY(at.y));
        Press();
        const float over = std::max(at.y, y) + 60;
        const float path[][2] = {{at.x, over}, {x, over}, {x, y}};
        float fromX = at.x, fromY = at.y;
        for (const auto& to : path) {
            const int steps = std::max(1, int(std::hypot(to[0] - fromX, to[1] - fromY) / 8));
            for (int i = 1; i <= steps; ++i)
                PointerTo(HeldPixelX(fromX + (to[0] - fromX) * float(i) / float(steps)),
                          HeldPixelY(fromY + (to[1] - fromY) * float(i) / float(steps)));
            fromX = to[0];
            fromY = to[1];
        }
        Frames(kFramesPerSecond / 2);
    }
};

TEST_F(HeldBall, AHeldBallIsDrawnAsABallWhenItsPuzzleIsSolvedAndTheEndFormOpens) {
    m_frame->LoadLevel(Names().GetIDByName("p_Level01.lvl"), true);
    ASSERT_TRUE(m_frame->m_pLevel);
    const std::vector<PuzzlePiece>* pieces = m_frame->m_pLevel->PuzzlePieces();
    ASSERT_TRUE(pieces && pieces->size() >= 2) << "the first puzzle has no figure";
    Key(plat::VK_RETURN); // the start form's Play!
    ASSERT_EQ(m_frame->m_bLevelStartPending, 0);
    Frames(2 * kFramesPerSecond); // the pieces fall to the floor

    // Each piece goes to its place in the figure as the level lays it out, from the bottom up,
    // the last one held there. A piece knocked aside is carried again.
    std::vector<size_t> order;
    for (size_t e = 0; e < pieces->size(); ++e)
        order.push_back(e);
    std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
        const PuzzlePiece &a = (*pieces)[l], &b = (*pieces)[r];
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    CRV_GameObject* held = nullptr;
    for (int pass = 0; pass < 4 && !m_frame->m_bLevelWon; ++pass) {
        std::vector<CRV_GameObject*> balls = LiveBalls();
        for (size_t e : order) {
            const PuzzlePiece& p = (*pieces)[e];
            // The nearest ball of the piece's kind not placed yet.
            auto best = balls.end();
            float nearest = 1e9f;
            for (auto it = balls.begin(); it != balls.end(); ++it) {
                const plat::Vec3 at = (*it)->GetPosition();
                const float d = std::hypot(at.x - float(p.x), at.y - float(p.y));
                if (ResourceID((*it)->GetBlockWord(CRV_GameObject::W_DESC_ID)) == p.nObjectID &&
                    d < nearest) {
                    nearest = d;
                    best = it;
                }
            }
            ASSERT_NE(best, balls.end()) << "no ball for piece " << e;
            held = *best;
            balls.erase(best);
            Carry(held, float(p.x), float(p.y));
            if (e != order.back())
                Release();
        }
        if (!FramesUntil([&] { return m_frame->m_bLevelWon != 0; }, 2))
            Release();
    }
    ASSERT_EQ(m_frame->m_bLevelWon, 1) << "the pieces were not laid into the figure";
    ASSERT_TRUE(m_bHeld) << "the last piece is still held";
    ASSERT_TRUE(FramesUntil([&] { return m_frame->m_bEndFormShown != 0; }, 3));
    Frames(kFramesPerSecond / 2);
    EXPECT_TRUE(m_bHeld);

    const plat::Image shown = Screen();
    ASSERT_EQ(shown.width, uint32_t(plat::kPictureWidth));
    ASSERT_EQ(shown.height, uint32_t(plat::kPictureHeight));
    const plat::Vec3 at = held->GetPosition();
    const int cx = HeldPixelX(at.x), cy = HeldPixelY(at.y);
    // Around the ball, out to where a square over it reaches but beyond any light ring around
    // it, the field shows; inside, the ball's colour.
    constexpr int kSquareHalf = 28, kRingRadius = 30, kBallRadius = 14;
    int around = 0, grey = 0, inside = 0, coloured = 0;
    for (int y = cy - kSquareHalf; y <= cy + kSquareHalf; ++y)
        for (int x = cx - kSquareHalf; x <= cx + kSquareHalf; ++x) {
            if (x < 0 || y < 0 || x >= int(shown.width) || y >= int(shown.height))
                continue;
            const uint32_t p = shown.At(uint32_t(x), uint32_t(y));
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 > kRingRadius * kRingRadius) {
                ++around;
                grey += IsLightGrey(p);
            } else if (d2 <= kBallRadius * kBallRadius) {
                ++inside;
                coloured += IsBallColour(p);
            }
        }
    ASSERT_GT(around, 0);
    EXPECT_LT(grey * 5, around) << grey << " of " << around
                                << " pixels around the held ball are light grey";
    EXPECT_GT(coloured * 2, inside) << coloured << " of " << inside
                                    << " pixels of the held ball show its colour";
    if (HasFailure())
        KeepPicture(shown, "HeldBall-end.png");
    Release();
}

} // namespace
