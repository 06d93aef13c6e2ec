#pragma once
// Writers of the scene's resources: object descriptions (".god" with their side file), paths,
// orders and weapons (with the weapon's side file). They use the engine's own record writers and
// put the bytes and side-file names into the content's entries.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/ContentBuilder.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_OrderServer.h"
#include "Kernel/scene/RV_PathServer.h"
#include "Kernel/scene/RV_SceneRecords.h"

namespace content {

// The entry's name of an ID, "None" for none; ContentError for an ID the content does not hold.
std::string NameOfID(const Content& content, ResourceID id);

// Sets the bytes of an existing entry to the description and its side names in the description's
// order (material, mesh, nation, automat, 12 textures, children, mounts, spawn lists 1 and 2),
// the side file beside it with ".god" replaced by ".hde". Adding the names first lets
// descriptions name each other.
void SetDescription(Content& content, ResourceID id, CRV_GameObjectDesc& desc);
ResourceID AddDescription(Content& content, int group, std::string name, CRV_GameObjectDesc& desc);

// Node lengths are computed on writing. No side file.
ResourceID AddPath(Content& content, int group, std::string name, CRV_Path& path);
ResourceID AddOrder(Content& content, int group, std::string name, const CRV_OrderList& order);

// The 24-byte record and the projectile's name in the appended side file.
void SetWeapon(Content& content, ResourceID id, const WeaponRecord& record);
ResourceID AddWeapon(Content& content, int group, std::string name, const WeaponRecord& record);

// A path through the points (y up): chords, tangents along the bisectors of the chords, lengths;
// every node asks for 100 % of the current speed.
std::unique_ptr<CRV_Path> MakePath(const std::vector<std::pair<float, float>>& points);

} // namespace content
