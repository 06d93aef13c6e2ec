#include "platform/render/Mat4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using plat::Mat4;
using plat::Vec3;

constexpr float kPi = 3.14159265358979f;

void ExpectMat(const Mat4& m, const float (&want)[16], const char* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i / 4][i % 4], want[i], 1e-5f)
            << what << " element " << i / 4 << "," << i % 4;
}

void ExpectVec(const Vec3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

// Values worked out by hand from the classic helper library's formulas.
TEST(Mat4, CameraMatricesMatchHandValues) {
    struct Case {
        const char* name;
        Mat4 m;
        float want[16];
    };
    const Case cases[] = {
        // SetCamera with fov 90 degrees and near 1: w = 2 tan(45) = 2, h = 1.5.
        {"perspective RH",
         plat::MatPerspectiveRH(2.0f, 1.5f, 1.0f, 501.0f),
         {1, 0, 0, 0, 0, 4.0f / 3, 0, 0, 0, 0, 501.0f / -500, -1, 0, 0, 501.0f / -500, 0}},
        {"perspective LH",
         plat::MatPerspectiveLH(2.0f, 1.5f, 1.0f, 501.0f),
         {1, 0, 0, 0, 0, 4.0f / 3, 0, 0, 0, 0, 501.0f / 500, 1, 0, 0, 501.0f / -500, 0}},
        {"perspective fov LH",
         plat::MatPerspectiveFovLH(kPi / 2, 4.0f / 3, 1.0f, 100.0f),
         {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 100.0f / 99, 1, 0, 0, -100.0f / 99, 0}},
        {"perspective fov RH",
         plat::MatPerspectiveFovRH(kPi / 2, 4.0f / 3, 1.0f, 100.0f),
         {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -100.0f / 99, -1, 0, 0, -100.0f / 99, 0}},
        // The screen objects' 800 x 600 volume with z 0..1.
        {"ortho RH",
         plat::MatOrthoRH(800, 600, 0, 1),
         {2.0f / 800, 0, 0, 0, 0, 2.0f / 600, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {"ortho LH",
         plat::MatOrthoLH(800, 600, 2, 4),
         {2.0f / 800, 0, 0, 0, 0, 2.0f / 600, 0, 0, 0, 0, 0.5f, 0, 0, 0, -1, 1}},
        // The form camera: eye (0, 0, 150) looking at the origin.
        {"look-at RH on z",
         plat::MatLookAtRH({0, 0, 150}, {0, 0, 0}, {0, 1, 0}),
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -150, 1}},
        // Eye on +x: camera x axis is world -z, camera z axis is world +x.
        {"look-at RH from x",
         plat::MatLookAtRH({10, 0, 0}, {0, 0, 0}, {0, 1, 0}),
         {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -10, 1}},
        {"look-at LH on z",
         plat::MatLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}),
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}},
    };
    for (const Case& c : cases)
        ExpectMat(c.m, c.want, c.name);
}

TEST(Mat4, ProjectionsMapNearAndFarToDirect3DDepth) {
    const Mat4 rh = plat::MatPerspectiveRH(2, 1.5f, 1, 500000);
    ExpectVec(plat::TransformCoord({0, 0, -1}, rh), 0, 0, 0, "near RH");
    EXPECT_NEAR(plat::TransformCoord({0, 0, -500000}, rh).z, 1.0f, 1e-4f);
    // At the near plane the volume is w wide: x = 1 reaches the right edge.
    ExpectVec(plat::TransformCoord({1, 0.75f, -1}, rh), 1, 1, 0, "corner RH");
    const Mat4 ortho = plat::MatOrthoRH(800, 600, 0, 1);
    ExpectVec(plat::TransformCoord({400, -300, -1}, ortho), 1, -1, 1, "ortho corner");
    const Mat4 pixels = plat::MatOrthoOffCenterLH(0, 800, 600, 0, 0, 1);
    ExpectVec(plat::TransformCoord({0, 0, 0}, pixels), -1, 1, 0, "pixel top-left");
    ExpectVec(plat::TransformCoord({800, 600, 0}, pixels), 1, -1, 0, "pixel bottom-right");
}

TEST(Mat4, RotationsAndOrderFollowRowVectors) {
    ExpectVec(plat::TransformCoord({1, 0, 0}, plat::MatRotationZ(kPi / 2)), 0, 1, 0, "Z");
    ExpectVec(plat::TransformCoord({0, 1, 0}, plat::MatRotationX(kPi / 2)), 0, 0, 1, "X");
    ExpectVec(plat::TransformCoord({0, 0, 1}, plat::MatRotationY(kPi / 2)), 1, 0, 0, "Y");
    // Roll, then pitch, then yaw: pitch takes y to z, yaw then takes z to x.
    ExpectVec(plat::TransformCoord({0, 1, 0}, plat::MatRotationYawPitchRoll(kPi / 2, kPi / 2, 0)),
              1, 0, 0, "yaw-pitch-roll");
    ExpectVec(plat::TransformCoord({1, 0, 0}, plat::MatRotationYawPitchRoll(0, 0, kPi / 2)), 0, 1,
              0, "roll");
    // A * B applies A first.
    const Mat4 st = plat::MatScaling(2, 3, 4) * plat::MatTranslation(10, 20, 30);
    ExpectVec(plat::TransformCoord({1, 1, 1}, st), 12, 23, 34, "scale then move");
    const Mat4 ts = plat::MatTranslation(10, 20, 30) * plat::MatScaling(2, 3, 4);
    ExpectVec(plat::TransformCoord({1, 1, 1}, ts), 22, 63, 124, "move then scale");
}

} // namespace
