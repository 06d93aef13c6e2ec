#pragma once
// Bitmap fonts: one texture holds the glyphs, and the font gives each of the 256 byte values of a
// Windows-1251 text the rectangle of its glyph, all glyphs one line high. Text is drawn glyph by
// glyph through the device's sprite, aligned inside a box. The font server loads fonts by ID on
// first use and keeps them.
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/scene/RV_DataObject.h"
#include "Kernel/draw/RV_ServerGraphics.h"

class CRV_NameServer;
class CRV_ResourceServers;

class CRV_Font : public CRV_Sprite {
public:
    static constexpr int32_t kRecordType = 17;
    // The stored resource: the block, the line height, 256 glyphs of three 16-bit values.
    static constexpr size_t kResourceSize = 72 + 2 + 256 * 6;

    explicit CRV_Font(CRV_DataObject* parent = nullptr);
    ~CRV_Font() override;

    // The block (and in loose-file mode the texture's name from the open side file), the line
    // height and the glyphs; then the frames from the servers' graphics.
    void Read(CRV_ResourceServers* servers) override;
    void Write(CRV_ResourceServers* servers) override;
    // The sprite's frames, at scale 1.
    void BuildFrames(CRV_SceneGraphics* graphics) override;

    // Draws the text in the box at (x, y): alignments 0 left/top, 1 centre, 2 right/bottom; the
    // trims cut rows off the top and bottom of every glyph. A null text draws nothing.
    void DrawText(float x, float y, int32_t boxWidth, int32_t boxHeight, const char* text,
                  int32_t hAlign, int32_t vAlign, int32_t topTrim, int32_t bottomTrim,
                  uint32_t colour);
    // The width of line n (from 0) of the text; 0 past its last line or for a null text.
    int32_t GetTextWidth(const char* text, int32_t line) const;

    uint16_t m_nLineHeight = 0;
    plat::Rect m_aGlyphs[256] = {};
};

class CRV_FontServer {
public:
    explicit CRV_FontServer(CRV_ResourceServers* servers);
    virtual ~CRV_FontServer();
    CRV_FontServer(const CRV_FontServer&) = delete;
    CRV_FontServer& operator=(const CRV_FontServer&) = delete;

    // Null for none and for an ID past the cache; the font loads on first use.
    CRV_Font* GetFont(ResourceID id);
    // Every cached font takes its texture entry again (after the graphics server's reset).
    void ResolveAll(CRV_ResourceServers* servers);
    void Clear();
    uint32_t GetFontCount() const { return m_nFontCount; }

private:
    CRV_NameServer* m_pNameServer;           // not owned
    CRV_ResourceServers* m_pResourceServers; // not owned
    std::vector<std::unique_ptr<CRV_Font>> m_ppFonts;
    uint32_t m_nFontCount = 0;
};
