// The material source, and the demo's balls: each picture matches the body the physics gives the
// ball, two-colour balls show their colours where the rules look for them, and every state a
// ball shows has its texture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "content/Description.h"
#include "content/demo/BallPictures.h"
#include "Kernel/draw/RV_GraphServer.h"
#include "platform/base/Cp1251.h"
#include "platform/base/Json.h"
#include "platform/render/Image.h"

namespace {

float F32At(const std::string& bytes, size_t offset) {
    float v = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

uint32_t U32At(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(MaterialSource, WritesTheRecordTheGraphicsServerReads) {
    const std::string json = R"({"engine_ids": false, "groups": [
        {"name": "Images", "type": 1, "entries": [{"name": "a.png", "image": {"draw": "spark"}}]},
        {"name": "Textures", "type": "NT_TEXTURE", "entries": [
          {"name": "a.tex", "texture": {"bitmap": "a.png"}}]},
        {"name": "Materials", "type": "NT_MATERIAL", "entries": [
          {"name": "Plain.mtl", "material": {}},
          {"name": "Tint.mtl", "material": {"ambient": [0, 0, 0, 1], "emissive": [0.5, 0.25, 1, 1],
                                            "diffuse": [1, 1, 1, 0.5], "power": 4}},
          {"name": "Skin.mtl", "material": {"texture": "a.tex"}}]}]})";
    const content::Description d = content::ParseDescription(json, "/nonexistent");
    const ResourceID texture = d.content.FindID("a.tex");
    const struct {
        const char* name;
        float diffuse[4], ambient[4], emissive[4], power;
        uint32_t flags;
        ResourceID texture;
        const char* side;
    } cases[] = {
        // Without a word a material is white and opaque: lit by the white ambient light it
        // shows its texture as it is.
        {"Plain.mtl", {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, 0, 0, RV_NONE_ID, "None"},
        {"Tint.mtl", {1, 1, 1, 0.5f}, {0, 0, 0, 1}, {0.5f, 0.25f, 1, 1}, 4, 0, RV_NONE_ID, "None"},
        {"Skin.mtl", {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, 0, 1, texture, "a.tex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResourceID id = d.content.FindID(c.name);
        ASSERT_NE(id, RV_NONE_ID);
        const content::Entry& e = d.content.GetGroup(int(GroupOfID(id))).entries[EntryOfID(id)];
        ASSERT_EQ(e.bytes.size(), 84u);
        // The stored layout: texture, diffuse, ambient, specular, emissive, power, reserved,
        // flags, the run-time texture word.
        EXPECT_EQ(U32At(e.bytes, 0), c.texture);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(F32At(e.bytes, 4 + 4 * k), c.diffuse[k]) << k;
            EXPECT_EQ(F32At(e.bytes, 20 + 4 * k), c.ambient[k]) << k;
            EXPECT_EQ(F32At(e.bytes, 36 + 4 * k), 0.0f) << k;
            EXPECT_EQ(F32At(e.bytes, 52 + 4 * k), c.emissive[k]) << k;
        }
        EXPECT_EQ(F32At(e.bytes, 68), c.power);
        EXPECT_EQ(U32At(e.bytes, 76), c.flags);
        EXPECT_EQ(U32At(e.bytes, 80), 0u);
        ASSERT_EQ(e.sideNames.size(), 1u);
        EXPECT_EQ(e.sideNames[0], c.side);
        MaterialEntry read;
        ASSERT_TRUE(ParseMaterialRecord(reinterpret_cast<const uint8_t*>(e.bytes.data()),
                                        e.bytes.size(), read));
        EXPECT_EQ(read.material.diffuse.a, c.diffuse[3]);
        EXPECT_EQ(read.material.emissive.g, c.emissive[1]);
        EXPECT_EQ(read.nFlags, c.flags);
    }
}

TEST(MaterialSource, RefusesColoursOutsideTheUnitRange) {
    const struct {
        const char* material;
        const char* reason;
    } cases[] = {
        {R"({"diffuse": [1, 1, 1]})", "[r, g, b, a]"},
        {R"({"ambient": [1.5, 1, 1, 1]})", "of 0..1"},
        {R"({"emissive": [-0.1, 0, 0, 1]})", "of 0..1"},
        {R"({"specular": "white"})", "[r, g, b, a]"},
        {R"({"texture": "missing.tex"})", "missing.tex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material);
        const std::string json = std::string(R"({"engine_ids": false, "groups": [
            {"name": "M", "type": "NT_MATERIAL", "entries": [{"name": "a.mtl", "material": )") +
                                 c.material + "}]}]}";
        try {
            content::ParseDescription(json, "/nonexistent");
            ADD_FAILURE() << "accepted";
        } catch (const content::ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

const content::Description& BallDemo() {
    static const content::Description d = content::LoadDescription(VELMORIN_DEMO_DESCRIPTION);
    return d;
}

// The demo's described entries of every part by name (UTF-8), with their sources.
const std::map<std::string, plat::JsonValue>& DescribedEntries() {
    static const std::map<std::string, plat::JsonValue> entries = [] {
        std::map<std::string, plat::JsonValue> out;
        const std::string folder =
            std::string(VELMORIN_DEMO_DESCRIPTION).substr(0, std::string(VELMORIN_DEMO_DESCRIPTION).rfind('/'));
        for (const char* part : {"Demo.json", "Balls.json", "Rules.json", "Menus.json", "Levels.json"}) {
            std::ifstream in(folder + "/" + part);
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            const std::optional<plat::JsonValue> root = plat::ParseJson(text.str(), error);
            if (!root || !root->Find("groups"))
                continue;
            for (const plat::JsonValue& g : root->At("groups").Items())
                for (const plat::JsonValue& e : g.At("entries").Items())
                    out.emplace(e.At("name").String(), e);
        }
        return out;
    }();
    return entries;
}

double Number(const plat::JsonValue& v) {
    return std::strtod(v.Dump().c_str(), nullptr);
}

// The picture of a texture entry and the width of one of its frames.
plat::Image TexturePicture(const std::string& textureName, uint32_t& frameWidth) {
    plat::Image image;
    const auto& entries = DescribedEntries();
    const auto tex = entries.find(textureName);
    if (tex == entries.end() || !tex->second.Find("texture"))
        return image;
    const plat::JsonValue& t = tex->second.At("texture");
    const std::string bitmap = plat::Utf8ToCp1251(t.At("bitmap").String(), '?');
    const ResourceID id = BallDemo().content.FindID(bitmap);
    if (id == RV_NONE_ID)
        return image;
    const content::Entry& e =
        BallDemo().content.GetGroup(int(GroupOfID(id))).entries[EntryOfID(id)];
    plat::DecodePng(reinterpret_cast<const uint8_t*>(e.bytes.data()), e.bytes.size(), image);
    const double columns = t.Find("columns") ? Number(t.At("columns")) : 1;
    frameWidth = uint32_t(double(image.width) / columns);
    return image;
}

// How far apart two colours are in hue, whatever their shading: the distance of their
// chromaticities (each channel over the sum of the three).
double Distance(uint32_t a, uint32_t b) {
    auto chroma = [](uint32_t c, int shift) {
        const double sum = double((c >> 16) & 0xFF) + double((c >> 8) & 0xFF) + double(c & 0xFF);
        return sum > 0 ? double((c >> shift) & 0xFF) / sum : 0.0;
    };
    double d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double x = chroma(a, shift) - chroma(b, shift);
        d += x * x;
    }
    return d;
}

// A ball's quad is 64 units wide once its birth has ended (scale 0.64 of the 100-unit quad).
constexpr double kBallQuadUnits = 64;

TEST(DemoBalls, EachPictureMatchesItsBodyAndItsColours) {
    size_t balls = 0;
    for (const auto& [name, entry] : DescribedEntries()) {
        const plat::JsonValue* o = entry.Find("object");
        if (!o || !o->Find("diameter") || !o->Find("nation") ||
            o->At("nation").String() != "BallNation")
            continue;
        SCOPED_TRACE(name);
        ++balls;
        const double diameter = Number(o->At("diameter"));
        // The states a ball is seen in: live, birth, drag and action.
        std::set<int> slots;
        std::string live;
        for (const plat::JsonValue& s : o->At("slots").Items()) {
            slots.insert(int(Number(s.At("slot"))));
            if (Number(s.At("slot")) == 0)
                live = s.At("texture").String();
        }
        for (int state : {0, 1, 2, 4})
            EXPECT_TRUE(slots.count(state)) << "no texture for state " << state << ": it shows white";
        uint32_t frame = 0;
        const plat::Image image = TexturePicture(live, frame);
        ASSERT_GT(frame, 0u) << "no picture for " << live;
        // The opaque run through the centre of the first frame is the ball's diameter (a ring
        // around it is decoration).
        const uint32_t y = image.height / 2;
        auto opaque = [&](uint32_t x) { return (image.At(x, y) >> 24) >= 128; };
        ASSERT_TRUE(opaque(frame / 2));
        uint32_t first = frame / 2, last = frame / 2;
        while (first > 0 && opaque(first - 1))
            --first;
        while (last + 1 < frame && opaque(last + 1))
            ++last;
        const double unitsPerPixel = kBallQuadUnits / frame;
        const double drawn = double(last - first + 1) * unitsPerPixel;
        EXPECT_NEAR(drawn, diameter, 2.0) << "the picture's ball is not the body's size";
        EXPECT_NEAR((first + last + 1) / 2.0, frame / 2.0, 1.0) << "the ball is off its centre";

        // A two-colour ball with its halves side by side shows its first colour on the left.
        const int c1 = o->Find("colour1") ? int(Number(o->At("colour1"))) : 0;
        const int c2 = o->Find("colour2") ? int(Number(o->At("colour2"))) : 0;
        const int sideBySide = o->Find("orientation") ? int(Number(o->At("orientation"))) : 1;
        if (c1 != c2 && sideBySide) {
            const uint32_t quarter = (last - first) / 4;
            const uint32_t left = image.At(first + quarter, y + quarter / 2);
            const uint32_t right = image.At(last - quarter, y + quarter / 2);
            EXPECT_LT(Distance(left, content::kBallColours[c1]),
                      Distance(left, content::kBallColours[c2]))
                << "the left half is not the first colour";
            EXPECT_LT(Distance(right, content::kBallColours[c2]),
                      Distance(right, content::kBallColours[c1]))
                << "the right half is not the second colour";
        }
    }
    EXPECT_GE(balls, 20u) << "the demo's balls were not found";
}

// The pictures of the featured objects stand in a column beside their texts on the help pages
// and the start screens, each stretched to the same square: each one's ink lies about the
// middle of its frame and is about as wide as a ball's, so none looks smaller, larger or off
// its column.
TEST(DemoBalls, TheFeaturedObjectsPicturesAreAlikeInSizeAndPlace) {
    constexpr int kFeatured = 10;
    // A ball's share of its frame, and how far a picture may differ from it or stray from the
    // middle (a multiplier's badge sits on its ball's rim).
    constexpr double kBallShare = 40.0 / kBallQuadUnits;
    constexpr double kSizeSlack = 0.3, kCentreSlack = 0.1;
    for (int n = 1; n <= kFeatured; ++n) {
        const std::string name = "Object" + std::to_string(n) + ".tex";
        SCOPED_TRACE(name);
        uint32_t frame = 0;
        const plat::Image image = TexturePicture(name, frame);
        ASSERT_GT(frame, 0u);
        uint32_t left = frame, right = 0, top = image.height, bottom = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < frame; ++x)
                if ((image.At(x, y) >> 24) >= 128) {
                    left = std::min(left, x), right = std::max(right, x + 1);
                    top = std::min(top, y), bottom = std::max(bottom, y + 1);
                }
        ASSERT_LT(left, right) << "no ink";
        const double wide = double(std::max(right - left, bottom - top)) / frame;
        EXPECT_NEAR(wide, kBallShare, kSizeSlack * kBallShare);
        EXPECT_NEAR((left + right) / 2.0 / frame, 0.5, kCentreSlack);
        EXPECT_NEAR((top + bottom) / 2.0 / image.height, 0.5, kCentreSlack);
    }
}

} // namespace
