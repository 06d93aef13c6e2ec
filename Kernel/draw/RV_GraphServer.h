#pragma once
// The graphics server: texture resources (a 28-byte record naming a bitmap and a mask image and
// how to cut the picture into frames) become device textures, one per frame, on first request;
// material resources (84-byte records) are read again on every request. Both tables are indexed by
// the ID's flat index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/resource/RV_IOManager.h"

class CRV_GraphServer {
public:
    static constexpr size_t kTextureRecordSize = 28;
    static constexpr size_t kMaterialRecordSize = 84;

    explicit CRV_GraphServer(CRV_IOManager* ioManager);
    virtual ~CRV_GraphServer();
    CRV_GraphServer(const CRV_GraphServer&) = delete;
    CRV_GraphServer& operator=(const CRV_GraphServer&) = delete;

    // The built entry, building it on first use. Null without texture entries or for an ID past
    // the table (logged). A texture that cannot be made is logged and gets null frames.
    TextureEntry* GetTexture(ResourceID id);
    // The material record read again (the same entry every time: callers that change it keep a
    // copy), its texture resolved when flag bit 0 is set. Null without material entries or for an
    // ID past the table (logged).
    MaterialEntry* GetMaterial(ResourceID id);
    // Forgets every texture and material; each texture record is read again on its next request.
    void Reset();
    // Lets go of the entry's frame textures.
    void ReleaseTexture(TextureEntry* entry);

    uint32_t GetTextureCount() const { return m_nTextureCount; }
    uint32_t GetMaterialCount() const { return m_nMaterialCount; }

    // Builds the entry's frames from image file bytes (either may be empty) as GetTexture does
    // after reading the record: the failure of a frame texture is fatal, anything else is logged.
    static void BuildTexture(TextureEntry& entry, ResourceID id, const std::string& bitmap,
                             const std::string& mask);

private:
    void ReadTextureRecord(ResourceID id, TextureEntry& entry);
    std::string ReadImage(ResourceID id) const;

    std::vector<TextureEntry> m_pTextures;
    std::vector<MaterialEntry> m_pMaterials;
    uint32_t m_nTextureCount = 0;
    uint32_t m_nMaterialCount = 0;
    CRV_IOManager* m_pIOManager; // not owned
};

// The record's fields into the entry (the frames word is ignored). False when the bytes are fewer
// than the record.
bool ParseTextureRecord(const uint8_t* data, size_t size, TextureEntry& entry);
bool ParseMaterialRecord(const uint8_t* data, size_t size, MaterialEntry& entry);

// `count` frame rectangles of a columns x rows grid over level 0 of the texture, edges truncated
// from real-valued frame sizes. Empty for no texture, a count of 0, or columns or rows below 1.
std::vector<plat::Rect> ComputeFrameRects(const plat::Texture* texture, int32_t count,
                                          int32_t columns, int32_t rows);

// The mask's red channel into the texture's alpha (255 outside the mask), kept as the texture's
// format allows: an opaque texture is left unchanged.
void ApplyMaskAlpha(plat::Texture* texture, const plat::Texture* mask);
