#pragma once
// The name table: every resource's name, grouped by kind, and its 32-bit resource ID (group index
// in the high 16 bits, entry index in the low 16 bits). Loaded once from the pack's scrambled
// name-table block; the editor side writes that block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kernel/core/RV_PagedArray.h"

using ResourceID = uint32_t;
constexpr ResourceID RV_NONE_ID = 0xFFFFFFFFu;

inline constexpr ResourceID MakeResourceID(uint32_t group, uint32_t entry) {
    return (group << 16) | (entry & 0xFFFFu);
}
inline constexpr uint16_t GroupOfID(ResourceID id) {
    return static_cast<uint16_t>(id >> 16);
}
inline constexpr uint16_t EntryOfID(ResourceID id) {
    return static_cast<uint16_t>(id & 0xFFFFu);
}

// What a group's names are. Other values occur (levels, images...) and are reached by name or ID.
enum CRV_NameType : int32_t {
    NT_SOUND = 2,
    NT_FONT = 3,
    NT_TEXT = 4,
    NT_AUTOMAT = 6,
    NT_OBJECT = 7,
    NT_FORM = 8,
    NT_COMMAND = 9,
    NT_WEAPON = 10,
    NT_NATION = 11,
    NT_VARIABLE = 13,
    NT_MUSIC = 14,
    NT_PATH = 16,
    NT_ORDER = 17,
    NT_MESH = 19,
    NT_MATERIAL = 21,
    NT_TEXTURE = 22,
    NT_CONDITION_LIST = 25,
    NT_ACTION_LIST = 26,
    NT_TRIGGER = 27,
    NT_TRIGGER_KIND = 28,
};

struct CRV_NameEntry {
    std::string m_szName;   // non-empty, Windows-1251
    int32_t m_nOffset = -1; // absolute position in the pack; -1: a loose file
    int32_t m_nSize = 0;
};

class CRV_NameGroup {
public:
    CRV_NameGroup() = default;
    ~CRV_NameGroup();
    CRV_NameGroup(const CRV_NameGroup&) = delete;
    CRV_NameGroup& operator=(const CRV_NameGroup&) = delete;

    int GetEntryCount() const { return m_Entries.GetCount(); }
    // Null for an index outside the group.
    const CRV_NameEntry* GetEntry(int index) const { return m_Entries.GetAt(index); }

    std::string m_szName;
    std::string m_szSecond;    // kept and written back
    std::string m_szDirectory; // the group's folder in the loose tree, e.g. "\Forms\"
    int32_t m_nType = 0;       // CRV_NameType
    int32_t m_nFlag = 1;       // kept and written back; 1 for a group made in memory
    CRV_PagedArray<CRV_NameEntry*> m_Entries; // owned
};

class CRV_NameServer {
public:
    static constexpr size_t kMaxBlockSize = 65535;
    static constexpr int kMaxNameLength = 1023;

    // The scrambling constants: byte bit k of the plain byte (pair.first) becomes pair.second.
    static constexpr std::array<std::pair<uint8_t, uint8_t>, 8> kBitPairs = {{
        {0x01, 0x20},
        {0x02, 0x80},
        {0x04, 0x01},
        {0x08, 0x40},
        {0x10, 0x04},
        {0x20, 0x10},
        {0x40, 0x02},
        {0x80, 0x08},
    }};
    // Every stored entry offset is XORed with this, so -1 is stored as ~kOffsetMask.
    static constexpr uint32_t kOffsetMask = 0x5A3C96E1u;

    CRV_NameServer() = default;
    virtual ~CRV_NameServer();
    CRV_NameServer(const CRV_NameServer&) = delete;
    CRV_NameServer& operator=(const CRV_NameServer&) = delete;

    // Reads up to 65535 bytes from the stream's position and appends the block's groups (the
    // table is not cleared first). Throws CRV_FatalExeption when the block is damaged; the table
    // is then unchanged.
    void Load(FILE* stream);
    // The same from stored (scrambled) bytes in memory; bytes past the block are ignored.
    void LoadFromMemory(const uint8_t* data, size_t size);
    // Clears the table and loads a file that holds the block alone; throws with the path as the
    // message when the file cannot be opened.
    void LoadFromFile(const char* path);

    // The stored (scrambled) block. Throws when the table does not fit the format (a block over
    // 65535 bytes, over 65534 groups or entries, an empty entry name).
    std::vector<uint8_t> SaveToBytes() const;
    // Writes the stored block at the stream's position.
    void Save(FILE* stream) const;
    // Writes the stored block alone to a new file; nothing is left behind on a failure.
    void SaveToFile(const char* path) const;

    // None for null, "None" or "(нет)" (Latin letters folded); a miss is logged and gives none.
    ResourceID GetIDByName(const char* name) const;
    ResourceID GetIDByName(std::string_view name) const;
    ResourceID GetIDByName(const std::string& name) const {
        return GetIDByName(std::string_view(name));
    }
    // Entry index first, then group index. "None" for 0xFFFF/0xFFFF; null when out of range. The
    // text belongs to the table.
    const char* GetNameByID(uint16_t entry, uint16_t group) const;
    const char* GetName(ResourceID id) const { return GetNameByID(EntryOfID(id), GroupOfID(id)); }
    // A copy of the name; nothing for none or out of range.
    std::optional<std::string> GetNameCopy(ResourceID id) const;
    // The group's directory followed directly by the entry's name; nothing for none or out of
    // range.
    std::optional<std::string> GetPath(ResourceID id) const;
    // The entry record of an ID; an empty record (offset -1, size 0, no name) for none or out of
    // range.
    const CRV_NameEntry& GetEntry(ResourceID id) const;
    // Exact (case-sensitive) look-up within one group: the ID, none on a miss. Not logged.
    ResourceID GetIDInGroup(std::string_view name, int group) const;
    bool GroupHasName(int group, std::string_view name) const {
        return GetIDInGroup(name, group) != RV_NONE_ID;
    }

    // Entries in all groups of the type.
    int32_t CountByType(int32_t type) const;
    // The dense index of the ID among entries of its group's type; -1 for none or out of range.
    int32_t GetFlatIndex(ResourceID id) const;
    // The ID with that flat index among groups of the type; none when there is no such entry.
    ResourceID GetIDByFlatIndex(int32_t flat, int32_t type) const;

    // Appends a group (type 0, flag 1; null texts become ""). Null when the table is full.
    CRV_NameGroup* AddGroup(const char* name, const char* second, const char* directory);
    // Appends an entry to a group. Null when the group does not exist or is full.
    CRV_NameEntry* AddEntry(const char* name, int group, int32_t offset, int32_t size);
    void Clear();

    int GetGroupCount() const { return m_Groups.GetCount(); }
    // Null for an index outside the table.
    const CRV_NameGroup* GetGroup(int index) const { return m_Groups.GetAt(index); }
    CRV_NameGroup* GetGroup(int index) { return std::as_const(m_Groups).GetAt(index); }

    // Reads a zero-terminated text at the cursor, moving it past the terminator; "" for an empty
    // text. Throws CRV_FatalExeption when no terminator comes before the end.
    static std::string ParseString(const uint8_t*& cursor, const uint8_t* end);
    // Stored <-> plain block bytes (the byte's position in the block is part of the key).
    static std::vector<uint8_t> Scramble(std::span<const uint8_t> plain);
    static std::vector<uint8_t> Unscramble(std::span<const uint8_t> stored);

private:
    void ParsePlain(const uint8_t* data, size_t size);

    CRV_PagedArray<CRV_NameGroup*> m_Groups; // owned
};
