/*
 * Keeps the live reads as a linked stack of ReadState nodes, each owned by its Reader while the
 * server holds plain pointers. BeginRead pushes a node, and ReadBytes, which the typed reads pass
 * through, draws from the newest one alone. Ending a reader unlinks its node and gives back the
 * side file it displaced. Writing uses one separate stream without nesting, which BeginWrite opens
 * and EndWrite closes. Both directions share m_nCurrentID, which supplies the name in the error
 * texts.
 */
#include "Kernel/resource/RV_BinaryServer.h"

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "platform/base/ByteReader.h"

#include <cstring>

namespace {
const char* const kReadNotOpen = "Попытка чтения из неоткрытого для чтения файла %s";
} // namespace

// Lives on the heap so that its address, which the list links hold, stays the same when its Reader
// is moved. pServer becomes null when the server is destroyed before the reader.
struct CRV_BinaryServer::ReadState {
    CRV_BinaryServer* pServer;
    ReadState* pOuter;
    ResourceID nID;
    plat::ResourceReader stream;
    CRV_IDNameServer* pSide = nullptr;    // whose side file this read opened
    CRV_IDNameServer::OpenFile outerSide; // the side file open before, given back at the end
};

CRV_BinaryServer::Reader::Reader() = default;
CRV_BinaryServer::Reader::Reader(std::unique_ptr<ReadState> state) : m_pState(std::move(state)) {}
CRV_BinaryServer::Reader::Reader(Reader&& other) noexcept = default;
CRV_BinaryServer::Reader::~Reader() {
    End();
}

CRV_BinaryServer::Reader& CRV_BinaryServer::Reader::operator=(Reader&& other) noexcept {
    if (this != &other) {
        // In an assignment from BeginRead the new read is already linked when the old one ends
        // here, so the old node is taken out from behind the newest; Unlink's loop handles that
        // case.
        End();
        m_pState = std::move(other.m_pState);
    }
    return *this;
}

CRV_BinaryServer::Reader::operator bool() const {
    return m_pState && m_pState->stream;
}

void CRV_BinaryServer::Reader::End() noexcept {
    if (!m_pState)
        return;
    // The node has to leave the list before it is freed below, or the server would keep a pointer
    // to freed memory.
    if (m_pState->pServer)
        m_pState->pServer->Unlink(m_pState.get());
    // A side file opened for reading closes without a fatal error. Reads end in the reverse order
    // of their start, or (a reader given a new read) before the newer one opens a side file, so
    // the side file open now is this read's own.
    if (CRV_IDNameServer* side = m_pState->pSide)
        side->GiveBack(std::move(m_pState->outerSide));
    m_pState.reset();
}

CRV_BinaryServer::CRV_BinaryServer(CRV_IOManager* ioManager) : m_pIOManager(ioManager) {}

CRV_BinaryServer::~CRV_BinaryServer() {
    // No throw from a destructor: an unfinished write is lost either way.
    if (m_pWriteStream)
        std::fclose(m_pWriteStream);
    // Readers still alive keep their streams but no longer point here.
    for (ReadState* read = m_pCurrentRead; read; read = read->pOuter)
        read->pServer = nullptr;
}

// Falls back to "None" without a manager, a name table or a known name, so the error formats get a
// string in each case.
const char* CRV_BinaryServer::CurrentName() const {
    const CRV_NameServer* names = m_pIOManager ? m_pIOManager->GetNameServer() : nullptr;
    const char* name = names ? names->GetName(m_nCurrentID) : nullptr;
    return name ? name : "None";
}

CRV_BinaryServer::Reader CRV_BinaryServer::BeginRead(ResourceID id) {
    // A failed open is a read too, of nothing: while its reader lives no stale bytes (not even
    // an outer read's) can be read, and the reads name "None".
    auto read = std::make_unique<ReadState>(
        ReadState{this, m_pCurrentRead, RV_NONE_ID, plat::ResourceReader(), nullptr, {}});
    // Linked before the open, which can throw: the Reader made below then ends the read during
    // unwinding and makes the outer read current again.
    m_pCurrentRead = read.get();
    m_nCurrentID = RV_NONE_ID;
    Reader reader(std::move(read));
    if (plat::ResourceReader stream = m_pIOManager->OpenRead(id)) {
        reader.m_pState->stream = std::move(stream);
        reader.m_pState->nID = id;
        m_nCurrentID = id;
    }
    return reader;
}

void CRV_BinaryServer::Unlink(ReadState* read) noexcept {
    // Ending the newest read restores the outer read's ID as well. When no outer read is left,
    // m_nCurrentID keeps its last value.
    if (m_pCurrentRead == read) {
        m_pCurrentRead = read->pOuter;
        if (m_pCurrentRead)
            m_nCurrentID = m_pCurrentRead->nID;
        return;
    }
    // An older read ends while newer ones live: with A, B and C nested, ending B links C to A. The
    // current ID stays, since C is still the current read.
    for (ReadState* newer = m_pCurrentRead; newer; newer = newer->pOuter)
        if (newer->pOuter == read) {
            newer->pOuter = read->pOuter;
            return;
        }
}

// Only the stream goes; the node stays on top. Further reads therefore fail as not open and do not
// fall through to the outer read's bytes.
void CRV_BinaryServer::EndRead() {
    if (m_pCurrentRead)
        m_pCurrentRead->stream = plat::ResourceReader();
}

bool CRV_BinaryServer::IsReadOpen() const {
    return m_pCurrentRead && m_pCurrentRead->stream;
}

bool CRV_BinaryServer::OpenSideFile(CRV_IDNameServer* side, ResourceID id, SideFileName name) {
    ReadState* read = m_pCurrentRead;
    if (!side || !read)
        return false;
    // Taken before the open below, which closes whatever file is open in the side server. When the
    // same read opens a second side file this step is skipped, so outerSide still holds the outer
    // read's file and not this read's first one.
    if (read->pSide != side) {
        read->outerSide = side->TakeOpenFile();
        read->pSide = side;
    }
    return name == SideFileName::SameName ? side->OpenRead(id)
                                          : side->OpenReadReplacingExtension(id);
}

bool CRV_BinaryServer::BeginWrite(ResourceID id) {
    // Runs before the ID is reset, because a failed flush of the earlier write is reported under
    // the current ID.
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
    // Cleared before the throw: after fclose the stream is gone even on failure, and the
    // destructor or another EndWrite must not close it again.
    m_pWriteStream = nullptr;
    if (!ok)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], CurrentName()), nullptr, true, false);
}

void CRV_BinaryServer::ReadBytes(void* dst, size_t count) {
    if (!IsReadOpen())
        RV_THROW_FATAL(FormatString(kReadNotOpen, CurrentName()), nullptr, true, false);
    if (m_pCurrentRead->stream.Read(dst, count) != count)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[0], CurrentName()), nullptr, true, false);
}

// The bytes go through a local, so the caller's value is untouched when the read throws, and
// memcpy puts no alignment demand on it.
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
    // The smallest block is the size and type words alone. A negative size is caught by the first
    // test, before the cast would turn it into a huge unsigned number.
    if (size < 8 || static_cast<size_t>(size) > capacity)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[0], CurrentName()), nullptr, true, false);
    // The size word has already been consumed: a stored size of 20 reads 16 more bytes to offset
    // 4. The size itself goes into the record last, once the rest has arrived.
    ReadBytes(static_cast<char*>(record) + 4, static_cast<size_t>(size) - 4);
    std::memcpy(record, &size, 4);
}

// namedNotOpen only chooses the message for a missing stream: with the resource's name for single
// values, without it for blocks and strings.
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
    // This call exists for its error: a missing stream is reported before the record's size is
    // looked at.
    if (!m_pWriteStream)
        WriteBytes(record, 0, false);
    int32_t size = 0;
    std::memcpy(&size, record, 4);
    if (size < 8 || static_cast<size_t>(size) > capacity)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], CurrentName()), nullptr, true, false);
    // The size word is part of the count, so a size of 20 writes 20 bytes from the record's start
    // and leaves out unused room behind them.
    WriteBytes(record, static_cast<size_t>(size), false);
}

void CRV_BinaryServer::WriteString(const char* text) {
    // Null is stored like an empty text, as a single zero byte.
    const char* t = text ? text : "";
    WriteBytes(t, std::strlen(t) + 1, false);
}
