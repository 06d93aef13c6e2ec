/*
 * Turns resource IDs into byte sources, either ranges of one pack or loose files under the base
 * folder. OpenPack checks a pack and fills the name table from it; handing that pack to the
 * constructor switches the manager to pack mode. The lookups go through FindEntry, and in pack
 * mode a read uses the entry's offset and size, falling back to the loose file when the offset is
 * -1. Writes go to loose files in either mode. For reads an unknown ID gives an empty result,
 * while a loose file that cannot be opened is fatal.
 */
#include "Kernel/resource/RV_IOManager.h"

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/ByteReader.h"
#include "platform/base/Paths.h"

#include <cstring>

namespace {

bool EntriesInsidePack(const CRV_NameServer& names, uint64_t packSize) {
    for (int g = 0; g < names.GetGroupCount(); ++g) {
        const CRV_NameGroup* group = names.GetGroup(g);
        for (int e = 0; e < group->GetEntryCount(); ++e) {
            const CRV_NameEntry* entry = group->GetEntry(e);
            // An offset of -1 marks an entry with no data in the pack, so there is no range to
            // check.
            if (entry->m_nOffset == -1)
                continue;
            // The sum is taken in 64 bits so that it cannot overflow. A range may end exactly at
            // the pack's end: in a pack of 100 bytes, offset 90 with size 10 passes and size 11
            // fails.
            if (entry->m_nOffset < 0 || entry->m_nSize < 0 ||
                uint64_t(entry->m_nOffset) + uint64_t(entry->m_nSize) > packSize)
                return false;
        }
    }
    return true;
}

} // namespace

RV_PackOpenResult CRV_IOManager::OpenPack(const std::string& path, CRV_NameServer& names,
                                          std::shared_ptr<plat::ReadOnlyFile>& pack) {
    pack = plat::ReadOnlyFile::Open(path);
    if (!pack)
        return RV_PackOpenResult::CannotOpen;
    const RV_PackOpenResult result = OpenPack(pack, names);
    // The caller gets a pack only with Ok. The constructor takes a non-null pack as pack mode, so
    // a rejected one must not remain here.
    if (result != RV_PackOpenResult::Ok)
        pack.reset();
    return result;
}

RV_PackOpenResult CRV_IOManager::OpenPack(const std::shared_ptr<plat::ReadOnlyFile>& pack,
                                          CRV_NameServer& names) {
    uint8_t header[kPackHeaderSize] = {};
    const size_t got = pack->ReadAt(0, header, sizeof header);
    // A file too short for the signature counts as not a pack; one with the signature but a cut
    // header counts as a damaged pack.
    if (got < 4 ||
        !plat::AsciiEqualNoCase(std::string_view(reinterpret_cast<char*>(header), 4), "GRES"))
        return RV_PackOpenResult::BadSignature;
    if (got < sizeof header)
        return RV_PackOpenResult::Corrupted;
    plat::ByteReader in(header, sizeof header);
    in.Skip(4);
    const uint64_t tableOffset = in.U32();
    // Also keeps the subtraction below from wrapping, and leaves at least one byte for the table.
    if (tableOffset >= pack->Size())
        return RV_PackOpenResult::Corrupted;
    // The header's offset gives only the start of the table, so the block takes all that follows,
    // up to the largest size a table may have.
    std::string block(std::min<uint64_t>(CRV_NameServer::kMaxBlockSize, pack->Size() - tableOffset),
                      '\0');
    block.resize(pack->ReadAt(tableOffset, block.data(), block.size()));
    try {
        names.LoadFromMemory(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    } catch (const CRV_Exeption&) {
        // Drops whatever was loaded before the throw, so a failed open leaves no partial table
        // behind.
        names.Clear();
        return RV_PackOpenResult::Corrupted;
    }
    if (!EntriesInsidePack(names, pack->Size())) {
        names.Clear();
        return RV_PackOpenResult::Corrupted;
    }
    return RV_PackOpenResult::Ok;
}

// Members are initialized in declaration order, so m_bPackMode has to be declared ahead of
// m_pPack: it tests the parameter that m_pPack moves from.
CRV_IOManager::CRV_IOManager(std::shared_ptr<plat::ReadOnlyFile> pack, CRV_NameServer* names,
                             CRV_FrameHost* mainFrame, std::string baseFolder)
    : m_bPackMode(pack != nullptr), m_pNameServer(names), m_pPack(std::move(pack)),
      m_pMainFrame(mainFrame), m_szBaseFolder(std::move(baseFolder)) {}

// A non-null result also tells the callers that m_pNameServer is set; the path methods use it
// unchecked after this test.
const CRV_NameEntry* CRV_IOManager::FindEntry(ResourceID id) const {
    if (id == RV_NONE_ID || !m_pNameServer)
        return nullptr;
    const CRV_NameGroup* group = m_pNameServer->GetGroup(GroupOfID(id));
    return group ? group->GetEntry(EntryOfID(id)) : nullptr;
}

std::optional<std::string> CRV_IOManager::GetEnginePath(ResourceID id) const {
    if (!FindEntry(id))
        return std::nullopt;
    auto relative = m_pNameServer->GetPath(id);
    if (!relative)
        return std::nullopt;
    return m_szBaseFolder + "\\" + kLooseFolder + *relative;
}

// The suffix goes behind the whole name, extension included: a.txt with ".hde" becomes a.txt.hde.
std::optional<std::string> CRV_IOManager::GetLooseDiskPath(ResourceID id,
                                                           std::string_view suffix) const {
    if (!FindEntry(id))
        return std::nullopt;
    auto relative = m_pNameServer->GetPath(id);
    if (!relative)
        return std::nullopt;
    return plat::EngineToDiskPath(m_szBaseFolder,
                                  std::string(kLooseFolder) + *relative + std::string(suffix));
}

std::optional<std::string> CRV_IOManager::GetFullPath(ResourceID id) const {
    if (id == RV_NONE_ID)
        return std::string("None");
    // Holds for each ID in pack mode, even one with offset -1 that OpenRead would take from its
    // loose file.
    if (m_bPackMode)
        return std::nullopt;
    return GetLooseDiskPath(id);
}

// The callers pass 0 for a failed read and 1 for a failed write. Without a path the message shows
// just the RESOURCE prefix.
void CRV_IOManager::ThrowCannotOpen(ResourceID id, int tableIndex) const {
    const std::string display = MakeDisplayName(GetEnginePath(id).value_or(std::string()));
    RV_THROW_FATAL(FormatString(g_aIOErrors[tableIndex], display.c_str()), nullptr, true, false);
}

int32_t CRV_IOManager::GetFileSize(ResourceID id) const {
    const CRV_NameEntry* entry = FindEntry(id);
    if (!entry)
        return 0;
    if (m_bPackMode)
        return entry->m_nSize;
    const auto disk = GetLooseDiskPath(id);
    auto file = disk ? plat::ReadOnlyFile::Open(*disk) : nullptr;
    if (!file)
        ThrowCannotOpen(id, 0);
    // The result has 32 bits: a loose file of 3 GB reports 2147483647 instead of a negative size.
    return static_cast<int32_t>(std::min<uint64_t>(file->Size(), INT32_MAX));
}

plat::ResourceReader CRV_IOManager::OpenRead(ResourceID id) const {
    const CRV_NameEntry* entry = FindEntry(id);
    if (!entry)
        return {};
    if (m_bPackMode && entry->m_nOffset != -1)
        return plat::ResourceReader(m_pPack, static_cast<uint32_t>(entry->m_nOffset),
                                    static_cast<uint32_t>(std::max(entry->m_nSize, 0)));
    const auto disk = GetLooseDiskPath(id);
    auto file = disk ? plat::ReadOnlyFile::Open(*disk) : nullptr;
    if (!file)
        ThrowCannotOpen(id, 0);
    // Read before the call, because the order in which arguments are evaluated is not fixed and
    // the move could empty the pointer first.
    const uint64_t size = file->Size();
    return plat::ResourceReader(std::move(file), 0, size);
}

std::shared_ptr<plat::ReadOnlyFile> CRV_IOManager::OpenHandle(ResourceID id, int64_t& offset,
                                                              int64_t& size) const {
    // Set first, so the caller has an empty range whenever null is returned.
    offset = 0;
    size = 0;
    const CRV_NameEntry* entry = FindEntry(id);
    if (!entry)
        return nullptr;
    if (m_bPackMode && entry->m_nOffset != -1) {
        // A pack held in memory has no path to open again; its reads are positionless anyway.
        auto handle = m_pPack->Path().empty() ? m_pPack : plat::ReadOnlyFile::Open(m_pPack->Path());
        // A pack that cannot be opened again gives null, whereas a loose file that cannot be
        // opened is fatal below.
        if (!handle)
            return nullptr;
        offset = entry->m_nOffset;
        size = std::max(entry->m_nSize, 0);
        return handle;
    }
    const auto disk = GetLooseDiskPath(id);
    auto file = disk ? plat::ReadOnlyFile::Open(*disk) : nullptr;
    if (!file)
        ThrowCannotOpen(id, 0);
    size = static_cast<int64_t>(file->Size());
    return file;
}

FILE* CRV_IOManager::OpenWrite(ResourceID id) const {
    if (id == RV_NONE_ID)
        return nullptr;
    // Stricter than reading, where an unknown ID only gives an empty result: data to be written
    // would otherwise be lost unnoticed.
    if (!FindEntry(id))
        RV_THROW_FATAL(FormatString(g_aIOErrors[3], IdArg(id)), nullptr, true, false);
    const auto disk = GetLooseDiskPath(id);
    // Opening with "wb" empties an existing file at once. The caller has to close the stream.
    FILE* file = disk ? std::fopen(disk->c_str(), "wb") : nullptr;
    if (!file)
        ThrowCannotOpen(id, 1);
    return file;
}

// -1 means either an unknown ID or an entry with no data in the pack; the caller cannot tell them
// apart.
int32_t CRV_IOManager::GetPackOffset(ResourceID id) const {
    const CRV_NameEntry* entry = FindEntry(id);
    return entry ? entry->m_nOffset : -1;
}

// Keeps the last folder and the file name: Data\Maps\a.txt becomes RESOURCE\Maps\a.txt.
std::string CRV_IOManager::MakeDisplayName(std::string_view path) {
    const size_t last = path.find_last_of("\\/");
    if (last == std::string_view::npos)
        return std::string("RESOURCE\\") + std::string(path);
    // With the only separator at position 0, last - 1 below would wrap around and search the whole
    // path again.
    if (last == 0)
        return std::string("RESOURCE\\") + std::string(path.substr(1));
    const size_t before = path.find_last_of("\\/", last - 1);
    // With a single separator the folder in front of it is dropped: Maps\a.txt becomes
    // RESOURCE\a.txt.
    if (before == std::string_view::npos)
        return std::string("RESOURCE\\") + std::string(path.substr(last + 1));
    return std::string("RESOURCE\\") + std::string(path.substr(before + 1, last - before - 1)) +
           "\\" + std::string(path.substr(last + 1));
}
