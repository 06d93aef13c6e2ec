#pragma once
// The drawing records that scene objects, fonts and controls hold: texture entries and materials
// (made by the graphics server) and mesh records (made by the mesh server), and the one drawing
// device of the process. Scene objects reach the two servers only through CRV_SceneGraphics.
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"
#include "platform/render/RenderDevice.h"

// Texture entry flag bits.
enum RV_TextureFlag : uint32_t {
    TF_ALWAYS_ARGB = 0x02,
    TF_MIP_CHAIN = 0x04, // scene objects draw it with point mip filtering
    TF_ALPHA = 0x08,     // scene objects blend it
    TF_READ = 0x10,
};

struct TextureEntry {
    ResourceID nBitmapID = RV_NONE_ID;
    ResourceID nMaskID = RV_NONE_ID;
    // One texture per frame once built; an entry whose build failed holds null frames.
    std::vector<std::shared_ptr<plat::Texture>> frames;
    bool bBuilt = false;
    uint16_t nColumns = 1;
    uint16_t nRows = 1;
    uint16_t nFrameCount = 1;
    uint16_t nReserved = 0;
    uint32_t nColourKey = 0x000000FF;
    uint32_t nFlags = 0;

    // Frame i's texture, null past the frames or for a frame that could not be made.
    const std::shared_ptr<plat::Texture>& Frame(int i) const {
        static const std::shared_ptr<plat::Texture> none;
        return bBuilt && i >= 0 && size_t(i) < frames.size() ? frames[size_t(i)] : none;
    }
};

// Material flag bit 0: the material is textured.
struct MaterialEntry {
    ResourceID nTextureID = RV_NONE_ID;
    plat::Material material;
    uint32_t nReserved = 0;
    uint32_t nFlags = 0;
    const TextureEntry* pTexture = nullptr; // not owned
};

struct MeshRecord {
    uint32_t nFaceCount = 0;
    uint32_t nVertexCount = 0;
    uint32_t nStride = 0;
    uint32_t nFVF = 0;
    std::shared_ptr<plat::IndexBuffer> pIndices;
    std::shared_ptr<plat::VertexBuffer> pVertices;
    float fRadius = 0;
    float vCentre[3] = {};
};

// What the scene needs of the graphics and mesh servers. Entries belong to the servers and stay
// valid until they are reset.
class CRV_SceneGraphics {
public:
    virtual ~CRV_SceneGraphics() = default;
    // Null for none, an ID past the table, or without textures.
    virtual const TextureEntry* GetTexture(ResourceID id) = 0;
    // The material record read again; null for none or an ID past the table.
    virtual const MaterialEntry* GetMaterial(ResourceID id) = 0;
    // Null for none or an ID past the cache.
    virtual const MeshRecord* GetMesh(ResourceID id) = 0;
    // The built-in 100 x 100 quad of the flat draw modes.
    virtual const MeshRecord* GetQuad() = 0;
};

// The drawing device of the running game (set when the device is made; null without one, when
// scene objects draw nothing).
extern plat::RenderDevice* g_pDevice;
