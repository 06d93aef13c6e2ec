/*
 * Keeps an object's stored fields in one zero-filled word array and draws sprites from it. Each
 * constructor level grows the array to its own record size, Read and Write pass it through the
 * binary server, and BuildFrames turns the texture ID, frame count and size into frame rectangles
 * and a scale for Draw. A sprite needs BuildFrames after its block is loaded, and again when those
 * fields change; until rectangles exist, Draw does nothing.
 */
#include "Kernel/scene/RV_DataObject.h"

#include <algorithm>
#include <cstring>

#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_ResourceServers.h"

CRV_DataObject::CRV_DataObject(CRV_DataObject* parent) : m_pParent(parent) {
    GrowBlock(kBlockSize, 6);
}

CRV_DataObject::~CRV_DataObject() = default;

// Moves the block to new memory, so pointers taken earlier from GetWidth, GetTextureID or
// GetBlockBytes go stale. A sprite grows from 14 to 18 words: the 14 old ones are copied and the 4
// new ones start at zero.
void CRV_DataObject::GrowBlock(size_t bytes, int32_t type) {
    const size_t words = bytes / 4;
    auto block = std::make_unique<int32_t[]>(words); // zeroed
    if (m_pBlock)
        std::memcpy(block.get(), m_pBlock.get(), std::min(words, m_nBlockWords) * 4);
    m_pBlock = std::move(block);
    m_nBlockWords = words;
    m_nBlockType = type;
    m_pBlock[W_SIZE] = static_cast<int32_t>(bytes);
    m_pBlock[W_TYPE] = type;
}

// A sprite's constructor defaults go as well: its texture ID becomes 0 rather than -1, and its
// frame count and colour become 0.
void CRV_DataObject::ClearBlock() {
    std::fill_n(m_pBlock.get(), m_nBlockWords, 0);
    m_pBlock[W_SIZE] = static_cast<int32_t>(GetBlockCapacity());
    m_pBlock[W_TYPE] = m_nBlockType;
}

void CRV_DataObject::Read(CRV_ResourceServers* servers) {
    servers->GetBinaryServer()->ReadBlock(m_pBlock.get(), GetBlockCapacity());
}

void CRV_DataObject::Write(CRV_ResourceServers* servers) {
    m_pBlock[W_SIZE] = static_cast<int32_t>(GetBlockCapacity());
    servers->GetBinaryServer()->WriteBlock(m_pBlock.get(), GetBlockCapacity());
}

bool CRV_DataObject::Update(float dt) {
    m_fTime += dt;
    return true;
}

// The parent chain must end in null; a cycle would never leave the loop.
plat::Vec3 CRV_DataObject::GetAbsolutePosition() const {
    plat::Vec3 p = GetPosition();
    // Iterative: a long parent chain cannot exhaust the stack.
    for (const CRV_DataObject* o = m_pParent; o; o = o->m_pParent) {
        const plat::Vec3 q = o->GetPosition();
        p.x += q.x;
        p.y += q.y;
        p.z += q.z;
    }
    return p;
}

CRV_Sprite::CRV_Sprite(CRV_DataObject* parent) : CRV_DataObject(parent) {
    GrowBlock(kBlockSize, 7);
    SetBlockInt(W_TEXTURE_ID, -1);
    SetBlockInt(W_FRAME_COUNT, 1);
    SetBlockWord(W_COLOUR, 0xFFFFFFFFu);
}

CRV_Sprite::~CRV_Sprite() {
    SoundOwnerGone(this);
}

void CRV_Sprite::Read(CRV_ResourceServers* servers) {
    CRV_DataObject::Read(servers);
    CRV_IDNameServer* side = servers->GetIDNameServer();
    if (!servers->GetIOManager()->IsPackMode() && side && side->IsOpen()) {
        ResourceID id = 0;
        side->ReadIDName(id);
        SetBlockWord(W_TEXTURE_ID, id);
    }
}

void CRV_Sprite::Write(CRV_ResourceServers* servers) {
    CRV_DataObject::Write(servers);
    CRV_IDNameServer* side = servers->GetIDNameServer();
    if (side && side->IsOpen())
        side->WriteIDName(GetBlockWord(W_TEXTURE_ID));
}

// Acts only on the step from live to neither visible nor active, so callers must sample wasLive
// before they store the new flags.
void CRV_Sprite::UpdateRetired(bool wasLive) {
    if (wasLive && !IsVisible() && !IsActive())
        SoundOwnerGone(this);
}

void CRV_Sprite::SetVisible(bool on) {
    const bool wasLive = IsVisible() || IsActive();
    m_bVisible.store(on ? 1 : 0, std::memory_order_relaxed);
    UpdateRetired(wasLive);
}

void CRV_Sprite::SetActive(bool on) {
    const bool wasLive = IsVisible() || IsActive();
    m_bActive.store(on ? 1 : 0, std::memory_order_relaxed);
    UpdateRetired(wasLive);
}

void CRV_Sprite::SetLiveFlags(bool visible, bool active, bool reserved) {
    const bool wasLive = IsVisible() || IsActive();
    // Both flags change before the single check, so going from visible only to active only keeps
    // the sounds; SetVisible(false) followed by SetActive(true) would release them in between.
    m_bVisible.store(visible ? 1 : 0, std::memory_order_relaxed);
    m_bActive.store(active ? 1 : 0, std::memory_order_relaxed);
    m_bReserved = reserved ? 1 : 0;
    UpdateRetired(wasLive);
}

void CRV_Sprite::ResolveTexture(CRV_SceneGraphics* graphics) {
    if (!m_FrameRects.empty() && graphics)
        m_pTexture = graphics->GetTexture(GetBlockWord(W_TEXTURE_ID));
}

void CRV_Sprite::BuildFrames(CRV_SceneGraphics* graphics) {
    const ResourceID id = GetBlockWord(W_TEXTURE_ID);
    // Cleared first, so each early return below leaves no rectangles and Draw skips the sprite.
    m_FrameRects.clear();
    if (id == RV_NONE_ID)
        return;
    m_pTexture = graphics ? graphics->GetTexture(id) : nullptr;
    if (!m_pTexture || !m_pTexture->bBuilt)
        return;
    // A texture that could not be made has null frames: it gets no rectangles and is not drawn.
    const auto& sheet = m_pTexture->Frame(0);
    if (!sheet)
        return;
    const int32_t n = *GetFrameCount();
    // More frames than any sheet could hold is a damaged record, not a reason to run out of memory.
    if (n <= 0 || n > kMaxFrames) {
        RV_GetLog().Write("WARNING: sprite frame count ").WriteInt(n).Write(" builds no frames\n");
        return;
    }
    // Held in 64 bits because i * w can pass the int32 range. A sheet 100 wide with 3 frames gives
    // columns 0-33, 33-66 and 66-100: no gaps, and the last one takes up the remainder.
    const int64_t w = sheet->Width();
    const int64_t h = sheet->Height();
    m_FrameRects.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i)
        m_FrameRects.push_back(
            plat::Rect{int32_t(i * w / n), 0, int32_t((i + 1) * w / n), int32_t(h)});
    // The first column sets the scale for all: a block width of 66 over 33 gives 2, so the 34-wide
    // last column is drawn 68 wide.
    const plat::Rect& f0 = m_FrameRects.front();
    // A frame narrower or lower than a pixel keeps the scale at 1.
    if (f0.Height() > 0)
        m_fScaleY = float(*GetHeight()) / float(f0.Height());
    if (f0.Width() > 0)
        m_fScaleX = float(*GetWidth()) / float(f0.Width());
}

void CRV_Sprite::Draw() {
    if (!IsVisible() || !m_pTexture || m_FrameRects.empty() || !g_pDevice)
        return;
    const auto& texture = m_pTexture->Frame(0);
    if (!texture)
        return;
    const int32_t frame =
        std::clamp<int32_t>(m_nFrame, 0, static_cast<int32_t>(m_FrameRects.size()) - 1);
    const plat::Vec3 p = GetAbsolutePosition();
    const plat::Vec2 scaling{m_fScaleX, m_fScaleY};
    const plat::Vec2 translation{p.x, p.y};
    g_pDevice->DrawSprite(texture, &m_FrameRects[size_t(frame)], &scaling, nullptr, m_fRotation,
                          &translation, GetColour());
}
