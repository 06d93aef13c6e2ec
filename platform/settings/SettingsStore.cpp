/*
 * Keeps named values in nested maps and mirrors them to a text file of [key] sections with name =
 * kind:hex lines. The constructor loads the file once; after that lookups are answered from
 * memory, and a change rewrites the whole file through SaveLocked and WriteLocked. An open Batch
 * holds those writes back until the last one closes. Lookups and changes take m_mutex, and the
 * methods ending in Locked expect it to be held already.
 */
#include "platform/settings/SettingsStore.h"

#include "platform/base/AsciiCase.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

namespace plat {

namespace {

const char kHex[] = "0123456789abcdef";

// Accepts both cases, though kHex writes lower case only; -1 marks a character that is no hex
// digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string ToHex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes must be unsigned here: a negative char would shift to a negative index into kHex.
    // 0xAF gives "af".
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
    // Half a byte means a damaged value. Empty input passes and gives an empty value, so "sz:"
    // reads back as an empty string.
    if (hex.size() % 2)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Names are kept readable; any byte that could break the line structure is written as %HH.
bool NeedsEscape(unsigned char c) {
    // Space is in the range as well, since Load trims blanks around names: "a b" is written as
    // a%20b.
    return c <= 0x20 || c >= 0x7f || c == '%' || c == '=' || c == '[' || c == ']' || c == '#';
}

std::string EscapeName(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (NeedsEscape(c)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::optional<std::string> UnescapeName(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must lie inside the text: "a%20" passes with i = 1 and size 4, "a%2" is
            // refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (NeedsEscape(c)) {
            // A raw byte that EscapeName would have escaped marks the name as damaged.
            return std::nullopt;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Dropping '\r' lets files with CRLF line ends load too.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

// Orders both maps, so names differing only in ASCII case are one entry.
bool SettingsStore::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return AsciiCompareNoCase(a, b) < 0;
}

SettingsStore::SettingsStore(std::string path) : m_path(std::move(path)) {
    Load();
}

void SettingsStore::Load() {
    const KeptFile file = ReadKeptFile(m_path, kMaxFileSize);
    if (file.state == KeptFileState::Unreadable) {
        // The kept reason is what later makes WriteLocked refuse to replace the file.
        m_unreadable = file.reason;
        return;
    }
    if (file.state != KeptFileState::Read)
        return;
    const std::string* text = &file.bytes;
    // Points into m_keys; map nodes do not move, so it stays valid while other sections are added.
    Values* section = nullptr;
    size_t pos = 0;
    while (pos < text->size()) {
        size_t end = text->find('\n', pos);
        if (end == std::string::npos)
            end = text->size();
        const std::string_view line = Trim(std::string_view(*text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Cleared before the header is checked, so that values below a damaged header are
            // dropped rather than added to the previous key.
            section = nullptr;
            // A lone "[" also stops here, so the length taken below cannot drop under zero.
            if (line.back() != ']')
                continue;
            if (auto key = UnescapeName(line.substr(1, line.size() - 2)))
                section = &m_keys[*key];
            continue;
        }
        // name = sz:hex | bin:hex
        const size_t eq = line.find('=');
        if (!section || eq == std::string_view::npos)
            continue;
        const auto name = UnescapeName(Trim(line.substr(0, eq)));
        const std::string_view rest = Trim(line.substr(eq + 1));
        const size_t colon = rest.find(':');
        if (!name || colon == std::string_view::npos)
            continue;
        const std::string_view kind = rest.substr(0, colon);
        Value v;
        if (kind == "sz")
            v.kind = Kind::String;
        else if (kind == "bin")
            v.kind = Kind::Binary;
        else
            continue;
        auto bytes = FromHex(rest.substr(colon + 1));
        if (!bytes)
            continue;
        // Stored only once the whole line has parsed. When a name occurs twice in a section, the
        // later line wins.
        v.bytes = std::move(*bytes);
        (*section)[*name] = std::move(v);
    }
}

// A key "Video" with a string "Mode" holding "ab" gives the lines [Video] and Mode = sz:6162. Keys
// without values still get their header, so they survive a reload.
std::string SettingsStore::Serialize() const {
    std::string out = "# Velmorin settings. Values are kind:hex bytes.\n";
    for (const auto& [key, values] : m_keys) {
        out += "[" + EscapeName(key) + "]\n";
        for (const auto& [name, v] : values) {
            out += EscapeName(name);
            out += v.kind == Kind::String ? " = sz:" : " = bin:";
            out += ToHex(v.bytes);
            out += '\n';
        }
    }
    return out;
}

bool SettingsStore::SaveLocked() {
    // True here means only that the change is noted; a failed write shows up in the Commit that
    // closes the last batch.
    if (m_batchDepth > 0) {
        m_batchChanged = true;
        return true;
    }
    return WriteLocked();
}

bool SettingsStore::WriteLocked() {
    if (!m_unreadable.empty()) {
        m_saveError = "it could not be read at start (" + m_unreadable + ")";
        return false;
    }
    // A folder that cannot be made is named by the failure of the replacement.
    const size_t slash = m_path.rfind('/');
    // A slash at position 0 means the file sits in the root, where there is no folder to make.
    if (slash != std::string::npos && slash > 0)
        CreateFolders(m_path.substr(0, slash), true);
    m_saveError.clear();
    return ReplaceFileAtomically(m_path, Serialize(), 0600, &m_saveError);
}

std::string SettingsStore::SaveError() const {
    // The text is copied under the lock, since a save on another thread may be changing it.
    std::lock_guard lock(m_mutex);
    return m_saveError;
}

bool SettingsStore::CreateKey(std::string_view key) {
    std::lock_guard lock(m_mutex);
    m_keys.try_emplace(std::string(key));
    return true;
}

bool SettingsStore::KeyExists(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    return m_keys.count(std::string(key)) != 0;
}

bool SettingsStore::DeleteKey(std::string_view key) {
    std::lock_guard lock(m_mutex);
    // The key is gone from memory even if the save then fails, so false alone does not tell the
    // two cases apart.
    if (m_keys.erase(std::string(key)) == 0)
        return false;
    return SaveLocked();
}

bool SettingsStore::SetValue(std::string_view key, std::string_view name, Kind kind,
                             std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    // An existing entry keeps the spelling it was first stored with; only its kind and bytes are
    // replaced.
    m_keys[std::string(key)][std::string(name)] = Value{kind, std::string(bytes)};
    return SaveLocked();
}

std::optional<SettingsStore::Value> SettingsStore::GetValue(std::string_view key,
                                                            std::string_view name) const {
    std::lock_guard lock(m_mutex);
    const auto k = m_keys.find(std::string(key));
    if (k == m_keys.end())
        return std::nullopt;
    const auto v = k->second.find(std::string(name));
    if (v == k->second.end())
        return std::nullopt;
    // Returns a copy, which stays valid after the lock is released and the entry changes.
    return v->second;
}

bool SettingsStore::Flush() {
    std::lock_guard lock(m_mutex);
    // While a batch is open this only marks the store changed, and the write happens when the
    // batch closes.
    return SaveLocked();
}

SettingsStore::Batch::Batch(SettingsStore& store) : m_store(store) {
    // Held just for the count: the mutex is not recursive, and changes made during the batch must
    // take it themselves.
    std::lock_guard lock(m_store.m_mutex);
    ++m_store.m_batchDepth;
}

SettingsStore::Batch::~Batch() {
    if (m_open)
        Commit();
}

bool SettingsStore::Batch::Commit() {
    if (!m_open)
        return true;
    // Marks this batch closed before anything else, so that a second Commit or the destructor
    // cannot lower the depth again.
    m_open = false;
    std::lock_guard lock(m_store.m_mutex);
    // With two batches open, the inner Commit lowers the depth from 2 to 1 and leaves the changed
    // mark for the outer one, which reaches 0 and writes.
    if (--m_store.m_batchDepth > 0 || !m_store.m_batchChanged)
        return true;
    m_store.m_batchChanged = false;
    return m_store.WriteLocked();
}

template <> SettingsStore& Service<SettingsStore>::Default() {
    // Never destroyed: a save from a late destructor at exit still finds it.
    static SettingsStore* const store = new SettingsStore(ConfigFolder() + "/registry.ini");
    return *store;
}

} // namespace plat
