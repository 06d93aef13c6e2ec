/*
 * Serialises descriptions, paths, orders and weapons into content entries. The Set functions fill
 * an entry that already exists, together with its side-file names, while the Add functions create
 * one; for descriptions and weapons they then call the matching Set. IDs named by a record are
 * resolved through NameOfID, so the entries they point to must be added first.
 */
#include "content/SceneWriters.h"

#include "Kernel/resource/RV_MemoryWriter.h"

namespace content {

namespace {

// Finds an entry for writing. The group index is checked before GetGroup uses it. The result
// refers into the group's own entries, so don't hold it across an AddEntry.
Entry& SceneEntryOf(Content& content, ResourceID id) {
    const int group = GroupOfID(id);
    if (id == RV_NONE_ID || group >= int(content.Groups().size()))
        throw ContentError("no entry for the ID " + std::to_string(id));
    auto& entries = content.GetGroup(group).entries;
    if (EntryOfID(id) >= entries.size())
        throw ContentError("no entry for the ID " + std::to_string(id));
    return entries[EntryOfID(id)];
}

} // namespace

// An ID of none is a valid reference and yields the word "None"; an ID out of range throws, so a
// dangling reference stops the write.
std::string NameOfID(const Content& content, ResourceID id) {
    if (id == RV_NONE_ID)
        return "None";
    const int group = GroupOfID(id);
    if (group >= int(content.Groups().size()) ||
        EntryOfID(id) >= content.GetGroup(group).entries.size())
        throw ContentError("a record names the ID " + std::to_string(id) +
                           ", which the content does not hold");
    return content.GetGroup(group).entries[EntryOfID(id)].name;
}

void SetDescription(Content& content, ResourceID id, CRV_GameObjectDesc& desc) {
    // Names are resolved before the entry is touched, so an unknown ID throws without leaving new
    // bytes beside old names.
    std::vector<std::string> names;
    for (ResourceID side : desc.SideFileIDs())
        names.push_back(NameOfID(content, side));
    Entry& entry = SceneEntryOf(content, id);
    entry.bytes = desc.Serialize();
    entry.sideNames = std::move(names);
    entry.sidePath = SidePath::ReplacesExtension;
}

ResourceID AddDescription(Content& content, int group, std::string name, CRV_GameObjectDesc& desc) {
    const ResourceID id = content.AddEntry(group, std::move(name));
    SetDescription(content, id, desc);
    return id;
}

ResourceID AddPath(Content& content, int group, std::string name, CRV_Path& path) {
    return content.AddEntry(group, std::move(name), path.Write());
}

ResourceID AddOrder(Content& content, int group, std::string name, const CRV_OrderList& order) {
    return content.AddEntry(group, std::move(name), order.Write());
}

void SetWeapon(Content& content, ResourceID id, const WeaponRecord& record) {
    // The size and type words are set on a copy, so callers need not fill them in and their record
    // stays unchanged.
    WeaponRecord r = record;
    r.nSize = sizeof(WeaponRecord);
    r.nType = RT_WEAPON;
    CRV_MemoryWriter w;
    w.WriteBlock(r);
    std::vector<std::string> names{NameOfID(content, r.nProjectileID)};
    Entry& entry = SceneEntryOf(content, id);
    entry.bytes = w.Take();
    entry.sideNames = std::move(names);
    entry.sidePath = SidePath::Appended;
}

ResourceID AddWeapon(Content& content, int group, std::string name, const WeaponRecord& record) {
    const ResourceID id = content.AddEntry(group, std::move(name));
    SetWeapon(content, id, record);
    return id;
}

std::unique_ptr<CRV_Path> MakePath(const std::vector<std::pair<float, float>>& points) {
    auto path = std::make_unique<CRV_Path>();
    for (const auto& [x, y] : points) {
        PathNode node;
        node.x = x;
        node.y = y;
        path->Nodes().push_back(node);
    }
    // Placing the nodes one after another: each tangent ends as the bisector of its chords.
    for (size_t i = 0; i < path->Nodes().size(); ++i)
        path->UpdateTangents(i);
    // Runs last, when every position and tangent is set.
    path->ComputeLengths();
    return path;
}

} // namespace content
