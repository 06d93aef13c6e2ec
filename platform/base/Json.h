#pragma once
// A parsed JSON document as a plain value tree, so that code above the platform reads JSON
// without the parser's headers. Reading a value as the wrong kind throws JsonError.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonValue {
public:
    enum class Kind { Null, Boolean, Integer, Unsigned, Real, String, Array, Object };

    Kind GetKind() const { return m_kind; }
    bool IsObject() const { return m_kind == Kind::Object; }
    bool IsArray() const { return m_kind == Kind::Array; }
    bool IsString() const { return m_kind == Kind::String; }
    bool IsNumber() const {
        return m_kind == Kind::Integer || m_kind == Kind::Unsigned || m_kind == Kind::Real;
    }
    // A whole number (negative ones are Integer, the others Unsigned).
    bool IsWhole() const { return m_kind == Kind::Integer || m_kind == Kind::Unsigned; }

    bool Bool() const;
    int64_t Int() const;       // a whole number as int64 (an Unsigned above its range wraps)
    uint64_t Unsigned() const; // a whole number >= 0
    const std::string& String() const;
    // The elements of an array.
    const std::vector<JsonValue>& Items() const;
    size_t Size() const { return IsArray() ? m_items.size() : IsObject() ? m_members.size() : 0; }
    const JsonValue& operator[](size_t index) const;

    // Members of an object: null when absent (or when this is no object).
    const JsonValue* Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    // The members of an object in their written order (none for other kinds).
    const std::vector<std::pair<std::string, JsonValue>>& Members() const { return m_members; }
    // The member, or JsonError naming the key when it is absent.
    const JsonValue& At(std::string_view key) const;

    // The value as compact JSON text, for messages.
    const std::string& Dump() const { return m_dump; }

private:
    friend struct JsonBuilder;
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    int64_t m_int = 0;
    uint64_t m_unsigned = 0;
    std::string m_string;
    std::vector<JsonValue> m_items;
    std::vector<std::pair<std::string, JsonValue>> m_members;
    std::string m_dump = "null";
};

// Deepest nesting of arrays and objects accepted. Documents of this project nest about ten
// deep; the value tree and its text are built recursively, so a deeper document is refused
// rather than allowed to exhaust the stack.
inline constexpr int kMaxJsonDepth = 64;

// The document, or nullopt with the parser's reason in `error` (also for a document nested
// deeper than kMaxJsonDepth).
std::optional<JsonValue> ParseJson(std::string_view text, std::string& error);

} // namespace plat
