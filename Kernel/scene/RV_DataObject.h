#pragma once
// The root scene classes: CRV_DataObject owns one stored data block (position, angles, scale,
// size) and points to a parent; CRV_Sprite adds a texture, a frame of a sprite sheet, a colour and
// the flat draw in client-area pixels. Fonts, form controls and game objects derive from them.
//
// The block is kept as 32-bit words ("block word N" is bytes 4N..4N+3 of the stored record);
// derived classes grow the same block to their own record size.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/sound/RV_SoundOwner.h"
#include "platform/render/Mat4.h"

class CRV_GameObject;
class CRV_ResourceServers;

class CRV_DataObject {
public:
    // Words of the type-6 block (56 bytes).
    enum : int {
        W_SIZE = 0,
        W_TYPE = 1,
        W_POSITION = 2, // x, y, z
        W_ANGLES = 5,   // x, y, z, radians
        W_SCALE = 8,    // x, y, z
        W_WIDTH = 11,
        W_HEIGHT = 12,
        W_DEPTH = 13,
    };
    static constexpr size_t kBlockSize = 56;

    explicit CRV_DataObject(CRV_DataObject* parent = nullptr);
    virtual ~CRV_DataObject();
    CRV_DataObject(const CRV_DataObject&) = delete;
    CRV_DataObject& operator=(const CRV_DataObject&) = delete;

    virtual int32_t* GetWidth() { return &m_pBlock[W_WIDTH]; }
    virtual int32_t* GetHeight() { return &m_pBlock[W_HEIGHT]; }
    virtual int32_t* GetDepth() { return &m_pBlock[W_DEPTH]; }
    // Reads the block through the binary stream; a stored size below 8 or above the block's size
    // is a damaged resource.
    virtual void Read(CRV_ResourceServers* servers);
    // Sets the size word to the block's size and writes the block.
    virtual void Write(CRV_ResourceServers* servers);
    virtual bool Update(float dt);
    // The object as a game object, or null (parents are looked at on every draw).
    virtual const CRV_GameObject* AsGameObject() const { return nullptr; }

    // The block position plus the parent's absolute position, recursively (no rotation).
    plat::Vec3 GetAbsolutePosition() const;

    int32_t GetBlockInt(int word) const { return m_pBlock[word]; }
    void SetBlockInt(int word, int32_t value) { m_pBlock[word] = value; }
    uint32_t GetBlockWord(int word) const { return static_cast<uint32_t>(m_pBlock[word]); }
    void SetBlockWord(int word, uint32_t value) { m_pBlock[word] = static_cast<int32_t>(value); }
    float GetBlockFloat(int word) const { return std::bit_cast<float>(m_pBlock[word]); }
    void SetBlockFloat(int word, float value) { m_pBlock[word] = std::bit_cast<int32_t>(value); }
    plat::Vec3 GetBlockVec3(int word) const {
        return {GetBlockFloat(word), GetBlockFloat(word + 1), GetBlockFloat(word + 2)};
    }
    void SetBlockVec3(int word, const plat::Vec3& v) {
        SetBlockFloat(word, v.x);
        SetBlockFloat(word + 1, v.y);
        SetBlockFloat(word + 2, v.z);
    }
    plat::Vec3 GetPosition() const { return GetBlockVec3(W_POSITION); }
    void SetPosition(const plat::Vec3& p) { SetBlockVec3(W_POSITION, p); }
    plat::Vec3 GetAngles() const { return GetBlockVec3(W_ANGLES); }
    void SetAngles(const plat::Vec3& a) { SetBlockVec3(W_ANGLES, a); }

    // The stored record: its capacity in bytes and its bytes.
    size_t GetBlockCapacity() const { return m_nBlockWords * 4; }
    const void* GetBlockBytes() const { return m_pBlock.get(); }
    void* GetBlockBytes() { return m_pBlock.get(); }
    // Zeroes the whole block, then sets its size word and type.
    void ClearBlock();

    CRV_DataObject* m_pParent; // not owned
    float m_fTime = 0;         // ms accumulated by Update

protected:
    int32_t& BlockRef(int word) { return m_pBlock[word]; }
    // Grows the block to `bytes` (a multiple of 4), keeping what it holds; sets size and type.
    void GrowBlock(size_t bytes, int32_t type);

private:
    std::unique_ptr<int32_t[]> m_pBlock;
    size_t m_nBlockWords = 0;
    int32_t m_nBlockType = 0;
};

class CRV_Sprite : public CRV_DataObject, public CRV_SoundOwner {
public:
    // Words of the type-7 block (72 bytes).
    enum : int {
        W_TEXTURE_ID = 14,
        W_FRAME_COUNT = 15,
        W_COLOUR = 16,
        W_SPARE = 17,
    };
    static constexpr size_t kBlockSize = 72;
    static constexpr int32_t kMaxFrames = 65535;

    explicit CRV_Sprite(CRV_DataObject* parent = nullptr);
    ~CRV_Sprite() override;

    // The block, then in loose-file mode the texture ID from the open side file.
    void Read(CRV_ResourceServers* servers) override;
    // The block, then the texture name to the open side file.
    void Write(CRV_ResourceServers* servers) override;

    int32_t* GetTextureID() { return &BlockRef(W_TEXTURE_ID); }
    virtual int32_t* GetFrameCount() { return &BlockRef(W_FRAME_COUNT); }
    uint32_t GetColour() const { return GetBlockWord(W_COLOUR); }
    void SetColour(uint32_t argb) { SetBlockWord(W_COLOUR, argb); }
    uint32_t GetRGB() const { return GetColour() & 0x00FFFFFFu; }
    void SetRGB(uint32_t rgb) { SetColour((GetColour() & 0xFF000000u) | (rgb & 0x00FFFFFFu)); }
    uint8_t GetAlpha() const { return uint8_t(GetColour() >> 24); }
    void SetAlpha(uint8_t a) { SetColour((GetColour() & 0x00FFFFFFu) | uint32_t(a) << 24); }

    // After a graphics reset: the texture entry fetched again (only when frames were built).
    virtual void ResolveTexture(CRV_SceneGraphics* graphics);
    // One sprite draw of the current frame at the absolute position (client pixels).
    virtual void Draw();
    // Splits frame 0 of the texture into the frame count's equal columns and scales the sprite
    // to the block size.
    virtual void BuildFrames(CRV_SceneGraphics* graphics);

    bool IsVisible() const { return m_bVisible.load(std::memory_order_relaxed) != 0; }
    bool IsActive() const { return m_bActive.load(std::memory_order_relaxed) != 0; }
    bool IsReserved() const { return m_bReserved != 0; }
    // Clearing the last of visible and active retires the object: its sounds let go of it.
    void SetVisible(bool on);
    void SetActive(bool on);
    void SetReserved(bool on) { m_bReserved = on ? 1 : 0; }
    // Visible, active and reserved in one go.
    void SetLiveFlags(bool visible, bool active, bool reserved);

    bool IsOwnerVisible() const final { return IsVisible(); }
    bool IsOwnerActive() const final { return IsActive(); }

    const std::vector<plat::Rect>& GetFrameRects() const { return m_FrameRects; }
    const TextureEntry* GetTexture() const { return m_pTexture; }

    int32_t m_nFrame = 0;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    float m_fRotation = 0;

protected:
    void UpdateRetired(bool wasLive);

    std::vector<plat::Rect> m_FrameRects; // empty until BuildFrames
    const TextureEntry* m_pTexture = nullptr;
    std::atomic<uint8_t> m_bVisible{1};
    std::atomic<uint8_t> m_bActive{0};
    uint8_t m_bReserved = 0;
};
