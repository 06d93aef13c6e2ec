#pragma once
// The stand-in for the registry: one process-wide store of keys holding named values, each value
// a kind and its exact bytes. Key and value names compare ignoring ASCII case. Every change is
// saved at once by replacing the settings file atomically (mode 0600), so any number of views on
// one key never lose each other's writes.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Service.h"

namespace plat {

class SettingsStore {
public:
    enum class Kind { String, Binary };
    struct Value {
        Kind kind = Kind::Binary;
        std::string bytes;
    };

    // The largest settings file read: far above what the game's values take.
    static constexpr uint64_t kMaxFileSize = 1 << 20;

    // The store of the file `path`, read now. A file that is missing or damaged gives an empty
    // store (damaged lines are dropped); the next change writes a clean file. A file that exists
    // but cannot be read (no permission, an I/O error, not a regular file, larger than
    // kMaxFileSize) also gives an empty store, but is never written over: every save fails.
    explicit SettingsStore(std::string path);

    // Why the file could not be read; empty when it was read or is absent.
    const std::string& UnreadableReason() const { return m_unreadable; }
    // Why the last save failed (a full disk, a folder that may not be written); empty when it
    // did not.
    std::string SaveError() const;

    // Changes made while a batch is open are saved once, together, when the last batch closes,
    // so one change of settings is one replacement of the file.
    class Batch {
    public:
        explicit Batch(SettingsStore& store);
        // Saves when nothing has yet; a failed save is not reported here (use Commit).
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Ends the batch and saves its changes (when it is the outermost one and anything
        // changed); false when that save fails.
        bool Commit();

    private:
        SettingsStore& m_store;
        bool m_open = true;
    };

    // Creates the key when it does not exist (in memory; saved with the first value).
    bool CreateKey(std::string_view key);
    bool KeyExists(std::string_view key) const;
    // Removes the key and its values; false when there is none or the save fails.
    bool DeleteKey(std::string_view key);
    // Sets a value (creating its key) and saves; false when the save fails (the value stays set
    // for this run).
    bool SetValue(std::string_view key, std::string_view name, Kind kind, std::string_view bytes);
    std::optional<Value> GetValue(std::string_view key, std::string_view name) const;
    // Writes the file again; false when that fails.
    bool Flush();

    const std::string& Path() const { return m_path; }
    // The file's text for the current contents.
    std::string Serialize() const;

private:
    struct NoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Values = std::map<std::string, Value, NoCaseLess>;

    void Load();
    // Saves now, or marks the store changed while a batch is open.
    bool SaveLocked();
    bool WriteLocked();

    std::string m_path;
    std::map<std::string, Values, NoCaseLess> m_keys;
    std::string m_unreadable;
    std::string m_saveError;
    int m_batchDepth = 0;
    bool m_batchChanged = false;
    mutable std::mutex m_mutex;
};

// The process-wide store: "registry.ini" in ConfigFolder() unless a test installed another
// (ScopedService<SettingsStore>).
template <> SettingsStore& Service<SettingsStore>::Default();
inline SettingsStore& GetSettingsStore() {
    return Service<SettingsStore>::Get();
}

} // namespace plat
