/*
 * Builds the contents of entries that a JSON description generates instead of loading from a file.
 * BuildGeneratedSource picks the builder by the key it finds in the entry, and the builder fills a
 * record or text that goes into the entry directly or through a Set function of another writer.
 * Members are read through small typed readers: an absent member gives a fallback, a wrong one a
 * ContentError that starts with "where", the place in the description. Names are resolved to IDs
 * as they are read, so the entries they name have to be in the content beforehand.
 */
#include "content/GeneratedSources.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "content/LevelSeries.h"
#include "content/LevelWriter.h"
#include "content/Painter.h"
#include "content/SceneWriters.h"
#include "content/SoundWriters.h"
#include "content/TriggerWriters.h"
#include "content/demo/DemoPictures.h"
#include "Kernel/scene/RV_DataObject.h"
#include "Kernel/scene/RV_GameObject.h"
#include "platform/base/Cp1251.h"

namespace content {

namespace {

using plat::JsonValue;

// The same keys as the branches of BuildGeneratedSource; a new branch needs its key here too or
// CountGeneratedSources will miss it. The order has no effect, as the keys are only counted.
constexpr const char* kSources[] = {"image",        "font_atlas",   "font",         "texture",
                                    "material",     "object",       "sound_state",  "lines",
                                    "u32",          "level",        "trigger_list", "trigger",
                                    "synth",        "path",         "series_level", "series_table",
                                    "series_text"};

std::string Cp1251(const std::string& utf8, const std::string& where) {
    // The NUL stands in for a character the code page lacks, so finding one afterwards means the
    // text did not convert. A NUL in the text itself is refused the same way.
    const std::string out = plat::Utf8ToCp1251(utf8, '\0');
    if (!plat::IsValidUtf8(utf8) || out.find('\0') != std::string::npos)
        throw ContentError(where + ": \"" + utf8 + "\" is not Windows-1251 text");
    return out;
}

// The text of a member naming an entry, "None" when it is absent.
std::string NameIn(const JsonValue& j, const char* key, const std::string& where) {
    const JsonValue* v = j.Find(key);
    if (!v)
        return "None";
    if (!v->IsString())
        throw ContentError(where + ": \"" + key + "\" must name an entry, not " + v->Dump());
    return v->String();
}

// The ID of a name the content holds, none for "None"; ContentError for any other miss.
ResourceID IdOf(const Content& content, const std::string& name, const std::string& where) {
    // Tested before the lookup because FindID reports a miss with the same RV_NONE_ID that "None"
    // stands for.
    if (name == "None")
        return RV_NONE_ID;
    const ResourceID id = content.FindID(Cp1251(name, where));
    if (id == RV_NONE_ID)
        throw ContentError(where + ": names \"" + name + "\", which the content does not hold");
    return id;
}

// An absent member reads as "None" and gives RV_NONE_ID without an error, so a builder that cannot
// do without the reference has to test for that itself.
ResourceID IdIn(const Content& content, const JsonValue& j, const char* key,
                const std::string& where) {
    return IdOf(content, NameIn(j, key, where), where);
}

// Reads a whole number that has to fit T. An absent member gives the fallback unchecked, which
// lets callers pass an out-of-range fallback to detect absence.
template <typename T>
T Integer(const JsonValue& j, const char* key, T fallback, const std::string& where) {
    const JsonValue* v = j.Find(key);
    if (!v)
        return fallback;
    // The range is tested in 64 bits before the cast, so nothing wraps: for uint16_t both 70000
    // and -1 are refused. Unsigned values are compared as unsigned, so a number above the signed
    // 64-bit range cannot turn negative and slip through.
    const bool fits = v->GetKind() == JsonValue::Kind::Unsigned
                          ? v->Unsigned() <= uint64_t(std::numeric_limits<T>::max())
                          : v->IsWhole() && v->Int() >= int64_t(std::numeric_limits<T>::min()) &&
                                v->Int() <= int64_t(std::numeric_limits<T>::max());
    if (!fits)
        throw ContentError(where + ": \"" + key + "\" " + v->Dump() + " is not an integer in range");
    return static_cast<T>(v->Int());
}

float RealOf(const JsonValue& v, const std::string& what) {
    if (!v.IsNumber())
        throw ContentError(what + " must be a number");
    // Converts through the number's printed form, so integers and fractions take the same way to a
    // float.
    return std::strtof(v.Dump().c_str(), nullptr);
}

float Real(const JsonValue& j, const char* key, float fallback, const std::string& where) {
    const JsonValue* v = j.Find(key);
    return v ? RealOf(*v, where + ": \"" + key + "\"") : fallback;
}

// An absent member leaves "out" as it was, so the caller's initial values are the defaults. A
// member that is present must give all three numbers.
void Vector3(const JsonValue& j, const char* key, float (&out)[3], const std::string& where) {
    const JsonValue* v = j.Find(key);
    if (!v)
        return;
    if (!v->IsArray() || v->Size() != 3)
        throw ContentError(where + ": \"" + key + "\" must be [x, y, z]");
    for (size_t i = 0; i < 3; ++i)
        out[i] = RealOf((*v)[i], where + ": \"" + key + "\" must be [x, y, z]:");
}

const std::vector<JsonValue>& ItemsIn(const JsonValue& j, const char* key) {
    // Static, so that the reference returned for an absent member stays valid; callers simply loop
    // over nothing.
    static const std::vector<JsonValue> none;
    const JsonValue* v = j.Find(key);
    return v ? v->Items() : none;
}

// Renders a face at a size once and shares it. A font record and the picture of its atlas are
// separate entries, and their glyph cells agree because both descriptions name the same face and
// size.
const FontAtlas& Atlas(const JsonValue& spec, AtlasCache& atlases, const std::string& where) {
    const JsonValue* faceValue = spec.Find("face");
    const std::string face = faceValue ? faceValue->String() : std::string("DejaVuSans");
    // A missing size reads as 0, which RenderFontAtlas refuses, so in effect the size is required.
    const int size = Integer<int>(spec, "size", 0, where);
    auto it = atlases.find({face, size});
    if (it == atlases.end())
        it = atlases.emplace(std::make_pair(face, size), RenderFontAtlas(DejaVuPath(face), size))
                 .first;
    // The reference points into the cache, so it is good only as long as the cache keeps that
    // atlas.
    return it->second;
}

std::string Image(const JsonValue& spec, const std::string& where) {
    const JsonValue* draw = spec.Find("draw");
    if (!draw || !draw->IsString())
        throw ContentError(where + ": an image names the picture it draws (\"draw\")");
    try {
        // The same object that names the picture is handed on as its parameters.
        return BuildPng(DrawPicture(draw->String(), PictureParams(&spec)));
    } catch (const ContentError& e) {
        // The drawing code does not know which entry it works for, so the place is put in front of
        // its message here.
        throw ContentError(where + ": " + e.what());
    }
}

void Texture(Content& content, Entry& entry, const JsonValue& spec, const std::string& where) {
    TextureRecord r;
    r.bitmap = IdIn(content, spec, "bitmap", where);
    r.mask = IdIn(content, spec, "mask", where);
    r.columns = Integer<uint16_t>(spec, "columns", 1, where);
    r.rows = Integer<uint16_t>(spec, "rows", 1, where);
    r.frameCount = Integer<uint16_t>(spec, "frames", 1, where);
    r.colourKey = Integer<uint32_t>(spec, "colour_key", 0, where);
    r.flags = Integer<uint32_t>(spec, "flags", 0, where);
    // Only the bitmap is required; a missing mask stays RV_NONE_ID.
    if (r.bitmap == RV_NONE_ID)
        throw ContentError(where + ": a texture needs its bitmap");
    entry.bytes = BuildTextureRecord(r);
    // The order is fixed, bitmap then mask, as in AddTexture.
    entry.sideNames = {NameOfID(content, r.bitmap), NameOfID(content, r.mask)};
    entry.sidePath = SidePath::ReplacesExtension;
}

// A colour of a material: [r, g, b, a], each 0..1.
void ColourValue(const JsonValue& j, const char* key, plat::ColorValue& out,
                 const std::string& where) {
    const JsonValue* v = j.Find(key);
    if (!v)
        return;
    const std::string what = where + ": \"" + key + "\" must be [r, g, b, a] of 0..1";
    if (!v->IsArray() || v->Size() != 4)
        throw ContentError(what);
    // Collected aside first, so that "out" is written only when all four components are good.
    float c[4];
    for (size_t i = 0; i < 4; ++i) {
        c[i] = RealOf((*v)[i], what + ":");
        if (!(c[i] >= 0.0f && c[i] <= 1.0f))
            throw ContentError(what);
    }
    out = {c[0], c[1], c[2], c[3]};
}

// Without a material, a lit object shows black and fully transparent, so the usual one is
// white (the ambient light gives its colour) and opaque; a description changes what it needs.
void Material(Content& content, Entry& entry, const JsonValue& spec, const std::string& where) {
    MaterialRecord r;
    // Only these two are preset here; specular and emissive keep what plat::Material starts with
    // unless the description gives them.
    r.material.diffuse = {1, 1, 1, 1};
    r.material.ambient = {1, 1, 1, 1};
    ColourValue(spec, "diffuse", r.material.diffuse, where);
    ColourValue(spec, "ambient", r.material.ambient, where);
    ColourValue(spec, "specular", r.material.specular, where);
    ColourValue(spec, "emissive", r.material.emissive, where);
    r.material.power = Real(spec, "power", 0, where);
    r.texture = IdIn(content, spec, "texture", where);
    // Bit 0, textured, follows from the presence of a texture and is not a member of the
    // description, so the two cannot disagree.
    if (r.texture != RV_NONE_ID)
        r.flags |= 1;
    entry.bytes = BuildMaterialRecord(r);
    entry.sideNames = {NameOfID(content, r.texture)};
    entry.sidePath = SidePath::ReplacesExtension;
}

// A spawn record of a description's spawn list: what it creates, where, how often and how
// many. A spread given makes its value random around the stated one.
SpawnRecord SpawnOf(const Content& content, const JsonValue& j, const std::string& where) {
    // The members a spawn may have. Nearly all are optional, so without this list a misspelt one
    // would quietly fall back to its default.
    static const std::vector<std::string> kKeys = {
        "object",   "offset",          "position_spread", "angles",    "angle_spread",
        "interval", "interval_spread", "parameter",       "parameter_spread", "count",
        "count_spread", "attach"};
    if (!j.IsObject())
        throw ContentError(where + ": a spawn is an object");
    for (const auto& [key, value] : j.Members())
        if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end())
            throw ContentError(where + ": a spawn has no \"" + key + "\"");
    SpawnRecord r;
    r.nObjectID = IdIn(content, j, "object", where);
    // The one member a spawn cannot do without.
    if (r.nObjectID == RV_NONE_ID)
        throw ContentError(where + ": a spawn names the description it creates (\"object\")");
    Vector3(j, "offset", r.vOffset, where);
    Vector3(j, "angles", r.vAngles, where);
    // The random flag follows the presence of the member and not its value: "position_spread": 0
    // still sets the flag, with a spread of zero. The angle, interval, parameter and count spreads
    // below work the same way.
    r.bRandomPosition = j.Contains("position_spread") ? 1 : 0;
    r.fPositionSpread = Real(j, "position_spread", 0, where);
    r.bRandomAngle = j.Contains("angle_spread") ? 1 : 0;
    r.fAngleSpread = Real(j, "angle_spread", 0, where);
    r.nInterval = Integer<uint16_t>(j, "interval", 0, where);
    r.bRandomInterval = j.Contains("interval_spread") ? 1 : 0;
    r.nIntervalSpread = Integer<uint16_t>(j, "interval_spread", 0, where);
    r.nParameter = Integer<int32_t>(j, "parameter", 0, where);
    r.bRandomParameter = j.Contains("parameter_spread") ? 1 : 0;
    r.nParameterSpread = Integer<int32_t>(j, "parameter_spread", 0, where);
    // Defaults to 1, unlike the other numbers here, so a spawn that says nothing creates one
    // object.
    r.nCount = Integer<int32_t>(j, "count", 1, where);
    r.bRandomCount = j.Contains("count_spread") ? 1 : 0;
    r.nCountSpread = Integer<int32_t>(j, "count_spread", 0, where);
    // When absent, the record keeps its own initial value.
    if (const JsonValue* attach = j.Find("attach")) {
        if (attach->GetKind() != JsonValue::Kind::Boolean)
            throw ContentError(where + ": a spawn's \"attach\" is true or false");
        r.bAttach = attach->Bool() ? 1 : 0;
    }
    return r;
}

// Fills an object description from the header members, texture slots, mounted children and two
// spawn lists, then hands the whole to SetDescription. Missing members become zero or no
// reference, except the draw mode and the orientation, which default to 1.
void Object(Content& content, ResourceID id, const JsonValue& spec, const std::string& where) {
    CRV_GameObjectDesc d;
    GameObjectDescHeader& h = d.m_Header;
    h.nAutomatID = IdIn(content, spec, "automat", where);
    h.nNationID = IdIn(content, spec, "nation", where);
    h.nMaterialID = IdIn(content, spec, "material", where);
    h.nMeshID = IdIn(content, spec, "mesh", where);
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
    for (const JsonValue& s : ItemsIn(spec, "slots")) {
        // The fallback of -1 makes a slot record without its number fail the range test below.
        const int slot = Integer<int>(s, "slot", -1, where);
        // The range is tested before the index is used, and a slot already filled counts as a
        // duplicate. Slots the description does not mention stay null.
        if (slot < 0 || slot >= int(RV_TEXTURE_SLOTS) || d.m_pSlots[size_t(slot)])
            throw ContentError(where + ": a texture slot is 0.." +
                               std::to_string(RV_TEXTURE_SLOTS - 1) + ", each at most once");
        auto record = std::make_unique<TextureSlotRecord>();
        record->nTextureID = IdIn(content, s, "texture", where);
        record->fDuration = Real(s, "duration", 0, where);
        record->nFlags = Integer<uint32_t>(s, "flags", 0, where);
        d.m_pSlots[size_t(slot)] = std::move(record);
    }
    // Mounted children keep the order of the description; position and angles that are not given
    // stay as MountRecord sets them.
    for (const JsonValue& c : ItemsIn(spec, "children")) {
        MountRecord child;
        child.nID = IdIn(content, c, "object", where);
        Vector3(c, "position", child.vPosition, where);
        Vector3(c, "angles", child.vAngles, where);
        d.m_Children.push_back(child);
    }
    // "spawns" and "spawns2" fill two separate lists with records of the same form.
    for (const JsonValue& sp : ItemsIn(spec, "spawns"))
        d.m_SpawnList1.push_back(SpawnOf(content, sp, where));
    for (const JsonValue& sp : ItemsIn(spec, "spawns2"))
        d.m_SpawnList2.push_back(SpawnOf(content, sp, where));
    SetDescription(content, id, d);
}

// Makes the text of a sound-state table, one line per record. Names left out become "None", which
// passes the lookup, so a record may have only its first sound.
std::string SoundState(const Content& content, const JsonValue& spec, const std::string& where) {
    if (!spec.IsArray())
        throw ContentError(where + ": a sound-state table is a list of records");
    std::vector<SoundStateLine> lines;
    for (const JsonValue& r : spec.Items()) {
        SoundStateLine l;
        // The engine would find nothing for a name the table lacks.
        auto name = [&](const char* key) {
            const std::string n = NameIn(r, key, where);
            // Called only for its check: the table stores the name, not the ID, and a misspelt
            // name throws here.
            IdOf(content, n, where);
            return Cp1251(n, where);
        };
        l.object = name("object");
        l.state = name("state");
        l.sound1 = name("sound");
        l.flags1 = Integer<uint16_t>(r, "flags", 0, where);
        // The first sound defaults to a volume of 100 and the second to 0.
        l.volume1 = Integer<int32_t>(r, "volume", 100, where);
        l.sound2 = name("sound2");
        l.flags2 = Integer<uint16_t>(r, "flags2", 0, where);
        l.volume2 = Integer<int32_t>(r, "volume2", 0, where);
        lines.push_back(std::move(l));
    }
    return BuildSoundStateText(lines);
}

// A level: its header values, the objects of its first section at their places, and the forms
// its build opens.
void Level(Content& content, ResourceID id, const JsonValue& spec, const std::string& where) {
    // Starts from the defaults of LevelSpec; the description overrides only what it names.
    LevelSpec level;
    if (const JsonValue* header = spec.Find("header")) {
        LevelHeaderSpec& h = level.header;
        Vector3(*header, "eye", h.eye, where);
        Vector3(*header, "target", h.target, where);
        Vector3(*header, "up", h.up, where);
        // The field is its own fallback, so the defaults live in LevelHeaderSpec alone and are not
        // repeated here.
        h.perspective = Integer<int32_t>(*header, "perspective", h.perspective, where);
        h.orthoWidth = Real(*header, "ortho_width", h.orthoWidth, where);
        h.gravity = Real(*header, "gravity", h.gravity, where);
        h.comboLength = Integer<uint8_t>(*header, "combo_length", h.comboLength, where);
        h.scoreTarget = Integer<int32_t>(*header, "score_target", h.scoreTarget, where);
        h.timeLimit = Integer<int32_t>(*header, "time_limit", h.timeLimit, where);
    }
    for (const JsonValue& o : ItemsIn(spec, "objects")) {
        float at[3] = {0, 0, 0};
        Vector3(o, "at", at, where);
        const ResourceID object = IdIn(content, o, "object", where);
        if (object == RV_NONE_ID)
            throw ContentError(where + ": a level object names its description (\"object\")");
        // The position goes in at creation and the rest through the reference, which is used only
        // within this pass because the next emplace_back may move the objects.
        LevelObjectSpec& placed = level.sections[0].emplace_back(object, at[0], at[1], at[2]);
        // Starts at full size because Vector3 leaves it alone when "scale" is absent, and the
        // three words are written either way.
        float scale[3] = {1, 1, 1};
        Vector3(o, "scale", scale, where);
        for (int k = 0; k < 3; ++k)
            placed.Float(CRV_DataObject::W_SCALE + k, scale[k]);
        // A path the object travels from where it stands, at its speed in units per ms.
        placed.Word(CRV_GameObject::W_PATH_ID, int32_t(IdIn(content, o, "path", where)));
        // Written only when given, so an object without a speed keeps the value it was created
        // with.
        if (o.Contains("speed"))
            placed.Float(CRV_GameObject::W_SPEED, Real(o, "speed", 0, where));
        if (const JsonValue* hidden = o.Find("hidden")) {
            if (hidden->GetKind() != JsonValue::Kind::Boolean)
                throw ContentError(where + ": a level object's \"hidden\" is true or false");
            // Only true writes the flag word; "hidden": false does the same as leaving the member
            // out.
            if (hidden->Bool())
                placed.Word(CRV_GameObject::W_FLAGS, int32_t(kStartHiddenFlag));
        }
    }
    // Rectangles of the screen (pixels, from the top left) whose forces push the balls in them.
    for (const JsonValue& z : ItemsIn(spec, "zones")) {
        ForceZoneSpec& zone = level.zones.emplace_back();
        zone.x = Integer<int32_t>(z, "x", 0, where);
        zone.y = Integer<int32_t>(z, "y", 0, where);
        zone.width = Integer<int32_t>(z, "width", 0, where);
        zone.height = Integer<int32_t>(z, "height", 0, where);
        // The file holds whole numbers.
        for (const JsonValue& f : ItemsIn(z, "forces")) {
            // The same split by kind as in Integer, for array elements that have no key: [0, -3]
            // passes, while [1.5, 0] and [3000000000, 0] are refused.
            auto whole = [](const JsonValue& v) {
                if (v.GetKind() == JsonValue::Kind::Unsigned)
                    return v.Unsigned() <= uint64_t(INT32_MAX);
                return v.IsWhole() && v.Int() >= INT32_MIN && v.Int() <= INT32_MAX;
            };
            // The size is tested before the elements are read, so f[0] and f[1] exist when "whole"
            // sees them.
            if (!f.IsArray() || f.Size() != 2 || !whole(f[0]) || !whole(f[1]))
                throw ContentError(where + ": a zone's force is [x, y], whole numbers");
            zone.forces.push_back({int32_t(f[0].Int()), int32_t(f[1].Int())});
        }
    }
    for (const JsonValue& f : ItemsIn(spec, "forms")) {
        if (!f.IsString())
            throw ContentError(where + ": \"forms\" lists form names");
        // Forms are kept by ID in the order listed, and one the content lacks throws.
        level.forms.push_back(IdOf(content, f.String(), where));
    }
    SetLevel(content, id, level);
}

// A path through its points, [x, y] each (game units, y up), from the mover's origin.
std::string Path(const JsonValue& spec, const std::string& where) {
    const std::string what = where + ": a path's \"points\" are [x, y] pairs, at least two";
    const JsonValue* points = spec.Find("points");
    // The three tests run in this order so that the size is asked only of an array. One point
    // alone makes no path.
    if (!points || !points->IsArray() || points->Size() < 2)
        throw ContentError(what);
    std::vector<std::pair<float, float>> xy;
    for (const JsonValue& p : points->Items()) {
        if (!p.IsArray() || p.Size() != 2)
            throw ContentError(what);
        // Points keep their order, so [[0, 0], [100, 50]] runs from the origin to the right and
        // up.
        xy.emplace_back(RealOf(p[0], what + ":"), RealOf(p[1], what + ":"));
    }
    return MakePath(xy)->Write();
}

// Reads a list's kind and its items. An item without an "id" holds RV_NONE_ID, and its kind and
// flag default to 0.
TriggerListSpec TriggerList(const Content& content, const JsonValue& spec, const std::string& where) {
    TriggerListSpec list;
    list.kind = IdIn(content, spec, "kind", where);
    for (const JsonValue& i : ItemsIn(spec, "items")) {
        TriggerListItem item;
        item.nKind = Integer<int32_t>(i, "kind", 0, where);
        item.nFlag = Integer<int32_t>(i, "flag", 0, where);
        item.nID = IdIn(content, i, "id", where);
        list.items.push_back(item);
    }
    return list;
}

// A parameter's value: "value" (an integer), "float" (stored as its bits) or "id" (an entry).
TriggerParamSpec TriggerParamOf(const Content& content, const JsonValue& p,
                                const std::string& where) {
    TriggerParamSpec param;
    param.key = Integer<int32_t>(p, "key", 0, where);
    param.kind = Integer<int32_t>(p, "kind", 0, where);
    // Counts the forms in which the value is given. More than one is an error; with none, the last
    // branch below stores 0.
    const int given = int(p.Contains("value")) + int(p.Contains("float")) + int(p.Contains("id"));
    if (given > 1)
        throw ContentError(where + ": a trigger parameter takes one of value, float and id");
    if (p.Contains("float"))
        param.value = FloatBits(Real(p, "float", 0, where));
    else if (p.Contains("id"))
        param.value = int32_t(IdIn(content, p, "id", where));
    else
        param.value = Integer<int32_t>(p, "value", 0, where);
    return param;
}

TriggerSpec Trigger(const Content& content, const JsonValue& spec, const std::string& where) {
    TriggerSpec trigger;
    // Pairs each key with the vector it fills, so conditions and actions go through the same code
    // and cannot drift apart.
    for (auto [key, out] : {std::pair{"conditions", &trigger.conditions},
                            std::pair{"actions", &trigger.actions}})
        for (const JsonValue& u : ItemsIn(spec, key)) {
            TriggerListUse use;
            use.list = IdIn(content, u, "list", where);
            // Parameters keep the order of the description, and a use without "params" gets an
            // empty list.
            for (const JsonValue& p : ItemsIn(u, "params"))
                use.params.push_back(TriggerParamOf(content, p, where));
            out->push_back(std::move(use));
        }
    return trigger;
}

// A level of the generated series: {"mode": "Strategy", "number": 7}.
void SeriesLevel(Content& content, ResourceID id, const JsonValue& spec, const std::string& where) {
    const JsonValue* mode = spec.Find("mode");
    if (!mode || !mode->IsString())
        throw ContentError(where + ": a series level names its \"mode\"");
    // The number is read here but judged by the series code, whose messages get the entry's place
    // added below.
    try {
        SetLevel(content, id,
                 BuildSeriesLevel(content, ParseSeriesMode(mode->String(), where),
                                  Integer<int>(spec, "number", 0, where)));
    } catch (const ContentError& e) {
        throw ContentError(where + ": " + e.what());
    }
}

// A text of the series in both languages: a puzzle's name or hint ({"puzzle_name": 7},
// {"puzzle_hint": 7}) or a featured object's description ({"object": 3}).
std::string SeriesText(const JsonValue& spec, const std::string& where) {
    static constexpr const char* kKinds[] = {"puzzle_name", "puzzle_hint", "object"};
    // Set only to elements of kKinds, which is what makes the pointer comparisons further down
    // valid.
    const char* kind = nullptr;
    for (const char* k : kKinds)
        if (spec.Contains(k)) {
            // A second kind in the same description is refused, because only one text can be
            // stored.
            if (kind)
                throw ContentError(where + ": a series text is one of puzzle_name, puzzle_hint "
                                           "and object");
            kind = k;
        }
    if (!kind)
        throw ContentError(where + ": a series text is one of puzzle_name, puzzle_hint and object");
    const int number = Integer<int>(spec, kind, 0, where);
    try {
        std::vector<MsgText> texts;
        // Compares pointers, not characters: "kind" points to the array element itself.
        if (kind == kKinds[2]) {
            const auto& objects = FeaturedObjects();
            // Searched by the object's own number, not by its position in the list, so the numbers
            // may have gaps.
            const auto it = std::find_if(objects.begin(), objects.end(),
                                         [&](const FeaturedObject& o) { return o.number == number; });
            if (it == objects.end())
                throw ContentError("no featured object " + std::to_string(number));
            texts = {{kRussian, it->russian}, {kEnglish, it->english}};
        } else {
            // The same puzzle number is asked for once in each language, and both texts go into
            // one message resource.
            for (uint16_t language : {kRussian, kEnglish})
                texts.push_back({language, kind == kKinds[0] ? PuzzleName(number, language)
                                                             : PuzzleHint(number, language)});
        }
        return BuildMsg(texts);
    } catch (const ContentError& e) {
        throw ContentError(where + ": " + e.what());
    }
}

// The double-precision counterpart of Real, used for the times, volumes and pitches of synthesised
// sounds.
double Number(const JsonValue& j, const char* key, double fallback, const std::string& where) {
    const JsonValue* v = j.Find(key);
    if (!v)
        return fallback;
    if (!v->IsNumber())
        throw ContentError(where + ": \"" + key + "\" must be a number");
    return std::strtod(v->Dump().c_str(), nullptr);
}

SynthNote NoteOf(const JsonValue& n, const std::string& where) {
    const std::string shape = where + ": a note is [start, length, pitch] or [start, length, "
                                      "pitch, pitch it glides to], numbers";
    // Also keeps the loop below within the four elements of v.
    if (!n.IsArray() || (n.Size() != 3 && n.Size() != 4))
        throw ContentError(shape);
    double v[4];
    for (size_t i = 0; i < n.Size(); ++i) {
        if (!n[i].IsNumber())
            throw ContentError(shape);
        v[i] = std::strtod(n[i].Dump().c_str(), nullptr);
    }
    // A note of three numbers glides to its own pitch, that is, not at all: [0, 1, 60] becomes {0,
    // 1, 60, 60}, while [0, 1, 60, 67] moves from 60 to 67.
    return {v[0], v[1], v[2], n.Size() == 4 ? v[3] : v[2]};
}

// A sound synthesised from voices playing notes, stored as RIFF/WAVE (16-bit PCM) or Ogg Vorbis.
std::string Synth(const JsonValue& spec, const std::string& where) {
    static const std::vector<std::string> kKeys = {"format", "rate", "channels", "tempo",
                                                   "beats",  "volume", "loop", "voices"};
    static const std::vector<std::string> kVoiceKeys = {"wave",    "attack", "decay", "sustain",
                                                        "release", "volume", "pan",   "notes"};
    // Used for the sound and for each voice with their own key lists. Members not in the list are
    // refused, since a misspelt optional one would otherwise go unnoticed.
    auto onlyKnown = [&](const JsonValue& j, const std::vector<std::string>& keys) {
        if (!j.IsObject())
            throw ContentError(where + ": \"synth\" and its voices are objects");
        for (const auto& [key, value] : j.Members())
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                throw ContentError(where + ": a synthesised sound has no \"" + key + "\"");
    };
    onlyKnown(spec, kKeys);
    SynthSpec s;
    // Missing members keep the defaults of SynthSpec, because the field is its own fallback; only
    // "beats" falls back to 0 instead.
    s.rate = Integer<uint32_t>(spec, "rate", s.rate, where);
    s.channels = Integer<int>(spec, "channels", s.channels, where);
    s.tempo = Number(spec, "tempo", s.tempo, where);
    s.beats = Number(spec, "beats", 0, where);
    s.volume = Number(spec, "volume", s.volume, where);
    if (const JsonValue* loop = spec.Find("loop")) {
        if (loop->GetKind() != JsonValue::Kind::Boolean)
            throw ContentError(where + ": \"loop\" is true or false");
        s.loop = loop->Bool();
    }
    for (const JsonValue& v : ItemsIn(spec, "voices")) {
        onlyKnown(v, kVoiceKeys);
        SynthVoice voice;
        const JsonValue* wave = v.Find("wave");
        // WaveformOf both tests the name and writes voice.wave, so this condition is also where
        // the waveform is set.
        if (!wave || !wave->IsString() || !WaveformOf(wave->String(), voice.wave))
            throw ContentError(where + ": a voice's \"wave\" is sine, square, triangle, noise or "
                                       "pluck");
        voice.attack = Number(v, "attack", voice.attack, where);
        voice.decay = Number(v, "decay", voice.decay, where);
        voice.sustain = Number(v, "sustain", voice.sustain, where);
        voice.release = Number(v, "release", voice.release, where);
        voice.volume = Number(v, "volume", voice.volume, where);
        voice.pan = Number(v, "pan", voice.pan, where);
        for (const JsonValue& n : ItemsIn(v, "notes"))
            voice.notes.push_back(NoteOf(n, where));
        s.voices.push_back(std::move(voice));
    }
    const JsonValue* format = spec.Find("format");
    // A missing format means wav. One that is not a string also reads as "wav" here, and the next
    // test refuses it.
    const std::string kind = format && format->IsString() ? format->String() : "wav";
    if (format && (!format->IsString() || (kind != "wav" && kind != "ogg")))
        throw ContentError(where + ": a synthesised sound's \"format\" is wav or ogg");
    try {
        // Both formats are made from the same 16-bit samples; only the container and coding
        // differ.
        const std::vector<int16_t> samples = Synthesise(s);
        return kind == "ogg" ? BuildOgg(samples, s.channels, long(s.rate))
                             : BuildWave(uint16_t(s.channels), s.rate, 16, Pcm16(samples));
    } catch (const ContentError& e) {
        throw ContentError(where + ": " + e.what());
    }
}

} // namespace

// Tells how many source keys an entry has. BuildGeneratedSource acts on one of them only, so a
// count above 1 means that the others would be ignored.
int CountGeneratedSources(const JsonValue& entry) {
    int n = 0;
    for (const char* key : kSources)
        n += entry.Contains(key) ? 1 : 0;
    return n;
}

// Fills an entry that already exists, so its ID can be used by others before its contents are
// made. The first key found in the order of the branches decides; with none of them the entry is
// left as it is.
void BuildGeneratedSource(Content& content, ResourceID id, const JsonValue& e, AtlasCache& atlases,
                          const std::string& where) {
    // The reference serves the branches that write the bytes here, while those built on the Set
    // functions pass the ID instead. An index beyond the group makes at() throw.
    Entry& entry = content.GetGroup(int(GroupOfID(id))).entries.at(EntryOfID(id));
    if (const JsonValue* spec = e.Find("image")) {
        entry.bytes = Image(*spec, where);
    } else if (const JsonValue* atlas = e.Find("font_atlas")) {
        // The cached atlas stays plain. Outline and fill work on copies, so other entries with the
        // same face and size are not affected.
        const FontAtlas& rendered = Atlas(*atlas, atlases, where);
        const float outline = Real(*atlas, "outline", 0.0f, where);
        const JsonValue* fill = atlas->Find("fill");
        try {
            // Without "outline" the width is 0 and this is a plain copy.
            plat::Image picture = OutlineGlyphs(rendered, outline);
            if (fill)
                picture = TintGlyphs(std::move(picture),
                                     PictureParams::ParseColour(fill->String(), where + ": \"fill\""));
            entry.bytes = BuildPng(picture);
        } catch (const ContentError& error) {
            throw ContentError(where + ": " + error.what());
        }
    } else if (const JsonValue* font = e.Find("font")) {
        const ResourceID texture = IdIn(content, *font, "texture", where);
        if (texture == RV_NONE_ID)
            throw ContentError(where + ": a font needs the texture of its atlas");
        const JsonValue* colour = font->Find("colour");
        // The cells come from the plain atlas and also hold for an outlined picture, since a rim
        // never leaves its cell. Without "colour" the font is opaque white.
        entry.bytes = BuildFontRecord(
            Atlas(*font, atlases, where).glyphs, texture,
            colour ? PictureParams::ParseColour(colour->String(), where + ": \"colour\"")
                   : 0xFFFFFFFFu);
        // Only the name is set; the side path stays as the entry has it, unlike for textures and
        // materials, whose side files replace the extension.
        entry.sideNames = {NameOfID(content, texture)};
    } else if (const JsonValue* texture = e.Find("texture")) {
        Texture(content, entry, *texture, where);
    } else if (const JsonValue* material = e.Find("material")) {
        Material(content, entry, *material, where);
    } else if (const JsonValue* object = e.Find("object")) {
        Object(content, id, *object, where);
    } else if (const JsonValue* table = e.Find("sound_state")) {
        entry.bytes = SoundState(content, *table, where);
    } else if (const JsonValue* lines = e.Find("lines")) {
        // Cleared first because the lines are appended. Each one ends in CR LF, the last included.
        entry.bytes.clear();
        for (const JsonValue& line : lines->Items())
            entry.bytes += Cp1251(line.String(), where) + "\r\n";
    } else if (const JsonValue* level = e.Find("level")) {
        Level(content, id, *level, where);
    } else if (const JsonValue* list = e.Find("trigger_list")) {
        SetTriggerList(content, id, TriggerList(content, *list, where));
    } else if (const JsonValue* trigger = e.Find("trigger")) {
        SetTrigger(content, id, Trigger(content, *trigger, where));
    } else if (const JsonValue* series = e.Find("series_level")) {
        SeriesLevel(content, id, *series, where);
    } else if (const JsonValue* seriesTable = e.Find("series_table")) {
        if (!seriesTable->IsString())
            throw ContentError(where + ": \"series_table\" names the mode");
        const SeriesMode mode = ParseSeriesMode(seriesTable->String(), where);
        // Refused before the entry's bytes are cleared, so a wrong mode changes nothing.
        if (mode == SeriesMode::Puzzle)
            throw ContentError(where + ": the Puzzle levels have no level table");
        entry.bytes.clear();
        for (const std::string& line : SeriesTableLines(mode))
            entry.bytes += line + "\r\n";
    } else if (const JsonValue* text = e.Find("series_text")) {
        entry.bytes = SeriesText(*text, where);
    } else if (const JsonValue* synth = e.Find("synth")) {
        entry.bytes = Synth(*synth, where);
    } else if (const JsonValue* words = e.Find("u32")) {
        ByteWriter w;
        for (const JsonValue& v : words->Items()) {
            // The kind rules out negative numbers and fractions, and the limit rules out values
            // the cast to 32 bits would cut.
            if (v.GetKind() != JsonValue::Kind::Unsigned || v.Unsigned() > 0xFFFFFFFFu)
                throw ContentError(where + ": \"u32\" holds unsigned 32-bit numbers");
            w.U32(uint32_t(v.Unsigned()));
        }
        entry.bytes = w.Take();
    } else if (const JsonValue* path = e.Find("path")) {
        entry.bytes = Path(*path, where);
    }
}

} // namespace content
