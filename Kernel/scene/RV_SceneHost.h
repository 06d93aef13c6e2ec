#pragma once
// What game objects, automats and the game-object factory need of the main frame. The game's
// main frame implements it; tests implement it with tables of their own.
#include <cstdint>

class CRV_Automat;
class CRV_GameObjectServer;
class CRV_ObjectList;
class CRV_ResourceServers;
class CRV_SceneGraphics;
class CRV_WeaponServer;

class CRV_SceneHost {
public:
    virtual ~CRV_SceneHost() = default;

    virtual CRV_GameObjectServer* GetGameObjectServer() = 0;
    virtual CRV_ResourceServers* GetResourceServers() = 0;
    // Textures, materials and meshes; null without graphics (nothing is then resolved).
    virtual CRV_SceneGraphics* GetSceneGraphics() = 0;
    // The weapon server; null without one (mounts then stay unbound).
    virtual CRV_WeaponServer* GetWeaponServer() = 0;

    // One object list per nation, by the nation's flat index.
    virtual int32_t GetObjectListCount() = 0;
    virtual CRV_ObjectList* GetObjectList(int32_t index) = 0;
    // The automat table, by the automat name's flat index; an entry may be empty.
    virtual int32_t GetAutomatCount() = 0;
    virtual CRV_Automat* GetAutomat(int32_t index) = 0;
};
