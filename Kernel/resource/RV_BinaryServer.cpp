#include "Kernel/resource/RV_BinaryServer.h"

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "platform/base/ByteReader.h"

#include <cstring>

namespace {
const char* const kReadNotOpen = "Попытка чтения из неоткрытого для чтения файла %s";
} // namespace

CRV_BinaryServer::CRV_BinaryServer(CRV_IOManager* ioManager) : m_pIOManager(ioManager) {}

CRV_BinaryServer::~CRV_BinaryServer() {
    // No throw from a destructor: an unfinished write is lost either way.
    if (m_pWriteStream)
        std::fclose(m_pWriteStream);
    EndRead();
}

const char* CRV_BinaryServer::CurrentName() const {
    const CRV_NameServer* names = m_pIOManager ? m_pIOManager->GetNameServer() : nullptr;
    const char* name = names ? names->GetName(m_nCurrentID) : nullptr;
    return name ? name : "None";
}

bool CRV_BinaryServer::BeginRead(ResourceID id) {
    // Forget the old stream first: after a failure no stale bytes may be read.
    m_ReadStream = plat::ResourceReader();
    m_nCurrentID = RV_NONE_ID;
    plat::ResourceReader stream = m_pIOManager->OpenRead(id);
    if (!stream)
        return false;
    m_ReadStream = std::move(stream);
    m_nCurrentID = id;
    return true;
}

void CRV_BinaryServer::EndRead() {
    m_ReadStream = plat::ResourceReader();
}

bool CRV_BinaryServer::BeginWrite(ResourceID id) {
    EndWrite();
    m_nCurrentID = RV_NONE_ID;
    FILE* stream = m_pIOManager->OpenWrite(id);
    if (!stream)
        return false;
    m_pWriteStream = stream;
    m_nCurrentID = id;
    return true;
}

void CRV_BinaryServer::EndWrite() {
    if (!m_pWriteStream)
        return;
    // The writes are buffered: a full disk shows only when they are flushed here.
    const bool ok = std::fclose(m_pWriteStream) == 0;
    m_pWriteStream = nullptr;
    if (!ok)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], CurrentName()), nullptr, true, false);
}

void CRV_BinaryServer::ReadBytes(void* dst, size_t count) {
    if (!m_ReadStream)
        RV_THROW_FATAL(FormatString(kReadNotOpen, CurrentName()), nullptr, true, false);
    if (m_ReadStream.Read(dst, count) != count)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[0], CurrentName()), nullptr, true, false);
}

void CRV_BinaryServer::Read32(void* value) {
    uint8_t stored[4];
    ReadBytes(stored, sizeof stored);
    const uint32_t v = plat::ByteReader(stored, sizeof stored).U32();
    std::memcpy(value, &v, 4);
}

void CRV_BinaryServer::Read16(void* value) {
    uint8_t stored[2];
    ReadBytes(stored, sizeof stored);
    const uint16_t v = plat::ByteReader(stored, sizeof stored).U16();
    std::memcpy(value, &v, 2);
}

void CRV_BinaryServer::ReadBlock(void* record, size_t capacity) {
    int32_t size = 0;
    Read32(&size);
    if (size < 8 || static_cast<size_t>(size) > capacity)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[0], CurrentName()), nullptr, true, false);
    ReadBytes(static_cast<char*>(record) + 4, static_cast<size_t>(size) - 4);
    std::memcpy(record, &size, 4);
}

void CRV_BinaryServer::WriteBytes(const void* src, size_t count, bool namedNotOpen) {
    if (!m_pWriteStream) {
        if (namedNotOpen)
            RV_THROW_FATAL(FormatString(g_aStreamErrors[7], CurrentName()), nullptr, true, false);
        RV_THROW_FATAL(std::string(g_aStreamErrors[3]), nullptr, true, false);
    }
    if (std::fwrite(src, 1, count, m_pWriteStream) != count)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], CurrentName()), nullptr, true, false);
}

void CRV_BinaryServer::Write32(const void* value) {
    uint32_t v;
    std::memcpy(&v, value, 4);
    plat::ByteWriter stored;
    stored.U32(v);
    WriteBytes(stored.Data().data(), stored.Size(), true);
}

void CRV_BinaryServer::Write16(const void* value) {
    uint16_t v;
    std::memcpy(&v, value, 2);
    plat::ByteWriter stored;
    stored.U16(v);
    WriteBytes(stored.Data().data(), stored.Size(), true);
}

void CRV_BinaryServer::WriteBlock(const void* record, size_t capacity) {
    if (!m_pWriteStream)
        WriteBytes(record, 0, false);
    int32_t size = 0;
    std::memcpy(&size, record, 4);
    if (size < 8 || static_cast<size_t>(size) > capacity)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], CurrentName()), nullptr, true, false);
    WriteBytes(record, static_cast<size_t>(size), false);
}

void CRV_BinaryServer::WriteString(const char* text) {
    const char* t = text ? text : "";
    WriteBytes(t, std::strlen(t) + 1, false);
}
