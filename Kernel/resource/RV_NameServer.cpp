/*
 * Keeps the two-level table that turns resource names into 32-bit IDs and back, and converts it to
 * and from its scrambled binary block. Loading unscrambles the block and parses it into a separate
 * table, whose groups are appended to this one only once the whole block has parsed; saving builds
 * the plain bytes first and then scrambles them. An ID is just a group index and an entry index,
 * so the order of groups and entries is part of its meaning. The server owns its groups and each
 * group its entries, so pointers to them last until Clear or destruction.
 */
#include "Kernel/resource/RV_NameServer.h"

#include <cstring>
#include <memory>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/ByteReader.h"

namespace {

// Scrambling can be undone only if each column uses every bit exactly once: a repeated target bit
// would merge two plain bits, and a missing one would lose a bit.
constexpr bool IsPermutationOfSingleBits(int column) {
    unsigned seen = 0;
    for (const auto& pair : CRV_NameServer::kBitPairs) {
        const unsigned bit = column == 0 ? pair.first : pair.second;
        // A single bit ANDed with itself minus one gives 0 (0x20 & 0x1F), while 0x06 & 0x05 leaves
        // 0x04 and is refused.
        if (bit == 0 || (bit & (bit - 1)) != 0 || (seen & bit) != 0)
            return false;
        seen |= bit;
    }
    return seen == 0xFF;
}
static_assert(IsPermutationOfSingleBits(0) && IsPermutationOfSingleBits(1),
              "both columns of the bit pairs must be the eight single bits in some order");

struct BitMaps {
    uint8_t forward[256];
    uint8_t inverse[256];
};

// Both directions come from the same pairs, so they cannot drift apart. For example, forward[0x03]
// joins 0x20 and 0x80 into 0xA0, and inverse[0xA0] gives 0x03 again.
constexpr BitMaps MakeBitMaps() {
    BitMaps m{};
    for (int x = 0; x < 256; ++x) {
        unsigned f = 0, r = 0;
        for (const auto& pair : CRV_NameServer::kBitPairs) {
            if (x & pair.first)
                f |= pair.second;
            if (x & pair.second)
                r |= pair.first;
        }
        m.forward[x] = static_cast<uint8_t>(f);
        m.inverse[x] = static_cast<uint8_t>(r);
    }
    return m;
}
constexpr BitMaps kMaps = MakeBitMaps();

// GetEntry's answer for a missing entry. GetNameCopy and GetPath recognise it by its address, not
// its contents, so it must stay a single object.
const CRV_NameEntry kEmptyEntry{};

[[noreturn]] void ThrowDamaged(const char* what, size_t at) {
    RV_THROW_FATAL(FormatString("Damaged name table: %s at byte %zu", what, at), nullptr, false,
                   false);
}

// The plain block's fields; a short read is the damage it names.
class BlockReader {
public:
    BlockReader(const uint8_t* data, size_t size) : m_in(data, size) {}

    uint32_t ReadU32(const char* what) {
        // Taken before the read, so that the error names the byte where the field starts.
        const size_t at = Offset();
        const uint32_t v = m_in.U32();
        if (!m_in)
            ThrowDamaged(what, at);
        return v;
    }
    uint16_t ReadU16(const char* what) {
        const size_t at = Offset();
        const uint16_t v = m_in.U16();
        if (!m_in)
            ThrowDamaged(what, at);
        return v;
    }
    // Parses on a copy of the position and then skips what was used, terminator included.
    // ParseString does not know where it is in the block, so its error is replaced by one that
    // gives the offset.
    std::string ReadText() {
        const size_t at = Offset();
        const std::span<const uint8_t> rest = m_in.Rest();
        const uint8_t* cursor = rest.data();
        try {
            std::string text = CRV_NameServer::ParseString(cursor, rest.data() + rest.size());
            m_in.Skip(static_cast<size_t>(cursor - rest.data()));
            return text;
        } catch (const CRV_FatalExeption&) {
            ThrowDamaged("text without its terminator", at);
        }
    }
    size_t Offset() const { return m_in.Tell(); }

private:
    plat::ByteReader m_in;
};

} // namespace

CRV_NameGroup::~CRV_NameGroup() {
    for (int i = 0; i < m_Entries.GetCount(); ++i)
        delete m_Entries.GetAt(i);
}

CRV_NameServer::~CRV_NameServer() {
    Clear();
}

// Pointers and references obtained earlier from GetGroup, GetEntry or GetNameByID must not be used
// after this.
void CRV_NameServer::Clear() {
    while (m_Groups.GetCount() > 0) {
        delete m_Groups.GetAt(m_Groups.GetCount() - 1);
        m_Groups.Pop();
    }
}

CRV_NameGroup* CRV_NameServer::AddGroup(const char* name, const char* second,
                                        const char* directory) {
    auto group = std::make_unique<CRV_NameGroup>();
    group->m_szName = name ? name : "";
    group->m_szSecond = second ? second : "";
    group->m_szDirectory = directory ? directory : "";
    // The new group stays with the unique_ptr until the array has taken it, so a full table frees
    // it instead of leaking it. AddEntry does the same.
    if (!m_Groups.Add(group.get()))
        return nullptr;
    return group.release();
}

CRV_NameEntry* CRV_NameServer::AddEntry(const char* name, int group, int32_t offset, int32_t size) {
    CRV_NameGroup* g = GetGroup(group);
    if (!g)
        return nullptr;
    auto entry = std::make_unique<CRV_NameEntry>();
    entry->m_szName = name ? name : "";
    entry->m_nOffset = offset;
    entry->m_nSize = size;
    if (!g->m_Entries.Add(entry.get()))
        return nullptr;
    return entry.release();
}

// The cursor moves only on success. The bytes 'A', 'B', 0 give "AB" and move it by three; a lone 0
// gives "" and moves it by one.
std::string CRV_NameServer::ParseString(const uint8_t*& cursor, const uint8_t* end) {
    const void* zero = std::memchr(cursor, 0, static_cast<size_t>(end - cursor));
    if (!zero)
        RV_THROW_FATAL(std::string("Damaged name table: text without its terminator"), nullptr,
                       false, false);
    const auto* z = static_cast<const uint8_t*>(zero);
    std::string text(reinterpret_cast<const char*>(cursor), static_cast<size_t>(z - cursor));
    cursor = z + 1;
    return text;
}

// Maps the bits first, then XORs with the low byte of the position, so the key repeats every 256
// bytes. A plain 0x03 at position 1 becomes 0xA0 ^ 0x01 = 0xA1.
std::vector<uint8_t> CRV_NameServer::Scramble(std::span<const uint8_t> plain) {
    std::vector<uint8_t> out(plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
        out[i] = static_cast<uint8_t>(kMaps.forward[plain[i]] ^ (i & 0xFF));
    return out;
}

// Undoes the two steps in reverse order: 0xA1 at position 1 gives 0xA0, then 0x03. Positions count
// from the start of the span, so it must begin at the block's first byte.
std::vector<uint8_t> CRV_NameServer::Unscramble(std::span<const uint8_t> stored) {
    std::vector<uint8_t> out(stored.size());
    for (size_t i = 0; i < stored.size(); ++i)
        out[i] = kMaps.inverse[static_cast<uint8_t>(stored[i] ^ (i & 0xFF))];
    return out;
}

void CRV_NameServer::Load(FILE* stream) {
    std::vector<uint8_t> stored(kMaxBlockSize);
    // A short read is normal here, as the block may be smaller than the limit; a block that is
    // really cut off is caught while parsing. The stream may end up well past the block.
    const size_t n = std::fread(stored.data(), 1, stored.size(), stream);
    LoadFromMemory(stored.data(), n);
}

void CRV_NameServer::LoadFromMemory(const uint8_t* data, size_t size) {
    if (size > kMaxBlockSize)
        size = kMaxBlockSize;
    const std::vector<uint8_t> plain = Unscramble(std::span<const uint8_t>(data, size));
    ParsePlain(plain.data(), plain.size());
}

void CRV_NameServer::ParsePlain(const uint8_t* data, size_t size) {
    // Parsed into a table of its own first, so that a damaged block leaves this one as it was.
    CRV_NameServer parsed;
    BlockReader in(data, size);
    const uint16_t groupCount = in.ReadU16("group count cut short");
    // The groups already present count too, because the block is appended: with 3 in the table,
    // the block may bring 3 fewer than the maximum. This check is what lets the Add calls below go
    // untested.
    if (groupCount > CRV_PagedArray<CRV_NameGroup*>::kMaxCount ||
        groupCount > CRV_PagedArray<CRV_NameGroup*>::kMaxCount - GetGroupCount())
        ThrowDamaged("too many groups", 0);
    for (int g = 0; g < groupCount; ++g) {
        const std::string name = in.ReadText();
        const std::string second = in.ReadText();
        const std::string directory = in.ReadText();
        const int32_t type = static_cast<int32_t>(in.ReadU32("group type cut short"));
        const int32_t flag = static_cast<int32_t>(in.ReadU32("group flag cut short"));
        const size_t countAt = in.Offset();
        const uint16_t entryCount = in.ReadU16("entry count cut short");
        if (entryCount > CRV_PagedArray<CRV_NameEntry*>::kMaxCount)
            ThrowDamaged("too many entries", countAt);
        // Cannot be null, since the group count was checked against the array's limit above.
        CRV_NameGroup* group = parsed.AddGroup(name.c_str(), second.c_str(), directory.c_str());
        group->m_nType = type;
        group->m_nFlag = flag;
        for (int e = 0; e < entryCount; ++e) {
            const size_t nameAt = in.Offset();
            const std::string entryName = in.ReadText();
            // SaveToBytes refuses empty names as well, so both directions keep the rule that an
            // entry has a name.
            if (entryName.empty())
                ThrowDamaged("empty entry name", nameAt);
            // The same XOR as in SaveToBytes. A loose file's -1 is stored as 0xA5C3691E and comes
            // back here as 0xFFFFFFFF, which the cast below turns into -1.
            const uint32_t offset = in.ReadU32("entry offset cut short") ^ kOffsetMask;
            const int32_t entrySize = static_cast<int32_t>(in.ReadU32("entry size cut short"));
            // Here g is the index within `parsed`, which can differ from the group's final index
            // in this table.
            parsed.AddEntry(entryName.c_str(), g, static_cast<int32_t>(offset), entrySize);
        }
    }
    // Hand the groups over in order.
    for (int g = 0; g < parsed.GetGroupCount(); ++g) {
        m_Groups.Add(parsed.m_Groups.GetAt(g));
        // Ownership has moved, so the slot is cleared; otherwise the destructor of `parsed` would
        // delete groups this table now holds. Appending also shifts indices: with 3 groups
        // present, the block's group 0 becomes group 3 and its IDs start at 0x00030000.
        parsed.m_Groups.GetAt(g) = nullptr;
    }
    while (parsed.m_Groups.Pop() > 0) {
    }
}

void CRV_NameServer::LoadFromFile(const char* path) {
    // The table is emptied before the file is opened, so a missing or damaged file leaves it
    // empty, not with its former contents.
    Clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        RV_THROW_FATAL(std::string(path), nullptr, false, false);
    Load(file.get());
}

std::vector<uint8_t> CRV_NameServer::SaveToBytes() const {
    if (GetGroupCount() > CRV_PagedArray<CRV_NameGroup*>::kMaxCount)
        RV_THROW_FATAL(FormatString("Name table has %d groups; the block holds at most 65534",
                                    GetGroupCount()),
                       nullptr, true, false);
    plat::ByteVectorWriter out;
    out.U16(static_cast<uint16_t>(GetGroupCount()));
    for (int g = 0; g < GetGroupCount(); ++g) {
        const CRV_NameGroup* group = GetGroup(g);
        out.String(group->m_szName);
        out.String(group->m_szSecond);
        out.String(group->m_szDirectory);
        out.U32(static_cast<uint32_t>(group->m_nType));
        out.U32(static_cast<uint32_t>(group->m_nFlag));
        // The cast cannot silently cut a count: each entry takes over eight bytes, so a count
        // beyond 16 bits overruns the block limit and is refused below.
        out.U16(static_cast<uint16_t>(group->GetEntryCount()));
        for (int e = 0; e < group->GetEntryCount(); ++e) {
            const CRV_NameEntry* entry = group->GetEntry(e);
            // An empty name would end the entry early and could not be read back.
            if (entry->m_szName.empty())
                RV_THROW_FATAL(FormatString("Name table entry %d of group %s has no name", e,
                                            group->m_szName.c_str()),
                               nullptr, true, false);
            out.String(entry->m_szName);
            out.U32(static_cast<uint32_t>(entry->m_nOffset) ^ kOffsetMask);
            out.U32(static_cast<uint32_t>(entry->m_nSize));
        }
        // The size only grows, so there is no point in going on; the check after the loop reports
        // it.
        if (out.Size() > kMaxBlockSize)
            break;
    }
    if (out.Size() > kMaxBlockSize)
        RV_THROW_FATAL(FormatString("Name table needs more than %zu bytes; the block holds at "
                                    "most 65535",
                                    out.Size()),
                       nullptr, true, false);
    return Scramble(out.Data());
}

void CRV_NameServer::Save(FILE* stream) const {
    const std::vector<uint8_t> stored = SaveToBytes();
    // Flushing brings out write errors that would otherwise stay hidden in the stream's buffer.
    if (std::fwrite(stored.data(), 1, stored.size(), stream) != stored.size() ||
        std::fflush(stream) != 0)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], "name table"), nullptr, true, false);
}

void CRV_NameServer::SaveToFile(const char* path) const {
    const std::vector<uint8_t> stored = SaveToBytes(); // fails before the file is touched
    FILE* file = std::fopen(path, "wb");
    if (!file)
        RV_THROW_FATAL(FormatString(g_aIOErrors[1], path), nullptr, true, false);
    const bool written = std::fwrite(stored.data(), 1, stored.size(), file) == stored.size();
    // Closed whether or not the write succeeded. Closing also writes out buffered bytes, so its
    // failure means an incomplete file too.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path);
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], path), nullptr, true, false);
    }
}

ResourceID CRV_NameServer::GetIDByName(const char* name) const {
    // A string_view must not be built from a null pointer.
    if (!name)
        return RV_NONE_ID;
    return GetIDByName(std::string_view(name));
}

// Walks the table in order, so the first of several equal names wins. Only Latin letters are
// folded; Cyrillic ones must match in case. A miss returns the same value as "None", and only the
// log tells them apart.
ResourceID CRV_NameServer::GetIDByName(std::string_view name) const {
    if (plat::AsciiEqualNoCase(name, "None") || plat::AsciiEqualNoCase(name, "(нет)"))
        return RV_NONE_ID;
    for (int g = 0; g < GetGroupCount(); ++g) {
        const CRV_NameGroup* group = GetGroup(g);
        for (int e = 0; e < group->GetEntryCount(); ++e) {
            if (plat::AsciiEqualNoCase(group->GetEntry(e)->m_szName, name))
                return MakeResourceID(static_cast<uint32_t>(g), static_cast<uint32_t>(e));
        }
    }
    RV_GetLog()
        .Write("ERROR: CRV_NameServer::GetIDByName(")
        .Write(name)
        .Write(") return 0xFFFFFFFF\n");
    return RV_NONE_ID;
}

const char* CRV_NameServer::GetNameByID(uint16_t entry, uint16_t group) const {
    // Both halves must be 0xFFFF; with only one of them the ID is treated as an ordinary index and
    // looked up.
    if (entry == 0xFFFF && group == 0xFFFF)
        return "None";
    const CRV_NameGroup* g = GetGroup(group);
    if (!g)
        return nullptr;
    const CRV_NameEntry* e = g->GetEntry(entry);
    return e ? e->m_szName.c_str() : nullptr;
}

// RV_NONE_ID needs no test of its own: its group index 0xFFFF lies beyond the largest table, so it
// ends at the empty entry.
const CRV_NameEntry& CRV_NameServer::GetEntry(ResourceID id) const {
    const CRV_NameGroup* g = GetGroup(GroupOfID(id));
    const CRV_NameEntry* e = g ? g->GetEntry(EntryOfID(id)) : nullptr;
    return e ? *e : kEmptyEntry;
}

std::optional<std::string> CRV_NameServer::GetNameCopy(ResourceID id) const {
    const CRV_NameEntry& e = GetEntry(id);
    if (&e == &kEmptyEntry)
        return std::nullopt;
    return e.m_szName;
}

std::optional<std::string> CRV_NameServer::GetPath(ResourceID id) const {
    const CRV_NameEntry& e = GetEntry(id);
    if (&e == &kEmptyEntry)
        return std::nullopt;
    // The group exists, since its entry was just found. No separator is added, so the directory
    // must end in one: "\Forms\" and "Main" give "\Forms\Main".
    return GetGroup(GroupOfID(id))->m_szDirectory + e.m_szName;
}

ResourceID CRV_NameServer::GetIDInGroup(std::string_view name, int group) const {
    const CRV_NameGroup* g = GetGroup(group);
    if (!g)
        return RV_NONE_ID;
    for (int e = 0; e < g->GetEntryCount(); ++e) {
        if (g->GetEntry(e)->m_szName == name)
            return MakeResourceID(static_cast<uint32_t>(group), static_cast<uint32_t>(e));
    }
    return RV_NONE_ID;
}

// Flat indices of the type run from 0 to one less than this count.
int32_t CRV_NameServer::CountByType(int32_t type) const {
    int32_t count = 0;
    for (int g = 0; g < GetGroupCount(); ++g) {
        if (GetGroup(g)->m_nType == type)
            count += GetGroup(g)->GetEntryCount();
    }
    return count;
}

// Adds the sizes of earlier groups of the same type to the entry index. With groups of types 7, 4
// and 7, the first holding 3 entries, entry 2 of the third group gets 3 + 2 = 5.
int32_t CRV_NameServer::GetFlatIndex(ResourceID id) const {
    const int group = GroupOfID(id);
    const CRV_NameGroup* g = GetGroup(group);
    if (!g || EntryOfID(id) >= g->GetEntryCount())
        return -1;
    int32_t flat = EntryOfID(id);
    for (int i = 0; i < group; ++i) {
        if (GetGroup(i)->m_nType == g->m_nType)
            flat += GetGroup(i)->GetEntryCount();
    }
    return flat;
}

ResourceID CRV_NameServer::GetIDByFlatIndex(int32_t flat, int32_t type) const {
    if (flat < 0)
        return RV_NONE_ID;
    for (int g = 0; g < GetGroupCount(); ++g) {
        const CRV_NameGroup* group = GetGroup(g);
        if (group->m_nType != type)
            continue;
        if (flat < group->GetEntryCount())
            return MakeResourceID(static_cast<uint32_t>(g), static_cast<uint32_t>(flat));
        // The reverse of GetFlatIndex: flat 5 in that example passes the first group's 3 entries,
        // leaving 2, and becomes entry 2 of the third group.
        flat -= group->GetEntryCount();
    }
    return RV_NONE_ID;
}
