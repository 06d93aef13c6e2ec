/*
 * Turns a level description into the bytes of a level resource and the list of names for its side
 * file. BuildLevel writes the blocks in a fixed order with every list preceded by a 16-bit count,
 * so a reader must walk the bytes in that same order. LevelSideNames resolves the IDs through the
 * content, and SetLevel stores both results in an entry that must already exist. AddLevel creates
 * that entry first and then goes through SetLevel.
 */
#include "content/LevelWriter.h"

#include <bit>

#include "Kernel/scene/RV_GameObject.h"
#include "content/SceneWriters.h"

namespace content {

namespace {

constexpr size_t kMaxCount = 0xFFFF;
constexpr int32_t kRecordSize = 128;
constexpr int kSpawnerCountWord = 26;

// Narrows a list length to the 16-bit count stored before the list. 65535 passes and 65536 throws,
// where a plain cast would write 0 and leave the items to be read as something else.
uint16_t Count(size_t n, const char* what) {
    if (n > kMaxCount)
        throw ContentError(std::string("a level holds more than 65535 ") + what);
    return uint16_t(n);
}

} // namespace

// Both IDs start as RV_NONE_ID because a zeroed word would read as an ID, and the three scale
// words start at 1 because zero would collapse the object.
LevelObjectSpec::LevelObjectSpec() {
    block[CRV_DataObject::W_SIZE] = kRecordSize;
    block[CRV_DataObject::W_TYPE] = RT_GAME_OBJECT;
    block[CRV_GameObject::W_DESC_ID] = int32_t(RV_NONE_ID);
    block[CRV_GameObject::W_PATH_ID] = int32_t(RV_NONE_ID);
    Float(CRV_DataObject::W_SCALE, 1).Float(CRV_DataObject::W_SCALE + 1, 1);
    Float(CRV_DataObject::W_SCALE + 2, 1);
    block[CRV_GameObject::W_DRAW_MODE] = 1;
}

LevelObjectSpec::LevelObjectSpec(ResourceID description, float x, float y, float z)
    : LevelObjectSpec() {
    block[CRV_GameObject::W_DESC_ID] = int32_t(description);
    Float(CRV_DataObject::W_POSITION, x).Float(CRV_DataObject::W_POSITION + 1, y);
    Float(CRV_DataObject::W_POSITION + 2, z);
}

// The index goes through at(), so a word outside 0..31 throws std::out_of_range; a negative one
// becomes a huge size_t and throws too.
LevelObjectSpec& LevelObjectSpec::Word(int word, int32_t value) {
    block.at(size_t(word)) = value;
    return *this;
}

// Stores the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000.
LevelObjectSpec& LevelObjectSpec::Float(int word, float value) {
    block.at(size_t(word)) = std::bit_cast<int32_t>(value);
    return *this;
}

std::string BuildLevel(const LevelSpec& level) {
    ByteWriter w;
    const LevelHeaderSpec& h = level.header;
    // The first word is the header's size in bytes, itself included: 8 for size and type, 36 for
    // the vectors, 12 for the projection, 8 zeros, 4 for the combo length with padding, 20 and 4
    // make 92. A field added here must change it.
    w.I32(92).I32(16);
    for (float v : h.eye)
        w.F32(v);
    for (float v : h.target)
        w.F32(v);
    for (float v : h.up)
        w.F32(v);
    w.I32(h.perspective).F32(h.fieldOfView).F32(h.orthoWidth);
    w.Bytes(std::string(8, '\0'));
    w.U8(h.comboLength).Bytes(std::string(3, '\0'));
    w.F32(h.gravity).I32(h.scoreTarget).I32(h.puzzle).I32(0).I32(h.timeLimit);
    w.I32(h.puzzleTolerance);

    GridParams grid = level.grid;
    grid.nSize = sizeof(GridParams);
    grid.nType = RT_GRID;
    w.Bytes(std::string_view(reinterpret_cast<const char*>(&grid), sizeof grid));

    for (const auto& section : level.sections) {
        w.U16(Count(section.size(), "objects in a section"));
        for (const LevelObjectSpec& o : section) {
            // Works on a copy because the spec is const; the size and spawner count are set here,
            // whatever Word() put there.
            std::array<int32_t, 32> block = o.block;
            block[CRV_DataObject::W_SIZE] = kRecordSize;
            const uint16_t n = Count(o.spawners.size(), "spawner entries");
            // Only the low half is the count; the high half is kept. 0x00050000 with two spawners
            // becomes 0x00050002.
            block[kSpawnerCountWord] = int32_t((uint32_t(block[kSpawnerCountWord]) & 0xFFFF0000u) | n);
            for (int32_t word : block)
                w.I32(word);
            for (const LevelSpawnerSpec& s : o.spawners)
                w.U32(s.object).I32(s.weight).I32(s.multiplier);
        }
    }
    for (const auto* list : {&level.forms, &level.triggers, &level.ids3, &level.ids4}) {
        w.U16(Count(list->size(), "IDs in a list"));
        for (ResourceID id : *list)
            w.U32(id);
    }
    w.U16(Count(level.zones.size(), "force zones"));
    for (const ForceZoneSpec& z : level.zones) {
        w.I32(z.x).I32(z.y).I32(z.width).I32(z.height);
        w.U16(Count(z.forces.size(), "forces in a zone"));
        for (const auto& f : z.forces)
            w.I32(f[0]).I32(f[1]);
    }
    w.U16(Count(level.pieces.size(), "puzzle pieces"));
    for (const PuzzlePieceSpec& p : level.pieces)
        w.U32(p.object).I32(p.x).I32(p.y);
    return w.Take();
}

std::vector<std::string> LevelSideNames(const Content& content, const LevelSpec& level) {
    std::vector<std::string> names;
    for (const auto& section : level.sections) {
        for (const LevelObjectSpec& o : section) {
            names.push_back(NameOfID(content, o.Description()));
            names.push_back(NameOfID(content, o.Path()));
        }
    }
    for (const auto* list : {&level.forms, &level.triggers, &level.ids3, &level.ids4})
        for (ResourceID id : *list)
            names.push_back(NameOfID(content, id));
    return names;
}

void SetLevel(Content& content, ResourceID id, const LevelSpec& level) {
    std::string bytes = BuildLevel(level);
    std::vector<std::string> names = LevelSideNames(content, level);
    const int group = GroupOfID(id);
    // The group is tested before GetGroup uses it. Bytes and names are already built, so an
    // exception from any step up to here leaves the entry as it was.
    if (id == RV_NONE_ID || group >= int(content.Groups().size()) ||
        EntryOfID(id) >= content.GetGroup(group).entries.size())
        throw ContentError("no entry for the level ID " + std::to_string(id));
    Entry& entry = content.GetGroup(group).entries[EntryOfID(id)];
    entry.bytes = std::move(bytes);
    entry.sideNames = std::move(names);
    entry.sidePath = SidePath::Appended;
}

ResourceID AddLevel(Content& content, int group, std::string name, const LevelSpec& level) {
    const ResourceID id = content.AddEntry(group, std::move(name));
    SetLevel(content, id, level);
    return id;
}

} // namespace content
