/*
 * Measures and draws text from a table of glyph rectangles on one texture, and keeps loaded fonts
 * in a table indexed by resource. GetFont loads a font on first request and returns the same
 * object until Clear empties the table. GetTextWidth and DrawText advance by the same glyph
 * widths, so alignment agrees with what is drawn. Drawing needs both the font's first texture
 * frame and g_pSprite; without either, the text is walked but nothing appears.
 */
#include "Kernel/draw/RV_Font.h"

#include <algorithm>

#include "Kernel/core/RV_Rounding.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/resource/RV_ResourceServers.h"

namespace {

// Null servers give a wrapper around two null pointers. Callers keep the returned value in a local
// because the font methods take its address.
CRV_ServerGraphics GraphicsOf(CRV_ResourceServers* servers) {
    return CRV_ServerGraphics(servers ? servers->GetGraphServer() : nullptr,
                              servers ? servers->GetMeshServer() : nullptr);
}

} // namespace

CRV_Font::CRV_Font(CRV_DataObject* parent) : CRV_Sprite(parent) {
    GrowBlock(kBlockSize, kRecordType);
    SetBlockInt(W_FRAME_COUNT, 1);
}

CRV_Font::~CRV_Font() = default;

void CRV_Font::Read(CRV_ResourceServers* servers) {
    CRV_Sprite::Read(servers);
    CRV_BinaryServer* stream = servers->GetBinaryServer();
    // The line height must come before the glyphs, whose bottoms are worked out from it.
    stream->Read16(m_nLineHeight);
    for (plat::Rect& g : m_aGlyphs) {
        uint16_t left = 0, top = 0, right = 0;
        stream->Read16(left);
        stream->Read16(top);
        stream->Read16(right);
        // The bottom is not in the stream: top 20 with line height 16 gives 36.
        g = plat::Rect{left, top, right, int32_t(top) + m_nLineHeight};
    }
    CRV_ServerGraphics graphics = GraphicsOf(servers);
    BuildFrames(&graphics);
}

void CRV_Font::Write(CRV_ResourceServers* servers) {
    CRV_Sprite::Write(servers);
    CRV_BinaryServer* stream = servers->GetBinaryServer();
    stream->Write16(m_nLineHeight);
    for (const plat::Rect& g : m_aGlyphs) {
        // Must mirror Read: left, top, right as 16-bit values, with the bottom left out because
        // Read derives it.
        const uint16_t v[3] = {uint16_t(g.left), uint16_t(g.top), uint16_t(g.right)};
        for (uint16_t x : v)
            stream->Write16(x);
    }
}

void CRV_Font::BuildFrames(CRV_SceneGraphics* graphics) {
    CRV_Sprite::BuildFrames(graphics);
    // Set after the base call, so a font ends at scale 1 whatever the base build left there.
    m_fScaleX = 1.0f;
    m_fScaleY = 1.0f;
}

int32_t CRV_Font::GetTextWidth(const char* text, int32_t line) const {
    if (!text)
        return 0;
    const char* p = text;
    for (int32_t i = 0; i < line; ++i) {
        while (*p && *p != '\n')
            ++p;
        if (!*p)
            return 0; // fewer lines than asked: never read past the terminator
        ++p;
    }
    int32_t width = 0;
    for (; *p && *p != '\n'; ++p) {
        // The unsigned cast keeps characters above 127 from becoming negative indices: 0xE9 picks
        // entry 233.
        const plat::Rect& g = m_aGlyphs[static_cast<unsigned char>(*p)];
        width += g.right - g.left;
    }
    return width;
}

void CRV_Font::DrawText(float x, float y, int32_t boxWidth, int32_t boxHeight, const char* text,
                        int32_t hAlign, int32_t vAlign, int32_t topTrim, int32_t bottomTrim,
                        uint32_t colour) {
    if (!text)
        return;
    // A glyph texture that could not be built is not drawn.
    const std::shared_ptr<plat::Texture> none;
    const std::shared_ptr<plat::Texture>& texture = m_pTexture ? m_pTexture->Frame(0) : none;
    const int32_t lines = CountLines(text);
    // A final line feed counts as a line here too: "a\n" at line height 16 is 32 high, so centring
    // in a box of 100 starts at 34.
    const int32_t total = lines * m_nLineHeight;
    // ">> 1" of a signed value rounds toward minus infinity, as the arithmetic shift did.
    int32_t yOffset = vAlign == 1 ? (boxHeight - total) >> 1 : vAlign == 2 ? boxHeight - total : 0;
    const char* p = text;
    for (int32_t i = 0; i < lines; ++i) {
        const int32_t width = GetTextWidth(text, i);
        // Worked out per line, so each is aligned on its own. A line wider than its box gets a
        // negative offset: 5 too wide and centred gives -3.
        int32_t xOffset = hAlign == 1   ? (boxWidth - width) >> 1
                          : hAlign == 2 ? boxWidth - width
                                        : 0;
        for (; *p && *p != '\n'; ++p) {
            const plat::Rect& g = m_aGlyphs[static_cast<unsigned char>(*p)];
            // The trims shrink only the source rectangle; the draw position and line spacing stay
            // the same.
            const plat::Rect src{g.left, g.top + topTrim, g.right, g.bottom - bottomTrim};
            // An empty glyph or one trimmed away draws nothing; the pen moves on all the same.
            if (texture && g_pSprite && src.Width() > 0 && src.Height() > 0) {
                const plat::Vec2 at{x + float(xOffset), y + float(yOffset)};
                g_pSprite->DrawSprite(texture, &src, nullptr, nullptr, 0.0f, &at, colour);
            }
            xOffset += g.right - g.left;
        }
        // Only a line feed is stepped over, so p never moves past the terminator.
        if (*p == '\n')
            ++p;
        yOffset += m_nLineHeight;
    }
}

CRV_FontServer::CRV_FontServer(CRV_ResourceServers* servers)
    : m_pNameServer(servers && servers->GetIOManager() ? servers->GetIOManager()->GetNameServer()
                                                       : nullptr),
      m_pResourceServers(servers) {
    Clear();
}

CRV_FontServer::~CRV_FontServer() = default;

void CRV_FontServer::Clear() {
    // Emptied before the resize, which alone would keep fonts already loaded. Pointers from
    // GetFont must not be used after this.
    m_ppFonts.clear();
    m_nFontCount = m_pNameServer ? uint32_t(std::max(0, m_pNameServer->CountByType(NT_FONT))) : 0;
    m_ppFonts.resize(m_nFontCount);
}

CRV_Font* CRV_FontServer::GetFont(ResourceID id) {
    if (id == RV_NONE_ID || !m_pNameServer)
        return nullptr;
    // As unsigned, a negative index becomes huge, so the single comparison below rejects it too.
    const uint32_t flat = uint32_t(m_pNameServer->GetFlatIndex(id));
    if (flat >= m_nFontCount)
        return nullptr;
    if (m_ppFonts[flat])
        return m_ppFonts[flat].get();
    auto font = std::make_unique<CRV_Font>();
    {
        CRV_BinaryServer* stream = m_pResourceServers->GetBinaryServer();
        // The Reader lives only to the end of this block, so it is gone before the BuildFrames
        // call below.
        const CRV_BinaryServer::Reader read = stream->BeginRead(id);
        stream->OpenSideFile(m_pResourceServers->GetIDNameServer(), id);
        font->Read(m_pResourceServers);
    }
    CRV_ServerGraphics graphics = GraphicsOf(m_pResourceServers);
    font->BuildFrames(&graphics);
    // The slot is filled only after reading and building are done. The move empties the local, so
    // the result is taken from the slot.
    m_ppFonts[flat] = std::move(font);
    return m_ppFonts[flat].get();
}

void CRV_FontServer::ResolveAll(CRV_ResourceServers* servers) {
    // Only fonts already loaded are resolved; empty slots stay empty until GetFont. Null servers
    // fall back to the ones given at construction.
    CRV_ServerGraphics graphics = GraphicsOf(servers ? servers : m_pResourceServers);
    for (auto& font : m_ppFonts)
        if (font)
            font->ResolveTexture(&graphics);
}
