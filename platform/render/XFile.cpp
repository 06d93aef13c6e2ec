/*
 * Reads the text of a .x file into one vertex list and one index list. Parser turns the text into
 * a tree of XObject nodes, CollectMeshes walks the tree and pairs each Mesh it reaches through
 * Frames with its accumulated matrix, and AddMesh decodes each of those through Reader and appends
 * it to a shared MergedMesh. ParseXMesh runs these stages in order and packs the floats last, when
 * it is known whether some mesh brought normals or texture coordinates. The mesh list points into
 * the tree, so the tree must outlive it.
 */
#include "platform/render/XFile.h"

#include "platform/base/AsciiCase.h"
#include "platform/base/ByteReader.h"
#include "platform/render/Mat4.h"
#include "platform/render/RenderTypes.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string_view>

namespace plat {

namespace {

// Bounds the recursion of ParseBody, and with it that of CollectMeshes over the finished tree. An
// object at depth 64 is still read, one at 65 is refused.
constexpr int kMaxDepth = 64;

// A number of the file as a float; false outside the float range (converting such a value is
// undefined) and for non-finite values.
bool Narrow(double d, float& out) {
    // Written as a negated <= so that NaN, which fails every comparison, is refused along with
    // infinities.
    if (!(std::fabs(d) <= double(std::numeric_limits<float>::max())))
        return false;
    out = float(d);
    return true;
}

// One data object: its numbers in order (separators dropped, which makes ";;" and ";," alike)
// and the objects nested in it.
struct XObject {
    std::string type;
    // Numbers before and after a nested object land in the same list, so a mesh's vertex count,
    // positions, face count and faces form one run for Reader.
    std::vector<double> numbers;
    std::vector<std::unique_ptr<XObject>> children;
};

class Parser {
public:
    // The text is read in place and not copied, so the buffer must outlive the parser.
    Parser(const char* p, const char* end) : m_p(p), m_end(end) {}

    // The top level: objects up to the end of the data.
    bool ParseTop(XObject& root, std::string& error) {
        if (!ParseBody(root, 0, true, error))
            return false;
        return true;
    }

private:
    // End stands for both the real end of the data and a token that cannot be read; only a
    // non-empty error string tells them apart, so it must be empty when parsing starts. Skip is a
    // string or GUID that was consumed and carries no data.
    enum class Tok { End, Name, Number, Open, Close, Skip };

    void SkipBlank() {
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == ',') {
                ++m_p;
            } else if (c == '#' || (c == '/' && m_p + 1 < m_end && m_p[1] == '/')) {
                while (m_p < m_end && *m_p != '\n')
                    ++m_p;
            } else {
                break;
            }
        }
    }

    static bool IsNameStart(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }
    static bool IsNameChar(char c) {
        return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    static bool IsNumberChar(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // The next token; names and numbers leave their text in m_text / m_number.
    Tok Next(std::string& error) {
        SkipBlank();
        if (m_p >= m_end)
            return Tok::End;
        const char c = *m_p;
        if (c == '{') {
            ++m_p;
            return Tok::Open;
        }
        if (c == '}') {
            ++m_p;
            return Tok::Close;
        }
        // No escapes are known: the first closing character ends the string or GUID.
        if (c == '"' || c == '<') {
            const char close = c == '"' ? '"' : '>';
            ++m_p;
            while (m_p < m_end && *m_p != close)
                ++m_p;
            if (m_p >= m_end) {
                error = "unterminated string or guid";
                return Tok::End;
            }
            ++m_p;
            return Tok::Skip;
        }
        if (IsNameStart(c)) {
            const char* s = m_p;
            while (m_p < m_end && IsNameChar(*m_p))
                ++m_p;
            m_text.assign(s, size_t(m_p - s));
            return Tok::Name;
        }
        // The longest run of number characters is taken and must then convert as a whole, so "1-2"
        // is a bad number and not two numbers.
        if (IsNumberChar(c)) {
            const char* s = m_p;
            while (m_p < m_end && IsNumberChar(*m_p))
                ++m_p;
            const char* b = s;
            // from_chars accepts no leading '+', so it is stepped over and "+5" reads as 5.
            if (*b == '+')
                ++b;
            const auto r = std::from_chars(b, m_p, m_number);
            if (r.ec != std::errc() || r.ptr != m_p || !std::isfinite(m_number)) {
                error = "bad number";
                return Tok::End;
            }
            return Tok::Number;
        }
        error = "unexpected character";
        return Tok::End;
    }

    // Skips a braced block whose '{' has been read, by its braces alone: template declarations
    // hold array bounds and restrictions ("[...]") that are no data tokens.
    bool SkipBlock(std::string& error) {
        // Starts at 1 for the brace already read. Strings, GUIDs and comments are passed over
        // whole, so that a brace inside them does not disturb the depth.
        int depth = 1;
        while (m_p < m_end && depth > 0) {
            const char c = *m_p++;
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                --depth;
            } else if (c == '"' || c == '<') {
                const char close = c == '"' ? '"' : '>';
                while (m_p < m_end && *m_p != close)
                    ++m_p;
                if (m_p < m_end)
                    ++m_p;
            } else if (c == '#' || (c == '/' && m_p < m_end && *m_p == '/')) {
                while (m_p < m_end && *m_p != '\n')
                    ++m_p;
            }
        }
        if (depth > 0) {
            error = "the file ends inside a block";
            return false;
        }
        return true;
    }

    // Tokens of an object's body up to its '}' (or the end, at the top level).
    bool ParseBody(XObject& obj, int depth, bool top, std::string& error) {
        if (depth > kMaxDepth) {
            error = "objects nested too deeply";
            return false;
        }
        for (;;) {
            const Tok t = Next(error);
            switch (t) {
            case Tok::End:
                // An error text here means Next gave up on a token; without one the data has truly
                // ended, which is right only at the top level.
                if (!error.empty())
                    return false;
                if (!top) {
                    error = "the file ends inside an object";
                    return false;
                }
                return true;
            case Tok::Close:
                // The top level has no opening brace of its own, so a closing one here matches
                // nothing.
                if (top) {
                    error = "unbalanced '}'";
                    return false;
                }
                return true;
            case Tok::Number:
                obj.numbers.push_back(m_number);
                break;
            case Tok::Skip:
                break;
            case Tok::Open:
                // A reference to a named object ("{ Name }"): nothing to take from it.
                if (!SkipBlock(error))
                    return false;
                break;
            case Tok::Name: {
                // Copied now because the next call to Next may overwrite m_text with the object's
                // own name.
                std::string type = m_text;
                if (AsciiEqualNoCase(type, "template")) {
                    Tok n;
                    // Whatever stands between the keyword and the '{' is passed over, normally the
                    // template's name.
                    while ((n = Next(error)) != Tok::Open)
                        if (n == Tok::End || n == Tok::Close) {
                            if (error.empty())
                                error = "bad template";
                            return false;
                        }
                    if (!SkipBlock(error))
                        return false;
                    break;
                }
                // Both "Mesh {" and "Mesh Cube {" are accepted; after at most one name the brace
                // must follow.
                Tok n = Next(error);
                if (n == Tok::Name)
                    n = Next(error); // the object's own name
                if (n != Tok::Open) {
                    if (error.empty())
                        error = "an object without a body";
                    return false;
                }
                auto child = std::make_unique<XObject>();
                child->type = std::move(type);
                // The child joins the tree only once its body has been read to the closing brace,
                // so the tree holds no half-read objects.
                if (!ParseBody(*child, depth + 1, false, error))
                    return false;
                obj.children.push_back(std::move(child));
                break;
            }
            }
        }
    }

    const char* m_p;
    const char* m_end;
    std::string m_text;
    double m_number = 0;
};

// Reads the numbers of an object in order, checking every count against what is left.
class Reader {
public:
    // Keeps a reference, so the object's numbers must outlive the reader.
    explicit Reader(const std::vector<double>& n) : m_n(n) {}
    // Takes a whole number from 0 to 1e9, which keeps the cast defined, and then requires
    // minPerItem numbers for each item to be left. A count of 4 with 3 per item needs 12 more
    // numbers. Callers size their arrays from the count, so an absurd one fails here before memory
    // is taken for it. The product is made in 64 bits so that it cannot wrap.
    bool Count(uint32_t& out, size_t minPerItem) {
        double v;
        if (!Float(v) || v < 0 || v != std::floor(v) || v > 1e9)
            return false;
        out = uint32_t(v);
        return uint64_t(out) * minPerItem <= Left();
    }
    // Accepts whole numbers from 0 to limit - 1; a limit of 0 refuses every index.
    bool Index(uint32_t limit, uint32_t& out) {
        double v;
        if (!Float(v) || v < 0 || v != std::floor(v) || v >= double(limit))
            return false;
        out = uint32_t(v);
        return true;
    }
    bool Float(double& out) {
        if (m_i >= m_n.size())
            return false;
        out = m_n[m_i++];
        return true;
    }
    bool Float(float& out) {
        double d;
        if (!Float(d))
            return false;
        return Narrow(d, out);
    }
    // m_i never passes the size, since Float checks before stepping, so the subtraction cannot
    // wrap.
    size_t Left() const { return m_n.size() - m_i; }

private:
    const std::vector<double>& m_n;
    size_t m_i = 0;
};

struct Polygons {
    std::vector<std::vector<uint32_t>> faces;
};

bool ReadPolygons(Reader& r, uint32_t vertexLimit, Polygons& out) {
    uint32_t count;
    // A face takes at least four numbers: its corner count and three indices.
    if (!r.Count(count, 4))
        return false;
    out.faces.resize(count);
    for (auto& face : out.faces) {
        uint32_t n;
        if (!r.Count(n, 1) || n < 3)
            return false;
        face.resize(n);
        for (uint32_t& i : face)
            if (!r.Index(vertexLimit, i))
                return false;
    }
    return true;
}

// The meshes of the file with their world transforms, in file order.
void CollectMeshes(const XObject& obj, const Mat4& world,
                   std::vector<std::pair<const XObject*, Mat4>>& out, bool& badMatrix) {
    Mat4 here = world;
    // The matrix is looked for before any child is visited, so it also applies to meshes listed
    // ahead of it in the frame. The first one counts, and numbers past the sixteenth are ignored.
    if (AsciiEqualNoCase(obj.type, "Frame")) {
        for (const auto& c : obj.children) {
            if (!AsciiEqualNoCase(c->type, "FrameTransformMatrix"))
                continue;
            if (c->numbers.size() < 16) {
                badMatrix = true;
                return;
            }
            float rows[16];
            for (int i = 0; i < 16; ++i)
                if (!Narrow(c->numbers[size_t(i)], rows[i])) {
                    badMatrix = true;
                    return;
                }
            // With row vectors the left factor acts first: a point goes through this frame's
            // matrix and then through its parents'.
            here = Mat4::FromRows(rows) * world;
            break;
        }
    }
    // Only Mesh and Frame children are followed, so a mesh nested in some other kind of object is
    // not collected.
    for (const auto& c : obj.children) {
        if (AsciiEqualNoCase(c->type, "Mesh"))
            out.emplace_back(c.get(), here);
        else if (AsciiEqualNoCase(c->type, "Frame"))
            CollectMeshes(*c, here, out, badMatrix);
    }
}

// Gives the first child of that type, ignoring case, or null. The pointer belongs to obj.
const XObject* FindChild(const XObject& obj, const char* type) {
    for (const auto& c : obj.children)
        if (AsciiEqualNoCase(c->type, type))
            return c.get();
    return nullptr;
}

struct Vertex {
    float p[3];
    float n[3];
    float uv[2];
};

// The flags speak for the whole file: once one mesh has normals, every output vertex gets the
// field, and vertices of meshes without them carry zeros. The same holds for texture coordinates.
// Indices stay 32 bits wide until the final packing.
struct MergedMesh {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    bool normals = false, uvs = false;
};

// Builds the mesh in local arrays and appends vertices and indices to out only after everything
// has been checked. The uvs flag can already be set when a later check fails, so the caller must
// drop the merged mesh on false.
bool AddMesh(const XObject& mesh, const Mat4& world, MergedMesh& out, std::string& error) {
    Reader r(mesh.numbers);
    uint32_t nv;
    if (!r.Count(nv, 3)) {
        error = "bad vertex count";
        return false;
    }
    // Tested before the vertices are allocated. Staying at 65535 vertices keeps the highest index
    // at 65534, which fits the 16-bit output.
    if (uint64_t(out.vertices.size()) + nv > kMaxMeshVertices) {
        error = "more than 65535 vertices";
        return false;
    }
    // Where this mesh begins in the merged list. All indices stay local to the mesh until the
    // triangles are written, when base is added.
    const size_t base = out.vertices.size();
    std::vector<Vertex> verts(nv);
    for (Vertex& v : verts) {
        Vec3 p;
        if (!r.Float(p.x) || !r.Float(p.y) || !r.Float(p.z)) {
            error = "bad vertex";
            return false;
        }
        const Vec3 t = TransformCoord(p, world);
        v = Vertex{{t.x, t.y, t.z}, {0, 0, 0}, {0, 0}};
    }
    Polygons faces;
    if (!ReadPolygons(r, nv, faces)) {
        error = "bad faces";
        return false;
    }

    if (const XObject* tc = FindChild(mesh, "MeshTextureCoords")) {
        Reader t(tc->numbers);
        uint32_t n;
        // The coordinates have no faces of their own and pair with vertices by position in the
        // list, so the counts must be equal.
        if (!t.Count(n, 2) || n != nv) {
            error = "texture coordinates do not match the vertices";
            return false;
        }
        for (Vertex& v : verts)
            if (!t.Float(v.uv[0]) || !t.Float(v.uv[1])) {
                error = "bad texture coordinate";
                return false;
            }
        out.uvs = true;
    }

    // Corner -> vertex; positions with several normals get copies after the file's vertices.
    std::vector<std::vector<uint32_t>> corners(faces.faces.size());
    // A copy, because the normals step redirects corners while it still needs the file's own
    // indices in faces as keys.
    for (size_t f = 0; f < faces.faces.size(); ++f)
        corners[f] = faces.faces[f];

    if (const XObject* mn = FindChild(mesh, "MeshNormals")) {
        Reader n(mn->numbers);
        uint32_t count;
        if (!n.Count(count, 3)) {
            error = "bad normal count";
            return false;
        }
        std::vector<Vec3> normals(count);
        for (Vec3& v : normals)
            if (!n.Float(v.x) || !n.Float(v.y) || !n.Float(v.z)) {
                error = "bad normal";
                return false;
            }
        Polygons nf;
        if (!ReadPolygons(n, count, nf) || nf.faces.size() != faces.faces.size()) {
            error = "normal faces do not match the faces";
            return false;
        }
        Mat4 rot = world;
        // A normal is a direction, so the translation row is cleared. Any scale stays in and is
        // taken out by the normalising below.
        rot.m[3][0] = rot.m[3][1] = rot.m[3][2] = 0;
        // -1 means no normal yet. Copies append to this list and to verts together, so both keep
        // the same length.
        std::vector<int64_t> normalOf(nv, -1); // normal index each file vertex carries
        // (file vertex, other normal) -> its copy: one vertex per pair, however many corners.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> copies;
        for (size_t f = 0; f < faces.faces.size(); ++f) {
            if (nf.faces[f].size() != faces.faces[f].size()) {
                error = "normal faces do not match the faces";
                return false;
            }
            for (size_t c = 0; c < faces.faces[f].size(); ++c) {
                const uint32_t pi = faces.faces[f][c], ni = nf.faces[f][c];
                // The first normal to reach a vertex claims it. If corners use vertex 5 with
                // normals 0, 2, 0, 2, the first keeps 5, the second makes a copy, the third
                // matches 5 again and the fourth finds the copy in the map.
                if (normalOf[pi] < 0 || normalOf[pi] == ni) {
                    normalOf[pi] = ni;
                    continue;
                }
                // The same position with another normal: a copy of the vertex, made once.
                const auto made = copies.find({pi, ni});
                if (made != copies.end()) {
                    corners[f][c] = made->second;
                    continue;
                }
                // Splitting can push a mesh over the limit even though its file vertices fitted,
                // so each copy is checked again, with the earlier meshes counted in.
                if (verts.size() + base >= kMaxMeshVertices) {
                    error = "more than 65535 vertices";
                    return false;
                }
                // The copy takes over position and texture coordinates; its normal is filled in
                // below from normalOf.
                verts.push_back(verts[pi]);
                normalOf.push_back(ni);
                corners[f][c] = uint32_t(verts.size() - 1);
                copies.emplace(std::make_pair(pi, ni), corners[f][c]);
            }
        }
        for (size_t i = 0; i < verts.size(); ++i) {
            // A vertex that no face uses was never claimed and keeps a zero normal.
            if (normalOf[i] < 0)
                continue;
            Vec3 v = TransformCoord(normals[size_t(normalOf[i])], rot);
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // A zero-length normal stays zero instead of being divided by zero.
            if (len > 0)
                v = {v.x / len, v.y / len, v.z / len};
            verts[i].n[0] = v.x, verts[i].n[1] = v.y, verts[i].n[2] = v.z;
        }
        out.normals = true;
    }
    // Copies made for other normals keep pointing at their first user; corners resolve through
    // `corners`, which already holds the copy's index.
    for (const auto& face : corners)
        for (size_t c = 2; c < face.size(); ++c) {
            // The fan around the first corner gives n - 2 triangles for n corners. With base 100,
            // the face 7, 8, 9, 10 becomes 107, 108, 109 and 107, 109, 110.
            out.indices.push_back(uint32_t(base + face[0]));
            out.indices.push_back(uint32_t(base + face[c - 1]));
            out.indices.push_back(uint32_t(base + face[c]));
        }
    out.vertices.insert(out.vertices.end(), verts.begin(), verts.end());
    return true;
}

// Empties the result, stores the reason if one is wanted, and returns false so that callers can
// return the call itself.
bool XFileFail(std::string* error, const std::string& why, MeshData& out) {
    out = MeshData();
    if (error)
        *error = why;
    return false;
}

} // namespace

bool ParseXMesh(const uint8_t* data, size_t size, MeshData& out, std::string* error) {
    out = MeshData();
    ByteReader header(data, size);
    if (!data || size < 16 || !header.Tag("xof "))
        return XFileFail(error, "not a .x file", out);
    header.Skip(4); // the version
    if (!header.Tag("txt "))
        return XFileFail(error, "only the text format is read", out);
    const char* text = reinterpret_cast<const char*>(data);
    // The object text starts after the 16-byte header; its last four bytes are passed over unread.
    Parser parser(text + 16, text + size);
    XObject root;
    std::string why;
    if (!parser.ParseTop(root, why))
        return XFileFail(error, why, out);

    std::vector<std::pair<const XObject*, Mat4>> meshes;
    bool badMatrix = false;
    // As a frame, the root may also hold a loose FrameTransformMatrix, which then applies to the
    // whole file.
    root.type = "Frame"; // the top level is an identity frame
    CollectMeshes(root, Mat4(), meshes, badMatrix);
    if (badMatrix)
        return XFileFail(error, "bad frame matrix", out);
    if (meshes.empty())
        return XFileFail(error, "no mesh", out);

    MergedMesh merged;
    for (const auto& [mesh, world] : meshes)
        if (!AddMesh(*mesh, world, merged, why))
            return XFileFail(error, why, out);
    // Tested on the merged result, so one mesh without faces does no harm beside others that have
    // some.
    if (merged.vertices.empty() || merged.indices.empty())
        return XFileFail(error, "an empty mesh", out);

    out.fvf = kFvfXyz | (merged.normals ? kFvfNormal : 0) | (merged.uvs ? kFvfTex1 : 0);
    out.stride = FvfStride(out.fvf);
    out.vertexCount = uint32_t(merged.vertices.size());
    out.faceCount = uint32_t(merged.indices.size() / 3);
    // The stride is in bytes and the list holds floats: position, normal and texture coordinates
    // make 32 bytes, so 8 floats per vertex.
    out.vertices.reserve(size_t(out.vertexCount) * out.stride / 4);
    for (const Vertex& v : merged.vertices) {
        // The order of position, normal and texture coordinates must agree with the layout that
        // fvf declares.
        out.vertices.insert(out.vertices.end(), v.p, v.p + 3);
        if (merged.normals)
            out.vertices.insert(out.vertices.end(), v.n, v.n + 3);
        if (merged.uvs)
            out.vertices.insert(out.vertices.end(), v.uv, v.uv + 2);
    }
    // Frame matrices can carry finite file values out of range.
    for (float f : out.vertices)
        if (!std::isfinite(f))
            return XFileFail(error, "vertex data out of range", out);
    out.indices.reserve(merged.indices.size());
    // Narrowing loses nothing, because AddMesh keeps every index below 65535.
    for (uint32_t i : merged.indices)
        out.indices.push_back(uint16_t(i));
    return true;
}

} // namespace plat
