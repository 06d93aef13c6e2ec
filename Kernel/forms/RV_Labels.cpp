/*
 * Shows texts, numbers and sprite frames on a form from words kept in each control's record.
 * Binding turns the IDs in those words into pointers to variables, texts and fonts, and drawing
 * reads through the pointers, so a changed variable shows without another bind. Text drawing falls
 * back to the sprite's picture when the font is missing. The two form message globals are shared:
 * a message label reads the ID while the flag is up, then lowers the flag.
 */
#include "Kernel/forms/RV_Labels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Kernel/core/RV_Rounding.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/draw/RV_GraphServer.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_VariableTable.h"

int32_t g_nFormMessageID = -1;
bool g_bFormMessageRaised = false;

namespace {

// Message IDs that show the empty text.
constexpr int32_t kNoMessage = -1;
constexpr int32_t kNoMessageToo = -2;

CRV_Font* FontOf(CRV_FontServer* fonts, ResourceID id) {
    return fonts ? fonts->GetFont(id) : nullptr;
}

} // namespace

// ---- string label ----

CRV_StringLabel::CRV_StringLabel(CRV_DataObject* parent, CRV_InputState* input,
                                 CRV_FontServer* fonts)
    : CRV_Control(parent, input, nullptr), m_pFontServer(fonts) {
    // The block must reach 160 bytes before the words are set: word 39, the last of this record,
    // ends at byte 40 * 4 = 160.
    GrowBlock(kRecordSize, CT_STRING_LABEL);
    SetBlockWord(W_FONT, RV_NONE_ID);
    SetBlockWord(W_STRING_VAR, RV_NONE_ID);
}

std::span<const int> CRV_StringLabel::NameWords() const {
    static constexpr int kNames[] = {W_FONT, W_STRING_VAR};
    return kNames;
}

// A record without a variable ID, or a missing variable table, leaves m_pStringVar alone, so a
// pointer set by game code outlives the bind.
void CRV_StringLabel::Bind(CRV_CommandServer* server) {
    CRV_Control::Bind(server);
    if (GetBlockWord(W_STRING_VAR) != RV_NONE_ID)
        if (CRV_VariableTable* vars = Variables())
            m_pStringVar = vars->GetText(GetBlockWord(W_STRING_VAR), "string label");
    ResolveFont();
}

void CRV_StringLabel::ResolveFont() {
    m_pFont = FontOf(m_pFontServer, GetBlockWord(W_FONT));
}

void CRV_StringLabel::Draw() {
    if (!m_pStringVar) {
        CRV_Control::Draw();
        return;
    }
    if (IsHidden())
        return;
    if (!m_pFont) {
        CRV_Sprite::Draw();
        return;
    }
    const plat::Vec3 at = GetAbsolutePosition();
    m_pFont->DrawText(at.x, at.y, *GetWidth(), *GetHeight(), m_pStringVar,
                      GetBlockInt(W_HALIGN), GetBlockInt(W_VALIGN), 0, 0,
                      IsDisabled() ? kDisabledLabelColour : GetColour());
}

// ---- text label ----

CRV_TextLabel::CRV_TextLabel(CRV_DataObject* parent, CRV_InputState* input,
                             CRV_SoundStateTable* sounds, CRV_FontServer* fonts)
    : CRV_Control(parent, input, sounds), m_pFontServer(fonts) {
    GrowBlock(kRecordSize, CT_TEXT_LABEL);
    SetBlockWord(W_MESSAGE, RV_NONE_ID);
    SetBlockWord(W_FONT, RV_NONE_ID);
    SetBlockWord(W_DISABLED_COLOUR, 0xFFFFFFFFu);
    static_cast<uint8_t*>(GetBlockBytes())[158] = 1;
}

std::span<const int> CRV_TextLabel::NameWords() const {
    static constexpr int kNames[] = {W_FONT, W_MESSAGE};
    return kNames;
}

bool CRV_TextLabel::HasBackground() const {
    return static_cast<const uint8_t*>(GetBlockBytes())[kBackgroundByte] != 0;
}

// ResolveText would null the text without resource servers, so it is called only with them and a
// text set earlier survives.
void CRV_TextLabel::Bind(CRV_CommandServer* server) {
    CRV_Control::Bind(server);
    if (m_pResourceServers)
        ResolveText();
    ResolveFont();
}

void CRV_TextLabel::ResolveText() {
    CRV_TextServer* texts = m_pResourceServers ? m_pResourceServers->GetTextServer() : nullptr;
    m_szText = texts ? texts->GetText(GetBlockWord(W_MESSAGE)) : nullptr;
}

void CRV_TextLabel::ResolveFont() {
    m_pFont = FontOf(m_pFontServer, GetBlockWord(W_FONT));
}

void CRV_TextLabel::ResolveTexture(CRV_SceneGraphics* graphics) {
    CRV_Control::ResolveTexture(graphics);
    ResolveFont();
}

bool CRV_TextLabel::Update(float dt) {
    if (IsDisabled())
        return true;
    return CRV_Control::Update(dt);
}

void CRV_TextLabel::Draw() {
    if (IsHidden())
        return;
    if (!m_pFont) {
        CRV_Sprite::Draw(); // the picture in place of the text
        return;
    }
    // The background goes first so that the text lies over it. A disabled label loses its
    // background but keeps its text, in the disabled colour; a label without text can still show
    // its background.
    if (!IsDisabled() && !m_FrameRects.empty() && HasBackground())
        CRV_Sprite::Draw();
    if (!m_szText)
        return;
    const plat::Vec3 at = GetAbsolutePosition();
    m_pFont->DrawText(at.x, at.y, *GetWidth(), *GetHeight(), m_szText, GetBlockInt(W_HALIGN),
                      GetBlockInt(W_VALIGN), 0, 0,
                      IsDisabled() ? GetBlockWord(W_DISABLED_COLOUR) : GetColour());
}

// ---- message label ----

CRV_MessageLabel::CRV_MessageLabel(CRV_DataObject* parent, CRV_InputState* input,
                                   CRV_FontServer* fonts)
    : CRV_TextLabel(parent, input, nullptr, fonts) {
    // A message label adds no words of its own, so the text label's block is large enough and only
    // the type is replaced.
    SetBlockInt(W_TYPE, CT_MESSAGE_LABEL);
}

// The base update returns true for a disabled label, so such a label still takes a raised message.
// Lowering the flag gives the message to the first label that gets this far; others keep their
// text until the next raise.
bool CRV_MessageLabel::Update(float dt) {
    if (!CRV_TextLabel::Update(dt))
        return false;
    if (g_bFormMessageRaised) {
        if (g_nFormMessageID == kNoMessage || g_nFormMessageID == kNoMessageToo) {
            m_szText = "";
        } else {
            CRV_TextServer* texts =
                m_pResourceServers ? m_pResourceServers->GetTextServer() : nullptr;
            m_szText = texts ? texts->GetText(ResourceID(g_nFormMessageID)) : "";
        }
        g_bFormMessageRaised = false;
    }
    return true;
}

// ---- font label ----

CRV_FontLabel::CRV_FontLabel(CRV_DataObject* parent, CRV_InputState* input,
                             CRV_FontServer* fonts)
    : CRV_TextLabel(parent, input, nullptr, fonts) {
    // The text label's constructor has already made 168 bytes; the index word starts at 42 * 4 =
    // 168 and needs four more.
    GrowBlock(kRecordSize, CT_FONT_LABEL);
    SetBlockWord(W_INDEX_VAR, RV_NONE_ID);
}

void CRV_FontLabel::Bind(CRV_CommandServer* server) {
    CRV_TextLabel::Bind(server);
    CRV_VariableTable* vars = Variables();
    m_pIndexVar = vars ? vars->GetByte(GetBlockWord(W_INDEX_VAR), "font label") : nullptr;
}

// ---- number label ----

CRV_NumberLabel::CRV_NumberLabel(CRV_DataObject* parent, CRV_InputState* input,
                                 CRV_FontServer* fonts)
    : CRV_Control(parent, input, nullptr), m_pFontServer(fonts) {
    GrowBlock(kRecordSize, CT_NUMBER_LABEL);
    SetBlockWord(W_FONT, RV_NONE_ID);
    SetBlockWord(W_VALUE_VAR, RV_NONE_ID);
}

std::span<const int> CRV_NumberLabel::NameWords() const {
    static constexpr int kNames[] = {W_FONT, W_VALUE_VAR};
    return kNames;
}

void CRV_NumberLabel::Bind(CRV_CommandServer* server) {
    CRV_Control::Bind(server);
    if (GetBlockWord(W_VALUE_VAR) != RV_NONE_ID)
        if (CRV_VariableTable* vars = Variables())
            m_pIntVar = vars->GetInt(GetBlockWord(W_VALUE_VAR), "number label");
    ResolveFont();
}

void CRV_NumberLabel::ResolveFont() {
    m_pFont = FontOf(m_pFontServer, GetBlockWord(W_FONT));
}

// The buffer holds 255 characters and the terminator, the widest a uint8_t width can ask for. The
// digit count matters only with padding: 7 in three digits is "007" padded and "7" otherwise. A
// longer number is not cut, so 1234 in three digits stays "1234".
std::string CRV_NumberLabel::FormatNumber(int32_t value, uint8_t digits, bool zeroPad) {
    char text[kMaxText + 1];
    // The sign counts toward the width, as printf pads: -5 in three places is "-05".
    if (zeroPad)
        std::snprintf(text, sizeof text, "%0*d", int(digits), int(value));
    else
        std::snprintf(text, sizeof text, "%d", int(value));
    return text;
}

void CRV_NumberLabel::Draw() {
    if (!m_pIntVar) {
        CRV_Control::Draw();
        return;
    }
    if (IsHidden())
        return;
    if (!m_pFont) {
        CRV_Sprite::Draw();
        return;
    }
    const std::string text = FormatNumber(*m_pIntVar, GetDigitCount(), GetZeroPad() != 0);
    const plat::Vec3 at = GetAbsolutePosition();
    m_pFont->DrawText(at.x, at.y, *GetWidth(), *GetHeight(), text.c_str(),
                      GetRightAlign() ? ALIGN_FAR : ALIGN_NEAR, ALIGN_CENTRE, 0, 0,
                      IsDisabled() ? kDisabledLabelColour : GetColour());
}

// ---- animated picture ----

CRV_AnimatedPicture::CRV_AnimatedPicture(CRV_DataObject* parent, CRV_InputState* input)
    : CRV_Control(parent, input, nullptr) {
    GrowBlock(kRecordSize, CT_ANIMATED_PICTURE);
    SetBlockInt(W_COLUMNS, 1);
    SetBlockInt(W_ROWS, 1);
    static_cast<uint8_t*>(GetBlockBytes())[W_BYTES * 4] = 0xFF;
}

// Frame i spans the positions i - 0.5 to i + 0.5. With four frames, 3.4 plus a step of 0.2 passes
// 3.5 and restarts at -0.5, shown as frame 0; a negative speed that passes -0.5 goes on from 3.5,
// shown as frame 3.
bool CRV_AnimatedPicture::Update(float dt) {
    if (!CRV_Control::Update(dt))
        return false;
    const float speed = GetBlockFloat(W_SPEED);
    const int32_t n = *GetFrameCount();
    // A speed of 0 leaves m_nFrame as it is, and n must be positive because std::clamp needs its
    // upper bound n - 1 to be no lower than 0.
    if (speed != 0 && n > 0 && std::isfinite(speed)) {
        m_fFramePos += dt * speed;
        const float last = float(n) - 0.5f;
        if (m_fFramePos > last || !std::isfinite(m_fFramePos))
            m_fFramePos = -0.5f;
        else if (m_fFramePos < -0.5f)
            m_fFramePos = last;
        // Rounding at the half positions can land one past either end, which the clamp brings back
        // to an existing frame.
        m_nFrame = std::clamp(RoundToInt(m_fFramePos), 0, n - 1);
    }
    return true;
}

void CRV_AnimatedPicture::BuildFrames(CRV_SceneGraphics* graphics) {
    // Emptied first so that each early return leaves no frames from an earlier texture.
    m_FrameRects.clear();
    const ResourceID id = GetBlockWord(W_TEXTURE_ID);
    if (id == RV_NONE_ID)
        return;
    m_pTexture = graphics ? graphics->GetTexture(id) : nullptr;
    if (!m_pTexture)
        return;
    const auto& sheet = m_pTexture->Frame(0);
    const int32_t n = *GetFrameCount();
    if (!sheet || n <= 0 || n > kMaxFrames)
        return;
    // The engine's own grid: real-valued frame sizes, frame i in row i div columns.
    m_FrameRects = ComputeFrameRects(sheet.get(), n, std::max(1, GetBlockInt(W_COLUMNS)),
                                     std::max(1, GetBlockInt(W_ROWS)));
    if (m_FrameRects.empty())
        return;
    // The scales stretch one frame to the control's size: a control 64 wide with frames 32 wide
    // gets 2.0. An empty frame would divide by zero, so that scale then keeps its value.
    const plat::Rect& f0 = m_FrameRects.front();
    if (f0.Width() > 0)
        m_fScaleX = float(*GetWidth()) / float(f0.Width());
    if (f0.Height() > 0)
        m_fScaleY = float(*GetHeight()) / float(f0.Height());
}
