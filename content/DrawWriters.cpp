/*
 * Turns in-memory descriptions of drawing resources into stored bytes: fixed-layout binary records
 * for textures, materials and fonts, ".x" text for meshes, and PNG pictures. The Build functions
 * only make bytes, while the Add functions also append an entry with its side names, so what a
 * record refers to has to be in the content first. RenderFontAtlas packs glyphs into a FontAtlas,
 * whose cell table OutlineGlyphs uses again to find the glyphs in the picture. Since the binary
 * layouts are positional, the order and width of the writes are the format itself.
 */
#include "content/DrawWriters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "content/SceneWriters.h"
#include "platform/base/Cp1251.h"
#include "platform/render/fonts/GlyphRaster.h"

namespace content {

namespace {

// 16 bytes in the order r, g, b, a; four such colours make 64 of the 84 bytes of a material
// record.
void Colour(ByteWriter& w, const plat::ColorValue& c) {
    w.F32(c.r).F32(c.g).F32(c.b).F32(c.a);
}

// Fixed notation with six decimals and no exponent: 0.5 becomes "0.500000".
std::string DrawNumber(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", double(v));
    return buf;
}

// Two triangles {0,1,2} and {0,2,3} give " 2;", then " 3;0,1,2;," and " 3;0,2,3;;". The comma
// separates faces, and the doubled semicolon closes the list after the last one.
void Polygons(std::string& out, const std::vector<std::vector<uint32_t>>& faces) {
    out += " " + std::to_string(faces.size()) + ";\n";
    for (size_t f = 0; f < faces.size(); ++f) {
        out += " " + std::to_string(faces[f].size()) + ";";
        for (size_t i = 0; i < faces[f].size(); ++i)
            out += (i ? "," : "") + std::to_string(faces[f][i]);
        out += f + 1 < faces.size() ? ";,\n" : ";;\n";
    }
}

// The first semicolon after z ends the vector; the character after it is a comma between vectors
// and a semicolon at the end of the list.
void Vectors(std::string& out, const std::vector<plat::Vec3>& v) {
    out += " " + std::to_string(v.size()) + ";\n";
    for (size_t i = 0; i < v.size(); ++i)
        out += " " + DrawNumber(v[i].x) + ";" + DrawNumber(v[i].y) + ";" + DrawNumber(v[i].z) +
               (i + 1 < v.size() ? ";,\n" : ";;\n");
}

// Normals and texture coordinates go inside the mesh's braces, and their blocks are left out when
// empty. Their counts are not compared with the positions or faces here, so the caller has to keep
// them matching.
void WriteMesh(std::string& out, const XMesh& m) {
    out += "Mesh {\n";
    Vectors(out, m.positions);
    Polygons(out, m.faces);
    if (!m.normals.empty()) {
        out += " MeshNormals {\n";
        Vectors(out, m.normals);
        Polygons(out, m.normalFaces);
        out += " }\n";
    }
    if (!m.uvs.empty()) {
        out += " MeshTextureCoords {\n " + std::to_string(m.uvs.size()) + ";\n";
        for (size_t i = 0; i < m.uvs.size(); ++i)
            out += " " + DrawNumber(m.uvs[i].x) + ";" + DrawNumber(m.uvs[i].y) +
                   (i + 1 < m.uvs.size() ? ";,\n" : ";;\n");
        out += " }\n";
    }
    out += "}\n";
}

// Recurses into the children before the closing brace, so the nesting of the text is the frame
// hierarchy. A frame without a name is written as "Frame".
void WriteFrame(std::string& out, const XFrame& f) {
    out += "Frame " + (f.name.empty() ? std::string("Frame") : f.name) + " {\n";
    out += " FrameTransformMatrix {\n ";
    // Row by row: i = 6 is m[1][2]. Commas separate the sixteen numbers and ";;" ends the matrix.
    for (int i = 0; i < 16; ++i)
        out += DrawNumber(f.transform.m[i / 4][i % 4]) + (i < 15 ? "," : ";;\n");
    out += " }\n";
    for (const auto& m : f.meshes)
        WriteMesh(out, m);
    for (const auto& c : f.children)
        WriteFrame(out, c);
    out += "}\n";
}

} // namespace

std::string BuildTextureRecord(const TextureRecord& r) {
    ByteWriter w;
    // Three 32-bit words, four 16-bit ones and two more 32-bit ones: 12 + 8 + 8 = 28 bytes. The
    // zeros hold places, so dropping one would shift what follows.
    w.U32(r.bitmap).U32(r.mask).U32(0).U16(r.columns).U16(r.rows).U16(r.frameCount).U16(0);
    w.U32(r.colourKey).U32(r.flags);
    return w.Take();
}

ResourceID AddTexture(Content& content, int group, std::string name, const TextureRecord& record) {
    // The names are resolved before the entry is added, so an unknown ID throws while the group is
    // still unchanged.
    std::vector<std::string> side{NameOfID(content, record.bitmap), NameOfID(content, record.mask)};
    const ResourceID id =
        content.AddEntry(group, std::move(name), BuildTextureRecord(record), false, side);
    // Relies on AddEntry having put the new entry last in its group.
    content.GetGroup(group).entries.back().sidePath = SidePath::ReplacesExtension;
    return id;
}

std::string BuildMaterialRecord(const MaterialRecord& r) {
    ByteWriter w;
    w.U32(r.texture);
    Colour(w, r.material.diffuse);
    Colour(w, r.material.ambient);
    Colour(w, r.material.specular);
    Colour(w, r.material.emissive);
    // These four words close the record: 4 + 64 + 16 = 84 bytes.
    w.F32(r.material.power).U32(0).U32(r.flags).U32(0);
    return w.Take();
}

ResourceID AddMaterial(Content& content, int group, std::string name,
                       const MaterialRecord& record) {
    std::vector<std::string> side{NameOfID(content, record.texture)};
    const ResourceID id =
        content.AddEntry(group, std::move(name), BuildMaterialRecord(record), false, side);
    content.GetGroup(group).entries.back().sidePath = SidePath::ReplacesExtension;
    return id;
}

std::string BuildPng(const plat::Image& image) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!plat::WritePng(image, bytes, &error))
        throw ContentError("cannot write a PNG image: " + error);
    return std::string(bytes.begin(), bytes.end());
}

std::string BuildXText(const std::vector<XMesh>& meshes, const std::vector<XFrame>& frames) {
    std::string out = "xof 0303txt 0032\n";
    for (const auto& m : meshes)
        WriteMesh(out, m);
    for (const auto& f : frames)
        WriteFrame(out, f);
    return out;
}

std::string BuildFontRecord(const FontGlyphs& g, ResourceID texture, uint32_t colour) {
    ByteWriter payload;
    // Words 2..13: position, angles, scale, size (not used for text); 14 texture, 15 frames,
    // 16 colour, 17 spare.
    for (int word = 2; word < 14; ++word)
        payload.U32(0);
    // With the twelve zeros above this makes 16 words, 64 bytes; the block's own two words bring
    // it to 72.
    payload.U32(texture).U32(1).U32(colour).U32(0);
    ByteWriter w;
    w.Block(17, payload.Data());
    w.U16(g.lineHeight);
    // Left, top and right in 6 bytes per byte value: 72 + 2 + 256 * 6 = 1610. A byte without a
    // glyph stays 0, 0, 0, a cell of no width.
    for (const auto& glyph : g.glyphs)
        w.U16(glyph[0]).U16(glyph[1]).U16(glyph[2]);
    return w.Take();
}

ResourceID AddFont(Content& content, int group, std::string name, const FontGlyphs& glyphs,
                   ResourceID texture) {
    return content.AddEntry(group, std::move(name), BuildFontRecord(glyphs, texture), false,
                            {NameOfID(content, texture)});
}

ResourceID AddRenderedFont(Content& content, int imageGroup, int textureGroup, int fontGroup,
                           const std::string& name, const FontAtlas& atlas) {
    TextureRecord texture;
    texture.bitmap = content.AddEntry(imageGroup, name + ".png", BuildPng(atlas.image));
    // Bit 3, carries alpha: the glyph shapes exist only in the alpha channel, the colour being
    // white throughout.
    texture.flags = 0x08;
    const ResourceID textureID = AddTexture(content, textureGroup, name + ".tex", texture);
    return AddFont(content, fontGroup, name + ".fnt", atlas.glyphs, textureID);
}

std::string DefaultFontPath() {
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// Rasterises the characters once, then tries atlas widths of 256, 512 and so on to 4096, and keeps
// the first whose rows fit a height no greater than the width.
FontAtlas RenderFontAtlas(const std::string& fontPath, int pixelSize) {
    if (pixelSize < 4 || pixelSize > 256)
        throw ContentError("a font size must be 4..256 pixels");
    // Every printable Windows-1251 character (0x98 is unassigned).
    std::vector<uint32_t> codepoints;
    for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x7F && b != 0x98)
            codepoints.push_back(plat::Cp1251ToCodepoint(static_cast<unsigned char>(b)));
    plat::RasterFont font;
    std::string error;
    if (!plat::RasterizeGlyphs(fontPath, pixelSize, codepoints, font, error))
        throw ContentError(error);
    const int ascender = font.ascender;
    const int lineHeight = font.lineHeight;

    struct Glyph {
        int byte;
        int advance;
        plat::Image bitmap; // coverage in alpha
        int left, top;      // bearings
    };
    std::vector<Glyph> glyphs;
    for (plat::RasterGlyph& r : font.glyphs) {
        if (r.advance <= 0)
            continue;
        // Back from the code point to the byte, because the glyph table is indexed by byte value.
        const int byte = plat::CodepointToCp1251(r.codepoint);
        glyphs.push_back({byte, r.advance, std::move(r.coverage), r.left, r.top});
    }

    // Rows of cells, one line high, in an atlas 256 wide or wider until the height fits.
    for (uint32_t width = 256; width <= 4096; width *= 2) {
        int x = 0, y = 0;
        std::vector<std::pair<int, int>> at;
        for (const Glyph& g : glyphs) {
            // A glyph wider than the whole atlas ends the layout early; "at" is then shorter than
            // "glyphs", which sends the loop on to the next width.
            if (g.advance > int(width))
                break;
            // At width 256, a glyph of advance 20 at x = 240 would end at 260, so it starts the
            // next row.
            if (x + g.advance > int(width))
                x = 0, y += lineHeight;
            at.emplace_back(x, y);
            x += g.advance;
        }
        if (at.size() != glyphs.size())
            continue;
        // y is the top of the last row: y = 280 with lines of 20 needs 300, rounded up to 512,
        // which is too high for a width of 256.
        const uint32_t height = plat::NextPowerOfTwo(uint32_t(y + lineHeight));
        if (height > width)
            continue;
        FontAtlas atlas;
        atlas.image = plat::Image(width, height, 0x00FFFFFFu);
        atlas.glyphs.lineHeight = uint16_t(lineHeight);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            const Glyph& g = glyphs[i];
            const auto [cx, cy] = at[i];
            atlas.glyphs.glyphs[size_t(g.byte)] = {uint16_t(cx), uint16_t(cy),
                                                   uint16_t(cx + g.advance)};
            // Ink outside the cell is cut so that neighbours never bleed into each other.
            for (uint32_t by = 0; by < g.bitmap.height; ++by)
                for (uint32_t bx = 0; bx < g.bitmap.width; ++bx) {
                    // The top bearing is measured up from the baseline: with an ascender of 15 and
                    // a top of 11, the bitmap's first row lands on row 4 of the cell.
                    const int px = g.left + int(bx), py = ascender - g.top + int(by);
                    if (px < 0 || px >= g.advance || py < 0 || py >= lineHeight)
                        continue;
                    atlas.image.At(uint32_t(cx + px), uint32_t(cy + py)) =
                        g.bitmap.At(bx, by) | 0x00FFFFFFu;
                }
        }
        return atlas;
    }
    throw ContentError("the glyphs do not fit an atlas of 4096 pixels");
}

plat::Image OutlineGlyphs(const FontAtlas& atlas, float width) {
    constexpr float kWidestOutline = 8.0f;
    // Written as a negated range so that a NaN width is refused too.
    if (!(width >= 0.0f && width <= kWidestOutline))
        throw ContentError("a font's outline is 0..8 pixels wide");
    // The result is a copy and coverage is read from the original atlas, so a rim already drawn
    // never grows a further rim.
    plat::Image out = atlas.image;
    if (width == 0.0f)
        return out;
    const int h = atlas.glyphs.lineHeight;
    // Far enough for the faded pixel: width 1.5 gives 3, while the rim already reaches zero at
    // distance 2.5.
    const int reach = int(std::ceil(width)) + 1;
    for (const auto& glyphCell : atlas.glyphs.glyphs) {
        // Named copies: a lambda may not capture a structured binding in every compiler.
        const uint16_t left = glyphCell[0];
        const uint16_t top = glyphCell[1];
        const int w = int(glyphCell[2]) - int(left);
        if (w <= 0)
            continue;
        auto coverage = [&](int x, int y) {
            return float(atlas.image.At(uint32_t(left + x), uint32_t(top + y)) >> 24) / 255.0f;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The rim: every inked pixel grown by `width` pixels, then faded over one more.
                float rim = 0.0f;
                for (int dy = -reach; dy <= reach; ++dy)
                    for (int dx = -reach; dx <= reach; ++dx) {
                        const int qx = x + dx, qy = y + dy;
                        if (qx < 0 || qx >= w || qy < 0 || qy >= h)
                            continue;
                        // For width 2 the weight is 1 up to distance 2, 0.5 at 2.5 and 0 from 3
                        // on.
                        const float near =
                            std::clamp(width + 1.0f - std::hypot(float(dx), float(dy)), 0.0f, 1.0f);
                        rim = std::max(rim, coverage(qx, qy) * near);
                    }
                // The white glyph over its black rim.
                const float glyph = coverage(x, y);
                // Coverage 0.5 over a full rim gives alpha 1 and grey 128. The division by alpha
                // keeps the colour unpremultiplied, and a fully transparent pixel stays white
                // instead of dividing by zero.
                const float alpha = glyph + rim * (1.0f - glyph);
                const uint32_t grey = alpha > 0.0f ? uint32_t(std::lround(255.0f * glyph / alpha)) : 255u;
                out.At(uint32_t(left + x), uint32_t(top + y)) =
                    uint32_t(std::lround(alpha * 255.0f)) << 24 | grey << 16 | grey << 8 | grey;
            }
    }
    return out;
}

plat::Image TintGlyphs(plat::Image image, uint32_t colour) {
    auto scale = [](uint32_t pixel, uint32_t tint, int shift) {
        // Adding 127 rounds the division to the nearest, so a white channel takes exactly the
        // tint's value and a black one stays 0.
        return ((pixel >> shift & 0xFFu) * (tint >> shift & 0xFFu) + 127u) / 255u << shift;
    };
    for (uint32_t& p : image.pixels)
        p = (p & 0xFF000000u) | scale(p, colour, 16) | scale(p, colour, 8) | scale(p, colour, 0);
    return image;
}

} // namespace content
