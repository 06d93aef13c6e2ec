/*
 * Builds and multiplies 4x4 float matrices and applies them to points. The builders start from one
 * of two blanks: the constructor's identity for affine transforms, where m[3][3] must stay 1, and
 * Zero() for perspective ones, where it must be 0 so that w depends on the point's z alone. Both
 * view builders go through LookAt and differ only in the sign of the z axis they pass.
 * TransformHomogeneous leaves w undivided, and TransformCoord builds on it to do the divide.
 */
#include "platform/render/Mat4.h"

#include <cmath>
#include <cstring>

namespace plat {

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 Normalize(const Vec3& v) {
    const float len = std::sqrt(Dot(v, v));
    if (len == 0.0f)
        return v;
    return {v.x / len, v.y / len, v.z / len};
}

Mat4 Zero() {
    Mat4 r;
    std::memset(r.m, 0, sizeof r.m);
    return r;
}

// Shared by both handednesses: z is the axis the camera looks along (or against).
Mat4 LookAt(const Vec3& eye, const Vec3& z, const Vec3& up) {
    // up need not be perpendicular to z, but must not be parallel to it: the cross product would
    // be zero and both xaxis and yaxis would vanish.
    const Vec3 xaxis = Normalize(Cross(up, z));
    // z and xaxis are perpendicular unit vectors, so this product already has length 1.
    const Vec3 yaxis = Cross(z, xaxis);
    Mat4 r;
    r.m[0][0] = xaxis.x, r.m[0][1] = yaxis.x, r.m[0][2] = z.x;
    r.m[1][0] = xaxis.y, r.m[1][1] = yaxis.y, r.m[1][2] = z.y;
    r.m[2][0] = xaxis.z, r.m[2][1] = yaxis.z, r.m[2][2] = z.z;
    // Moves the eye to the origin, measured along the new axes; the minus signs undo its position
    // after the rotation.
    r.m[3][0] = -Dot(xaxis, eye), r.m[3][1] = -Dot(yaxis, eye), r.m[3][2] = -Dot(z, eye);
    return r;
}

} // namespace

Mat4::Mat4() {
    std::memset(m, 0, sizeof m);
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

Mat4 Mat4::FromRows(const float rows[16]) {
    Mat4 r;
    std::memcpy(r.m, rows, sizeof r.m);
    return r;
}

// Compares bits, not values: 0.0 and -0.0 count as different, and a NaN equals the same NaN.
bool Mat4::operator==(const Mat4& o) const {
    return std::memcmp(m, o.m, sizeof m) == 0;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r = Zero();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

Mat4 MatScaling(float sx, float sy, float sz) {
    Mat4 r;
    r.m[0][0] = sx, r.m[1][1] = sy, r.m[2][2] = sz;
    return r;
}

Mat4 MatTranslation(float x, float y, float z) {
    Mat4 r;
    r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
    return r;
}

// Angles are in radians. A quarter turn takes +y to +z here, +z to +x in MatRotationY and +x to +y
// in MatRotationZ.
Mat4 MatRotationX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Mat4 r;
    r.m[1][1] = c, r.m[1][2] = s;
    r.m[2][1] = -s, r.m[2][2] = c;
    return r;
}

Mat4 MatRotationY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Mat4 r;
    r.m[0][0] = c, r.m[0][2] = -s;
    r.m[2][0] = s, r.m[2][2] = c;
    return r;
}

Mat4 MatRotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Mat4 r;
    r.m[0][0] = c, r.m[0][1] = s;
    r.m[1][0] = -s, r.m[1][1] = c;
    return r;
}

Mat4 MatRotationYawPitchRoll(float yaw, float pitch, float roll) {
    return MatRotationZ(roll) * MatRotationX(pitch) * MatRotationY(yaw);
}

Mat4 MatLookAtRH(const Vec3& eye, const Vec3& at, const Vec3& up) {
    return LookAt(eye, Normalize(Sub(eye, at)), up);
}

Mat4 MatLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up) {
    return LookAt(eye, Normalize(Sub(at, eye)), up);
}

// zn and zf must differ. A point at z = -zn gets depth 0; at z = -zf both depth and w come to zf,
// so the divide gives 1.
Mat4 MatPerspectiveRH(float w, float h, float zn, float zf) {
    Mat4 r = Zero();
    r.m[0][0] = 2 * zn / w;
    r.m[1][1] = 2 * zn / h;
    r.m[2][2] = zf / (zn - zf);
    // Copies -z into w, positive for points in front of a right-handed camera; the left-handed
    // version uses +1.
    r.m[2][3] = -1;
    r.m[3][2] = zn * zf / (zn - zf);
    return r;
}

Mat4 MatPerspectiveLH(float w, float h, float zn, float zf) {
    Mat4 r = Zero();
    r.m[0][0] = 2 * zn / w;
    r.m[1][1] = 2 * zn / h;
    r.m[2][2] = zf / (zf - zn);
    r.m[2][3] = 1;
    r.m[3][2] = zn * zf / (zn - zf);
    return r;
}

// fovy is the full vertical angle in radians and aspect is width over height. For 90 degrees ys is
// 1, and an aspect of 2 then gives an x scale of 0.5.
Mat4 MatPerspectiveFovRH(float fovy, float aspect, float zn, float zf) {
    const float ys = 1.0f / std::tan(fovy / 2);
    Mat4 r = Zero();
    r.m[0][0] = ys / aspect;
    r.m[1][1] = ys;
    r.m[2][2] = zf / (zn - zf);
    r.m[2][3] = -1;
    r.m[3][2] = zn * zf / (zn - zf);
    return r;
}

Mat4 MatPerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
    const float ys = 1.0f / std::tan(fovy / 2);
    Mat4 r = Zero();
    r.m[0][0] = ys / aspect;
    r.m[1][1] = ys;
    r.m[2][2] = zf / (zf - zn);
    r.m[2][3] = 1;
    r.m[3][2] = zn * zf / (zn - zf);
    return r;
}

// w stays 1, so depth is linear: z = -zn gives 0 and z = -zf gives 1.
Mat4 MatOrthoRH(float w, float h, float zn, float zf) {
    Mat4 r;
    r.m[0][0] = 2 / w;
    r.m[1][1] = 2 / h;
    r.m[2][2] = 1 / (zn - zf);
    r.m[3][2] = zn / (zn - zf);
    return r;
}

Mat4 MatOrthoLH(float w, float h, float zn, float zf) {
    Mat4 r;
    r.m[0][0] = 2 / w;
    r.m[1][1] = 2 / h;
    r.m[2][2] = 1 / (zf - zn);
    r.m[3][2] = zn / (zn - zf);
    return r;
}

// With l = 0, r_ = 800, t = 0 and b = 600, x runs from -1 to 1 while y = 0 maps to 1 and y = 600
// to -1, which turns y downwards.
Mat4 MatOrthoOffCenterLH(float l, float r_, float b, float t, float zn, float zf) {
    Mat4 r;
    r.m[0][0] = 2 / (r_ - l);
    r.m[1][1] = 2 / (t - b);
    r.m[2][2] = 1 / (zf - zn);
    r.m[3][0] = (l + r_) / (l - r_);
    r.m[3][1] = (t + b) / (b - t);
    r.m[3][2] = zn / (zn - zf);
    return r;
}

void TransformHomogeneous(const Vec3& p, const Mat4& m, float out[4]) {
    for (int j = 0; j < 4; ++j)
        out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
}

Vec3 TransformCoord(const Vec3& p, const Mat4& m) {
    float h[4];
    TransformHomogeneous(p, m, h);
    // A point with w = 0 has no finite image; it is returned undivided instead of as infinities.
    const float w = h[3] == 0.0f ? 1.0f : h[3];
    return {h[0] / w, h[1] / w, h[2] / w};
}

} // namespace plat
