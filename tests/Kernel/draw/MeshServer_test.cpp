// The mesh server and the ".x" text reader: meshes written by the content writer (and a few
// hand-written texts for what the writer never produces) read back through fixture packs.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "content/DrawWriters.h"
#include "Kernel/draw/RV_MeshServer.h"
#include "platform/render/XFile.h"
#include "platform/render/null/NullRenderDevice.h"
#include "tests/support/ResourceTestHelpers.h"

namespace {

using content::XFrame;
using content::XMesh;

// Makes the recording device current for the mesh server tests and clears the pointer before the
// device is destroyed. The XFile tests do without it, as parsing touches no device.
struct MeshDeviceScope {
    plat::NullRenderDevice device;
    MeshDeviceScope() { g_pDevice = &device; }
    ~MeshDeviceScope() { g_pDevice = nullptr; }
};

// Corners run top left, bottom left, bottom right, top right and form a single four-cornered face,
// so the reader has to make the triangles. The one normal is shared by all corners through
// normalFaces, while texture coordinates are given per position.
XMesh Quad(bool normals, bool uvs) {
    XMesh m;
    m.positions = {{-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}};
    m.faces = {{0, 1, 2, 3}};
    if (normals) {
        m.normals = {{0, 0, 1}};
        m.normalFaces = {{0, 0, 0, 0}};
    }
    if (uvs)
        m.uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    return m;
}

// The bits of the index choose the signs: bit 0 for x, bit 1 for y, bit 2 for z, so corner 5 is
// (1, -1, 1). It has no normals or coordinates, and its 8 positions stay 8 vertices.
XMesh Cube() {
    XMesh m;
    for (int i = 0; i < 8; ++i)
        m.positions.push_back({i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f});
    m.faces = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    return m;
}

plat::MeshData Parse(const std::string& text, bool expectOk = true) {
    plat::MeshData d;
    std::string why;
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns one. The data comes back after a refusal too, so callers can
    // check that it is empty.
    EXPECT_EQ(plat::ParseXMesh(reinterpret_cast<const uint8_t*>(text.data()), text.size(), d, &why),
              expectOk)
        << why;
    return d;
}

const float* Vertex(const plat::MeshData& d, uint32_t i) {
    // The stride is in bytes and the vertices are floats of 4 bytes: with stride 32, vertex 2
    // starts at float 16. The pointer is into d, which must outlive it.
    return &d.vertices[i * d.stride / 4];
}

TEST(XFile, LayoutsFollowTheComponentsPresent) {
    struct Row {
        bool normals, uvs;
        uint32_t fvf, stride;
    };
    // The code is a sum of 0x002 for the position, 0x010 for a normal and 0x100 for one set of
    // texture coordinates, and the stride adds 12, 12 and 8 bytes. With everything present that is
    // 0x112 and 32.
    for (const Row& r : {Row{false, true, 0x102, 20}, Row{true, true, 0x112, 32},
                         Row{false, false, 0x002, 12}, Row{true, false, 0x012, 24}}) {
        const plat::MeshData d = Parse(content::BuildXText({Quad(r.normals, r.uvs)}));
        EXPECT_EQ(d.fvf, r.fvf);
        EXPECT_EQ(d.stride, r.stride);
        ASSERT_EQ(d.vertexCount, 4u);
        EXPECT_EQ(d.faceCount, 2u);
        EXPECT_EQ(d.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
        if (r.uvs) {
            // Corner 2 has the coordinates (1, 1). They follow the three floats of the position,
            // and the three of the normal if there is one, hence float 6 or 3.
            EXPECT_FLOAT_EQ(Vertex(d, 2)[r.normals ? 6 : 3], 1.0f);
            EXPECT_FLOAT_EQ(Vertex(d, 2)[r.normals ? 7 : 4], 1.0f);
        }
    }
}

TEST(XFile, PolygonsFanFromTheFirstCorner) {
    XMesh pentagon;
    // 1.2566 is about a fifth of a full turn in radians, which spaces the five corners evenly. A
    // polygon of n corners gives n - 2 triangles, here 3.
    for (int i = 0; i < 5; ++i)
        pentagon.positions.push_back({std::cos(i * 1.2566f), std::sin(i * 1.2566f), 0});
    pentagon.faces = {{0, 1, 2, 3, 4}};
    const plat::MeshData d = Parse(content::BuildXText({pentagon}));
    EXPECT_EQ(d.faceCount, 3u);
    EXPECT_EQ(d.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

TEST(XFile, FramesTransformAndMerge) {
    XFrame outer;
    outer.name = "Outer";
    outer.transform = plat::MatTranslation(10, 0, 0);
    XFrame inner;
    inner.name = "Inner";
    inner.transform = plat::MatScaling(2, 2, 2);
    inner.meshes = {Quad(false, true)};
    outer.children = {inner};
    XFrame second;
    second.transform = plat::MatTranslation(0, 5, 0);
    second.meshes = {Quad(false, true)};
    // The outer frame holds no mesh itself and only passes its matrix down. Vertex 0 of the inner
    // quad, (-1, 1, 0), is doubled to (-2, 2, 0) and then moved to (8, 2, 0). Moving first would
    // give x = 18.
    const plat::MeshData d = Parse(content::BuildXText({}, {outer, second}));
    ASSERT_EQ(d.vertexCount, 8u);
    EXPECT_EQ(d.faceCount, 4u);
    // Row vectors: scaled in the inner frame first, then moved by the outer one.
    EXPECT_FLOAT_EQ(Vertex(d, 0)[0], 8.0f);
    EXPECT_FLOAT_EQ(Vertex(d, 0)[1], 2.0f);
    // Vertex 4 is the first one of the second quad: y is 1 + 5, so the matrix of the first frame
    // has not carried over to its sibling.
    EXPECT_FLOAT_EQ(Vertex(d, 4)[1], 6.0f);
    // The first quad takes 6 indices and 4 vertices, so the second quad's indices start at
    // position 6 and are raised by 4.
    EXPECT_EQ(d.indices[6], 4u);
}

TEST(XFile, PositionsWithSeveralNormalsAreSplitAfterTheFileVertices) {
    XMesh m = Quad(true, true);
    m.positions.push_back({0, 0, 1});
    m.faces = {{0, 1, 2}, {0, 2, 4}};
    m.normals = {{0, 0, 1}, {1, 0, 0}};
    // Position 0 has normal 0 in the first triangle and normal 1 in the second, so it needs two
    // vertices. Position 2 is in both triangles with the same normal and stays single.
    m.normalFaces = {{0, 0, 0}, {1, 0, 0}};
    // The fifth position needs its own coordinates, because the reader refuses a mesh whose
    // coordinates do not match its positions in number.
    m.uvs.push_back({0.5f, 0.5f});
    const plat::MeshData d = Parse(content::BuildXText({m}));
    ASSERT_EQ(d.vertexCount, 6u);
    // The first normal met stays with vertex 0. The second makes vertex 5, added after the five of
    // the file, so the file's own numbering still holds.
    EXPECT_EQ(d.indices, (std::vector<uint16_t>{0, 1, 2, 5, 2, 4}));
    EXPECT_FLOAT_EQ(Vertex(d, 5)[0], -1.0f); // a copy of vertex 0 ...
    EXPECT_FLOAT_EQ(Vertex(d, 5)[3], 1.0f);  // ... with the other normal
    EXPECT_FLOAT_EQ(Vertex(d, 5)[7], 0.0f);  // and its texture coordinate
    EXPECT_FLOAT_EQ(Vertex(d, 0)[5], 1.0f);
}

// A flat-shaded cube written as triangles: each corner of a side repeats in both of its
// triangles with the side's normal, so the 8 positions become exactly 24 vertices, one per
// (position, normal) pair.
TEST(XFile, EachPositionAndNormalPairIsOneVertex) {
    XMesh m = Cube();
    std::vector<std::vector<uint32_t>> triangles, normalTriangles;
    for (uint32_t side = 0; side < m.faces.size(); ++side) {
        const std::vector<uint32_t>& q = m.faces[side];
        triangles.push_back({q[0], q[1], q[2]});
        triangles.push_back({q[0], q[2], q[3]});
        normalTriangles.push_back({side, side, side});
        normalTriangles.push_back({side, side, side});
        // Gives the six sides six different normals, for example (0, 1, 0) for side 3. What
        // matters for the count is that no two are equal: each of the 8 corners belongs to 3
        // sides, which makes 24 pairs.
        const float axis = side % 2 ? 1.f : -1.f;
        m.normals.push_back({side / 2 == 0 ? axis : 0, side / 2 == 1 ? axis : 0,
                             side / 2 == 2 ? axis : 0});
    }
    // Replaced only after the loop, which still reads the four-cornered faces.
    m.faces = triangles;
    m.normalFaces = normalTriangles;
    const plat::MeshData d = Parse(content::BuildXText({m}));
    EXPECT_EQ(d.vertexCount, 24u);
    EXPECT_EQ(d.faceCount, 12u);
    // With a position and a normal a vertex is exactly 6 floats, so the set compares whole
    // vertices. If it is as large as the vertex count, no vertex was stored twice.
    std::set<std::vector<float>> distinct;
    for (uint32_t i = 0; i < d.vertexCount; ++i)
        distinct.insert(std::vector<float>(Vertex(d, i), Vertex(d, i) + 6));
    EXPECT_EQ(distinct.size(), d.vertexCount);
    // Both triangles of a side share its corners.
    ASSERT_EQ(d.indices.size(), 36u);
    for (size_t side = 0; side < 6; ++side) {
        SCOPED_TRACE(side);
        // A side writes q0 q1 q2 and q0 q2 q3, so its indices 0 and 3 must be the same vertex, and
        // so must 2 and 4.
        EXPECT_EQ(d.indices[side * 6], d.indices[side * 6 + 3]);
        EXPECT_EQ(d.indices[side * 6 + 2], d.indices[side * 6 + 4]);
    }
}

TEST(XFile, ToleratesWhatWritersVary) {
    // Templates, comments, ";," separators, vertex colours and materials (all dropped), a
    // reference and an unknown object.
    const std::string text = "xof 0303txt 0032\n"
                             "template Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433>\n"
                             " DWORD nVertices; array Vector vertices[nVertices]; [...] }\n"
                             "// a comment\n# another\n"
                             "Material Red { 1.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n"
                             "Mesh Thing {\n 3;\n 0;0;0;, 1;0;0;, 0;1;0;;\n 1;\n 3;0,1,2;;\n"
                             " MeshVertexColors { 3; 0;1;0;0;1;;, 1;1;0;0;1;;, 2;1;0;0;1;;; }\n"
                             " MeshMaterialList { 1; 1; 0;; { Red } }\n"
                             " Whatever { \"text\"; 7; }\n"
                             "}\n";
    // The template is named Mesh as well, and must not be taken for the mesh itself.
    const plat::MeshData d = Parse(text);
    // Position only: vertex colours would have added 0x040 to the code.
    EXPECT_EQ(d.fvf, 0x002u);
    EXPECT_EQ(d.vertexCount, 3u);
    EXPECT_EQ(d.faceCount, 1u);
}

TEST(XFile, RefusesWhatDoesNotAddUp) {
    const std::string good = content::BuildXText({Quad(true, true)});
    const std::string head = "xof 0303txt 0032\n";
    // In the last case 1e30 fits a float both in the matrix and in the vertex, but their product,
    // 1e60, is far beyond the limit of about 3.4e38. Checking the numbers as they are read is
    // therefore not enough, and the transformed positions have to be checked too.
    const std::string cases[] = {
        good.substr(0, good.size() / 2),                           // truncated
        head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }", // index past the vertices
        head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 2;0,1;; }",   // a face of two corners
        head + "Mesh { 900000000; 0;0;0;; 1; 3;0,1,2;; }",         // count beyond the data
        head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
               "MeshTextureCoords { 2; 0;0;, 1;1;; } }", // coordinates for 2 of 3 vertices
        head + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
               "MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; } }", // normal index past the normals
        head + "Frame F { Junk }",                          // no body
        head,                                               // no mesh
        "xof 0303bin 0032" + std::string(40, '\0'),         // binary
        "xof 0303tzip0032" + std::string(40, '\0'),         // compressed
        "xof 03",                                           // short header
        [&] {                                               // nested too deeply
            std::string t = head;
            for (int i = 0; i < 200; ++i)
                t += "Frame {";
            // As many closing braces as frames, so the text is not merely cut short.
            return t + std::string(200, '}');
        }(),
        head + "Mesh { 3; 0;0;0;, 1;0;nan;, 0;1;0;; 1; 3;0,1,2;; }",
        head + "Mesh { 3; 1e300;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }", // beyond a float
        // A frame matrix beyond a float, and one that takes a vertex beyond it.
        head + "Frame { FrameTransformMatrix { 1e300,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; } "
               "Mesh { 3; 1;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }",
        head + "Frame { FrameTransformMatrix { 1e30,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; } "
               "Mesh { 3; 1e30;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        const plat::MeshData d = Parse(text, false);
        // A refusal must not hand over a half-read mesh.
        EXPECT_TRUE(d.vertices.empty());
    }
}

TEST(XFile, AtMost65535Vertices) {
    // Writes n vertices, all at the origin, and one triangle on the first three, so nothing but
    // the vertex count changes between the two calls.
    auto grid = [](uint32_t n) {
        std::string t = "xof 0303txt 0032\nMesh {\n" + std::to_string(n) + ";\n";
        for (uint32_t i = 0; i < n; ++i)
            t += "0;0;0;,";
        t += ";\n1;3;0,1,2;;\n}\n";
        return t;
    };
    EXPECT_EQ(Parse(grid(65535)).vertexCount, 65535u);
    // The result is not needed, as Parse itself checks that the text is refused. One vertex more
    // than the limit is enough for that.
    Parse(grid(65536), false);
}

struct MeshContent {
    content::Content c;
    int meshes = c.AddGroup("Meshes", NT_MESH, "\\Meshes\\");
    ResourceID Add(const std::string& name, const std::string& text) {
        return c.AddEntry(meshes, name, text);
    }
};

TEST(MeshServer, BuiltInQuad) {
    MeshDeviceScope dev;
    MeshContent mc;
    auto fx = content::testing::MakePackFixture(mc.c);
    CRV_MeshServer server(fx->io.get());
    // The pack holds no meshes and nothing has been requested, so the quad must exist as soon as
    // the server is constructed.
    const MeshRecord* q = server.m_pQuad.get();
    EXPECT_EQ(q->nFVF, 0x102u);
    EXPECT_EQ(q->nStride, 20u);
    EXPECT_EQ(q->nVertexCount, 4u);
    EXPECT_EQ(q->nFaceCount, 2u);
    // The corners are 50 from the origin on both axes, so the radius is the square root of 5000.
    EXPECT_FLOAT_EQ(q->fRadius, 70.71068f);
    ASSERT_TRUE(q->pVertices && q->pIndices);
    const float* v = reinterpret_cast<const float*>(q->pVertices->Data());
    // At 20 bytes a vertex is 5 floats, so vertex 1 occupies v[5] to v[9], with its texture
    // coordinates in the last two.
    EXPECT_FLOAT_EQ(v[5], -50); // vertex 1: (-50, -50, 0, 0, 1)
    EXPECT_FLOAT_EQ(v[6], -50);
    EXPECT_FLOAT_EQ(v[9], 1);
    EXPECT_EQ(q->pIndices->Index(4), 2u);
}

TEST(MeshServer, RecordsCarryBoundsAndBuffers) {
    MeshDeviceScope dev;
    MeshContent mc;
    const ResourceID cube = mc.Add("cube.x", content::BuildXText({Cube()}));
    XMesh off = Quad(true, true);
    // Replaces the positions by the same number of others, so the faces, normals and coordinates
    // of the quad still fit. The box runs from (-2, 0, 0) to (4, 3, 1), which puts its centre away
    // from the origin.
    off.positions = {{-2, 0, 0}, {4, 0, 0}, {4, 3, 1}, {-2, 3, 1}};
    const ResourceID offCentre = mc.Add("off.x", content::BuildXText({off}));
    auto fx = content::testing::MakePackFixture(mc.c);
    CRV_MeshServer server(fx->io.get());

    const MeshRecord* c = server.GetMesh(cube);
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->fRadius, std::sqrt(3.0f));
    EXPECT_EQ(c->nFaceCount, 12u);
    EXPECT_EQ(c->nVertexCount, 8u);
    EXPECT_EQ(c->pIndices->Count(), 36u);
    // 8 vertices of 12 bytes, as the cube has positions only.
    EXPECT_EQ(c->pVertices->Size(), 8u * 12u);
    EXPECT_EQ(server.GetMesh(cube), c) << "loaded once";

    const MeshRecord* o = server.GetMesh(offCentre);
    EXPECT_FLOAT_EQ(o->vCentre[0], 1.0f);
    EXPECT_FLOAT_EQ(o->vCentre[1], 1.5f);
    EXPECT_FLOAT_EQ(o->vCentre[2], 0.5f);
    // The farthest corner is (4, 3, 1): 16 + 9 + 1 = 26. Measured from the centre it would be the
    // root of 11.5, so code that uses vCentre with this radius must not take the two for a tight
    // sphere.
    EXPECT_FLOAT_EQ(o->fRadius, std::sqrt(26.0f)); // from the origin, not from the centre
    EXPECT_EQ(o->nFVF, 0x112u);
    EXPECT_EQ(o->nStride, 32u);
}

TEST(MeshServer, FailuresAndLookups) {
    MeshDeviceScope dev;
    MeshContent mc;
    const ResourceID empty = mc.Add("empty.x", "");
    const ResourceID truncated = mc.Add("cut.x", content::BuildXText({Cube()}).substr(0, 120));
    const ResourceID badIndex =
        mc.Add("bad.x", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }");
    ScopedLog log;
    auto fx = content::testing::MakePackFixture(mc.c);
    CRV_MeshServer server(fx->io.get());
    EXPECT_EQ(FatalMessage([&] { server.GetMesh(empty); }),
              "File Size is Zero IDTexture=" + std::to_string(int32_t(empty)) + "\n");
    // Text that breaks off and an index past the vertices both end in the same fatal message,
    // which gives the mesh ID but not the reader's reason.
    for (ResourceID id : {truncated, badIndex})
        EXPECT_EQ(FatalMessage([&] { server.GetMesh(id); }),
                  "D3DXLoadMeshFromXInMemory failed IDMesh=" + std::to_string(int32_t(id)) + "\n");
    EXPECT_EQ(server.GetMesh(RV_NONE_ID), nullptr);
    // Checked between the two lookups: asking for no mesh returns null without a log line, while
    // an index past the group's three entries is logged once.
    EXPECT_EQ(log.Count("MSE"), 0);
    EXPECT_EQ(server.GetMesh(MakeResourceID(mc.meshes, 40)), nullptr);
    EXPECT_EQ(log.Count("MSE: Offset>PicCount\n"), 1);
}

} // namespace
