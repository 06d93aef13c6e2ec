#pragma once
// Writers of the drawing resources: texture records (28 bytes, bitmap and mask names in the side
// file beside it with the extension replaced), material records (84 bytes, the texture's name in
// the same kind of side file), PNG images, ".x" text meshes, and bitmap fonts (the 1610-byte font
// record, the glyph texture's name in the appended side file) with glyph atlases rendered from a
// TrueType font for every Windows-1251 character.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBuilder.h"
#include "platform/render/Image.h"
#include "platform/render/Mat4.h"
#include "platform/render/RenderTypes.h"

namespace content {

struct TextureRecord {
    ResourceID bitmap = RV_NONE_ID;
    ResourceID mask = RV_NONE_ID;
    uint16_t columns = 1, rows = 1, frameCount = 1;
    uint32_t colourKey = 0;
    // Bit 1: always A8R8G8B8; bit 2: mip chain; bit 3: carries alpha.
    uint32_t flags = 0;
};
std::string BuildTextureRecord(const TextureRecord& record);
// The record with its side names (bitmap, mask); ContentError for IDs the content lacks.
ResourceID AddTexture(Content& content, int group, std::string name, const TextureRecord& record);

struct MaterialRecord {
    ResourceID texture = RV_NONE_ID;
    plat::Material material;
    uint32_t flags = 0; // bit 0: textured
};
std::string BuildMaterialRecord(const MaterialRecord& record);
ResourceID AddMaterial(Content& content, int group, std::string name, const MaterialRecord& record);

// A PNG file with alpha; ContentError when the image cannot be written.
std::string BuildPng(const plat::Image& image);

// ".x" text. Faces are polygons of vertex indices; normals, when given, have their own index
// polygons (one per face); texture coordinates, when given, one per vertex.
struct XMesh {
    std::vector<plat::Vec3> positions;
    std::vector<std::vector<uint32_t>> faces;
    std::vector<plat::Vec3> normals;
    std::vector<std::vector<uint32_t>> normalFaces;
    std::vector<plat::Vec2> uvs;
};
struct XFrame {
    std::string name;
    plat::Mat4 transform;
    std::vector<XMesh> meshes;
    std::vector<XFrame> children;
};
// The header "xof 0303txt 0032", then the meshes at the top level, then the frames.
std::string BuildXText(const std::vector<XMesh>& meshes, const std::vector<XFrame>& frames = {});

// A font: line height and per byte value the glyph's left, top and right in the glyph texture.
struct FontGlyphs {
    uint16_t lineHeight = 0;
    std::array<std::array<uint16_t, 3>, 256> glyphs{};
};
// The 1610-byte font resource: the 72-byte block (type 17, word 14 the texture, word 15 one
// frame, word 16 the colour), the line height, the 256 glyphs.
std::string BuildFontRecord(const FontGlyphs& glyphs, ResourceID texture,
                            uint32_t colour = 0xFFFFFFFF);
ResourceID AddFont(Content& content, int group, std::string name, const FontGlyphs& glyphs,
                   ResourceID texture);

struct FontAtlas {
    plat::Image image; // white, coverage in alpha, power-of-two sides
    FontGlyphs glyphs;
};
// Renders every Windows-1251 character but the controls (and the unassigned 0x98) of the font
// file at `pixelSize`; each glyph's cell is its advance wide and the line high. ContentError when
// the font cannot be read or the atlas would pass 4096 pixels.
FontAtlas RenderFontAtlas(const std::string& fontPath, int pixelSize);
// The atlas's picture with a black rim `width` pixels wide around every glyph, each inside its
// own cell (a rim never reaches a neighbour's cell): light text stays readable on a light ground,
// and under the brightest gamma, where every light ground turns white but black stays black.
// The glyphs stay white, so the font's colour still tints them. ContentError for a width
// outside 0..8.
plat::Image OutlineGlyphs(const FontAtlas& atlas, float width);
// The picture with every pixel's colour multiplied by `colour` (its alpha ignored): white glyphs
// take that colour and a black rim stays black. A list box draws its selected row in white, so
// the selected font's own colour must be in its picture.
plat::Image TintGlyphs(plat::Image image, uint32_t colour);
// The atlas as "<name>.png" in the image group, its texture "<name>.tex" (alpha, flag bit 3) and
// the font "<name>.fnt"; returns the font's ID.
ResourceID AddRenderedFont(Content& content, int imageGroup, int textureGroup, int fontGroup,
                           const std::string& name, const FontAtlas& atlas);
// The DejaVu Sans file of the system's font package.
std::string DefaultFontPath();

} // namespace content
