/*
 * Moves game objects along a curve through stored nodes, and keeps the curve's figures consistent
 * while it is edited and saved. Each segment is a cubic in the frame of its chord, the straight
 * line between two nodes, shaped by the slopes at its ends. Editing refreshes chords first, then
 * the angles and slopes measured against them; saving derives arc lengths from both. Travelling
 * changes nothing in the path, since progress is kept in the object, so several objects can share
 * one path.
 */
#include "Kernel/scene/RV_PathServer.h"

#include <cmath>
#include <cstring>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "platform/base/ByteReader.h"

namespace {

const RV_ResourceKind kPathKind{
    .nType = NT_PATH,
    .szWrongID = "ERROR: not a path ID ",
    .bLogID = true,
    .szOpenError = "Попытка чтения из неоткрытого для чтения файла",
    .szNoName = "",
    .szEmptyID = "PathID",
};

constexpr float kEpsilon = 1e-6f;
// Travel scales its step by 0.02, which is 1 / 50, so this count and that factor must change
// together.
constexpr int kSubSteps = 50;
constexpr int kLengthSteps = 100000;

float NormalizeAngle(float a) {
    const double pi = 3.14159265358979323846;
    double r = std::remainder(double(a), 2 * pi);
    return float(r);
}

} // namespace

// The cubic is 0 at t = 0 and t = 1, with slopes a and b there, so a segment meets both its nodes.
// Both t and the result are fractions of the chord length.
float PathCubic(float a, float b, float t) {
    return a * t - (2 * a + b) * t * t + (a + b) * t * t * t;
}

float PathCubicSlope(float a, float b, float t) {
    return a - 2 * (2 * a + b) * t + 3 * (a + b) * t * t;
}

bool CRV_Path::Load(std::span<const uint8_t> bytes) {
    plat::ByteReader in(bytes);
    if (bytes.size() < kHeaderSize || !in.Tag("PATH"))
        return false;
    const uint16_t n = in.U16();
    const float total = in.F32();
    // A resource shorter than its count says is damaged: nothing is taken from it.
    if (in.Remaining() < size_t(n) * sizeof(PathNode))
        return false;
    std::vector<PathNode> nodes(n);
    for (PathNode& node : nodes) {
        // Walks the node as ten consecutive floats, so the member order of PathNode is the stored
        // order and cannot change without changing the format.
        float* f = &node.x;
        for (int k = 0; k < 10; ++k)
            f[k] = in.F32();
    }
    m_Nodes.swap(nodes);
    m_fTotalLength = total;
    return true;
}

std::string CRV_Path::Write() {
    if (m_Nodes.size() > 0xFFFF)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], "path"), nullptr, true, false);
    ComputeLengths();
    plat::ByteWriter w;
    w.Bytes("PATH").U16(static_cast<uint16_t>(m_Nodes.size())).F32(m_fTotalLength);
    for (const PathNode& node : m_Nodes) {
        const float* f = &node.x;
        for (int k = 0; k < 10; ++k)
            w.F32(f[k]);
    }
    return w.Take();
}

bool CRV_Path::Travel(CRV_GameObject* o, float dt) const {
    const size_t n = m_Nodes.size();
    if (n < 2)
        return false;
    int32_t i = o->m_nPathSegment;
    // A path read again may have fewer nodes than the object's stored segment.
    if (i < 0 || size_t(i) > n - 2)
        return false;
    float s = o->m_fPathDist;
    const PathNode* node = &m_Nodes[size_t(i)];
    const PathNode* next = &m_Nodes[size_t(i) + 1];

    float v = o->GetSpeed();
    const float c = next->fSpeedPercent * 0.01f * v;
    const float d = node->fSegmentLength - o->m_fPathDist2;
    // Applies the constant acceleration that would bring v to c over the distance d, from c * c =
    // v * v + 2 * acc * d. With v = 2, a percentage of 50, d = 30 and dt = 10, c is 1 and v
    // becomes 2 - 3 / 60 * 10 = 1.5.
    if (d > kEpsilon)
        v = v + (c * c - v * v) / (2 * d) * dt;
    else
        v = c;
    // The negated comparison also catches NaN, which a plain v < 0 would let through.
    if (!(v >= 0) || !std::isfinite(v))
        v = 0;
    o->SetSpeed(v);

    const float h = dt * v * 0.02f;
    float chord = node->fChordLength;
    float sumX = o->m_fPathSumX, sumArc = o->m_fPathSumArc;
    float k = 0;
    // Each step covers h of arc. Dividing by sqrt(k * k + 1) gives its share along the chord: at
    // slope 0.75 the divisor is 1.25, so h = 1 advances s by 0.8.
    for (int step = 0; step < kSubSteps; ++step) {
        k = chord > kEpsilon ? PathCubicSlope(node->fOutSlope, next->fInSlope, s / chord) : 0;
        const float w = std::sqrt(k * k + 1);
        const float delta = h / w;
        sumX += delta;
        sumArc += std::fabs(delta) * w;
        s += delta;
        // A chord of zero length counts as passed.
        while (s > chord || chord <= kEpsilon) {
            if (size_t(i) >= n - 2)
                return false;
            // The distance left over is carried into the next segment: s = 12 on a chord of 10
            // goes on at 2.
            s -= chord;
            ++i;
            node = &m_Nodes[size_t(i)];
            next = &m_Nodes[size_t(i) + 1];
            chord = node->fChordLength;
            k = PathCubicSlope(node->fOutSlope, next->fInSlope, 0);
        }
    }
    o->m_fPathDist = s;
    o->m_nPathSegment = i;
    o->m_fPathSumX = sumX;
    o->m_fPathSumArc = sumArc;

    const float ly =
        chord > kEpsilon ? chord * PathCubic(node->fOutSlope, next->fInSlope, s / chord) : 0;
    const float cd = std::cos(node->fChordDirection), sd = std::sin(node->fChordDirection);
    const float lx = s * cd - ly * sd;
    const float lyr = s * sd + ly * cd;
    plat::Vec3 pivot = o->m_vPivot;
    if (o->m_pDesc)
        pivot = {o->m_pDesc->m_Header.vPivot[0], o->m_pDesc->m_Header.vPivot[1], 0};
    plat::Vec3 p = o->GetPosition();
    // The object's origin stands for node 0, so the path's own coordinates count only relative to
    // that node. Position plus pivot is the point on the curve.
    p.x = o->m_fPathOriginX - pivot.x + lx + node->x - m_Nodes[0].x;
    p.y = o->m_fPathOriginY - pivot.y + lyr + node->y - m_Nodes[0].y;
    o->SetPosition(p);

    const uint32_t flags = o->GetFlags();
    if (flags & 0x02) {
        plat::Vec3 a = o->GetAngles();
        a.z = std::atan(k) + node->fChordDirection;
        if (flags & 0x01)
            a.z += 3.14f;
        o->SetAngles(a);
    }
    return true;
}

// Sums straight pieces between sampled points, using the stored chord lengths and slopes, which
// must be up to date beforehand.
void CRV_Path::ComputeLengths() {
    double total = 0;
    for (size_t i = 0; i < m_Nodes.size(); ++i) {
        PathNode& node = m_Nodes[i];
        if (i + 1 >= m_Nodes.size()) {
            node.fSegmentLength = 0;
            break;
        }
        const double chord = node.fChordLength;
        const float a = node.fOutSlope, b = m_Nodes[i + 1].fInSlope;
        double length = 0;
        if (chord > 0) {
            double px = 0, py = 0;
            for (int step = 1; step <= kLengthSteps; ++step) {
                const double x = chord * step / kLengthSteps;
                const double y = chord * PathCubic(a, b, float(x / chord));
                length += std::sqrt((y - py) * (y - py) + (x - px) * (x - px));
                px = x;
                py = y;
            }
        }
        node.fSegmentLength = float(length);
        total += length;
    }
    m_fTotalLength = float(total);
}

void CRV_Path::UpdateChord(size_t i) {
    if (i + 1 >= m_Nodes.size())
        return;
    PathNode& node = m_Nodes[i];
    const float dx = m_Nodes[i + 1].x - node.x, dy = m_Nodes[i + 1].y - node.y;
    node.fChordLength = std::sqrt(dx * dx + dy * dy);
    node.fChordDirection = std::atan2(dy, dx);
}

float CRV_Path::TangentDirection(size_t i) const {
    if (i + 1 < m_Nodes.size())
        return m_Nodes[i].fChordDirection + m_Nodes[i].fOutAngle;
    if (i > 0)
        return m_Nodes[i - 1].fChordDirection + m_Nodes[i].fInAngle;
    return 0;
}

// Needs a valid index and refreshed chords beside the node, since the angles are relative to them.
// An end node's side without a chord is left alone.
void CRV_Path::SetTangent(size_t i, float direction) {
    PathNode& node = m_Nodes[i];
    if (i > 0) {
        node.fInAngle = NormalizeAngle(direction - m_Nodes[i - 1].fChordDirection);
        node.fInSlope = std::tan(node.fInAngle);
    }
    if (i + 1 < m_Nodes.size()) {
        node.fOutAngle = NormalizeAngle(direction - node.fChordDirection);
        node.fOutSlope = std::tan(node.fOutAngle);
    }
}

void CRV_Path::UpdateTangents(size_t i) {
    if (i >= m_Nodes.size())
        return;
    // The neighbours keep their tangent directions.
    const bool hasPrev = i > 0, hasNext = i + 1 < m_Nodes.size();
    // Taken before the chords change: the neighbours' angles are relative to those chords, so
    // directions read afterwards would have turned with them.
    const float prevDir = hasPrev ? TangentDirection(i - 1) : 0;
    const float nextDir = hasNext ? TangentDirection(i + 1) : 0;
    if (hasPrev)
        UpdateChord(i - 1);
    UpdateChord(i);
    float direction;
    if (hasPrev && hasNext) {
        const float a = m_Nodes[i - 1].fChordDirection, b = m_Nodes[i].fChordDirection;
        // Adding unit vectors avoids the wrap at pi: chords at 3.0 and -3.0 give about pi, where
        // averaging the angles would give 0.
        direction = std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b));
    } else if (hasNext) {
        direction = m_Nodes[i].fChordDirection;
    } else if (hasPrev) {
        direction = m_Nodes[i - 1].fChordDirection;
    } else {
        direction = 0;
    }
    SetTangent(i, direction);
    if (hasPrev)
        SetTangent(i - 1, prevDir);
    if (hasNext)
        SetTangent(i + 1, nextDir);
}

// Turning both angles by the same amount keeps the two segments sharing one tangent at the node.
// The chords stay as they are.
void CRV_Path::RotateTangent(size_t i, float angle) {
    if (i >= m_Nodes.size())
        return;
    PathNode& node = m_Nodes[i];
    node.fInAngle += angle;
    node.fOutAngle += angle;
    node.fInSlope = std::tan(node.fInAngle);
    node.fOutSlope = std::tan(node.fOutAngle);
}

CRV_PathServer::CRV_PathServer(CRV_IOManager* ioManager, CRV_NameServer* names)
    : m_pIOManager(ioManager), m_pNameServer(names) {
    // One slot per path name; a null name server or a negative count gives none.
    m_ppPaths.resize(size_t(std::max(names ? names->CountByType(NT_PATH) : 0, 0)));
}

CRV_Path* CRV_PathServer::GetPath(ResourceID id) {
    // Without a name table no ID can be placed.
    return RV_LoadResource(*m_pIOManager, m_pNameServer, id, kPathKind, m_ppPaths,
                           "Ошибка чтения файла");
}
