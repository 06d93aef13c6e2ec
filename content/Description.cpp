#include "content/Description.h"

#include "platform/base/Cp1251.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"

#include <limits>
#include <map>

namespace content {

namespace {

using plat::JsonValue;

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
    const bool fits = j.GetKind() == JsonValue::Kind::Unsigned
                          ? j.Unsigned() <= uint64_t(std::numeric_limits<T>::max())
                          : j.IsWhole() && j.Int() >= int64_t(std::numeric_limits<T>::min()) &&
                                j.Int() <= int64_t(std::numeric_limits<T>::max());
    if (!fits)
        throw ContentError(where + ": " + what + " " + j.Dump() + " is not an integer in range");
    return static_cast<T>(j.Int());
}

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
    if (j.IsString()) {
        const auto it = kTypes.find(j.String());
        if (it != kTypes.end())
            return it->second;
    }
    throw ContentError(where + ": unknown type " + j.Dump());
}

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
    std::string out;
    std::string clean;
    for (char c : hex)
        if (c != ' ')
            clean.push_back(c);
    if (clean.size() % 2)
        throw ContentError(where + ": odd number of hex digits");
    for (size_t i = 0; i < clean.size(); i += 2)
        out.push_back(static_cast<char>(digit(clean[i]) * 16 + digit(clean[i + 1])));
    return out;
}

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
            texts.push_back(
                {ParseInteger<uint16_t>(t[0], where, "language"), ToCp1251(t[1].String(), where)});
        }
        bytes = BuildMsg(texts);
    }
    if (e.Contains("file")) {
        ++sources;
        const std::string file = e.At("file").String();
        const std::string path =
            !file.empty() && file.front() == '/' ? file : baseFolder + "/" + file;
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
    if (sources > 1)
        throw ContentError(where + ": more than one source");
    return bytes;
}

} // namespace

const char* const kFormatHelp =
    "The description is a JSON object (UTF-8):\n"
    "  \"engine_ids\": true|false   check the IDs the engine hard-wires (default true: group\n"
    "                             3 of type NT_FORM with 3 entries, group 0x11 NT_COMMAND with\n"
    "                             10, group 0x1E NT_TRIGGER_KIND with 2)\n"
    "  \"consecutive\": [[names]]   names that must have consecutive IDs\n"
    "  \"groups\": [group...]       in order; a group's index is the high half of its IDs\n"
    "A group: {\"name\", \"type\" (a number or NT_TEXT, NT_OBJECT, ...), \"directory\"\n"
    "  (\"\\\\Folder\\\\\" in the loose tree, or none), \"second\", \"flag\", \"entries\": [entry...]}\n"
    "An entry: {\"name\", and at most one source:\n"
    "  \"text\": [[language, \"text\"], ...]   a text resource (1049 Russian, 1033 English)\n"
    "  \"file\": \"path\"                      bytes of a file (relative to the description)\n"
    "  \"hex\": \"01 02 ff\"                   bytes in hex\n"
    "  \"string\": \"text\"                    the text's bytes\n"
    "  (none: an empty resource); \"loose\": true to read it from the loose tree even with a\n"
    "  pack; \"side_names\": [names] the names of the IDs its record holds (\"None\" for none),\n"
    "  written to its \".hde\" side file (Blue.hde for Blue.god in NT_OBJECT, NT_TEXTURE and\n"
    "  NT_MATERIAL groups, Name.ext.hde otherwise)}\n"
    "Names and texts are converted to Windows-1251; a character it lacks is an error.\n";

Description ParseDescription(const std::string& jsonText, const std::string& baseFolder) {
    Description d;
    std::string error;
    const std::optional<JsonValue> parsed = plat::ParseJson(jsonText, error);
    if (!parsed)
        throw ContentError("the description is not JSON: " + error);
    const JsonValue& root = *parsed;
    // Optional members: absent ones take their defaults.
    auto items = [](const JsonValue& object, const char* key) {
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
    try {
        if (!root.IsObject())
            throw ContentError("the description is not a JSON object");
        if (flag(root, "engine_ids", true))
            d.rules = EngineRules();
        for (const JsonValue& list : items(root, "consecutive")) {
            std::vector<std::string> names;
            for (const JsonValue& n : list.Items())
                names.push_back(ToCp1251(n.String(), "consecutive"));
            d.rules.consecutive.push_back(std::move(names));
        }
        for (const JsonValue& g : root.At("groups").Items()) {
            const std::string gname = g.At("name").String();
            const std::string where = "group " + Quoted(gname);
            const int index = d.content.AddGroup(
                ToCp1251(gname, where), ParseType(g.At("type"), where),
                ToCp1251(text(g, "directory"), where), ToCp1251(text(g, "second"), where),
                g.Contains("flag") ? ParseInteger<int32_t>(g.At("flag"), where, "flag") : 0);
            for (const JsonValue& e : items(g, "entries")) {
                const std::string ename = e.At("name").String();
                const std::string ewhere = "entry " + Quoted(ename);
                std::vector<std::string> side;
                for (const JsonValue& s : items(e, "side_names"))
                    side.push_back(ToCp1251(s.String(), ewhere));
                d.content.AddEntry(index, ToCp1251(ename, ewhere),
                                   EntryBytes(e, baseFolder, ewhere), flag(e, "loose", false),
                                   std::move(side));
            }
        }
    } catch (const plat::JsonError& e) {
        throw ContentError(std::string("the description is malformed: ") + e.what());
    }
    return d;
}

Description LoadDescription(const std::string& path) {
    auto text = plat::ReadWholeFile(path);
    if (!text)
        throw ContentError("cannot read " + path);
    const size_t slash = path.rfind('/');
    return ParseDescription(*text, slash == std::string::npos ? "." : path.substr(0, slash));
}

} // namespace content
