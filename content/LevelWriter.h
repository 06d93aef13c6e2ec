#pragma once
// The writer of levels (".lvl"): a level described by its header values, grid, object records,
// ID lists, force zones and puzzle pieces becomes the level resource and, for the loose tree, its
// ".hde" side file (the description and path names of every record, then the names of the four
// ID lists), appended to the level's path.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBuilder.h"
#include "Kernel/scene/RV_SceneRecords.h"

namespace content {

struct LevelHeaderSpec {
    // The camera looks down -z (the view is right-handed), so it stands on +z; from -z the
    // field would show mirrored. The orthographic width shows the 800 units of the screen; the
    // field of view, 2 atan(400 / 1000), shows the same 800 units of the plane z = 0 from the
    // eye, as the perspective camera a device reset sets up from it.
    float eye[3] = {0, 0, 1000};
    float target[3] = {0, 0, 0};
    float up[3] = {0, 1, 0};
    int32_t perspective = 0;
    float fieldOfView = 0.7610127f;
    float orthoWidth = 800;
    uint8_t comboLength = 3;
    float gravity = -200.0f;
    int32_t scoreTarget = 0;
    int32_t puzzle = 0;
    int32_t timeLimit = 0; // seconds
    int32_t puzzleTolerance = 4;
};

struct LevelSpawnerSpec {
    ResourceID object = RV_NONE_ID;
    int32_t weight = 0;
    int32_t multiplier = 0;
};

// The record flag (word 18) of an object that starts hidden and inactive.
constexpr uint32_t kStartHiddenFlag = 0x04;

// One game object of the level: the 128-byte record (type 4), with the words the level reader
// and the behaviours read set by name. The spawner count word follows `spawners`.
struct LevelObjectSpec {
    LevelObjectSpec();
    explicit LevelObjectSpec(ResourceID description, float x = 0, float y = 0, float z = 0);
    LevelObjectSpec& Word(int word, int32_t value);
    LevelObjectSpec& Float(int word, float value);
    ResourceID Description() const { return ResourceID(block[14]); }
    ResourceID Path() const { return ResourceID(block[15]); }

    std::array<int32_t, 32> block{};
    std::vector<LevelSpawnerSpec> spawners;
};

struct ForceZoneSpec {
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<std::array<int32_t, 2>> forces;
};

struct PuzzlePieceSpec {
    ResourceID object = RV_NONE_ID;
    int32_t x = 0, y = 0;
};

struct LevelSpec {
    LevelHeaderSpec header;
    GridParams grid;
    std::array<std::vector<LevelObjectSpec>, 3> sections;
    std::vector<ResourceID> forms;
    std::vector<ResourceID> triggers;
    std::vector<ResourceID> ids3;
    std::vector<ResourceID> ids4;
    std::vector<ForceZoneSpec> zones;
    std::vector<PuzzlePieceSpec> pieces;
};

// The level resource's bytes. ContentError for a list, section, spawner list or force list
// longer than 65535.
std::string BuildLevel(const LevelSpec& level);
// The side file's names in reading order; ContentError for an ID the content does not hold.
std::vector<std::string> LevelSideNames(const Content& content, const LevelSpec& level);
// Sets an existing entry to the level; adding the names first lets levels name each other.
void SetLevel(Content& content, ResourceID id, const LevelSpec& level);
ResourceID AddLevel(Content& content, int group, std::string name, const LevelSpec& level);

} // namespace content
