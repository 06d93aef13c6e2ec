#pragma once
// Name side files (".hde"): beside a loose resource, the names of the IDs its record holds, one
// 512-byte zero-padded record each, in the owning class's field order. Readers re-resolve the IDs
// from them so that loose resources survive changes of the name table. Never used in pack mode.
#include <cstdint>
#include <cstdio>
#include <string>

#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"

class CRV_IDNameServer {
public:
    static constexpr size_t kRecordSize = 512;
    static constexpr const char* kSuffix = ".hde";

    CRV_IDNameServer(CRV_IOManager* ioManager, CRV_NameServer* names);
    ~CRV_IDNameServer();
    CRV_IDNameServer(const CRV_IDNameServer&) = delete;
    CRV_IDNameServer& operator=(const CRV_IDNameServer&) = delete;

    // Open the resource's side file (closing one still open). False for none, without a name
    // table, in pack mode, and when the file cannot be opened (read) or created (write).
    bool OpenRead(ResourceID id);
    bool OpenWrite(ResourceID id);
    // Opens for reading the side file whose path is the loose path with its last four characters
    // (the extension) replaced by ".hde", as descriptions, textures and materials keep theirs.
    // False as OpenRead, and for a name shorter than four characters.
    bool OpenReadReplacingExtension(ResourceID id);
    // Writes the ID's name ("None" for none) as one record. Fatal when no side file is open, the
    // table does not hold the ID, the name has 512 bytes or more, or the write falls short.
    void WriteIDName(ResourceID id);
    // Reads one record and resolves it (a name no longer in the table gives none, logged by the
    // table); stores the result in `field` and returns it. Fatal when no side file is open (naming
    // the side file the last open could not find) or the record is short.
    ResourceID ReadIDName(ResourceID& field);
    // Closes the side file; false when none was open or the close failed. A side file being
    // written that cannot be flushed whole (a full disk) is the fatal write error.
    bool Close();

    bool IsOpen() const { return m_pFile != nullptr; }

    // The side file open now, with what a failed open looked for: taken away (leaving none open)
    // while a nested read uses a side file of its own, and given back when that read ends.
    struct OpenFile {
        FILE* pFile = nullptr;
        bool bWriting = false;
        std::string szMissing;
    };
    OpenFile TakeOpenFile();
    // Closes the side file open now (as Close) and makes `file` the open one again.
    void GiveBack(OpenFile file);

private:
    bool Open(ResourceID id, bool write);

    CRV_NameServer* m_pNameServer;
    CRV_IOManager* m_pIOManager;
    FILE* m_pFile = nullptr;
    bool m_bWriting = false;
    std::string m_szMissing; // the side file the last failed open looked for
};
