/*
 * Builds device textures and materials on request. GetTexture turns an ID into a slot, has the
 * record read if the slot does not hold one yet, loads the image bytes and passes them to
 * BuildTexture, which makes one sheet, applies the mask to it and cuts it into frames. GetMaterial
 * parses its record again on each call and may go on into GetTexture. Both tables get their size
 * in the constructor and keep it, so an entry's address stays the same as long as the server
 * lives; its frames do not, since Reset and ReleaseTexture drop them.
 */
#include "Kernel/draw/RV_GraphServer.h"

#include <algorithm>
#include <cstring>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/resource/RV_IDNameServer.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "platform/base/ByteReader.h"
#include "platform/render/TextureLoad.h"

namespace {

// Textures and materials: any ID with a slot; their records are read whole.
const RV_ResourceKind kTextureKind{
    .nType = RV_ANY_TYPE,
    .szWrongID = "GSE: Offset>PicCount\n",
    .bLogID = false,
    .szOpenError = "Попытка чтения из неоткрытого для чтения файла %s",
    .szNoName = "None",
    .szEmptyID = "IDTexture",
};
const RV_ResourceKind kMaterialKind{
    .nType = RV_ANY_TYPE,
    .szWrongID = "GSE: Offset>PicCount\n",
    .bLogID = false,
    .szOpenError = "Попытка чтения из неоткрытого для чтения файла",
    .szNoName = "None",
    .szEmptyID = "IDMaterial",
};

} // namespace

// The fields take 4 + 4 + 4 (skipped) + 4 * 2 + 4 + 4 = 28 bytes, so the order of the reads is the
// file layout. The flags word replaces the entry's flags as a whole, the TF_READ bit that
// GetTexture tests included. With too few bytes the entry is left untouched.
bool ParseTextureRecord(const uint8_t* data, size_t size, TextureEntry& entry) {
    if (!data || size < CRV_GraphServer::kTextureRecordSize)
        return false;
    plat::ByteReader in(data, size);
    entry.nBitmapID = in.U32();
    entry.nMaskID = in.U32();
    in.Skip(4);
    entry.nColumns = in.U16();
    entry.nRows = in.U16();
    entry.nFrameCount = in.U16();
    entry.nReserved = in.U16();
    entry.nColourKey = in.U32();
    entry.nFlags = in.U32();
    return true;
}

// Takes 4 + 17 * 4 + 4 + 4 = 80 bytes; the last four of the 84 stay unread.
bool ParseMaterialRecord(const uint8_t* data, size_t size, MaterialEntry& entry) {
    if (!data || size < CRV_GraphServer::kMaterialRecordSize)
        return false;
    plat::ByteReader in(data, size);
    entry.nTextureID = in.U32();
    float f[17];
    for (float& v : f)
        v = in.F32();
    // This order is the file's order: four floats each, so ambient (c = 1) is f[4] to f[7], and
    // the float left over, f[16], is the power.
    plat::ColorValue* colours[4] = {&entry.material.diffuse, &entry.material.ambient,
                                    &entry.material.specular, &entry.material.emissive};
    for (int c = 0; c < 4; ++c)
        *colours[c] = plat::ColorValue{f[4 * c], f[4 * c + 1], f[4 * c + 2], f[4 * c + 3]};
    entry.material.power = f[16];
    entry.nReserved = in.U32();
    entry.nFlags = in.U32();
    // The same entry is filled on every request, and GetMaterial sets the pointer only under a
    // condition. Clearing it here keeps a texture from an earlier read out of a material that no
    // longer asks for one.
    entry.pTexture = nullptr;
    return true;
}

// Each edge is computed from the real-valued size and then truncated, so neighbours share their
// edge and leave no gap. A 10-pixel sheet in 4 columns has fw = 2.5 and edges 0, 2, 5, 7, 10: the
// widths alternate between 2 and 3.
std::vector<plat::Rect> ComputeFrameRects(const plat::Texture* texture, int32_t count,
                                          int32_t columns, int32_t rows) {
    std::vector<plat::Rect> rects;
    plat::SurfaceDesc desc;
    if (!texture || count <= 0 || columns < 1 || rows < 1 ||
        texture->GetLevelDesc(0, desc) != plat::Result::Ok)
        return rects;
    const float fw = float(desc.width) / float(columns);
    const float fh = float(desc.height) / float(rows);
    rects.reserve(size_t(count));
    // Frames run along a row first: with 4 columns, frame 5 is column 1 of row 1. The count is not
    // held to columns * rows, so surplus frames get rectangles below the sheet.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = i % columns, r = i / columns;
        rects.push_back(plat::Rect{int32_t(float(c) * fw), int32_t(float(r) * fh),
                                   int32_t(float(c + 1) * fw), int32_t(float(r + 1) * fh)});
    }
    return rects;
}

// Pairs mask and texture pixel by pixel from the top left corner, with no scaling, so a smaller
// mask leaves the rest of the picture opaque.
void ApplyMaskAlpha(plat::Texture* texture, const plat::Texture* mask) {
    if (!texture || !mask)
        return;
    const plat::Format format = texture->GetFormat();
    const bool takesAlpha = format == plat::Format::A8R8G8B8 || format == plat::Format::X8R8G8B8 ||
                            format == plat::Format::A4R4G4B4 || format == plat::Format::A1R5G5B5 ||
                            format == plat::Format::A8R3G3B2;
    const plat::Image* maskLevel = mask->Level(0);
    plat::LockedRect lock;
    // The lock is the last of the conditions, so no return from here leaves the level locked.
    if (!takesAlpha || !maskLevel || texture->LockRect(0, lock) != plat::Result::Ok)
        return;
    for (uint32_t y = 0; y < texture->Height(); ++y) {
        // The pitch is counted in bytes, so the row is found on a byte pointer before it is used
        // as 32-bit words.
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(lock.bits) +
                                                    size_t(y) * lock.pitch);
        // Only the top byte changes: a mask word 0x00804020 gives m = 0x80, and the texel
        // 0xFF112233 becomes 0x80112233.
        for (uint32_t x = 0; x < texture->Width(); ++x) {
            // The red channel of the mask's ARGB word.
            const uint32_t m = x < maskLevel->width && y < maskLevel->height
                                   ? (maskLevel->At(x, y) >> 16) & 0xFF
                                   : 255;
            // Unlocking brings the alpha to the format's bits (A4: high nibble, A1: top bit).
            row[x] = (row[x] & 0x00FFFFFFu) | m << 24;
        }
    }
    texture->UnlockRect(0);
}

// The counts are signed, and a negative one would turn into a huge table size, hence the clamp to
// 0. Without an IO manager or name server both tables stay empty, and the getters return null
// before they touch m_pIOManager.
CRV_GraphServer::CRV_GraphServer(CRV_IOManager* ioManager) : m_pIOManager(ioManager) {
    CRV_NameServer* names = ioManager ? ioManager->GetNameServer() : nullptr;
    if (names) {
        m_nTextureCount = uint32_t(std::max(0, names->CountByType(NT_TEXTURE)));
        m_nMaterialCount = uint32_t(std::max(0, names->CountByType(NT_MATERIAL)));
    }
    m_pTextures.resize(m_nTextureCount);
    m_pMaterials.resize(m_nMaterialCount);
}

CRV_GraphServer::~CRV_GraphServer() {
    for (TextureEntry& e : m_pTextures)
        ReleaseTexture(&e);
}

// Drops this entry's references; a frame that someone else still shares lives on. bBuilt has to go
// with them, or GetTexture would hand out the entry without frames. The record fields stay, so a
// rebuild can start from them.
void CRV_GraphServer::ReleaseTexture(TextureEntry* entry) {
    if (!entry)
        return;
    entry->frames.clear();
    entry->frames.shrink_to_fit();
    entry->bBuilt = false;
}

// The entries are emptied in place, not removed: a pointer from an earlier GetTexture still points
// at its entry, but there are no frames in it until the next request for that ID.
void CRV_GraphServer::Reset() {
    if (m_pTextures.empty() || m_pMaterials.empty())
        return;
    for (TextureEntry& e : m_pTextures) {
        e.nBitmapID = RV_NONE_ID;
        e.nMaskID = RV_NONE_ID;
        // Without this the record would never be read again and the entry could not be rebuilt.
        e.nFlags &= ~uint32_t(TF_READ);
        if (e.bBuilt)
            ReleaseTexture(&e);
    }
    for (MaterialEntry& m : m_pMaterials)
        m = MaterialEntry();
}

// An image that cannot be opened comes back as an empty string, not as an error.
std::string CRV_GraphServer::ReadImage(ResourceID id) const {
    plat::ResourceReader reader = m_pIOManager->OpenRead(id);
    if (!reader)
        return {};
    return reader.ReadAll();
}

// In pack mode the image IDs in the record stand as they are. With loose files the names in the
// side file decide.
void CRV_GraphServer::ReadTextureRecord(ResourceID id, TextureEntry& entry) {
    plat::ResourceReader reader = RV_OpenResource(*m_pIOManager, id, kTextureKind);
    const std::string bytes =
        RV_ReadResource(reader, *m_pIOManager, id, kTextureKind, kTextureRecordSize);
    ParseTextureRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entry);
    if (m_pIOManager->IsPackMode())
        return;
    // This has to follow the parsing, which would otherwise overwrite the IDs taken from the
    // names. The bitmap's name is read before the mask's.
    CRV_IDNameServer side(m_pIOManager, m_pIOManager->GetNameServer());
    if (side.OpenReadReplacingExtension(id)) {
        side.ReadIDName(entry.nBitmapID);
        side.ReadIDName(entry.nMaskID);
        side.Close();
    }
}

// A built entry returns at once, without any file access. Otherwise the steps depend on each
// other: the record gives the image IDs, the IDs give the bytes, and the bytes give the frames.
TextureEntry* CRV_GraphServer::GetTexture(ResourceID id) {
    if (m_pTextures.empty())
        return nullptr;
    const int32_t flat =
        RV_ResourceSlot(*m_pIOManager->GetNameServer(), id, kTextureKind, m_nTextureCount);
    if (flat < 0)
        return nullptr;
    TextureEntry& entry = m_pTextures[size_t(flat)];
    if (entry.bBuilt)
        return &entry;
    if (!(entry.nFlags & TF_READ))
        ReadTextureRecord(id, entry);
    // One image is enough to go on, but a record that names neither is fatal.
    if (entry.nBitmapID == RV_NONE_ID && entry.nMaskID == RV_NONE_ID)
        RV_THROW_FATAL(FormatString("File failed IDBitmap=%ld,IDMask=%ld\n", IdArg(entry.nBitmapID),
                                    IdArg(entry.nMaskID)),
                       nullptr, true, false);
    const std::string bitmap = entry.nBitmapID != RV_NONE_ID ? ReadImage(entry.nBitmapID) : "";
    const std::string mask = entry.nMaskID != RV_NONE_ID ? ReadImage(entry.nMaskID) : "";
    BuildTexture(entry, id, bitmap, mask);
    return &entry;
}

void CRV_GraphServer::BuildTexture(TextureEntry& entry, ResourceID id, const std::string& bitmap,
                                   const std::string& mask) {
    // The ID decides whether there is a bitmap, not the bytes: one that was named but could not be
    // read still takes the bitmap path below and does not become a blank texture.
    const bool hasBitmap = entry.nBitmapID != RV_NONE_ID;
    const auto* bitmapData = reinterpret_cast<const uint8_t*>(bitmap.data());
    const auto* maskData = reinterpret_cast<const uint8_t*>(mask.data());
    // The pixel depth of a 32-bit TGA: the picture carries alpha.
    if (hasBitmap && bitmap.size() > 16 && bitmapData[16] == 0x20)
        entry.nFlags |= TF_ALPHA;

    std::shared_ptr<plat::Texture> maskTexture;
    // A mask is loaded only to go with a bitmap. It is asked for as A8R8G8B8 because
    // ApplyMaskAlpha takes the red from bits 16 to 23.
    if (entry.nMaskID != RV_NONE_ID && hasBitmap && g_pDevice)
        plat::CreateTextureFromFileInMemory(*g_pDevice, maskData, mask.size(), plat::kDefaultSize,
                                            plat::kDefaultSize, plat::kDefaultSize,
                                            plat::Format::A8R8G8B8, 0, maskTexture);

    const uint32_t levels = (entry.nFlags & TF_MIP_CHAIN) ? 300 : 1;
    // The TGA check above must come first, since it can set TF_ALPHA, which picks the format here.
    // TF_ALWAYS_ARGB overrides either choice.
    plat::Format format = (entry.nFlags & TF_ALPHA) ? g_AlphaTextureFormat : g_OpaqueTextureFormat;
    if (entry.nFlags & TF_ALWAYS_ARGB)
        format = plat::Format::A8R8G8B8;

    auto failureLine = [id, bitmapID = entry.nBitmapID, maskID = entry.nMaskID, format,
                        flags = entry.nFlags](plat::Result result) {
        const char* formatName = plat::FormatName(format);
        return FormatString("Error create texture IDTexture=%ld IDBitmap=%ld IDMask=%ld Format=%s "
                            "Res=%s flags=%x\n",
                            IdArg(id), IdArg(bitmapID), IdArg(maskID),
                            formatName ? formatName : "none", plat::ResultName(result), flags);
    };
    std::shared_ptr<plat::Texture> sheet;
    // Without a device this value stays and ends up in the failure line.
    plat::Result result = plat::Result::InvalidCall;
    if (g_pDevice) {
        // Only an unmasked single frame can wait for its pixels; masking and cutting both work on
        // the sheet further down in this call. The failure line is made into a string beforehand,
        // so the callback needs nothing from the entry.
        if (hasBitmap && entry.nMaskID == RV_NONE_ID && entry.nFrameCount == 1)
            // A picture used whole: its pixels are made on a worker while the level goes on
            // being built, and the first draw of it waits for them.
            result = plat::CreateTextureFromFileDeferred(
                *g_pDevice, bitmap, plat::kDefaultSize, plat::kDefaultSize, levels, format,
                entry.nColourKey, sheet, [line = failureLine(plat::Result::InvalidData)](
                                             const std::string&) { RV_GetLog().Write(line); });
        else if (hasBitmap)
            result = plat::CreateTextureFromFileInMemory(*g_pDevice, bitmapData, bitmap.size(),
                                                         plat::kDefaultSize, plat::kDefaultSize,
                                                         levels, format, entry.nColourKey, sheet);
        else
            result = g_pDevice->CreateTexture(plat::kDefaultSize, plat::kDefaultSize, levels, false,
                                              format, sheet);
    }
    if (sheet && sheet->GetFormat() != format)
        RV_GetLog().Write(
            FormatString("GS: FCH: %d to %d\n", int(format), int(sheet->GetFormat())));

    // Set before the sheet is checked: after a failure the entry counts as built, with nFrameCount
    // null frames, so later requests do not load and log it again.
    entry.frames.assign(entry.nFrameCount, nullptr);
    entry.bBuilt = true;
    if (!sheet) {
        RV_GetLog().Write(failureLine(result));
        return;
    }
    // Kept in a flag because the mask itself is let go before the mip chain is decided on.
    const bool masked = maskTexture != nullptr;
    if (masked)
        ApplyMaskAlpha(sheet.get(), maskTexture.get());
    maskTexture.reset();

    // The sheet itself becomes the only frame, whatever columns and rows the record gives.
    if (entry.nFrameCount == 1) {
        // The picture came with its chain made from its level 0; only a mask changes that level.
        if ((entry.nFlags & TF_MIP_CHAIN) && masked)
            plat::RebuildMipChain(*sheet);
        entry.frames[0] = std::move(sheet);
        return;
    }

    // Both numbers are divisors below, and a 0 from the record would divide by zero.
    if (entry.nColumns < 1 || entry.nRows < 1) {
        RV_GetLog().Write(
            FormatString("WARNING: texture %ld has %d columns and %d rows; taken as at least 1\n",
                         IdArg(id), int(entry.nColumns), int(entry.nRows)));
        entry.nColumns = std::max<uint16_t>(entry.nColumns, 1);
        entry.nRows = std::max<uint16_t>(entry.nRows, 1);
    }
    // Whole-number division, unlike ComputeFrameRects: a 10-pixel sheet in 4 columns gives frames
    // 2 wide, and the last 2 pixels are not used.
    const uint32_t fw = sheet->Width() / entry.nColumns;
    const uint32_t fh = sheet->Height() / entry.nRows;
    for (uint32_t i = 0; i < entry.nFrameCount; ++i) {
        std::shared_ptr<plat::Texture> frame;
        // A sheet with fewer pixels than columns or rows gives a frame size of 0, which fails like
        // a refused texture.
        if (fw == 0 || fh == 0 ||
            g_pDevice->CreateTexture(fw, fh, levels, false, format, frame) != plat::Result::Ok) {
            // The entry goes back to unbuilt before the throw, so it is not left looking finished
            // with only some of its frames.
            entry.frames.clear();
            entry.bBuilt = false;
            RV_THROW_FATAL(std::string("can`t creat Tmp Texture"), nullptr, true, false);
        }
        // With 64 x 64 frames in 4 columns, frame 5 starts at (64, 64).
        const int32_t left = int32_t(fw * (i % entry.nColumns));
        const int32_t top = int32_t(fh * (i / entry.nColumns));
        // Clipped to the sheet: frames past its rows stay transparent.
        plat::CopyRect(*sheet, 0, plat::Rect{left, top, left + int32_t(fw), top + int32_t(fh)},
                       *frame, 0, 0, 0);
        // Only level 0 was copied, so each frame needs its smaller levels made from its own
        // pixels.
        if (entry.nFlags & TF_MIP_CHAIN)
            plat::RebuildMipChain(*frame);
        entry.frames[i] = std::move(frame);
    }
}

// There is no built check as in GetTexture: each call opens the resource and overwrites the entry,
// along with any changes a caller made in it.
MaterialEntry* CRV_GraphServer::GetMaterial(ResourceID id) {
    if (m_pMaterials.empty())
        return nullptr;
    const int32_t flat =
        RV_ResourceSlot(*m_pIOManager->GetNameServer(), id, kMaterialKind, m_nMaterialCount);
    if (flat < 0)
        return nullptr;
    MaterialEntry& entry = m_pMaterials[size_t(flat)];
    plat::ResourceReader reader = RV_OpenResource(*m_pIOManager, id, kMaterialKind);
    const std::string bytes =
        RV_ReadResource(reader, *m_pIOManager, id, kMaterialKind, kMaterialRecordSize);
    ParseMaterialRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entry);
    if (!m_pIOManager->IsPackMode()) {
        CRV_IDNameServer side(m_pIOManager, m_pIOManager->GetNameServer());
        if (side.OpenReadReplacingExtension(id)) {
            side.ReadIDName(entry.nTextureID);
            side.Close();
        }
    }
    // Comes after the side file, so that the texture named there is the one resolved. The pointer
    // leads into the texture table, which keeps ownership.
    if (entry.nTextureID != RV_NONE_ID && (entry.nFlags & 1))
        entry.pTexture = GetTexture(entry.nTextureID);
    return &entry;
}
