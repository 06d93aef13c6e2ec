/*
 * Turns a UTF-8 JSON description into a Content and its Rules, throwing ContentError with the
 * place of the first problem. LoadDescription reads the file and passes its folder on;
 * ParseDescription loads the parts, merges groups of one name, and then adds groups and entries in
 * order, which fixes the IDs. Plain sources become bytes at once, while generated sources and
 * forms wait until all entries exist, because they refer to other entries by name. FormReader
 * fills the engine's own control objects from the JSON. Strings are converted to Windows-1251
 * before they enter the content.
 */
#include "content/Description.h"

#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "content/FormWriters.h"
#include "content/GameNameRules.h"
#include "content/GeneratedSources.h"

#include "platform/base/Cp1251.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <unordered_map>

namespace content {

namespace {

using plat::JsonValue;

// Converts one string for storage in the content; `where` opens the error message. The NUL test
// has to come before the conversion: after it, a zero in the output can only stand for a character
// that could not be converted.
std::string ToCp1251(const std::string& utf8, const std::string& where) {
    if (!plat::IsValidUtf8(utf8))
        throw ContentError(where + ": not UTF-8");
    // The engine's texts end at a zero byte: one inside would cut them (and would hide a
    // character that the code page lacks, marked by a zero below).
    if (utf8.find('\0') != std::string::npos)
        throw ContentError(where + ": a NUL character");
    const std::string out = plat::Utf8ToCp1251(utf8, '\0');
    if (out.find('\0') != std::string::npos)
        throw ContentError(where + ": a character that Windows-1251 lacks");
    return out;
}

// A name for messages: a NUL in it would end the message there.
std::string Quoted(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8)
        out += c == '\0' ? std::string("\\u0000") : std::string(1, c);
    return out + "\"";
}

// An integer that fits T; a number out of its range (a language ID of 70000, a type of 2^40) would
// otherwise be cut silently into another value.
template <typename T>
T ParseInteger(const JsonValue& j, const std::string& where, const char* what) {
    // The Unsigned kind is compared as uint64_t and needs no lower bound; other kinds must be
    // whole and lie between both limits. For uint16_t, 70000 fails against 65535; for uint32_t, -1
    // fails against the minimum 0.
    const bool fits = j.GetKind() == JsonValue::Kind::Unsigned
                          ? j.Unsigned() <= uint64_t(std::numeric_limits<T>::max())
                          : j.IsWhole() && j.Int() >= int64_t(std::numeric_limits<T>::min()) &&
                                j.Int() <= int64_t(std::numeric_limits<T>::max());
    if (!fits)
        throw ContentError(where + ": " + what + " " + j.Dump() + " is not an integer in range");
    // The cast cannot change the value, since the range test above has already refused whatever T
    // cannot hold.
    return static_cast<T>(j.Int());
}

// Accepts the type as a number or as one of the names below. A number is only checked to fit
// int32_t, not looked up in the table, so a type without a name here can still be given.
int32_t ParseType(const JsonValue& j, const std::string& where) {
    static const std::map<std::string, int32_t> kTypes = {
        {"NT_SOUND", NT_SOUND},
        {"NT_FONT", NT_FONT},
        {"NT_TEXT", NT_TEXT},
        {"NT_AUTOMAT", NT_AUTOMAT},
        {"NT_OBJECT", NT_OBJECT},
        {"NT_FORM", NT_FORM},
        {"NT_COMMAND", NT_COMMAND},
        {"NT_WEAPON", NT_WEAPON},
        {"NT_NATION", NT_NATION},
        {"NT_VARIABLE", NT_VARIABLE},
        {"NT_MUSIC", NT_MUSIC},
        {"NT_PATH", NT_PATH},
        {"NT_ORDER", NT_ORDER},
        {"NT_MESH", NT_MESH},
        {"NT_MATERIAL", NT_MATERIAL},
        {"NT_TEXTURE", NT_TEXTURE},
        {"NT_CONDITION_LIST", NT_CONDITION_LIST},
        {"NT_ACTION_LIST", NT_ACTION_LIST},
        {"NT_TRIGGER", NT_TRIGGER},
        {"NT_TRIGGER_KIND", NT_TRIGGER_KIND},
    };
    if (j.IsNumber())
        return ParseInteger<int32_t>(j, where, "type");
    // An unlisted name leaves this block without returning and meets the same error as a value
    // that is neither number nor string. Names are matched exactly, including case.
    if (j.IsString()) {
        const auto it = kTypes.find(j.String());
        if (it != kTypes.end())
            return it->second;
    }
    throw ContentError(where + ": unknown type " + j.Dump());
}

// Decodes hex text into bytes, two digits each, in the order written. An empty string gives no
// bytes.
std::string ParseHex(const std::string& hex, const std::string& where) {
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw ContentError(where + ": bad hex digit");
    };
    // Spaces are removed before the digits are paired, so their position has no meaning: "01 02
    // ff" becomes "0102ff" and gives the bytes 1, 2 and 255. Other white space is not skipped and
    // counts as a bad digit.
    std::string out;
    std::string clean;
    for (char c : hex)
        if (c != ' ')
            clean.push_back(c);
    if (clean.size() % 2)
        throw ContentError(where + ": odd number of hex digits");
    // The size is even here, so reading clean[i + 1] stays inside the string. For "ff" the sum is
    // 15 * 16 + 15 = 255.
    for (size_t i = 0; i < clean.size(); i += 2)
        out.push_back(static_cast<char>(digit(clean[i]) * 16 + digit(clean[i + 1])));
    return out;
}

// Returns the bytes of a source that can be built straight away. An entry without a source, with a
// form or with a generated source gets an empty string; for the last two ParseDescription fills in
// the content later, by ID.
std::string EntryBytes(const JsonValue& e, const std::string& baseFolder,
                       const std::string& where) {
    int sources = 0;
    std::string bytes;
    if (e.Contains("text")) {
        ++sources;
        std::vector<MsgText> texts;
        for (const JsonValue& t : e.At("text").Items()) {
            if (!t.IsArray() || t.Size() != 2)
                throw ContentError(where + ": a text is [language, \"text\"]");
            // The language must fit 16 bits, the width of MsgText's field. The texts keep the
            // order of the JSON array.
            texts.push_back(
                {ParseInteger<uint16_t>(t[0], where, "language"), ToCp1251(t[1].String(), where)});
        }
        bytes = BuildMsg(texts);
    }
    if (e.Contains("file")) {
        ++sources;
        const std::string file = e.At("file").String();
        // A path that starts with '/' is used as it is; other paths are taken relative to the
        // description's folder, not to the process's working directory.
        const std::string path =
            !file.empty() && file.front() == '/' ? file : baseFolder + "/" + file;
        // An unreadable file stops the build here; otherwise the entry would be indistinguishable
        // from one that is meant to be empty.
        auto data = plat::ReadWholeFile(path);
        if (!data)
            throw ContentError(where + ": cannot read " + path);
        bytes = std::move(*data);
    }
    if (e.Contains("hex")) {
        ++sources;
        bytes = ParseHex(e.At("hex").String(), where);
    }
    if (e.Contains("string")) {
        ++sources;
        bytes = ToCp1251(e.At("string").String(), where);
    }
    if (e.Contains("form"))
        ++sources; // built once every entry has its ID
    // The count is tested after the sources are read, so with two of them an error inside the
    // first is reported before the conflict. "hex" with "form" counts 2 and is refused; a count of
    // 0 is allowed.
    if (sources + CountGeneratedSources(e) > 1)
        throw ContentError(where + ": more than one source");
    return bytes;
}

// ---- forms ----

struct PendingForm {
    // A form put aside until names can be resolved: the ID of the entry that receives it, its own
    // copy of the JSON, and the entry's label for error messages.
    ResourceID id;
    JsonValue form;
    std::string where;
};

// Reads one form and its controls from JSON into engine objects. It keeps a reference to the
// content, so the content must outlive it, and one error prefix, so each form needs its own
// reader. Names are looked up through FindID, which means the entries a form refers to must
// already be in the content.
class FormReader {
public:
    FormReader(const Content& content, std::string where) : m_content(content), m_where(std::move(where)) {}

    // The ID of an entry name ("None" or absent: none).
    ResourceID ID(const JsonValue& j, const char* key) {
        if (!j.Contains(key))
            return RV_NONE_ID;
        // Names in the content are Windows-1251, so the JSON string has to be converted before the
        // lookup. Only the exact spelling "None" means no ID, whereas FindID ignores ASCII case.
        // Any entry satisfies the lookup, whatever its group's type.
        const std::string name = ToCp1251(j.At(key).String(), m_where);
        if (name == "None")
            return RV_NONE_ID;
        const ResourceID id = m_content.FindID(name);
        // A name that finds nothing is an error rather than none, so a misspelt reference does not
        // quietly become an empty one. The message shows the original UTF-8 text and the field it
        // came from.
        if (id == RV_NONE_ID)
            throw ContentError(m_where + ": \"" + j.At(key).String() + "\" (" + key +
                               ") names no entry");
        return id;
    }
    int32_t Int(const JsonValue& j, const char* key, int32_t fallback) {
        return j.Contains(key) ? ParseInteger<int32_t>(j.At(key), m_where, key) : fallback;
    }
    uint32_t Colour(const JsonValue& j, const char* key, uint32_t fallback) {
        // A colour may be a hex string or a plain number from 0 to 4294967295. The fallback is
        // returned unchecked when the field is absent.
        if (!j.Contains(key))
            return fallback;
        const JsonValue& v = j.At(key);
        if (v.IsString()) {
            const std::string hex = ParseHex(v.String(), m_where);
            // ParseHex returns bytes, so eight digits make a size of 4. Spaces between the digits
            // are allowed, as in "80 FF 00 00".
            if (hex.size() != 4)
                throw ContentError(m_where + ": a colour is eight hex digits AARRGGBB");
            // The first byte ends up highest: "80FF0000" goes through 0x80, 0x80FF and 0x80FF00 to
            // 0x80FF0000. The cast to uint8_t matters where char is signed, since a byte of FF
            // would otherwise extend to all ones and overwrite the bytes already shifted in.
            uint32_t c = 0;
            for (char b : hex)
                c = c << 8 | uint8_t(b);
            return c;
        }
        return ParseInteger<uint32_t>(v, m_where, key);
    }
    float Float(const JsonValue& j, const char* key, float fallback) {
        if (!j.Contains(key))
            return fallback;
        if (!j.At(key).IsNumber())
            throw ContentError(m_where + ": " + key + " is not a number");
        return Number(j.At(key));
    }
    // Refuses fields that nobody reads. The readers take a default for an absent field, so without
    // this a misspelt "widht" would silently give a width of 0. A new field read in Common, Kind
    // or Form must also be added to the matching key list, or descriptions using it are rejected.
    void Check(const JsonValue& j, std::initializer_list<const char*> kindKeys) {
        static const char* const kCommon[] = {
            "type", "x", "y", "z", "width", "height", "texture", "frames", "colour", "angles",
            "scale", "enter", "leave", "press", "click", "sound_object", "enter_sound",
            "leave_sound", "press_sound", "click_sound", "enabled", "visible", "message", "hit"};
        if (!j.IsObject())
            throw ContentError(m_where + ": a control is a JSON object");
        for (const auto& [key, value] : j.Members()) {
            bool known = false;
            for (const char* k : kCommon)
                known = known || key == k;
            for (const char* k : kindKeys)
                known = known || key == k;
            if (!known)
                throw ContentError(m_where + ": unknown field \"" + key + "\"");
        }
    }

    // The fields every control has.
    void Common(CRV_Control& c, const JsonValue& j) {
        // Also called for the form itself, which is a control too. Most absent fields are written
        // with a default, while "angles", "scale", "frames" and "hit" leave what the new object
        // already holds.
        c.SetPosition({Float(j, "x", 0), Float(j, "y", 0), Float(j, "z", 0)});
        Triple(c, j, "angles", CRV_DataObject::W_ANGLES);
        Triple(c, j, "scale", CRV_DataObject::W_SCALE);
        *c.GetWidth() = Int(j, "width", 0);
        *c.GetHeight() = Int(j, "height", 0);
        c.SetBlockWord(CRV_Sprite::W_TEXTURE_ID, ID(j, "texture"));
        *c.GetFrameCount() = Int(j, "frames", *c.GetFrameCount());
        // The default 0xFFFFFFFF is opaque white in AARRGGBB order.
        c.SetColour(Colour(j, "colour", 0xFFFFFFFFu));
        // The order of this list is the layout of the control's block: "enter" goes to word
        // W_ENTER_COMMAND, "leave" to the next one, and "message" to W_ENTER_COMMAND + 11. Moving
        // or inserting a name would put the IDs into the wrong words. Absent fields are written as
        // the ID none.
        const char* const words[] = {"enter", "leave", "press", "click", "sound_object",
                                     "enter_sound", "leave_sound", "press_sound", "click_sound",
                                     "enabled", "visible", "message"};
        for (int i = 0; i < 12; ++i)
            c.SetBlockWord(CRV_Control::W_ENTER_COMMAND + i, ID(j, words[i]));
        if (j.Contains("hit")) {
            const JsonValue& h = j.At("hit");
            if (!h.IsArray() || h.Size() != 4)
                throw ContentError(m_where + ": hit is [x, y, width, height]");
            // The four numbers go into consecutive words in the order x, y, width, height.
            for (int i = 0; i < 4; ++i)
                c.SetBlockInt(CRV_Control::W_HIT_RECT + i, ParseInteger<int32_t>(h[size_t(i)], m_where, "hit"));
        }
    }

    // Creates one control of the form from its JSON and hands its ownership to the caller; it is
    // not yet a child of the form.
    std::unique_ptr<CRV_Control> Control(CRV_Form& form, const JsonValue& j) {
        // A value that is not an object, or has no string "type", leaves the type empty. No kind
        // matches that, so it ends in the unknown type error below.
        const JsonValue* t = j.IsObject() ? j.Find("type") : nullptr;
        const std::string type = t && t->IsString() ? t->String() : std::string();
        // Ties the JSON type name to the engine's control code and to the extra fields that Kind
        // reads for it. The keys here and the cases in Kind must be changed together.
        const struct {
            const char* name;
            ControlType code;
            std::initializer_list<const char*> keys;
        } kinds[] = {
            {"picture", CT_PICTURE, {}},
            {"button", CT_BUTTON, {}},
            {"check_box", CT_CHECK_BOX, {"value"}},
            {"text_label", CT_TEXT_LABEL, {"text", "font", "disabled_colour", "background", "halign", "valign"}},
            {"message_label", CT_MESSAGE_LABEL, {"text", "font", "disabled_colour", "background", "halign", "valign"}},
            {"font_label", CT_FONT_LABEL, {"text", "font", "disabled_colour", "background", "halign", "valign", "index"}},
            {"string_label", CT_STRING_LABEL, {"font", "string", "halign", "valign"}},
            {"number_label", CT_NUMBER_LABEL, {"font", "value", "digits", "zero_pad", "right_align"}},
            {"animated_picture", CT_ANIMATED_PICTURE, {"speed", "columns", "rows"}},
            {"edit_box", CT_EDIT_BOX, {"string", "font", "disabled_font", "background", "enter_key", "escape_key"}},
            {"list_box", CT_LIST_BOX, {"list", "font", "selected_font", "scroll", "start", "end", "double_click"}},
            {"slider", CT_SLIDER, {"value", "vertical", "min", "max", "low", "high"}},
        };
        for (const auto& k : kinds) {
            if (type != k.name)
                continue;
            // Field names are checked before anything is created. Kind comes after Common and
            // picks its fields by the type of the created control, so the code in the table
            // decides both which object is made and how its block is filled.
            Check(j, k.keys);
            std::unique_ptr<CRV_Control> c = form.CreateControl(k.code);
            Common(*c, j);
            Kind(*c, j);
            return c;
        }
        throw ContentError(m_where + ": unknown control type \"" + type + "\"");
    }

    void Form(CRV_Form& form, const JsonValue& j) {
        Check(j, {"render_to_texture", "extra_flag", "enter_key", "escape_key", "activate",
                  "deactivate", "controls"});
        // "enter" and "leave" are among the common fields, so Check lets them through. They need
        // their own refusal here, because a form's words for them are filled from "activate" and
        // "deactivate" below and the given values would be lost.
        if (j.Contains("enter") || j.Contains("leave"))
            throw ContentError(m_where + ": a form's enter and leave are \"activate\" and \"deactivate\"");
        Common(form, j);
        *form.GetFrameCount() = Int(j, "frames", 1);
        // Has to follow Common, which writes the ID none into W_ENTER_COMMAND when "enter" is
        // absent. In the other order the activation command would be wiped out.
        form.SetBlockWord(CRV_Control::W_ENTER_COMMAND, ID(j, "activate"));
        form.SetBlockWord(CRV_Control::W_LEAVE_COMMAND, ID(j, "deactivate"));
        form.SetBlockWord(CRV_Control::W_FLAGS, Flag(j, "render_to_texture") ? 1 : 0);
        form.GetExtraFlag() = uint8_t(Int(j, "extra_flag", 0));
        form.SetBlockWord(CRV_Form::W_ENTER_KEY, ID(j, "enter_key"));
        form.SetBlockWord(CRV_Form::W_ESCAPE_KEY, ID(j, "escape_key"));
        // Children are added in the order of the array, and a form without "controls" is valid.
        // AddChild takes over the control; its failure is reported as too many controls.
        if (const JsonValue* controls = j.Find("controls"))
            for (const JsonValue& c : controls->Items())
                if (!form.AddChild(Control(form, c)))
                    throw ContentError(m_where + ": too many controls");
    }

private:
    static float Number(const JsonValue& v) {
        // The number as written, with a dot whatever the locale.
        double d = 0;
        // The reference keeps the text alive for the whole parse, which reads through raw pointers
        // into it.
        const std::string& text = v.Dump();
        std::from_chars(text.data(), text.data() + text.size(), d);
        return float(d);
    }
    bool Flag(const JsonValue& j, const char* key) {
        // An absent flag counts as false.
        const JsonValue* v = j.Find(key);
        return v && v->Bool();
    }
    void Triple(CRV_Control& c, const JsonValue& j, const char* key, int word) {
        // An absent triple leaves the block untouched, so the values set when the control was
        // created remain in force.
        if (!j.Contains(key))
            return;
        const JsonValue& v = j.At(key);
        if (!v.IsArray() || v.Size() != 3 || !v[0].IsNumber() || !v[1].IsNumber() || !v[2].IsNumber())
            throw ContentError(m_where + ": " + key + " is three numbers");
        c.SetBlockVec3(word, {Number(v[0]), Number(v[1]), Number(v[2])});
    }
    // Gives access to a single byte of the control's block, for fields smaller than a word. The
    // offset is in bytes, so callers holding a word index multiply it by 4.
    uint8_t& Byte(CRV_Control& c, size_t offset) {
        return static_cast<uint8_t*>(c.GetBlockBytes())[offset];
    }

    // Fills the words that belong to one kind of control. The word constants are meaningful only
    // for the matching type, so each case must use those of its own class or of one that shares
    // its layout.
    void Kind(CRV_Control& c, const JsonValue& j) {
        switch (c.GetControlType()) {
        case CT_CHECK_BOX:
            c.SetBlockWord(CRV_CheckBox::W_VALUE_VAR, ID(j, "value"));
            break;
        // The three labels share the text label's layout and are filled by the same code; the font
        // label has one further word, the index variable.
        case CT_TEXT_LABEL:
        case CT_MESSAGE_LABEL:
        case CT_FONT_LABEL:
            c.SetBlockWord(CRV_TextLabel::W_MESSAGE, ID(j, "text"));
            c.SetBlockWord(CRV_TextLabel::W_FONT, ID(j, "font"));
            c.SetBlockWord(CRV_TextLabel::W_DISABLED_COLOUR, Colour(j, "disabled_colour", 0xFFFFFFFFu));
            Byte(c, CRV_TextLabel::kBackgroundByte) = Flag(j, "background") ? 1 : 0;
            c.SetBlockInt(CRV_TextLabel::W_HALIGN, Int(j, "halign", 0));
            c.SetBlockInt(CRV_TextLabel::W_VALIGN, Int(j, "valign", 0));
            if (c.GetControlType() == CT_FONT_LABEL)
                c.SetBlockWord(CRV_FontLabel::W_INDEX_VAR, ID(j, "index"));
            break;
        case CT_STRING_LABEL:
            c.SetBlockWord(CRV_StringLabel::W_FONT, ID(j, "font"));
            c.SetBlockWord(CRV_StringLabel::W_STRING_VAR, ID(j, "string"));
            c.SetBlockInt(CRV_StringLabel::W_HALIGN, Int(j, "halign", 0));
            c.SetBlockInt(CRV_StringLabel::W_VALIGN, Int(j, "valign", 0));
            break;
        case CT_NUMBER_LABEL:
            c.SetBlockWord(CRV_NumberLabel::W_FONT, ID(j, "font"));
            c.SetBlockWord(CRV_NumberLabel::W_VALUE_VAR, ID(j, "value"));
            // Three small fields are packed into one word: digits in byte 0, zero padding in byte
            // 1, right alignment in byte 2. Digits are clamped before the cast, so 300 is stored
            // as 255 and not as its low byte, 44.
            Byte(c, CRV_NumberLabel::W_BYTES * 4) = uint8_t(std::clamp(Int(j, "digits", 0), 0, 255));
            Byte(c, CRV_NumberLabel::W_BYTES * 4 + 1) = Flag(j, "zero_pad") ? 1 : 0;
            Byte(c, CRV_NumberLabel::W_BYTES * 4 + 2) = Flag(j, "right_align") ? 1 : 0;
            break;
        case CT_ANIMATED_PICTURE:
            c.SetBlockFloat(CRV_AnimatedPicture::W_SPEED, Float(j, "speed", 0));
            c.SetBlockInt(CRV_AnimatedPicture::W_COLUMNS, Int(j, "columns", 1));
            c.SetBlockInt(CRV_AnimatedPicture::W_ROWS, Int(j, "rows", 1));
            break;
        case CT_EDIT_BOX:
            c.SetBlockWord(CRV_EditBox::W_STRING_VAR, ID(j, "string"));
            c.SetBlockWord(CRV_EditBox::W_FONT, ID(j, "font"));
            c.SetBlockWord(CRV_EditBox::W_DISABLED_FONT, ID(j, "disabled_font"));
            // The background flag sits in the last of the four bytes at W_BYTES.
            Byte(c, CRV_EditBox::W_BYTES * 4 + 3) = Flag(j, "background") ? 1 : 0;
            c.SetBlockWord(CRV_EditBox::W_ENTER_KEY, ID(j, "enter_key"));
            c.SetBlockWord(CRV_EditBox::W_ESCAPE_KEY, ID(j, "escape_key"));
            break;
        case CT_LIST_BOX:
            c.SetBlockWord(CRV_ListBox::W_LIST_VAR, ID(j, "list"));
            c.SetBlockWord(CRV_ListBox::W_NORMAL_FONT, ID(j, "font"));
            c.SetBlockWord(CRV_ListBox::W_SELECTED_FONT, ID(j, "selected_font"));
            c.SetBlockWord(CRV_ListBox::W_SCROLL_VAR, ID(j, "scroll"));
            c.SetBlockWord(CRV_ListBox::W_START_VAR, ID(j, "start"));
            c.SetBlockWord(CRV_ListBox::W_END_VAR, ID(j, "end"));
            c.SetBlockWord(CRV_ListBox::W_DOUBLE_CLICK, ID(j, "double_click"));
            break;
        case CT_SLIDER:
            c.SetBlockWord(CRV_Slider::W_VALUE_VAR, ID(j, "value"));
            c.SetBlockWord(CRV_Slider::W_VERTICAL, Flag(j, "vertical") ? 1 : 0);
            c.SetBlockInt(CRV_Slider::W_MINIMUM, Int(j, "min", 0));
            c.SetBlockInt(CRV_Slider::W_MAXIMUM, Int(j, "max", 0));
            c.SetBlockWord(CRV_Slider::W_LOW_VAR, ID(j, "low"));
            c.SetBlockWord(CRV_Slider::W_HIGH_VAR, ID(j, "high"));
            break;
        // Pictures and buttons have no fields beyond the common ones.
        default:
            break;
        }
    }

    const Content& m_content;
    std::string m_where;
};

// Builds the forms put aside by ParseDescription and stores each under its entry's ID. Every form
// gets a fresh reader, so that its errors name the right entry.
void BuildForms(Content& content, const std::vector<PendingForm>& pending) {
    for (const PendingForm& p : pending) {
        FormReader reader(content, p.where);
        CRV_Form form(nullptr, nullptr, nullptr);
        reader.Form(form, p.form);
        SetForm(content, p.id, form);
    }
}

} // namespace

// The format's description for people writing the JSON, to be kept in step with the parser by
// hand. Backslashes are doubled twice, once for C++ and once for JSON: the source's four print as
// two, which a JSON parser reads as one.
const char* const kFormatHelp =
    "The description is a JSON object (UTF-8):\n"
    "  \"engine_ids\": true|false   check the IDs the engine hard-wires (default true: group\n"
    "                             3 of type NT_FORM with 3 entries, group 0x11 NT_COMMAND with\n"
    "                             10, group 0x1E NT_TRIGGER_KIND with 2)\n"
    "  \"game_names\": true|false   check what the game looks up by name: its names, the\n"
    "                             60 consecutive levels of each mode, and every text in\n"
    "                             Russian and English (default false)\n"
    "  \"consecutive\": [[names]]   names that must have consecutive IDs\n"
    "  \"parts\": [\"file.json\"]     more of the description, beside it: each an object with\n"
    "                             \"consecutive\" and \"groups\"; a group named like an earlier\n"
    "                             one adds its entries to that group\n"
    "  \"groups\": [group...]       in order; a group's index is the high half of its IDs\n"
    "A group: {\"name\", \"type\" (a number or NT_TEXT, NT_OBJECT, ...), \"directory\"\n"
    "  (\"\\\\Folder\\\\\" in the loose tree, or none), \"second\", \"flag\", \"entries\": [entry...]}\n"
    "An entry: {\"name\", and at most one source:\n"
    "  \"text\": [[language, \"text\"], ...]   a text resource (1049 Russian, 1033 English)\n"
    "  \"file\": \"path\"                      bytes of a file (relative to the description)\n"
    "  \"hex\": \"01 02 ff\"                   bytes in hex\n"
    "  \"string\": \"text\"                    the text's bytes\n"
    "  \"lines\": [\"text\", ...]            the lines, each ending in CR LF\n"
    "  \"u32\": [number, ...]              little-endian 32-bit words\n"
    "  \"series_level\": {\"mode\": Strategy|Arcade|Puzzle, \"number\": 1..60}   a level of the\n"
    "             generated series; \"series_table\": \"Strategy\"|\"Arcade\"   its level table;\n"
    "             \"series_text\": {\"puzzle_name\"|\"puzzle_hint\"|\"object\": n}   its texts\n"
    "  \"image\": {\"draw\": picture, ...}   a PNG drawn by code (logo, loading, menu, button,\n"
    "                                    panel, bar, check, cursor, spark, icon, the balls and\n"
    "                                    their effects: content/demo/BallPictures.cpp) with\n"
    "                                    its parameters\n"
    "  \"font_atlas\": {\"face\", \"size\", \"outline\", \"fill\"}   a PNG of a DejaVu face's\n"
    "                                    Windows-1251 glyphs, with a black rim \"outline\" pixels\n"
    "                                    wide (0), the glyphs white or of the colour \"fill\"\n"
    "  \"font\": {\"face\", \"size\", \"texture\", \"colour\"}   the font record over that atlas\n"
    "  \"texture\": {\"bitmap\", \"mask\", \"columns\", \"rows\", \"frames\", \"colour_key\", \"flags\"}\n"
    "  \"material\": {\"diffuse\", \"ambient\", \"specular\", \"emissive\" ([r, g, b, a] of 0..1;\n"
    "             diffuse and ambient white by default), \"power\", \"texture\"}\n"
    "  \"object\": {\"automat\", \"nation\", \"material\", \"mesh\", \"size\", \"pivot\", \"draw_mode\",\n"
    "             \"diameter\", \"slots\": [{\"slot\", \"texture\", \"duration\"}], \"children\",\n"
    "             \"spawns\": [spawn...], \"spawns2\": [spawn...], ...}   a \".god\"; a spawn list\n"
    "             entry: {\"object\", \"offset\": [x, y, z], \"angles\", \"interval\" (ms), \"count\"\n"
    "             (1), \"parameter\", \"attach\": true|false, and \"position_spread\",\n"
    "             \"angle_spread\", \"interval_spread\", \"count_spread\", \"parameter_spread\",\n"
    "             each making its value random around the one given}\n"
    "  \"level\": {\"header\": {\"gravity\", \"score_target\", \"time_limit\", ...}, \"objects\":\n"
    "             [{\"object\", \"at\": [x, y, z], \"scale\", \"path\", \"speed\" (units per ms on\n"
    "             the path), \"hidden\": true (starts hidden and inactive)}], \"forms\": [names],\n"
    "             \"zones\": [{\"x\", \"y\", \"width\", \"height\" (screen pixels from the top\n"
    "             left), \"forces\": [[x, y], ...]}]}   a level; a zone's forces push the balls in it\n"
    "  \"sound_state\": [{\"object\", \"state\", \"sound\", \"flags\", \"volume\", \"sound2\", ...}]\n"
    "  \"synth\": {\"format\": wav|ogg, \"rate\", \"channels\": 1|2, \"tempo\", \"beats\", \"volume\",\n"
    "             \"loop\", \"voices\": [{\"wave\": sine|square|triangle|noise|pluck, \"attack\",\n"
    "             \"decay\", \"sustain\", \"release\", \"volume\", \"pan\", \"notes\": [[start beat,\n"
    "             beats, pitch (MIDI, 69 = 440 Hz), optional pitch to glide to], ...]}]}   a\n"
    "             sound; \"loop\": true wraps what sounds past the end to the start\n"
    "  \"trigger_list\": {\"kind\": trigger kind, \"items\": [{\"kind\", \"flag\", \"id\"}]}   a\n"
    "             condition or action list (kind 7: a level object by tag, 8: a form, a set\n"
    "             flag publishes the value as the named variable \"id\")\n"
    "  \"trigger\": {\"conditions\": [use...], \"actions\": [use...]}   a trigger; a use is\n"
    "             {\"list\", \"params\": [{\"key\", \"kind\", and \"value\" | \"float\" | \"id\"}]},\n"
    "             one parameter per item of the list (Compare: [object, {key: operator 1 =,\n"
    "             2 <=, 4 >=, 16 >, 32 <; float: value}]; Reload: [] loads \"Tmp.lvl\" once)\n"
    "  \"path\": {\"points\": [[x, y], ...]}   a path through the points (at least two)\n"
    "  (generated sources may name entries of any group; content/GeneratedSources.h has them all)\n"
    "  \"form\": {x, y, width, height, texture, activate, deactivate, enter_key, escape_key,\n"
    "           controls: [{type: button|check_box|picture|text_label|message_label|\n"
    "           font_label|string_label|number_label|animated_picture|edit_box|list_box|\n"
    "           slider, x, y, width, height, texture, click, ...}]}   a form and its controls\n"
    "  (none: an empty resource); \"program_file\": \"Resource\\\\Music\\\\Menu.wav\" to write it\n"
    "  also as that file of the program folder (files the game opens by path);\n"
    "  \"loose\": true to read it from the loose tree even with a\n"
    "  pack; \"side_names\": [names] the names of the IDs its record holds (\"None\" for none),\n"
    "  written to its \".hde\" side file (Blue.hde for Blue.god in NT_OBJECT, NT_TEXTURE and\n"
    "  NT_MATERIAL groups, Name.ext.hde otherwise)}\n"
    "Names and texts are converted to Windows-1251; a character it lacks is an error.\n";

namespace {

// A part of the description: a JSON object with optional "consecutive" and "groups".
JsonValue LoadPart(const std::string& baseFolder, const std::string& name) {
    // The test for ".." looks at the whole name, so "a..b.json" is refused as well. A name with a
    // folder in it, such as "levels/one.json", passes and is taken below the description's folder.
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos)
        throw ContentError("part " + Quoted(name) + ": a part is a file name beside the description");
    const std::string path = baseFolder + "/" + name;
    auto text = plat::ReadWholeFile(path);
    if (!text)
        throw ContentError("cannot read part " + path);
    std::string error;
    std::optional<JsonValue> parsed = plat::ParseJson(*text, error);
    if (!parsed)
        throw ContentError("part " + Quoted(name) + " is not JSON: " + error);
    if (!parsed->IsObject())
        throw ContentError("part " + Quoted(name) + " is not a JSON object");
    return std::move(*parsed);
}

} // namespace

// Works in stages whose order matters: rules, parts, merged groups, entries with their IDs,
// generated sources, forms. Relative files and parts are looked up under baseFolder.
Description ParseDescription(const std::string& jsonText, const std::string& baseFolder) {
    Description d;
    std::string error;
    const std::optional<JsonValue> parsed = plat::ParseJson(jsonText, error);
    if (!parsed)
        throw ContentError("the description is not JSON: " + error);
    const JsonValue& root = *parsed;
    // Optional members: absent ones take their defaults.
    auto items = [](const JsonValue& object, const char* key) {
        // Returns a copy, which lets an absent member simply be an empty list. Pointers to
        // elements must therefore not be taken from it; itemsRef below serves that purpose.
        const JsonValue* v = object.Find(key);
        return v ? v->Items() : std::vector<JsonValue>();
    };
    auto text = [](const JsonValue& object, const char* key) {
        const JsonValue* v = object.Find(key);
        return v ? v->String() : std::string();
    };
    auto flag = [](const JsonValue& object, const char* key, bool otherwise) {
        const JsonValue* v = object.Find(key);
        return v ? v->Bool() : otherwise;
    };
    // The JSON accessors report a missing member or a wrong kind as JsonError. The catch at the
    // end turns that into ContentError, so callers have one type to handle, while ContentErrors
    // thrown inside pass through unchanged.
    try {
        if (!root.IsObject())
            throw ContentError("the description is not a JSON object");
        std::vector<PendingForm> forms;
        // This assigns the whole rule set, so it must come before the game's names and the
        // consecutive lists, which add to it. Later on it would discard them.
        if (flag(root, "engine_ids", true))
            d.rules = EngineRules();
        if (flag(root, "game_names", false))
            AddGameNameRules(d.rules);
        for (const JsonValue& list : items(root, "consecutive")) {
            std::vector<std::string> names;
            for (const JsonValue& n : list.Items())
                names.push_back(ToCp1251(n.String(), "consecutive"));
            d.rules.consecutive.push_back(std::move(names));
        }
        // Parts (files beside the description) add consecutive lists and groups; a part's group
        // named like an earlier one adds its entries to it, so a group's IDs stay contiguous.
        std::vector<JsonValue> partRoots;
        // All parts are loaded before any group is merged, because the merge keeps pointers into
        // these documents and the vector must not grow after that. A part's own "parts" member is
        // not followed.
        for (const JsonValue& part : items(root, "parts"))
            partRoots.push_back(LoadPart(baseFolder, part.String()));
        // One group gathered from the description and its parts. The header is the first group of
        // that name and alone supplies the type, directory, second name and flag; later ones
        // contribute just their entries. The pointers refer to the parsed documents.
        struct MergedGroup {
            const JsonValue* header;
            std::vector<const JsonValue*> entries;
        };
        std::vector<MergedGroup> groups;
        // Group name to its place in `groups`: a description may hold very many groups.
        std::unordered_map<std::string, size_t> groupByName;
        // References into the parsed documents, which outlive the merge (items() copies).
        static const std::vector<JsonValue> kNone;
        auto itemsRef = [](const JsonValue& object, const char* key) -> const std::vector<JsonValue>& {
            const JsonValue* v = object.Find(key);
            return v ? v->Items() : kNone;
        };
        auto addGroups = [&](const JsonValue& from, const std::string& source) {
            for (const JsonValue& g : itemsRef(from, "groups")) {
                const std::string gname = g.At("name").String();
                // The size before the insertion is the index the new group is about to get, so the
                // map and the vector stay in step. For a known name nothing is inserted and the
                // stored index is used. Names are compared exactly here, including case.
                const auto [known, added] = groupByName.try_emplace(gname, groups.size());
                if (added)
                    groups.push_back({&g, {}});
                MergedGroup* same = &groups[known->second];
                const JsonValue* type = g.Find("type");
                // A later group may leave the type out. If given, it is compared as JSON text, so
                // it must be written the same way as before: a number does not match the NT_ name
                // for it.
                if (!added && type && type->Dump() != same->header->At("type").Dump())
                    throw ContentError(source + ": group " + Quoted(gname) +
                                       " is given another type than before");
                for (const JsonValue& e : itemsRef(g, "entries"))
                    same->entries.push_back(&e);
            }
        };
        if (!root.Contains("groups") && partRoots.empty())
            throw ContentError("the description has no \"groups\"");
        // The description goes first and the parts follow in their listed order, which decides the
        // IDs. If a group has 3 entries in the description and a part adds 2, those become its
        // entries 3 and 4, counted from 0. Reordering the parts can therefore shift IDs.
        addGroups(root, "the description");
        for (size_t i = 0; i < partRoots.size(); ++i) {
            // partRoots was filled from the same list in the same order, so index i finds the name
            // of the part for messages.
            const std::string source = "part " + Quoted(items(root, "parts")[i].String());
            for (const JsonValue& list : items(partRoots[i], "consecutive")) {
                std::vector<std::string> names;
                for (const JsonValue& n : list.Items())
                    names.push_back(ToCp1251(n.String(), source));
                d.rules.consecutive.push_back(std::move(names));
            }
            addGroups(partRoots[i], source);
        }
        // Generated entries name other entries: they are built once every entry has its ID.
        std::vector<std::pair<ResourceID, JsonValue>> generated;
        for (const MergedGroup& merged : groups) {
            const JsonValue& g = *merged.header;
            const std::string gname = g.At("name").String();
            const std::string where = "group " + Quoted(gname);
            // Groups are added in merged order, so the index returned is also the group's place in
            // `groups` and the high half of its entries' IDs.
            const int index = d.content.AddGroup(
                ToCp1251(gname, where), ParseType(g.At("type"), where),
                ToCp1251(text(g, "directory"), where), ToCp1251(text(g, "second"), where),
                g.Contains("flag") ? ParseInteger<int32_t>(g.At("flag"), where, "flag") : 0);
            for (const JsonValue* entry : merged.entries) {
                const JsonValue& e = *entry;
                const std::string ename = e.At("name").String();
                const std::string ewhere = "entry " + Quoted(ename);
                std::vector<std::string> side;
                for (const JsonValue& s : items(e, "side_names"))
                    side.push_back(ToCp1251(s.String(), ewhere));
                // The ID is assigned now even if the bytes are still empty; entries built later
                // are filled under the same ID.
                const ResourceID id = d.content.AddEntry(
                    index, ToCp1251(ename, ewhere), EntryBytes(e, baseFolder, ewhere),
                    flag(e, "loose", false), std::move(side));
                if (const JsonValue* program = e.Find("program_file")) {
                    const std::string path = ToCp1251(program->String(), ewhere);
                    CheckProgramFile(path, ewhere);
                    // AddEntry appends, so back() is the entry just added. The path is checked
                    // before it is stored.
                    d.content.GetGroup(index).entries.back().programFile = path;
                }
                // Forms and generated sources are put aside as copies together with their ID, in
                // entry order.
                if (const JsonValue* form = e.Find("form"))
                    forms.push_back({id, *form, ewhere});
                if (CountGeneratedSources(e))
                    generated.emplace_back(id, e);
            }
        }
        // One cache is passed to all generated sources of this run.
        AtlasCache atlases;
        // Every name now has its ID, so an entry of the first group may refer to one of the last.
        // The order of entries in the description does not limit what they can name.
        for (const auto& [id, e] : generated)
            BuildGeneratedSource(d.content, id, e, atlases,
                                 "entry \"" + e.At("name").String() + "\"");
        BuildForms(d.content, forms);
    } catch (const plat::JsonError& e) {
        throw ContentError(std::string("the description is malformed: ") + e.what());
    }
    return d;
}

// Reads a description file and parses it with the file's own folder as the base for parts and
// files.
Description LoadDescription(const std::string& path) {
    auto text = plat::ReadWholeFile(path);
    if (!text)
        throw ContentError("cannot read " + path);
    const size_t slash = path.rfind('/');
    // The parser's messages name what is wrong inside; the file itself is named here.
    try {
        // "data/game.json" gives the base "data", and a bare "game.json" gives ".". For
        // "/game.json" the base is empty, which still works because a '/' is put between base and
        // name.
        return ParseDescription(*text, slash == std::string::npos ? "." : path.substr(0, slash));
    } catch (const ContentError& e) {
        // Prefixes the file's path once, at the outermost level, so messages read from the file
        // inward to the group or entry.
        throw ContentError(path + ": " + e.what());
    }
}

} // namespace content
