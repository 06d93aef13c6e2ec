#include "content/Description.h"

#include "content/GeneratedSources.h"

#include "platform/base/Cp1251.h"
#include "platform/base/Files.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <map>

namespace content {

namespace {

using nlohmann::json;

std::string ToCp1251(const std::string& utf8, const std::string& where) {
    if (!plat::IsValidUtf8(utf8))
        throw ContentError(where + ": not UTF-8");
    const std::string out = plat::Utf8ToCp1251(utf8, '\0');
    if (out.find('\0') != std::string::npos && utf8.find('\0') == std::string::npos)
        throw ContentError(where + ": a character that Windows-1251 lacks");
    return out;
}

// An integer that fits T; a number out of its range (a language ID of 70000, a type of 2^40) would
// otherwise be cut silently into another value.
template <typename T> T ParseInteger(const json& j, const std::string& where, const char* what) {
    const bool fits = j.is_number_unsigned()
                          ? j.get<uint64_t>() <= uint64_t(std::numeric_limits<T>::max())
                          : j.is_number_integer() &&
                                j.get<int64_t>() >= int64_t(std::numeric_limits<T>::min()) &&
                                j.get<int64_t>() <= int64_t(std::numeric_limits<T>::max());
    if (!fits)
        throw ContentError(where + ": " + what + " " + j.dump() + " is not an integer in range");
    return static_cast<T>(j.get<int64_t>());
}

int32_t ParseType(const json& j, const std::string& where) {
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
    if (j.is_number())
        return ParseInteger<int32_t>(j, where, "type");
    if (j.is_string()) {
        const auto it = kTypes.find(j.get<std::string>());
        if (it != kTypes.end())
            return it->second;
    }
    throw ContentError(where + ": unknown type " + j.dump());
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

std::string EntryBytes(const json& e, const std::string& baseFolder, const std::string& where) {
    int sources = 0;
    std::string bytes;
    if (e.contains("text")) {
        ++sources;
        std::vector<MsgText> texts;
        for (const auto& t : e.at("text")) {
            if (!t.is_array() || t.size() != 2)
                throw ContentError(where + ": a text is [language, \"text\"]");
            texts.push_back({ParseInteger<uint16_t>(t[0], where, "language"),
                             ToCp1251(t[1].get<std::string>(), where)});
        }
        bytes = BuildMsg(texts);
    }
    if (e.contains("file")) {
        ++sources;
        const std::string path = baseFolder + "/" + e.at("file").get<std::string>();
        auto data = plat::ReadWholeFile(path);
        if (!data)
            throw ContentError(where + ": cannot read " + path);
        bytes = std::move(*data);
    }
    if (e.contains("hex")) {
        ++sources;
        bytes = ParseHex(e.at("hex").get<std::string>(), where);
    }
    if (e.contains("string")) {
        ++sources;
        bytes = ToCp1251(e.at("string").get<std::string>(), where);
    }
    if (sources + CountGeneratedSources(e) > 1)
        throw ContentError(where + ": more than one source");
    return bytes;
}

} // namespace

Description ParseDescription(const std::string& jsonText, const std::string& baseFolder) {
    Description d;
    json root;
    try {
        root = json::parse(jsonText);
    } catch (const json::exception& e) {
        throw ContentError(std::string("the description is not JSON: ") + e.what());
    }
    try {
        if (!root.is_object())
            throw ContentError("the description is not a JSON object");
        if (root.value("engine_ids", true))
            d.rules = EngineRules();
        for (const auto& list : root.value("consecutive", json::array())) {
            std::vector<std::string> names;
            for (const auto& n : list)
                names.push_back(ToCp1251(n.get<std::string>(), "consecutive"));
            d.rules.consecutive.push_back(std::move(names));
        }
        // Generated entries name other entries: they are built once every entry has its ID.
        std::vector<std::pair<ResourceID, json>> generated;
        for (const auto& g : root.at("groups")) {
            const std::string gname = g.at("name").get<std::string>();
            const std::string where = "group \"" + gname + "\"";
            const int index = d.content.AddGroup(
                ToCp1251(gname, where), ParseType(g.at("type"), where),
                ToCp1251(g.value("directory", std::string()), where),
                ToCp1251(g.value("second", std::string()), where),
                g.contains("flag") ? ParseInteger<int32_t>(g.at("flag"), where, "flag") : 0);
            for (const auto& e : g.value("entries", json::array())) {
                const std::string ename = e.at("name").get<std::string>();
                const std::string ewhere = "entry \"" + ename + "\"";
                std::vector<std::string> side;
                for (const auto& s : e.value("side_names", json::array()))
                    side.push_back(ToCp1251(s.get<std::string>(), ewhere));
                const ResourceID id = d.content.AddEntry(
                    index, ToCp1251(ename, ewhere), EntryBytes(e, baseFolder, ewhere),
                    e.value("loose", false), std::move(side));
                if (CountGeneratedSources(e))
                    generated.emplace_back(id, e);
            }
        }
        AtlasCache atlases;
        for (const auto& [id, e] : generated)
            BuildGeneratedSource(d.content, id, e, atlases,
                                 "entry \"" + e.at("name").get<std::string>() + "\"");
    } catch (const json::exception& e) {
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
