#pragma once
// Every resource is read through the IO manager: from the pack "Resource.tdf" when the name table
// gives it a position there, otherwise from its loose file under "SRC_Resource". Reads go through
// plat::ResourceReader, which never passes the resource's last byte.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Kernel/resource/RV_NameServer.h"
#include "platform/base/Files.h"

class CRV_FrameHost;

// How opening the pack ended; start-up turns each failure into its own message.
enum class RV_PackOpenResult {
    Ok,
    CannotOpen,   // the file cannot be opened
    BadSignature, // the first four bytes are not "GRES" (any case)
    Corrupted,    // the name table cannot be read, or an entry lies outside the pack
};

class CRV_IOManager {
public:
    static constexpr const char* kPackFolder = "RESOURCE";
    static constexpr const char* kPackFileName = "Resource.tdf";
    static constexpr const char* kLooseFolder = "SRC_Resource";
    static constexpr uint32_t kPackHeaderSize = 8; // "GRES", name-table offset

    // Opens the pack, checks its signature, loads its name table into `names` (which should be
    // empty) and checks that every entry with a position lies inside the pack. On success `pack`
    // holds the open pack; on failure `names` is left empty.
    static RV_PackOpenResult OpenPack(const std::string& path, CRV_NameServer& names,
                                      std::shared_ptr<plat::ReadOnlyFile>& pack);
    // The same for a pack already open (or held in memory).
    static RV_PackOpenResult OpenPack(const std::shared_ptr<plat::ReadOnlyFile>& pack,
                                      CRV_NameServer& names);

    // Pack mode when `pack` is given. `baseFolder` is the program folder (a disk path) that holds
    // "SRC_Resource". Releases nothing: the pack belongs to the main frame.
    CRV_IOManager(std::shared_ptr<plat::ReadOnlyFile> pack, CRV_NameServer* names,
                  CRV_FrameHost* mainFrame, std::string baseFolder);
    virtual ~CRV_IOManager() = default;
    CRV_IOManager(const CRV_IOManager&) = delete;
    CRV_IOManager& operator=(const CRV_IOManager&) = delete;

    bool IsPackMode() const { return m_bPackMode; }
    CRV_NameServer* GetNameServer() const { return m_pNameServer; }
    CRV_FrameHost* GetMainFrame() const { return m_pMainFrame; }
    const std::shared_ptr<plat::ReadOnlyFile>& GetPack() const { return m_pPack; }
    const std::string& GetBaseFolder() const { return m_szBaseFolder; }

    // The loose file's path on disk; "None" for the ID none; nothing in pack mode, for an ID the
    // table does not hold, and for a name that would lead outside "SRC_Resource".
    std::optional<std::string> GetFullPath(ResourceID id) const;
    // The loose file's disk path with `suffix` appended (".hde", ".pzl"), in either mode; nothing
    // for none, an unknown ID or a name that would leave "SRC_Resource".
    std::optional<std::string> GetLooseDiskPath(ResourceID id, std::string_view suffix = {}) const;
    // 0 for none or an unknown ID; in pack mode the table's size (also for offset -1 entries);
    // otherwise the loose file's length. A loose file that cannot be opened is fatal.
    int32_t GetFileSize(ResourceID id) const;
    // The resource's bytes: in pack mode with a position, its range of the shared pack; otherwise
    // its loose file, opened for this reader alone and closed with it. No reader (false) for none
    // or an unknown ID; a loose file that cannot be opened is fatal.
    plat::ResourceReader OpenRead(ResourceID id) const;
    // A file of its own for reading from another thread (pread): the pack opened again with the
    // entry's offset and size, or the loose file with offset 0 and its length. Null for none, an
    // unknown ID, or a pack that cannot be opened again (no message); a loose file that cannot be
    // opened is fatal.
    std::shared_ptr<plat::ReadOnlyFile> OpenHandle(ResourceID id, int64_t& offset,
                                                   int64_t& size) const;
    // Creates (or empties) the loose file for writing; the caller closes it. Null for none; an ID
    // the table does not hold, or a file that cannot be created, is fatal.
    FILE* OpenWrite(ResourceID id) const;
    // The entry's pack offset (-1 for none, unknown or loose).
    int32_t GetPackOffset(ResourceID id) const;

    // "RESOURCE\" + the path's last folder + "\" + its file name ('\' or '/' separate); with
    // fewer than two separators, "RESOURCE\" + the file name.
    static std::string MakeDisplayName(std::string_view path);

private:
    // The engine form of the loose path (program folder, "\SRC_Resource", directory and name).
    std::optional<std::string> GetEnginePath(ResourceID id) const;
    const CRV_NameEntry* FindEntry(ResourceID id) const;
    [[noreturn]] void ThrowCannotOpen(ResourceID id, int tableIndex) const;

    bool m_bPackMode;
    CRV_NameServer* m_pNameServer;
    std::shared_ptr<plat::ReadOnlyFile> m_pPack;
    CRV_FrameHost* m_pMainFrame;
    std::string m_szBaseFolder;
};
