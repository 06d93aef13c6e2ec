#pragma once
// Matrices in the row-vector convention of the classic Direct3D helper library: a point is a row
// vector multiplied on the left (p' = p * M), translations sit in the fourth row and A * B applies
// A first. Row-major storage of such a matrix is exactly what GL expects for a column-major,
// column-vector matrix, so one is uploaded as it is.
namespace plat {

struct Vec2 {
    float x = 0, y = 0;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Mat4 {
    float m[4][4];

    Mat4(); // identity
    static Mat4 Identity() { return Mat4(); }
    static Mat4 FromRows(const float rows[16]);

    float* Data() { return &m[0][0]; }
    const float* Data() const { return &m[0][0]; }
    bool operator==(const Mat4& o) const;
};

// a * b: the transform a, then b.
Mat4 operator*(const Mat4& a, const Mat4& b);

Mat4 MatScaling(float sx, float sy, float sz);
Mat4 MatTranslation(float x, float y, float z);
Mat4 MatRotationX(float angle);
Mat4 MatRotationY(float angle);
Mat4 MatRotationZ(float angle);
// Roll about z first, then pitch about x, then yaw about y.
Mat4 MatRotationYawPitchRoll(float yaw, float pitch, float roll);

// View matrices: the eye moves to the origin looking down -z (right-handed) or +z (left-handed).
Mat4 MatLookAtRH(const Vec3& eye, const Vec3& at, const Vec3& up);
Mat4 MatLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
// Projections to Direct3D clip space (z from 0 at the near plane to w at the far plane); w and h
// are the view volume's size at the near plane (perspective) or overall (orthographic).
Mat4 MatPerspectiveRH(float w, float h, float zn, float zf);
Mat4 MatPerspectiveLH(float w, float h, float zn, float zf);
Mat4 MatPerspectiveFovRH(float fovy, float aspect, float zn, float zf);
Mat4 MatPerspectiveFovLH(float fovy, float aspect, float zn, float zf);
Mat4 MatOrthoRH(float w, float h, float zn, float zf);
Mat4 MatOrthoLH(float w, float h, float zn, float zf);
// Pixel-space projection: left..right and top..bottom map to the viewport's edges.
Mat4 MatOrthoOffCenterLH(float left, float right, float bottom, float top, float zn, float zf);

// The point transformed with w = 1 and divided by the resulting w.
Vec3 TransformCoord(const Vec3& p, const Mat4& m);
// The resulting homogeneous coordinates (x, y, z, w) of p with w = 1.
void TransformHomogeneous(const Vec3& p, const Mat4& m, float out[4]);

} // namespace plat
