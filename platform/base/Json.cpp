/*
 * Turns JSON text into a JsonValue tree that stands apart from the nlohmann parser's own types.
 * ParseJson measures the nesting first, lets the parser build its tree, and JsonBuilder then
 * copies that tree node by node. Bad text comes back as nullopt with a message, while the typed
 * getters throw JsonError, quoting the value's JSON text, when a finished value is of another
 * kind.
 */
#include "platform/base/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace plat {

// Build calls itself once per nesting level, so its stack use grows with the document's depth;
// ParseJson limits that depth before calling it.
struct JsonBuilder {
    static JsonValue Build(const nlohmann::json& j) {
        JsonValue v;
        // Every node keeps the text of its whole subtree: for [[1]] the three nodes hold "[[1]]",
        // "[1]" and "1".
        v.m_dump = j.dump();
        switch (j.type()) {
        case nlohmann::json::value_t::boolean:
            v.m_kind = JsonValue::Kind::Boolean;
            v.m_bool = j.get<bool>();
            break;
        case nlohmann::json::value_t::number_integer:
            v.m_kind = JsonValue::Kind::Integer;
            v.m_int = j.get<int64_t>();
            break;
        case nlohmann::json::value_t::number_unsigned:
            v.m_kind = JsonValue::Kind::Unsigned;
            v.m_unsigned = j.get<uint64_t>();
            // Int() accepts this kind too and reads m_int, so both fields must be set.
            // 18446744073709551615 becomes -1 here.
            v.m_int = static_cast<int64_t>(v.m_unsigned);
            break;
        case nlohmann::json::value_t::number_float:
            // No number is stored for a real, only its text in m_dump. 3.0 is a real as well, so
            // Int() throws for it.
            v.m_kind = JsonValue::Kind::Real;
            break;
        case nlohmann::json::value_t::string:
            v.m_kind = JsonValue::Kind::String;
            v.m_string = j.get<std::string>();
            break;
        case nlohmann::json::value_t::array:
            v.m_kind = JsonValue::Kind::Array;
            for (const auto& e : j)
                v.m_items.push_back(Build(e));
            break;
        case nlohmann::json::value_t::object:
            v.m_kind = JsonValue::Kind::Object;
            for (const auto& [key, e] : j.items())
                v.m_members.emplace_back(key, Build(e));
            break;
        default:
            // A JSON null ends here and keeps the default Kind::Null.
            break;
        }
        return v;
    }
};

namespace {

[[noreturn]] void WrongKind(const JsonValue& v, const char* wanted) {
    throw JsonError(std::string("expected ") + wanted + ", found " + v.Dump());
}

} // namespace

bool JsonValue::Bool() const {
    if (m_kind != Kind::Boolean)
        WrongKind(*this, "true or false");
    return m_bool;
}

int64_t JsonValue::Int() const {
    if (!IsWhole())
        WrongKind(*this, "a whole number");
    return m_int;
}

uint64_t JsonValue::Unsigned() const {
    if (m_kind != Kind::Unsigned)
        WrongKind(*this, "a whole number not below 0");
    return m_unsigned;
}

const std::string& JsonValue::String() const {
    if (m_kind != Kind::String)
        WrongKind(*this, "a string");
    return m_string;
}

const std::vector<JsonValue>& JsonValue::Items() const {
    if (m_kind != Kind::Array)
        WrongKind(*this, "an array");
    return m_items;
}

// Items() checks the kind before the index is compared, so a value that is no array throws as the
// wrong kind, not as a missing element.
const JsonValue& JsonValue::operator[](size_t index) const {
    if (index >= Items().size())
        throw JsonError("no element " + std::to_string(index) + " in " + m_dump);
    return m_items[index];
}

const JsonValue* JsonValue::Find(std::string_view key) const {
    for (const auto& [name, value] : m_members)
        if (name == key)
            return &value;
    return nullptr;
}

const JsonValue& JsonValue::At(std::string_view key) const {
    if (m_kind != Kind::Object)
        WrongKind(*this, "an object");
    if (const JsonValue* v = Find(key))
        return *v;
    throw JsonError("no \"" + std::string(key) + "\" in " + m_dump);
}

namespace {

// The deepest nesting of arrays and objects in `text`, counted outside strings. The parser keeps
// its own stack, but the tree it builds is then walked recursively, so depth is checked first.
int NestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            // A stray closing bracket can take this below zero; the parser then rejects such text
            // itself. [{"a":"["}] gives 2, since the bracket inside the string is skipped.
            --depth;
        }
    }
    return deepest;
}

} // namespace

std::optional<JsonValue> ParseJson(std::string_view text, std::string& error) {
    if (NestingDepth(text) > kMaxJsonDepth) {
        error = "arrays and objects nested more than " + std::to_string(kMaxJsonDepth) + " deep";
        return std::nullopt;
    }
    try {
        // The parser's tree is a temporary, gone after this statement; the returned value owns
        // copies of everything.
        return JsonBuilder::Build(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

} // namespace plat
