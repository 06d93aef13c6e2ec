#include "content/GeneratedSources.h"

#include <array>
#include <limits>

#include "content/Painter.h"
#include "content/SceneWriters.h"
#include "content/SoundWriters.h"
#include "content/demo/DemoPictures.h"
#include "platform/base/Cp1251.h"

namespace content {

namespace {

using nlohmann::json;

constexpr const char* kSources[] = {"image", "font_atlas", "font",  "texture",
                                    "object", "sound_state", "lines", "u32"};

std::string Cp1251(const std::string& utf8, const std::string& where) {
    const std::string out = plat::Utf8ToCp1251(utf8, '\0');
    if (!plat::IsValidUtf8(utf8) || out.find('\0') != std::string::npos)
        throw ContentError(where + ": \"" + utf8 + "\" is not Windows-1251 text");
    return out;
}

// The ID of a name the content holds, none for "None"; ContentError for any other miss.
ResourceID IdOf(const Content& content, const json& name, const std::string& where) {
    if (!name.is_string())
        throw ContentError(where + ": a name must be a text, not " + name.dump());
    const std::string n = Cp1251(name.get<std::string>(), where);
    if (n == "None")
        return RV_NONE_ID;
    const ResourceID id = content.FindID(n);
    if (id == RV_NONE_ID)
        throw ContentError(where + ": names \"" + name.get<std::string>() +
                           "\", which the content does not hold");
    return id;
}

template <typename T>
T Integer(const json& j, const char* key, T fallback, const std::string& where) {
    if (!j.contains(key))
        return fallback;
    const json& v = j.at(key);
    const bool fits = v.is_number_integer() &&
                      (v.is_number_unsigned()
                           ? v.get<uint64_t>() <= uint64_t(std::numeric_limits<T>::max())
                           : v.get<int64_t>() >= int64_t(std::numeric_limits<T>::min()) &&
                                 v.get<int64_t>() <= int64_t(std::numeric_limits<T>::max()));
    if (!fits)
        throw ContentError(where + ": \"" + key + "\" " + v.dump() + " is not an integer in range");
    return static_cast<T>(v.get<int64_t>());
}

float Real(const json& j, const char* key, float fallback, const std::string& where) {
    if (!j.contains(key))
        return fallback;
    if (!j.at(key).is_number())
        throw ContentError(where + ": \"" + key + "\" must be a number");
    return j.at(key).get<float>();
}

void Vector3(const json& j, const char* key, float (&out)[3], const std::string& where) {
    if (!j.contains(key))
        return;
    const json& v = j.at(key);
    if (!v.is_array() || v.size() != 3)
        throw ContentError(where + ": \"" + key + "\" must be [x, y, z]");
    for (size_t i = 0; i < 3; ++i) {
        if (!v[i].is_number())
            throw ContentError(where + ": \"" + key + "\" must be [x, y, z]");
        out[i] = v[i].get<float>();
    }
}

uint32_t Argb(const json& j, const char* key, uint32_t fallback, const std::string& where) {
    if (!j.contains(key))
        return fallback;
    PictureParams p;
    p.SetText("colour", j.at(key).is_string() ? j.at(key).get<std::string>() : j.at(key).dump());
    try {
        return p.Colour("colour", fallback);
    } catch (const ContentError&) {
        throw ContentError(where + ": \"" + key + "\" must be #RRGGBB or #AARRGGBB");
    }
}

const FontAtlas& Atlas(const json& spec, AtlasCache& atlases, const std::string& where) {
    const std::string face = spec.value("face", std::string("DejaVuSans"));
    const int size = Integer<int>(spec, "size", 0, where);
    auto it = atlases.find({face, size});
    if (it == atlases.end())
        it = atlases.emplace(std::make_pair(face, size), RenderFontAtlas(DejaVuPath(face), size))
                 .first;
    return it->second;
}

std::string Image(const json& spec, const std::string& where) {
    if (!spec.is_object() || !spec.contains("draw") || !spec.at("draw").is_string())
        throw ContentError(where + ": an image names the picture it draws (\"draw\")");
    PictureParams params;
    for (const auto& [key, value] : spec.items()) {
        if (key == "draw")
            continue;
        if (value.is_number())
            params.SetNumber(key, value.get<double>());
        else if (value.is_string())
            params.SetText(key, value.get<std::string>());
        else
            throw ContentError(where + ": picture parameter \"" + key + "\" must be a number or a text");
    }
    try {
        return BuildPng(DrawPicture(spec.at("draw").get<std::string>(), params));
    } catch (const ContentError& e) {
        throw ContentError(where + ": " + e.what());
    }
}

void Texture(Content& content, Entry& entry, const json& spec, const std::string& where) {
    TextureRecord r;
    r.bitmap = IdOf(content, spec.value("bitmap", json("None")), where);
    r.mask = IdOf(content, spec.value("mask", json("None")), where);
    r.columns = Integer<uint16_t>(spec, "columns", 1, where);
    r.rows = Integer<uint16_t>(spec, "rows", 1, where);
    r.frameCount = Integer<uint16_t>(spec, "frames", 1, where);
    r.colourKey = Integer<uint32_t>(spec, "colour_key", 0, where);
    r.flags = Integer<uint32_t>(spec, "flags", 0, where);
    if (r.bitmap == RV_NONE_ID)
        throw ContentError(where + ": a texture needs its bitmap");
    entry.bytes = BuildTextureRecord(r);
    entry.sideNames = {NameOfID(content, r.bitmap), NameOfID(content, r.mask)};
    entry.sidePath = SidePath::ReplacesExtension;
}

void Object(Content& content, ResourceID id, const json& spec, const std::string& where) {
    CRV_GameObjectDesc d;
    GameObjectDescHeader& h = d.m_Header;
    h.nAutomatID = IdOf(content, spec.value("automat", json("None")), where);
    h.nNationID = IdOf(content, spec.value("nation", json("None")), where);
    h.nMaterialID = IdOf(content, spec.value("material", json("None")), where);
    h.nMeshID = IdOf(content, spec.value("mesh", json("None")), where);
    Vector3(spec, "size", h.vSize, where);
    Vector3(spec, "pivot", h.vPivot, where);
    h.fBoxWidth = Real(spec, "box_width", 0, where);
    h.fBoxHeight = Real(spec, "box_height", 0, where);
    h.fDiameter = Real(spec, "diameter", 0, where);
    h.nDrawMode = Integer<int32_t>(spec, "draw_mode", 1, where);
    h.nFlags = Integer<uint8_t>(spec, "flags", 0, where);
    h.nColour1 = Integer<int32_t>(spec, "colour1", 0, where);
    h.nColour2 = Integer<int32_t>(spec, "colour2", 0, where);
    h.nOrientation = Integer<uint8_t>(spec, "orientation", 1, where);
    h.nBallKind = Integer<int32_t>(spec, "ball_kind", 0, where);
    for (const json& s : spec.value("slots", json::array())) {
        const int slot = Integer<int>(s, "slot", -1, where);
        if (slot < 0 || slot >= int(RV_TEXTURE_SLOTS) || d.m_pSlots[size_t(slot)])
            throw ContentError(where + ": a texture slot is 0.." +
                               std::to_string(RV_TEXTURE_SLOTS - 1) + ", each at most once");
        auto record = std::make_unique<TextureSlotRecord>();
        record->nTextureID = IdOf(content, s.value("texture", json("None")), where);
        record->fDuration = Real(s, "duration", 0, where);
        record->nFlags = Integer<uint32_t>(s, "flags", 0, where);
        d.m_pSlots[size_t(slot)] = std::move(record);
    }
    for (const json& c : spec.value("children", json::array())) {
        MountRecord child;
        child.nID = IdOf(content, c.value("object", json("None")), where);
        Vector3(c, "position", child.vPosition, where);
        Vector3(c, "angles", child.vAngles, where);
        d.m_Children.push_back(child);
    }
    SetDescription(content, id, d);
}

std::string SoundState(const Content& content, const json& spec, const std::string& where) {
    if (!spec.is_array())
        throw ContentError(where + ": a sound-state table is a list of records");
    std::vector<SoundStateLine> lines;
    for (const json& r : spec) {
        SoundStateLine l;
        auto name = [&](const char* key, const char* fallback) {
            const json n = r.value(key, json(fallback));
            IdOf(content, n, where); // the engine would find nothing for a name the table lacks
            return Cp1251(n.get<std::string>(), where);
        };
        l.object = name("object", "");
        l.state = name("state", "");
        l.sound1 = name("sound", "None");
        l.flags1 = Integer<uint16_t>(r, "flags", 0, where);
        l.volume1 = Integer<int32_t>(r, "volume", 100, where);
        l.sound2 = name("sound2", "None");
        l.flags2 = Integer<uint16_t>(r, "flags2", 0, where);
        l.volume2 = Integer<int32_t>(r, "volume2", 0, where);
        lines.push_back(std::move(l));
    }
    return BuildSoundStateText(lines);
}

} // namespace

int CountGeneratedSources(const json& entry) {
    int n = 0;
    for (const char* key : kSources)
        n += entry.contains(key) ? 1 : 0;
    return n;
}

void BuildGeneratedSource(Content& content, ResourceID id, const json& e, AtlasCache& atlases,
                          const std::string& where) {
    Entry& entry = content.GetGroup(int(GroupOfID(id))).entries.at(EntryOfID(id));
    if (e.contains("image")) {
        entry.bytes = Image(e.at("image"), where);
    } else if (e.contains("font_atlas")) {
        entry.bytes = BuildPng(Atlas(e.at("font_atlas"), atlases, where).image);
    } else if (e.contains("font")) {
        const json& spec = e.at("font");
        const ResourceID texture = IdOf(content, spec.value("texture", json("None")), where);
        if (texture == RV_NONE_ID)
            throw ContentError(where + ": a font needs the texture of its atlas");
        entry.bytes = BuildFontRecord(Atlas(spec, atlases, where).glyphs, texture,
                                      Argb(spec, "colour", 0xFFFFFFFFu, where));
        entry.sideNames = {NameOfID(content, texture)};
    } else if (e.contains("texture")) {
        Texture(content, entry, e.at("texture"), where);
    } else if (e.contains("object")) {
        Object(content, id, e.at("object"), where);
    } else if (e.contains("sound_state")) {
        entry.bytes = SoundState(content, e.at("sound_state"), where);
    } else if (e.contains("lines")) {
        entry.bytes.clear();
        for (const json& line : e.at("lines"))
            entry.bytes += Cp1251(line.get<std::string>(), where) + "\r\n";
    } else if (e.contains("u32")) {
        ByteWriter w;
        for (const json& v : e.at("u32")) {
            if (!v.is_number_unsigned() || v.get<uint64_t>() > 0xFFFFFFFFu)
                throw ContentError(where + ": \"u32\" holds unsigned 32-bit numbers");
            w.U32(uint32_t(v.get<uint64_t>()));
        }
        entry.bytes = w.Take();
    }
}

} // namespace content
