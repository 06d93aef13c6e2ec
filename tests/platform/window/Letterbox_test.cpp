#include "platform/window/Window.h"

#include <gtest/gtest.h>

namespace {

TEST(Letterbox, FrameKeepsItsAspectCentred) {
    struct Case {
        int w, h;
        plat::WindowRect want;
    };
    const Case cases[] = {
        {800, 600, {0, 0, 800, 600}},       {1024, 768, {0, 0, 1024, 768}},
        {1920, 1080, {240, 0, 1440, 1080}}, // bars left and right
        {1280, 1024, {0, 32, 1280, 960}},   // bars top and bottom
        {1000, 600, {100, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        const plat::WindowRect r = plat::ComputeLetterbox(c.w, c.h, 800, 600);
        EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.want.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.want.h) << c.w << "x" << c.h;
    }
}

TEST(Letterbox, WindowPointsMapBackToFramePixels) {
    const plat::WindowRect box = plat::ComputeLetterbox(1920, 1080, 800, 600);
    struct Case {
        int ax, ay, fx, fy;
    };
    const Case cases[] = {
        {240, 0, 0, 0},         {1679, 1079, 799, 599}, {960, 540, 400, 300},
        {239, 0, -1, 0},        // on the bar: outside the frame, as a captured pointer may be
        {0, -10, -134, -6},     // floor, not truncation toward zero
        {1919, 1079, 932, 599}, // the bar on the right
    };
    for (const Case& c : cases) {
        int fx = 0, fy = 0;
        plat::MapAreaToFrame(box, 800, 600, c.ax, c.ay, fx, fy);
        EXPECT_EQ(fx, c.fx) << c.ax << "," << c.ay;
        EXPECT_EQ(fy, c.fy) << c.ax << "," << c.ay;
    }
}

} // namespace
