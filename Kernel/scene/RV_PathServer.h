#pragma once
// Paths: a smooth curve through nodes, a cubic in each chord's frame, along which a game object
// travels; and the server that hands out the path of a resource ID, re-reading it every time.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"

class CRV_GameObject;
class CRV_IOManager;

// One stored node (ten little-endian floats); segment i runs from node i to node i + 1.
struct PathNode {
    float x = 0, y = 0;  // y up
    float fInAngle = 0;  // tangent direction minus the arriving chord's direction
    float fOutAngle = 0; // tangent direction minus the leaving chord's direction
    float fInSlope = 0;  // tan(in-angle)
    float fOutSlope = 0; // tan(out-angle)
    float fSpeedPercent = 100;
    float fSegmentLength = 0; // arc length of the segment that starts here
    float fChordLength = 0;
    float fChordDirection = 0; // radians
};
static_assert(sizeof(PathNode) == 40);

// y(t) = a t - (2a + b) t^2 + (a + b) t^3 and its slope.
float PathCubic(float a, float b, float t);
float PathCubicSlope(float a, float b, float t);

class CRV_Path {
public:
    static constexpr uint32_t kHeaderSize = 10;

    CRV_Path() = default;
    virtual ~CRV_Path() = default;
    CRV_Path(const CRV_Path&) = delete;
    CRV_Path& operator=(const CRV_Path&) = delete;

    // The stored form; false (nothing changed) for a wrong magic or fewer bytes than the node
    // count needs.
    bool Load(std::span<const uint8_t> bytes);
    // ComputeLengths, then the stored form.
    std::string Write();

    // Moves the object along the path by its speed (block word 16) for dt ms; false past the end
    // of the last segment (the progress is then left as it was) or without two nodes.
    bool Travel(CRV_GameObject* object, float dt) const;

    // Editor side. Every segment's arc length (100 000 steps along the chord) and the total.
    void ComputeLengths();
    // After node i moved: its tangent becomes the bisector of its chords; its neighbours keep
    // their tangent directions; chord lengths and directions, angles and slopes follow.
    void UpdateTangents(size_t i);
    void RotateTangent(size_t i, float angle);

    std::vector<PathNode>& Nodes() { return m_Nodes; }
    const std::vector<PathNode>& Nodes() const { return m_Nodes; }
    float GetTotalLength() const { return m_fTotalLength; }

private:
    void UpdateChord(size_t i);
    // The node's in and out angles and slopes for a tangent direction.
    void SetTangent(size_t i, float direction);
    float TangentDirection(size_t i) const;

    std::vector<PathNode> m_Nodes;
    float m_fTotalLength = 0;
};

class CRV_PathServer {
public:
    CRV_PathServer(CRV_IOManager* ioManager, CRV_NameServer* names);
    virtual ~CRV_PathServer() = default;
    CRV_PathServer(const CRV_PathServer&) = delete;
    CRV_PathServer& operator=(const CRV_PathServer&) = delete;

    // The path object of the ID, read again on every call; null for none or an ID that is not a
    // path of the table. A resource that cannot be read is fatal.
    CRV_Path* GetPath(ResourceID id);

private:
    CRV_IOManager* m_pIOManager;
    CRV_NameServer* m_pNameServer;
    std::vector<std::unique_ptr<CRV_Path>> m_ppPaths;
};
