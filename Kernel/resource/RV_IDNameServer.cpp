#include "Kernel/resource/RV_IDNameServer.h"

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "platform/base/Cp1251.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

#include <cstring>

CRV_IDNameServer::CRV_IDNameServer(CRV_IOManager* ioManager, CRV_NameServer* names)
    : m_pNameServer(names), m_pIOManager(ioManager) {}

CRV_IDNameServer::~CRV_IDNameServer() {
    // A destructor must not throw: a write that went wrong has been reported by Close already
    // or is lost with an error in flight.
    if (m_pFile)
        std::fclose(m_pFile);
}

bool CRV_IDNameServer::Open(ResourceID id, bool write) {
    if (id == RV_NONE_ID || !m_pNameServer || !m_pIOManager || m_pIOManager->IsPackMode())
        return false;
    // The earlier side file is closed whatever follows, so no later record comes from it.
    Close();
    m_szMissing.clear();
    const auto path = m_pIOManager->GetLooseDiskPath(id, kSuffix);
    if (!path) {
        if (const auto name = m_pNameServer->GetNameCopy(id))
            m_szMissing = *name + kSuffix;
        return false;
    }
    m_pFile = write ? std::fopen(path->c_str(), "wb") : plat::OpenFileForReading(*path);
    m_bWriting = write && m_pFile;
    if (!m_pFile)
        m_szMissing = plat::Utf8ToCp1251(*path);
    return m_pFile != nullptr;
}

bool CRV_IDNameServer::OpenRead(ResourceID id) {
    return Open(id, false);
}

bool CRV_IDNameServer::OpenWrite(ResourceID id) {
    return Open(id, true);
}

bool CRV_IDNameServer::OpenReadReplacingExtension(ResourceID id) {
    if (id == RV_NONE_ID || !m_pNameServer || !m_pIOManager || m_pIOManager->IsPackMode())
        return false;
    Close();
    m_szMissing.clear();
    const auto name = m_pNameServer->GetNameCopy(id);
    auto relative = m_pNameServer->GetPath(id);
    if (!name || !relative || name->size() < 4)
        return false;
    relative->replace(relative->size() - 4, 4, kSuffix);
    const auto path = plat::EngineToDiskPath(m_pIOManager->GetBaseFolder(),
                                             std::string(CRV_IOManager::kLooseFolder) + *relative);
    if (!path)
        return false;
    m_pFile = plat::OpenFileForReading(*path);
    if (!m_pFile)
        m_szMissing = plat::Utf8ToCp1251(*path);
    return m_pFile != nullptr;
}

void CRV_IDNameServer::WriteIDName(ResourceID id) {
    if (!m_pFile)
        RV_THROW_FATAL(std::string(g_aStreamErrors[3]), nullptr, true, false);
    // An ID the table does not hold has no name to keep: writing "None" would lose the reference
    // without a sign.
    const char* name = m_pNameServer ? m_pNameServer->GetName(id) : nullptr;
    if (!name)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], ""), nullptr, true, false);
    const size_t length = std::strlen(name);
    // A cut name would later resolve to another resource or to none without a sign.
    if (length >= kRecordSize)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], ""), nullptr, true, false);
    char record[kRecordSize] = {};
    std::memcpy(record, name, length);
    if (std::fwrite(record, 1, kRecordSize, m_pFile) != kRecordSize)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], ""), nullptr, true, false);
}

ResourceID CRV_IDNameServer::ReadIDName(ResourceID& field) {
    if (!m_pFile && !m_szMissing.empty())
        RV_THROW_FATAL(FormatString("%s %s", g_aStreamErrors[2], m_szMissing.c_str()), nullptr,
                       true, false);
    if (!m_pFile)
        RV_THROW_FATAL(std::string(g_aStreamErrors[2]), nullptr, true, false);
    char record[kRecordSize];
    if (std::fread(record, 1, kRecordSize, m_pFile) != kRecordSize)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[0], ""), nullptr, true, false);
    record[kRecordSize - 1] = '\0';
    field = m_pNameServer->GetIDByName(static_cast<const char*>(record));
    return field;
}

bool CRV_IDNameServer::Close() {
    m_szMissing.clear();
    if (!m_pFile)
        return false;
    // The records are buffered: a full disk shows only when they are flushed here.
    const bool ok = std::fclose(m_pFile) == 0;
    const bool writing = m_bWriting;
    m_pFile = nullptr;
    m_bWriting = false;
    if (!ok && writing)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], ""), nullptr, true, false);
    return ok;
}

CRV_IDNameServer::OpenFile CRV_IDNameServer::TakeOpenFile() {
    OpenFile taken{m_pFile, m_bWriting, std::move(m_szMissing)};
    m_pFile = nullptr;
    m_bWriting = false;
    m_szMissing.clear();
    return taken;
}

void CRV_IDNameServer::GiveBack(OpenFile file) {
    Close();
    m_pFile = file.pFile;
    m_bWriting = file.bWriting;
    m_szMissing = std::move(file.szMissing);
}
